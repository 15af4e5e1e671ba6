// duvdump: lists a DUV file in the text form that duvasm reads back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "duvtext/duv_text.h"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: duvdump [FILE] [-o OUTPUT]\n"
        "Prints FILE, a DUV drawing (- or none: standard input), one record per line:\n"
        "its name and decoded fields, then its offset, code and length as a comment.\n"
        "The listing assembles back to the same bytes with duvasm. Where the file stops\n"
        "being well-formed, a line \"# error: ...\" says where and why.\n"
        "  -o, --output PATH  write the listing to PATH (default: standard output)\n"
        "  -h, --help         print this text\n"
        "  --version          print the version\n"
        "Exit status: 0 on success, 1 for a file that cannot be read or written or is\n"
        "not well-formed, 2 for bad usage.\n",
        out);
}

// The listing is written while the input is still being read, so the output is opened before
// dumping starts and committed only after it ends. A file that is not well-formed still gets its
// listing committed; the errors then go to standard error and into the exit status.
int run(int argc, char** argv) {
    duvtools::CommandLine line("duvdump", usage);
    std::string outputPath = "-";
    // The table holds a single option, so the handler takes the value without looking at which
    // option it was given.
    if (const auto status = line.parse(argc, argv, {{"output", 'o', true}},
                                       [&](const std::string&, const char* value) {
                                           outputPath = value;
                                           return std::string();
                                       }))
        return *status;
    if (line.operands().size() > 1) return line.usageError("one FILE at a time");
    const std::string name = line.operands().empty() ? "-" : line.operands()[0];

    const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return line.failure(duvtools::withReason("cannot open " + name, errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        return line.failure(name + ": is a directory");
    duvtools::OutputFile output;
    // Checked before the output is opened: dumping reads and writes in turns, so the two must not
    // be the same file.
    if (duvtools::sameFile(info, outputPath))
        return line.usageError("refusing to write " + outputPath + " over the input " + name);
    if (!output.open(outputPath)) return line.failure(output.error());

    // dumpDuv sees a failed read only as -1, so the errno is kept here for the message after the
    // dump.
    int readError = 0;
    const duvtext::DuvSource read = [&](uint8_t* into, size_t size) -> long {
        for (;;) {
            const ssize_t got = ::read(fd, into, size);
            if (got >= 0) return static_cast<long>(got);
            // A read interrupted by a signal is simply tried again; any other failure ends the
            // input.
            if (errno != EINTR) {
                readError = errno;
                return -1;
            }
        }
    };
    const auto errors = duvtext::dumpDuv(
        read, [&](std::string_view text) { output.write(text.data(), text.size()); });
    // Tested ahead of commit(), so a listing cut short by a failed read is never committed.
    if (readError != 0) return line.failure(duvtools::withReason("reading " + name, readError));
    if (output.failed() || !output.commit()) return line.failure(output.error());
    for (const std::string& error : errors)
        std::fprintf(stderr, "duvdump: %s: %s\n", name.c_str(), error.c_str());
    return errors.empty() ? duvtools::kExitOk : duvtools::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) { return duvtools::guarded("duvdump", run, argc, argv); }
