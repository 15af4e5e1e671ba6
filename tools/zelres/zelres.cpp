// zelres: lists, adds, extracts and removes the resources appended to a file,
// and compiles, prints and strips the string tables among them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "duv/resmgr.h"
#include "duv/version.h"

namespace {

enum ExitCode { kDone = 0, kNotFound = 1, kBadUsage = 2 };

const char kUsage[] =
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
    "hexadecimal after 0x or octal after 0. A FILE that is not found as given is looked\n"
    "for along LD_LIBRARY_PATH, PATH and \".\" when it is read.\n"
    "Exit status: 0 done, 1 no such resource or table, 2 bad usage or a file that\n"
    "cannot be read or written.\n";

int usageError(const char* why) {
    std::fprintf(stderr, "zelres: %s\n%s", why, kUsage);
    return kBadUsage;
}

int fileError(const char* what, const char* path) {
    std::fprintf(stderr, "zelres: %s %s\n", what, path);
    return kBadUsage;
}

// A whole 32-bit number in base 0. Values up to 0xFFFFFFFF wrap, as the text
// form of string tables writes negative numbers in hexadecimal.
bool parseNumber(const char* text, int32_t* value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || number < INT32_MIN ||
        number > static_cast<long long>(UINT32_MAX))
        return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// A type by name or number. Type 0 is refused: a list ends at a zero pair.
bool parseType(const char* text, int32_t* type) {
    if (const int32_t named = String2ResType(text)) {
        *type = named;
        return true;
    }
    return parseNumber(text, type) && *type != 0;
}

// The name of a known type, else its number.
std::string typeName(int32_t type) {
    const char* name = ResType2String(type);
    if (String2ResType(name) == type) return name;
    return std::to_string(type);
}

// Whether the library would find the file to read it.
bool readable(const char* path) {
    const int fd = zelPathOpen(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

struct ResourceFree {
    void operator()(ZelResource* resource) const { zelFreeResource(resource); }
};
using ResourcePtr = std::unique_ptr<ZelResource, ResourceFree>;

struct ListFree {
    void operator()(ZelResListItem* list) const { zelFreeResList(list); }
};

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool readWhole(const char* path, std::vector<unsigned char>* data) {
    const std::unique_ptr<std::FILE, FileClose> in(std::fopen(path, "rb"));
    if (!in) return false;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
        if (data->size() + got > UINT32_MAX - ZEL_RES_BLOCK_HEADER_SIZE) return false;
        data->insert(data->end(), chunk, chunk + got);
    }
    return !std::ferror(in.get());
}

int finishOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("zelres: cannot write standard output\n", stderr);
        return kBadUsage;
    }
    return kDone;
}

// --- commands; args are the operands after the command name ---

int listCommand(const std::vector<const char*>& args, bool) {
    const char* file = args[0];
    if (!readable(file)) return fileError("cannot read", file);
    const std::unique_ptr<ZelResListItem, ListFree> list(zelListResource(file, -1, -1));
    if (!list) {
        std::fprintf(stderr, "zelres: %s holds no resources\n", file);
        return kNotFound;
    }
    for (const ZelResListItem* item = list.get(); item->lType != 0 || item->lId != 0; ++item)
        std::printf("%s %" PRId32 "\n", typeName(item->lType).c_str(), item->lId);
    return finishOutput();
}

int addCommand(const std::vector<const char*>& args, bool) {
    int32_t type, id;
    if (!parseType(args[1], &type)) return usageError("bad TYPE");
    if (!parseNumber(args[2], &id)) return usageError("bad ID");
    std::vector<unsigned char> data;
    if (!readWhole(args[3], &data)) return fileError("cannot read", args[3]);
    const ResourcePtr resource(zelCreateResource(type, id));
    if (!resource) return fileError("out of memory adding to", args[0]);
    resource->dwLength = static_cast<uint32_t>(data.size());
    resource->lpData = data.data();
    if (zelAddResource(args[0], resource.get()) != 0) return fileError("cannot add to", args[0]);
    return kDone;
}

int extractCommand(const std::vector<const char*>& args, bool) {
    int32_t type, id;
    if (!parseType(args[1], &type)) return usageError("bad TYPE");
    if (!parseNumber(args[2], &id)) return usageError("bad ID");
    if (!readable(args[0])) return fileError("cannot read", args[0]);
    const ResourcePtr resource(zelLoadResource(args[0], type, id));
    if (!resource) {
        std::fprintf(stderr, "zelres: %s holds no resource %s %" PRId32 "\n", args[0],
                     typeName(type).c_str(), id);
        return kNotFound;
    }
    std::fwrite(resource->lpData, 1, resource->dwLength, stdout);
    return finishOutput();
}

int removeCommand(const std::vector<const char*>& args, bool) {
    const char* file = args[0];
    if (::access(file, F_OK) != 0) return fileError("no file", file);
    const std::unique_ptr<ZelResListItem, ListFree> list(zelListResource(file, -1, -1));
    if (!list) {
        std::fprintf(stderr, "zelres: %s holds no resources\n", file);
        return kNotFound;
    }
    if (zelRemoveResources(file) != 0) return fileError("cannot cut", file);
    return kDone;
}

int compileCommand(const std::vector<const char*>& args, bool) {
    int32_t number;
    if (!parseNumber(args[1], &number)) return usageError("bad NUMBER");
    {
        const std::unique_ptr<std::FILE, FileClose> text(std::fopen(args[0], "r"));
        if (!text) return fileError("cannot read", args[0]);
    }
    const ResourcePtr table(zelCompileStringTable(args[0], number));
    if (!table) return fileError("cannot compile", args[0]);
    if (table->dwLength == 0) {
        std::fprintf(stderr, "zelres: %s holds no \"number|text|\" lines\n", args[0]);
        return kNotFound;
    }
    if (zelAddResource(args[2], table.get()) != 0) return fileError("cannot add to", args[2]);
    return kDone;
}

// Whether table `number` loads from `file`.
bool hasTable(const char* file, int32_t number) {
    ZelStringEntry* first = zelLoadStringTable(file, number, nullptr);
    zelFreeStringTable(first);
    return first != nullptr;
}

int stringsCommand(const std::vector<const char*>& args, bool hex) {
    int32_t number;
    if (!parseNumber(args[1], &number)) return usageError("bad NUMBER");
    if (!readable(args[0])) return fileError("cannot read", args[0]);
    const bool found = hasTable(args[0], number);
    zelListStringTable(args[0], number, hex ? 1 : 0);
    if (!found) return kNotFound;
    return finishOutput();
}

int stripCommand(const std::vector<const char*>& args, bool hex) {
    int32_t number;
    if (!parseNumber(args[2], &number)) return usageError("bad NUMBER");
    if (!readable(args[0])) return fileError("cannot read", args[0]);
    const bool found = hasTable(args[0], number);
    zelStripStringTable(args[0], args[1], number, hex ? 1 : 0);
    if (!found) {
        std::fprintf(stderr, "zelres: %s holds no string table %" PRId32 "\n", args[0], number);
        return kNotFound;
    }
    return finishOutput();
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", "zelres", DUV_VERSION_STRING);
        return kDone;
    }
    if (argc < 2) return usageError("no command");
    for (const Command& command : kCommands) {
        if (command.name != argv[1]) continue;
        std::vector<const char*> operands;
        bool hex = false;
        for (int i = 2; i < argc; ++i) {
            if (command.takesHex && std::strcmp(argv[i], "--hex") == 0) hex = true;
            else operands.push_back(argv[i]);
        }
        if (operands.size() != command.operands) return usageError("wrong number of arguments");
        return command.run(operands, hex);
    }
    return usageError("unknown command");
}
