// duvasm: builds a DUV file from its text form (the form duvdump prints).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "duvtext/duv_text.h"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: duvasm [TEXT] -o FILE\n"
        "Assembles TEXT, a DUV drawing in the text form that duvdump prints (- or none:\n"
        "standard input), into the binary file FILE (-: standard output). FILE is\n"
        "written in full or not at all.\n"
        "  -o, --output FILE  the DUV file to write\n"
        "  -h, --help         print this text\n"
        "  --version          print the version\n"
        "Exit status: 0 on success, 1 for a text that cannot be read or assembled or a\n"
        "file that cannot be written, 2 for bad usage.\n",
        out);
}

// Checks the arguments and the input before the output is opened, then feeds the text to the
// assembler line by line and passes the bytes on in blocks. Only the commit at the very end puts
// the result in place; a return before it lets the OutputFile destructor drop the temporary file.
int run(int argc, char** argv) {
    duvtools::CommandLine line("duvasm", usage);
    std::string outputPath;
    // One option is listed, so the callback ignores the name. A repeated -o keeps the last value,
    // and the empty string returned means no complaint.
    if (const auto status = line.parse(argc, argv, {{"output", 'o', true}},
                                       [&](const std::string&, const char* value) {
                                           outputPath = value;
                                           return std::string();
                                       }))
        return *status;
    if (line.operands().size() > 1) return line.usageError("one TEXT at a time");
    if (outputPath.empty())
        return line.usageError("no output: give -o FILE (- for standard output)");
    const std::string source = line.operands().empty() ? "-" : line.operands()[0];

    std::FILE* in = source == "-" ? stdin : std::fopen(source.c_str(), "rbe");
    if (in == nullptr) return line.failure(duvtools::withReason("cannot open " + source, errno));
    struct stat info {};
    // Opening a directory for reading can succeed, so it is caught here rather than at the first
    // read.
    if (::fstat(::fileno(in), &info) == 0 && S_ISDIR(info.st_mode))
        return line.failure(source + ": is a directory");
    if (duvtools::sameFile(info, outputPath))
        return line.usageError("refusing to write " + outputPath + " over the input " + source);
    duvtools::OutputFile output;
    if (!output.open(outputPath)) return line.failure(output.error());

    // One line, and the bytes of a record or of 64 KiB of records, held at a time.
    duvtext::Assembler assembler(source == "-" ? std::filesystem::path(".")
                                               : std::filesystem::path(source).parent_path());
    std::vector<uint8_t> bytes;
    char* text = nullptr;
    size_t capacity = 0;
    bool assembled = true;
    // getline grows and reuses one buffer, freed after the loop. It returns -1 at the end and on
    // an error alike, hence the ferror check below.
    for (ssize_t got; (got = ::getline(&text, &capacity, in)) >= 0;) {
        std::string_view view(text, static_cast<size_t>(got));
        // The last line may have no newline; a carriage return is kept.
        if (!view.empty() && view.back() == '\n') view.remove_suffix(1);
        if (!assembler.line(view, &bytes)) {
            assembled = false;
            break;
        }
        // With 65,000 bytes held, a line that adds 1,000 makes 66,000, and all of them are written
        // at once.
        if (bytes.size() >= (1u << 16)) {
            // This break leaves assembled true; the failure is kept in output and reported at the
            // end.
            if (!output.write(bytes.data(), bytes.size())) break;
            bytes.clear();
        }
    }
    // Writes the remainder below 64 KiB. The result can be ignored because failed() is asked
    // before the commit.
    if (assembled && !output.failed()) output.write(bytes.data(), bytes.size());
    std::free(text);
    const bool readFailed = std::ferror(in) != 0;
    const int readErrno = errno;
    if (!assembled) return line.failure(source + ": " + assembler.error());
    if (readFailed) return line.failure(duvtools::withReason("reading " + source, readErrno));
    if (output.failed() || !output.commit()) return line.failure(output.error());
    return duvtools::kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return duvtools::guarded("duvasm", run, argc, argv); }
