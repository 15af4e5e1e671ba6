// zelres: lists, adds, extracts and removes the resources appended to a file,
// and compiles, prints and strips the string tables among them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "duv/resmgr.h"

namespace {

// kNotFound and kFailed share one value, so a script that reads only the exit status can't tell a
// missing resource from a file error; the message on standard error makes that difference.
enum ExitCode {
    kDone = duvtools::kExitOk,
    kNotFound = duvtools::kExitFailed,
    kFailed = duvtools::kExitFailed,
    kBadUsage = duvtools::kExitUsage
};

void usage(std::FILE* out) {
    std::fputs(
        "usage: zelres COMMAND ARGUMENT...\n"
        "  list FILE                       the resources appended to FILE, one per line: TYPE ID\n"
        "  add FILE TYPE ID DATAFILE       appends the bytes of DATAFILE as resource TYPE ID\n"
        "  extract FILE TYPE ID            writes the data of resource TYPE ID to standard output\n"
        "  remove FILE                     cuts every resource off FILE, leaving its own content\n"
        "  compile TEXTFILE NUMBER FILE    compiles the \"number|text|\" lines of TEXTFILE into\n"
        "                                  string table NUMBER and appends it to FILE\n"
        "  strings FILE NUMBER [--hex]     prints string table NUMBER: a header on standard\n"
        "                                  error, one \"number: text\" line per entry\n"
        "  strip FILE BASE NUMBER [--hex]  writes string table NUMBER to BASE.S_NUMBER in the\n"
        "                                  text form and prints the command that puts it back\n"
        "  -h, --help                      prints this text\n"
        "  --version                       prints the version\n"
        "TYPE is DIALOG, IMAGE, TEXT, STRINGTABLE or a type number. Numbers are decimal,\n"
        "hexadecimal after 0x or octal after 0. Every FILE is a path: a bare name is the\n"
        "file in the current folder, never one along a search path. A file that changes\n"
        "is written in full beside itself and then replaces it, so a failure leaves it\n"
        "as it was.\n"
        "Exit status: 0 done, 1 no such resource or table, or a file that cannot be read\n"
        "or written, 2 bad usage.\n",
        out);
}

const char* gTool = "zelres";

int usageError(const std::string& why) {
    std::fprintf(stderr, "zelres: %s\nTry 'zelres --help'.\n", why.c_str());
    return kBadUsage;
}

// Returns the status as well as printing, so a command can end with "return failure(...)".
// Functions that return bool append ", false" to drop the status and keep the message.
int failure(const std::string& why) {
    std::fprintf(stderr, "zelres: %s\n", why.c_str());
    return kFailed;
}

// A whole 32-bit number in base 0. Values up to 0xFFFFFFFF wrap, as the text
// form of string tables writes negative numbers in hexadecimal.
bool parseNumber(const char* text, int32_t* value) {
    // Needed because strtoll turns an empty string into 0 with end on the terminator, which the
    // checks below would accept.
    if (*text == '\0') return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const long long number = std::strtoll(text, &end, 0);
    // A leftover character refuses the whole word: "12x" stops at 'x', and "abc" stops at its
    // first letter. The range runs from INT32_MIN to UINT32_MAX, so "0xFFFFFFFF" is 4294967295
    // here and is stored as -1, while "0x100000000" is refused.
    if (errno != 0 || *end != '\0' || number < INT32_MIN ||
        number > static_cast<long long>(UINT32_MAX))
        return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// A type by name or number. Type 0 is refused: a list ends at a zero pair.
bool parseType(const char* text, int32_t* type) {
    // A zero result means the word is not a known name, and it is then tried as a number. Both "0"
    // and "0x0" parse but fail the last test.
    if (const int32_t named = String2ResType(text)) {
        *type = named;
        return true;
    }
    return parseNumber(text, type) && *type != 0;
}

// The name of a known type, else its number.
std::string typeName(int32_t type) {
    // The name counts only if it converts back to the same number. Whatever is printed can
    // therefore be given again as TYPE, and a type without such a name appears in decimal.
    const char* name = ResType2String(type);
    if (String2ResType(name) == type) return name;
    return std::to_string(type);
}

// A FILE argument opened here: the library gets "/dev/fd/N", which it
// neither cuts nor looks for along its search path.
class Opened {
public:
    // The descriptor belongs to this object, and the path from path() names that descriptor, so
    // the object has to outlive every library call that gets the path.
    ~Opened() {
        if (fd_ >= 0) ::close(fd_);
    }
    // False with a message printed.
    bool open(const char* path) {
        // For one call per object: fd_ holds a single descriptor, and the destructor closes just
        // that one. When a check fails after the file was opened, the destructor still closes it.
        name_ = path;
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0)
            return failure(duvtools::withReason(std::string("cannot open ") + path, errno)), false;
        // Opening a directory for reading succeeds, so it has to be turned away explicitly. Pipes
        // and devices pass here, unlike in changeFile.
        if (S_ISDIR(info.st_mode)) return failure(std::string(path) + ": is a directory"), false;
        libraryPath_ = "/dev/fd/" + std::to_string(fd_);
        return true;
    }
    int fd() const { return fd_; }
    const char* path() const { return libraryPath_.c_str(); }

private:
    int fd_ = -1;
    std::string name_, libraryPath_;
};

// Lets unique_ptr hand the resource back to the library on every return path; unique_ptr skips the
// deleter when the pointer is null.
struct ResourceFree {
    void operator()(ZelResource* resource) const { zelFreeResource(resource); }
};
using ResourcePtr = std::unique_ptr<ZelResource, ResourceFree>;

struct ListFree {
    void operator()(ZelResListItem* list) const { zelFreeResList(list); }
};

// Appends everything from the current position to the end of the file. On false, errno holds the
// reason and data may hold the part read so far.
bool readWhole(int fd, std::vector<unsigned char>* data) {
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // Tested before the chunk is inserted, so data plus a block header always fits in 32 bits.
        // This is also what makes the cast to uint32_t in addCommand lossless.
        if (data->size() + static_cast<size_t>(got) > UINT32_MAX - ZEL_RES_BLOCK_HEADER_SIZE) {
            errno = EFBIG;
            return false;
        }
        data->insert(data->end(), chunk, chunk + got);
    }
}

int finishOutput() { return duvtools::finishStandardOutput(gTool) ? kDone : kFailed; }

// Changes FILE through `change`, which gets a name of a copy: the copy
// replaces FILE only when the change succeeded. A missing FILE starts empty.
int changeFile(const char* file, bool mayCreate, const std::function<bool(const char*)>& change,
               const char* what) {
    const int in = ::open(file, O_RDONLY | O_CLOEXEC);
    // With mayCreate, a missing file leaves `in` at -1; the copying is then skipped and the change
    // works on an empty output.
    if (in < 0 && (errno != ENOENT || !mayCreate))
        return failure(duvtools::withReason(std::string("cannot open ") + file, errno));
    struct stat info {};
    // The file will be replaced as a whole, which makes sense only for a regular file, so
    // directories, pipes and devices are refused before any output is opened.
    if (in >= 0 && (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(in);
        return failure(std::string(file) + ": not a regular file");
    }
    duvtools::OutputFile output;
    if (!output.open(file)) {
        if (in >= 0) ::close(in);
        return failure(output.error());
    }
    if (in >= 0) {
        char chunk[65536];
        ssize_t got;
        // The loop ends in three ways: got is 0 at the end of the file, negative on a read error,
        // or still positive when a write failed. An interrupted read just goes round again. The
        // two checks after the loop tell these cases apart.
        while ((got = ::read(in, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0 && !output.write(chunk, static_cast<size_t>(got))) break;
        // Saved at once, since close may overwrite errno before the message is built.
        const int readError = errno;
        ::close(in);
        if (got < 0)
            return failure(duvtools::withReason(std::string("reading ") + file, readError));
        if (output.failed()) return failure(output.error());
    }
    // Cleared so that a reason left over from the copying isn't blamed on the change. If the
    // change fails with errno at 0 or ENOENT, the message carries no reason, just "cannot add to
    // FILE" or the like.
    errno = 0;
    if (!change(output.fdPath().c_str())) {
        const int error = errno;
        return failure(error != 0 && error != ENOENT
                           ? duvtools::withReason(std::string(what) + " " + file, error)
                           : std::string(what) + " " + file);
    }
    // Reached only when both the copy and the change succeeded; every earlier return leaves
    // without a commit.
    if (!output.commit()) return failure(output.error());
    return kDone;
}

// --- commands; args are the operands after the command name ---

int listCommand(const std::vector<const char*>& args, bool) {
    Opened file;
    if (!file.open(args[0])) return kFailed;
    const std::unique_ptr<ZelResListItem, ListFree> list(zelListResource(file.path(), -1, -1));
    if (!list) {
        std::fprintf(stderr, "zelres: %s holds no resources\n", args[0]);
        return kNotFound;
    }
    // Only a pair with both halves zero ends the list, so a resource with ID 0 and a nonzero type
    // is still printed.
    for (const ZelResListItem* item = list.get(); item->lType != 0 || item->lId != 0; ++item)
        std::printf("%s %" PRId32 "\n", typeName(item->lType).c_str(), item->lId);
    return finishOutput();
}

// Checks the numbers first, then reads DATAFILE completely into memory before FILE is touched.
// DATAFILE may thus be the same file as FILE, and an unreadable one leaves FILE alone.
int addCommand(const std::vector<const char*>& args, bool) {
    int32_t type, id;
    if (!parseType(args[1], &type)) return usageError(std::string("bad TYPE '") + args[1] + "'");
    if (!parseNumber(args[2], &id)) return usageError(std::string("bad ID '") + args[2] + "'");
    Opened source;
    if (!source.open(args[3])) return kFailed;
    std::vector<unsigned char> data;
    if (!readWhole(source.fd(), &data))
        return failure(duvtools::withReason(std::string("reading ") + args[3], errno));
    const ResourcePtr resource(zelCreateResource(type, id));
    if (!resource) return failure(std::string("out of memory adding to ") + args[0]);
    resource->dwLength = static_cast<uint32_t>(data.size());
    // The resource only borrows the bytes. data has to stay alive and unresized until changeFile
    // returns, because the lambda reads them through this pointer.
    resource->lpData = data.data();
    return changeFile(
        args[0], true, [&](const char* copy) { return zelAddResource(copy, resource.get()) == 0; },
        "cannot add to");
}

int extractCommand(const std::vector<const char*>& args, bool) {
    int32_t type, id;
    if (!parseType(args[1], &type)) return usageError(std::string("bad TYPE '") + args[1] + "'");
    if (!parseNumber(args[2], &id)) return usageError(std::string("bad ID '") + args[2] + "'");
    Opened file;
    if (!file.open(args[0])) return kFailed;
    const ResourcePtr resource(zelLoadResource(file.path(), type, id));
    if (!resource) {
        std::fprintf(stderr, "zelres: %s holds no resource %s %" PRId32 "\n", args[0],
                     typeName(type).c_str(), id);
        return kNotFound;
    }
    // Writes the bytes raw, with no newline or conversion, so redirecting the output gives back
    // what was added. A resource of length 0 writes nothing and still counts as found.
    std::fwrite(resource->lpData, 1, resource->dwLength, stdout);
    return finishOutput();
}

int removeCommand(const std::vector<const char*>& args, bool) {
    const char* file = args[0];
    {
        // The inner block closes the descriptor and frees the list before changeFile opens the
        // file again. Looking first means a file without resources is reported and not rewritten.
        Opened opened;
        if (!opened.open(file)) return kFailed;
        const std::unique_ptr<ZelResListItem, ListFree> list(
            zelListResource(opened.path(), -1, -1));
        if (!list) {
            std::fprintf(stderr, "zelres: %s holds no resources\n", file);
            return kNotFound;
        }
    }
    // Passing false for mayCreate means a file that vanished since the check above is an error and
    // isn't created empty.
    return changeFile(
        file, false, [](const char* copy) { return zelRemoveResources(copy) == 0; }, "cannot cut");
}

int compileCommand(const std::vector<const char*>& args, bool) {
    int32_t number;
    if (!parseNumber(args[1], &number))
        return usageError(std::string("bad NUMBER '") + args[1] + "'");
    Opened text;
    if (!text.open(args[0])) return kFailed;
    // Compiled before FILE is opened, so a bad TEXTFILE can't affect it. The number is the ID
    // under which the table will be appended.
    const ResourcePtr table(zelCompileStringTable(text.path(), number));
    if (!table) return failure(std::string("cannot compile ") + args[0]);
    // An empty table is not an error of the compiler but has nothing worth appending, so FILE
    // stays as it is and the status is 1.
    if (table->dwLength == 0) {
        std::fprintf(stderr, "zelres: %s holds no \"number|text|\" lines\n", args[0]);
        return kNotFound;
    }
    return changeFile(
        args[2], true, [&](const char* copy) { return zelAddResource(copy, table.get()) == 0; },
        "cannot add to");
}

// Whether table `number` loads from `file`.
bool hasTable(const char* file, int32_t number) {
    // Loads the complete table just to learn whether it exists, and frees it again.
    ZelStringEntry* first = zelLoadStringTable(file, number, nullptr);
    zelFreeStringTable(first);
    return first != nullptr;
}

int stringsCommand(const std::vector<const char*>& args, bool hex) {
    int32_t number;
    if (!parseNumber(args[1], &number))
        return usageError(std::string("bad NUMBER '") + args[1] + "'");
    Opened file;
    if (!file.open(args[0])) return kFailed;
    // Asked separately because the exit status rests on this answer alone; the listing call after
    // it runs either way.
    const bool found = hasTable(file.path(), number);
    zelListStringTable(file.path(), number, hex ? 1 : 0);
    if (!found) return kNotFound;
    return finishOutput();
}

// Writes the table's text form to BASE.S_NUMBER, committed whole, and prints
// the command that puts it back, as the library's strip does.
int stripCommand(const std::vector<const char*>& args, bool hex) {
    int32_t number;
    if (!parseNumber(args[2], &number))
        return usageError(std::string("bad NUMBER '") + args[2] + "'");
    Opened file;
    if (!file.open(args[0])) return kFailed;
    ZelStringEntry* first = zelLoadStringTable(file.path(), number, nullptr);
    if (first == nullptr) {
        std::fprintf(stderr, "zelres: %s holds no string table %" PRId32 "\n", args[0], number);
        return kNotFound;
    }
    // The number is written in decimal however it was typed: BASE "msgs" with 0x10 gives
    // "msgs.S_16", and 0xFFFFFFFF gives "msgs.S_-1".
    const std::string name = std::string(args[1]) + ".S_" + std::to_string(number);
    duvtools::OutputFile output;
    // A failed open only skips the writing, so that the table is freed in one place for both
    // outcomes before the error is reported.
    if (output.open(name)) {
        std::string text;
        for (const ZelStringEntry* entry = first; entry != nullptr;
             entry = zelNextStringEntry(entry)) {
            char head[32];
            // Entry 7 with text "Hello" becomes "0x0007|Hello|" in hexadecimal and "    7|Hello|"
            // in decimal. Four digits are a minimum: -1 comes out as 0xffffffff, which
            // parseNumber's wrapping also reads as -1. The longest head, "-2147483648|", is 12
            // characters and fits easily.
            if (hex)
                std::snprintf(head, sizeof head, "0x%04x|", static_cast<unsigned>(entry->lNumber));
            else
                std::snprintf(head, sizeof head, "%5d|", entry->lNumber);
            text += head;
            text += ZEL_STRING_TEXT(entry);
            text += "|\n";
        }
        output.write(text.data(), text.size());
    }
    zelFreeStringTable(first);
    if (output.failed() || !output.commit()) return failure(output.error());
    // Printed only after the commit, so the command never names a file that failed to be written.
    // "$e" is printed literally.
    std::printf("unxrc /e $e /r %s /i %" PRId32 " /t STRINGTABLE\n", name.c_str(), number);
    return finishOutput();
}

// operands counts the words after the command name. run checks that count before calling, which is
// why the commands index args without testing its size; raising an index in a command means
// raising the count in the table.
struct Command {
    std::string_view name;
    size_t operands;
    bool takesHex;
    int (*run)(const std::vector<const char*>& args, bool hex);
};

constexpr Command kCommands[] = {
    {"list", 1, false, listCommand},       {"add", 4, false, addCommand},
    {"extract", 3, false, extractCommand}, {"remove", 1, false, removeCommand},
    {"compile", 3, false, compileCommand}, {"strings", 2, true, stringsCommand},
    {"strip", 3, true, stripCommand},
};

int run(int argc, char** argv) {
    duvtools::CommandLine line(gTool, usage);
    bool hex = false;
    // Has to come before parse, so that an ID such as -1 can be given as an operand and isn't
    // taken for an option.
    line.takeNegativeNumbers();
    // A returned status means the command line is already dealt with and no command should run.
    if (const auto status =
            line.parse(argc, argv, {{"hex", 0, false}}, [&](const std::string&, const char*) {
                hex = true;
                return std::string();
            }))
        return *status;
    const std::vector<std::string>& words = line.operands();
    if (words.empty())
        return usageError("no command: give list, add, extract, remove, compile, strings or strip");
    for (const Command& command : kCommands) {
        if (command.name != words[0]) continue;
        std::vector<const char*> operands;
        // The pointers borrow from words, which belongs to line; both outlive command.run, but a
        // command must not keep them longer.
        for (size_t i = 1; i < words.size(); ++i) operands.push_back(words[i].c_str());
        if (hex && !command.takesHex) return usageError("--hex is for strings and strip");
        // The count must match exactly: "add FILE TEXT 5" has 3 operands where 4 are needed, so it
        // ends with status 2 before any file is opened.
        if (operands.size() != command.operands)
            return usageError(std::string(command.name) + " takes " +
                              std::to_string(command.operands) + " arguments, not " +
                              std::to_string(operands.size()));
        return command.run(operands, hex);
    }
    return usageError("unknown command '" + words[0] + "'");
}

}  // namespace

int main(int argc, char** argv) { return duvtools::guarded("zelres", run, argc, argv); }
