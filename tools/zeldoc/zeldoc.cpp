// zeldoc: lists, extracts and builds compound documents with the stream
// library's own reader and writer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "duv/winstrs.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"
#include "zelio/doclist.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOk = duvtools::kExitOk;
constexpr int kNotFound = duvtools::kExitFailed;
constexpr int kRefused = duvtools::kExitFailed;

void usage(std::FILE* out) {
    std::fputs(
        "usage: zeldoc ls FILE\n"
        "       zeldoc cat FILE PATH\n"
        "       zeldoc pack OUT DIR\n"
        "\n"
        "Reads and writes compound documents (structured storage).\n"
        "  ls    prints one line per storage and stream: kind, size in bytes, path.\n"
        "  cat   writes the bytes of the stream at PATH to standard output.\n"
        "  pack  builds the document OUT from the tree DIR: folders become storages,\n"
        "        files streams. Names have at most 30 characters. OUT is written in\n"
        "        full or not at all: what was there stays on failure.\n"
        "  -h, --help  prints this text\n"
        "  --version   prints the version\n"
        "\n"
        "Paths separate names with \"/\". In listed names, bytes below 0x20, 0x7F and\n"
        "\"/\" are shown as \\xNN and a backslash as \\\\; PATH takes the same forms.\n"
        "Names are found regardless of case.\n"
        "\n"
        "FILE may be - for standard input, OUT - for standard output.\n"
        "\n"
        "Exit status: 0 on success, 1 when a name is not found, for a document that is\n"
        "refused and for a file that cannot be read or written, 2 for bad usage.\n",
        out);
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "zeldoc: %s\n", message.c_str());
    return status;
}

std::string escapeName(const char* name) {
    std::string out;
    for (const char* p = name; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F || c == '/') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits PATH at "/" and undoes the escapes of escapeName. False: malformed.
bool splitPath(const std::string& path, std::vector<std::string>* names) {
    std::string current;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/') {
            if (!current.empty()) names->push_back(current);
            current.clear();
        } else if (c == '\\') {
            if (i + 1 < path.size() && path[i + 1] == '\\') {
                current += '\\';
                ++i;
            } else if (i + 3 < path.size() && path[i + 1] == 'x' && hexDigit(path[i + 2]) >= 0 &&
                       hexDigit(path[i + 3]) >= 0) {
                const int value = hexDigit(path[i + 2]) * 16 + hexDigit(path[i + 3]);
                if (value == 0) return false;
                current += static_cast<char>(value);
                i += 3;
            } else {
                return false;
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) names->push_back(current);
    return !names->empty();
}

// Owners that close what the stream library opened, innermost first.
struct StreamCloser {
    void operator()(ZelHandle* h) const {
        if (*h != 0) zelClose(*h);
        delete h;
    }
};
struct StorageCloser {
    void operator()(ZelHandle* h) const {
        if (*h != 0) zelCloseStorage(*h);
        delete h;
    }
};
using Stream = std::unique_ptr<ZelHandle, StreamCloser>;
using Storage = std::unique_ptr<ZelHandle, StorageCloser>;
Stream ownStream(ZelHandle h) { return Stream(new ZelHandle(h)); }
Storage ownStorage(ZelHandle h) { return Storage(new ZelHandle(h)); }

// The root storage of FILE, or a message.
struct OpenDocument {
    Stream file;
    Storage root;
};

// Standard input, copied to an unnamed file that the library can seek in.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> standardInputCopy(nullptr, std::fclose);

int openDocument(const std::string& path, OpenDocument* doc) {
    std::string name = duvtools::asPath(path);
    if (path == "-") {
        standardInputCopy.reset(std::tmpfile());
        if (!standardInputCopy) return fail(kRefused, duvtools::withReason("cannot copy standard input", errno));
        std::vector<char> buffer(1 << 16);
        for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0;)
            if (std::fwrite(buffer.data(), 1, got, standardInputCopy.get()) != got)
                return fail(kRefused, duvtools::withReason("cannot copy standard input", errno));
        if (std::ferror(stdin) || std::fflush(standardInputCopy.get()) != 0)
            return fail(kRefused, duvtools::withReason("reading standard input", errno));
        name = "/dev/fd/" + std::to_string(::fileno(standardInputCopy.get()));
    } else if (std::error_code error; fs::is_directory(path, error)) {
        return fail(kRefused, path + ": is a directory");
    }
    errno = 0;
    doc->file = ownStream(zelOpen(name.c_str(), nullptr, ZEL_OPEN_READ));
    if (*doc->file == 0) return fail(kRefused, "cannot open " + path + ": " + std::strerror(errno));
    doc->root = ownStorage(zelOpenStorage(*doc->file, "Root Entry"));
    if (*doc->root == 0)
        return fail(kRefused, path + ": not a compound document, or a damaged one");
    return kOk;
}

struct Child {
    uint32_t index;
    ZelDocEntry entry;
};

bool collectChild(void* context, uint32_t index, const ZelDocEntry& entry) {
    static_cast<std::vector<Child>*>(context)->push_back(Child{index, entry});
    return false;
}

int list(const std::string& path) {
    OpenDocument doc;
    if (const int status = openDocument(path, &doc); status != kOk) return status;
    const uint32_t entries = zel::doc::directoryEntries(*doc.root);
    std::vector<uint8_t> visited((entries + 7) / 8);
    // Storages still to list, with their paths; each entry is reached once,
    // so damaged child links cannot make the listing loop.
    struct Pending {
        uint32_t child;
        std::string prefix;
    };
    std::vector<Pending> pending{{zel::doc::firstChild(*doc.root), ""}};
    while (!pending.empty()) {
        const Pending storage = pending.back();
        pending.pop_back();
        std::vector<Child> children;
        if (zel::doc::visitSiblings(*doc.root, storage.child, collectChild, &children,
                                    visited.data()) < 0)
            return fail(kRefused, path + ": the directory cannot be read");
        std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
            return std::strcmp(a.entry.szName, b.entry.szName) < 0;
        });
        std::vector<Pending> inner;
        for (const Child& c : children) {
            const std::string name = storage.prefix + escapeName(c.entry.szName);
            const bool isStorage = c.entry.bType == ZEL_DOC_STORAGE;
            const char* kind = isStorage ? "storage"
                               : c.entry.bType == ZEL_DOC_STREAM ? "stream"
                                                                 : "other";
            std::printf("%-7s %10u %s\n", kind, isStorage ? 0u : c.entry.dwSize, name.c_str());
            if (isStorage) inner.push_back({c.entry.dwChild, name + "/"});
        }
        // Listed in order: the first inner storage is taken next.
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back(*it);
    }
    if (!duvtools::finishStandardOutput("zeldoc")) return kRefused;
    return kOk;
}

bool findEntry(void* context, uint32_t, const ZelDocEntry& entry) {
    auto* wanted = static_cast<std::pair<std::string, ZelDocEntry>*>(context);
    if (stricmp(entry.szName, wanted->first.c_str()) != 0) return false;
    wanted->second = entry;
    return true;
}

int cat(const std::string& path, const std::string& streamPath) {
    std::vector<std::string> names;
    if (!splitPath(streamPath, &names)) {
        std::fprintf(stderr, "zeldoc: bad path: %s\nTry 'zeldoc --help'.\n", streamPath.c_str());
        return duvtools::kExitUsage;
    }
    OpenDocument doc;
    if (const int status = openDocument(path, &doc); status != kOk) return status;
    std::vector<Storage> storages;
    ZelHandle storage = *doc.root;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        storages.push_back(ownStorage(zelOpenStorage(storage, names[i].c_str())));
        if (*storages.back() == 0) return fail(kNotFound, "not found: " + streamPath);
        storage = *storages.back();
    }
    // The library opens a stream by name whatever its kind; a storage's name
    // is reported as such here.
    std::pair<std::string, ZelDocEntry> wanted{names.back(), {}};
    if (zel::doc::visitSiblings(storage, zel::doc::firstChild(storage), findEntry, &wanted,
                                nullptr) != 0)
        return fail(kNotFound, "not found: " + streamPath);
    if (wanted.second.bType != ZEL_DOC_STREAM)
        return fail(kNotFound, "not a stream: " + streamPath);
    Stream stream = ownStream(zelOpenStream(storage, names.back().c_str()));
    if (*stream == 0) return fail(kNotFound, "not found: " + streamPath);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const int32_t got = zelRead(*stream, buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got < 0) return fail(kRefused, path + ": read error in " + streamPath);
        if (got == 0) break;
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stdout) !=
            static_cast<size_t>(got))
            return fail(kRefused, duvtools::withReason("writing standard output", errno));
    }
    if (!duvtools::finishStandardOutput("zeldoc")) return kRefused;
    return kOk;
}

// Builds the storage `storage` from the folder `dir`.
int packFolder(const fs::path& dir, ZelHandle file, ZelHandle storage) {
    std::error_code error;
    std::vector<fs::directory_entry> items;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        items.push_back(*it);
    if (error) return fail(kRefused, "cannot read " + dir.string() + ": " + error.message());
    std::sort(items.begin(), items.end(), [](const fs::directory_entry& a,
                                             const fs::directory_entry& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    // A document finds names regardless of case: two that differ only in
    // case cannot live in one storage.
    std::vector<std::string> folded;
    for (const fs::directory_entry& item : items) {
        std::string name = item.path().filename().string();
        strupr(name.data());
        folded.push_back(std::move(name));
    }
    std::sort(folded.begin(), folded.end());
    if (std::adjacent_find(folded.begin(), folded.end()) != folded.end())
        return fail(kRefused, dir.string() + ": two names differ only in case");
    std::vector<char> buffer(1 << 16);
    for (const fs::directory_entry& item : items) {
        const std::string name = item.path().filename().string();
        const fs::path& where = item.path();
        if (name.size() > ZEL_DOC_NAME_MAX)
            return fail(kRefused, where.string() + ": names have at most 30 characters");
        if (name.find_first_of("\\:!") != std::string::npos)
            return fail(kRefused, where.string() + ": names cannot hold \\, : or !");

        const bool folder = item.is_directory(error) && !item.is_symlink(error);
        if (folder) {
            Storage inner = ownStorage(zelCreateStorage(file, storage, name.c_str()));
            if (*inner == 0) return fail(kRefused, where.string() + ": cannot make a storage");
            if (const int status = packFolder(where, file, *inner); status != kOk) return status;
            continue;
        }
        if (!item.is_regular_file(error))
            return fail(kRefused, where.string() + ": neither a file nor a folder");
        std::FILE* in = std::fopen(where.c_str(), "rb");
        if (in == nullptr)
            return fail(kRefused, "cannot open " + where.string() + ": " + std::strerror(errno));
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, std::fclose);
        Stream stream = ownStream(zelCreateStream(storage, name.c_str()));
        if (*stream == 0) return fail(kRefused, where.string() + ": cannot make a stream");
        uint64_t total = 0;
        for (;;) {
            const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
            if (got == 0) break;
            total += got;
            if (total > INT32_MAX) return fail(kRefused, where.string() + ": too large");
            if (zelWrite(*stream, buffer.data(), static_cast<int32_t>(got)) !=
                static_cast<int32_t>(got))
                return fail(kRefused, "cannot write the stream of " + where.string());
        }
        if (std::ferror(in)) return fail(kRefused, "cannot read " + where.string());
    }
    return kOk;
}

// "cannot write OUT", with the system's reason when there is one.
int writeFailed(const std::string& out) {
    const int error = errno;
    return fail(kRefused, error != 0 ? duvtools::withReason("writing " + out, error)
                                     : "cannot write " + out);
}

int pack(const std::string& out, const std::string& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) return fail(kRefused, dir + ": not a folder");
    // The document is made in a new file beside OUT, which it replaces only when whole;
    // the library writes it through the descriptor's name.
    duvtools::OutputFile output;
    if (!output.open(out)) return fail(kRefused, output.error());
    errno = 0;
    Stream file = ownStream(zelOpen(output.fdPath().c_str(), nullptr, ZEL_OPEN_CREATE));
    if (*file == 0) return fail(kRefused, duvtools::withReason("cannot create " + out, errno));
    ZelHandle root = zelCreateStorage(*file, 0, "Root Entry");
    if (root == 0) return fail(kRefused, "cannot start a document in " + out);
    int status = packFolder(dir, *file, root);
    // Streams and inner storages are closed by now; the root writes the rest.
    errno = 0;
    if (zelCloseStorage(root) != 0 && status == kOk) status = writeFailed(out);
    const ZelHandle handle = *file;
    *file = 0;
    errno = 0;
    if (zelClose(handle) != 0 && status == kOk) status = writeFailed(out);
    // A document that could not be finished leaves what was there.
    if (status == kOk && !output.commit()) status = fail(kRefused, output.error());
    return status;
}

int run(int argc, char** argv) {
    duvtools::CommandLine line("zeldoc", usage);
    if (const auto status =
            line.parse(argc, argv, {}, [](const std::string&, const char*) { return std::string(); }))
        return *status;
    const std::vector<std::string>& args = line.operands();
    if (args.empty()) return line.usageError("no command: give ls, cat or pack");
    struct Command {
        const char* name;
        size_t operands;
        const char* form;
    };
    static constexpr Command kCommands[] = {
        {"ls", 1, "ls FILE"}, {"cat", 2, "cat FILE PATH"}, {"pack", 2, "pack OUT DIR"}};
    for (const Command& command : kCommands) {
        if (args[0] != command.name) continue;
        if (args.size() != command.operands + 1)
            return line.usageError(std::string("usage: zeldoc ") + command.form);
        if (args[0] == "ls") return list(args[1]);
        if (args[0] == "cat") return cat(args[1], args[2]);
        return pack(args[1], args[2]);
    }
    return line.usageError("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) { return duvtools::guarded("zeldoc", run, argc, argv); }
