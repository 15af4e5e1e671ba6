// zeldoc: lists, extracts and builds compound documents with the stream
// library's own reader and writer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_file.h"
#include "duv/winstrs.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"
#include "zelio/doclist.h"

namespace {

constexpr int kOk = duvtools::kExitOk;
constexpr int kNotFound = duvtools::kExitFailed;
constexpr int kRefused = duvtools::kExitFailed;

void usage(std::FILE* out) {
    std::fputs(
        "usage: zeldoc ls FILE\n"
        "       zeldoc cat FILE PATH\n"
        "       zeldoc pack [--dereference] OUT DIR\n"
        "\n"
        "Reads and writes compound documents (structured storage).\n"
        "  ls    prints one line per storage and stream: kind, size in bytes, path.\n"
        "  cat   writes the bytes of the stream at PATH to standard output.\n"
        "  pack  builds the document OUT from the tree DIR: folders become storages,\n"
        "        files streams. Names have at most 30 characters, all of them in\n"
        "        Latin-1. Symbolic links are refused; with --dereference what they\n"
        "        point to is stored. OUT is written in full or not at all: what was\n"
        "        there stays on failure.\n"
        "  --dereference  with pack: follows symbolic links inside DIR\n"
        "  -h, --help     prints this text\n"
        "  --version      prints the version\n"
        "\n"
        "Paths separate names with \"/\". In listed names, bytes below 0x20, 0x7F and\n"
        "\"/\" are shown as \\xNN and a backslash as \\\\; PATH takes the same forms.\n"
        "Names are found regardless of case. Names are shown and taken as UTF-8; a\n"
        "document holds their characters as Latin-1.\n"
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

// The character of UTF-8 text at *i, which moves past it; false for bytes
// that are no UTF-8 (overlong forms included).
bool nextCharacter(const std::string& text, size_t* i, uint32_t* code) {
    const auto c = static_cast<unsigned char>(text[*i]);
    const size_t length = c < 0x80    ? 1
                          : c >= 0xF8 ? 0
                          : c >= 0xF0 ? 4
                          : c >= 0xE0 ? 3
                          : c >= 0xC0 ? 2
                                      : 0;
    if (length == 0 || *i + length > text.size()) return false;
    *code = length == 1 ? c : c & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto follow = static_cast<unsigned char>(text[*i + k]);
        if ((follow & 0xC0) != 0x80) return false;
        *code = *code << 6 | (follow & 0x3Fu);
    }
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (*code < kLeast[length] || *code > 0x10FFFF) return false;
    *i += length;
    return true;
}

// An entry's name from a file name: UTF-8 decoded to the single bytes of
// Latin-1, which the library widens to the characters of the name. Empty
// with a reason in *why for names the document cannot hold.
std::string entryName(const std::string& file, std::string* why) {
    std::string name;
    size_t characters = 0;
    for (size_t i = 0; i < file.size(); ++characters) {
        uint32_t code = 0;
        if (!nextCharacter(file, &i, &code)) {
            *why = "the name is not UTF-8 text";
            return {};
        }
        if (code > 0xFF) {
            *why = "names hold only characters of Latin-1";
            return {};
        }
        name += static_cast<char>(code);
    }
    if (characters > ZEL_DOC_NAME_MAX) {
        *why = "names have at most 30 characters";
        return {};
    }
    if (name.find_first_of("\\:!") != std::string::npos) {
        *why = "names cannot hold \\, : or !";
        return {};
    }
    return name;
}

// A listed name: Latin-1 as UTF-8, with the escapes the usage text gives.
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
        } else if (c >= 0x80) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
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

// Splits PATH at "/" and undoes the escapes of escapeName: characters of
// Latin-1 become their bytes. False: malformed, or a character no name holds.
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
            uint32_t code = 0;
            if (!nextCharacter(path, &i, &code) || code > 0xFF) return false;
            current += static_cast<char>(code);
            --i;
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
        if (!standardInputCopy)
            return fail(kRefused, duvtools::withReason("cannot copy standard input", errno));
        std::vector<char> buffer(1 << 16);
        for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0;)
            if (std::fwrite(buffer.data(), 1, got, standardInputCopy.get()) != got)
                return fail(kRefused, duvtools::withReason("cannot copy standard input", errno));
        if (std::ferror(stdin) || std::fflush(standardInputCopy.get()) != 0)
            return fail(kRefused, duvtools::withReason("reading standard input", errno));
        name = "/dev/fd/" + std::to_string(::fileno(standardInputCopy.get()));
    } else if (struct stat info; ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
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
    const zel::doc::Directory directory(*doc.root);
    std::vector<uint8_t> visited((directory.entries() + 7) / 8);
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
        if (directory.visit(storage.child, collectChild, &children, visited.data()) < 0)
            return fail(kRefused, path + ": the directory cannot be read");
        std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
            return std::strcmp(a.entry.szName, b.entry.szName) < 0;
        });
        std::vector<Pending> inner;
        for (const Child& c : children) {
            const std::string name = storage.prefix + escapeName(c.entry.szName);
            const bool isStorage = c.entry.bType == ZEL_DOC_STORAGE;
            const char* kind = isStorage                         ? "storage"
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
    // An inner storage's handle needs none of the storages above it but the
    // root: one is open at a time, so deep paths take no memory per level.
    Storage inner;
    ZelHandle storage = *doc.root;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        Storage next = ownStorage(zelOpenStorage(storage, names[i].c_str()));
        if (*next == 0) return fail(kNotFound, "not found: " + streamPath);
        inner = std::move(next);
        storage = *inner;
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

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

struct PackItem {
    std::string file;   // the name in the folder
    std::string entry;  // the name in the document
};

// One folder on the way down: its descriptor, its items in order and the
// storage they go into.
struct PackLevel {
    Descriptor fd;  // -1 while a folder below is open: ".." finds it again
    dev_t device;
    ino_t inode;
    std::vector<PackItem> items;
    size_t next = 0;
    Storage storage;
    size_t shown;  // length of the displayed path up to this folder
};

class Packer {
public:
    Packer(ZelHandle file, bool dereference) : file_(file), dereference_(dereference) {}
    int run(const std::string& dir, ZelHandle root);

private:
    int readFolder(PackLevel* level);
    int packItem(const PackItem& item);
    int packStream(int folder, const PackItem& item, ZelHandle storage);
    int enter(const PackItem& item, bool viaLink);
    int leave();
    std::string where(const std::string& name = {}) const {
        return name.empty() ? shown_ : shown_ + "/" + name;
    }

    ZelHandle file_;
    bool dereference_;
    std::vector<PackLevel> levels_;
    std::set<std::pair<dev_t, ino_t>> open_;  // the folders on the way down
    std::string shown_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
};

// The items of the level's folder, sorted by file name, with their entry names;
// two names that a document would take for one are refused.
int Packer::readFolder(PackLevel* level) {
    const int copy = dup(level->fd.get());
    DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
    if (dir == nullptr) {
        if (copy >= 0) close(copy);
        return fail(kRefused, "cannot read " + where() + ": " + std::strerror(errno));
    }
    errno = 0;
    for (const dirent* d; (d = readdir(dir)) != nullptr; errno = 0) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        level->items.push_back({name, {}});
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) return fail(kRefused, "cannot read " + where() + ": " + std::strerror(error));
    std::sort(level->items.begin(), level->items.end(),
              [](const PackItem& a, const PackItem& b) { return a.file < b.file; });
    // A document finds names regardless of case: two that differ only in
    // case cannot live in one storage.
    std::vector<std::string> folded;
    for (PackItem& item : level->items) {
        std::string why;
        item.entry = entryName(item.file, &why);
        if (item.entry.empty()) return fail(kRefused, where(item.file) + ": " + why);
        folded.push_back(item.entry);
        strupr(folded.back().data());
    }
    std::sort(folded.begin(), folded.end());
    if (std::adjacent_find(folded.begin(), folded.end()) != folded.end())
        return fail(kRefused, where() + ": two names differ only in case");
    return kOk;
}

int Packer::packStream(int folder, const PackItem& item, ZelHandle storage) {
    const std::string& name = item.file;
    Descriptor in(openat(folder, name.c_str(),
                         O_RDONLY | O_NOCTTY | O_NONBLOCK | (dereference_ ? 0 : O_NOFOLLOW)));
    if (in.get() < 0)
        return fail(kRefused, "cannot open " + where(name) + ": " + std::strerror(errno));
    struct stat info;
    if (fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(kRefused, where(name) + ": neither a file nor a folder");
    Stream stream = ownStream(zelCreateStream(storage, item.entry.c_str()));
    if (*stream == 0) return fail(kRefused, where(name) + ": cannot make a stream");
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = read(in.get(), buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return fail(kRefused, "cannot read " + where(name) + ": " + std::strerror(errno));
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        if (total > INT32_MAX) return fail(kRefused, where(name) + ": too large");
        if (zelWrite(*stream, buffer_.data(), static_cast<int32_t>(got)) != got)
            return fail(kRefused, "cannot write the stream of " + where(name));
    }
    return kOk;
}

// One item of the current level: a stream, or a folder entered as a new level.
int Packer::packItem(const PackItem& item) {
    PackLevel& level = levels_.back();
    struct stat info;
    if (fstatat(level.fd.get(), item.file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(kRefused, "cannot open " + where(item.file) + ": " + std::strerror(errno));
    const bool link = S_ISLNK(info.st_mode);
    if (link && !dereference_)
        return fail(kRefused, where(item.file) +
                                  ": a symbolic link (--dereference stores what it points to)");
    if (link && fstatat(level.fd.get(), item.file.c_str(), &info, 0) != 0)
        return fail(kRefused, "cannot follow " + where(item.file) + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return enter(item, link);
    return packStream(level.fd.get(), item, *level.storage);
}

// Opens the folder of `item` below the current level as a new level.
int Packer::enter(const PackItem& item, bool viaLink) {
    PackLevel& parent = levels_.back();
    Descriptor fd(openat(parent.fd.get(), item.file.c_str(),
                         O_RDONLY | O_DIRECTORY | (viaLink ? 0 : O_NOFOLLOW)));
    struct stat info;
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0)
        return fail(kRefused, "cannot open " + where(item.file) + ": " + std::strerror(errno));
    if (open_.count({info.st_dev, info.st_ino}) != 0)
        return fail(kRefused, where(item.file) + ": a folder that holds itself (a loop of links)");
    Storage inner = ownStorage(zelCreateStorage(file_, *parent.storage, item.entry.c_str()));
    if (*inner == 0) return fail(kRefused, where(item.file) + ": cannot make a storage");
    // Only one descriptor stays open on the way down, so depth has no limit
    // of its own; a folder reached through a link keeps its parent's.
    if (!viaLink) parent.fd.reset();
    PackLevel level;
    level.fd = std::move(fd);
    level.device = info.st_dev;
    level.inode = info.st_ino;
    level.storage = std::move(inner);
    level.shown = shown_.size();
    shown_ += "/" + item.file;
    open_.insert({info.st_dev, info.st_ino});
    levels_.push_back(std::move(level));
    return readFolder(&levels_.back());
}

// Closes the current level and finds its parent's folder again.
int Packer::leave() {
    PackLevel done = std::move(levels_.back());
    levels_.pop_back();
    open_.erase({done.device, done.inode});
    shown_.resize(done.shown);
    PackLevel& parent = levels_.back();
    if (parent.fd.get() < 0) {
        parent.fd.reset(openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY));
        struct stat info;
        if (parent.fd.get() < 0 || fstat(parent.fd.get(), &info) != 0 ||
            info.st_dev != parent.device || info.st_ino != parent.inode)
            return fail(kRefused, where() + ": the folder moved while it was packed");
    }
    return kOk;
}

int Packer::run(const std::string& dir, ZelHandle root) {
    PackLevel top;
    top.fd.reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    struct stat info;
    if (top.fd.get() < 0 || fstat(top.fd.get(), &info) != 0)
        return fail(kRefused, dir + ": not a folder");
    top.device = info.st_dev;
    top.inode = info.st_ino;
    top.storage = ownStorage(root);
    top.shown = 0;
    shown_ = dir;
    while (!shown_.empty() && shown_.back() == '/' && shown_.size() > 1) shown_.pop_back();
    open_.insert({info.st_dev, info.st_ino});
    levels_.push_back(std::move(top));
    int status = readFolder(&levels_.back());
    while (status == kOk) {
        PackLevel& level = levels_.back();
        if (level.next == level.items.size()) {
            if (levels_.size() == 1) break;
            status = leave();
            continue;
        }
        status = packItem(level.items[level.next++]);
    }
    // The root storage stays with the caller, who closes it last.
    *levels_.front().storage = 0;
    levels_.clear();
    return status;
}

// "cannot write OUT", with the system's reason when there is one.
int writeFailed(const std::string& out) {
    const int error = errno;
    return fail(kRefused,
                error != 0 ? duvtools::withReason("writing " + out, error) : "cannot write " + out);
}

int pack(const std::string& out, const std::string& dir, bool dereference) {
    struct stat info;
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(kRefused, dir + ": not a folder");
    // The document is made in a new file beside OUT, which it replaces only when whole;
    // the library writes it through the descriptor's name.
    duvtools::OutputFile output;
    if (!output.open(out)) return fail(kRefused, output.error());
    errno = 0;
    Stream file = ownStream(zelOpen(output.fdPath().c_str(), nullptr, ZEL_OPEN_CREATE));
    if (*file == 0) return fail(kRefused, duvtools::withReason("cannot create " + out, errno));
    ZelHandle root = zelCreateStorage(*file, 0, "Root Entry");
    if (root == 0) return fail(kRefused, "cannot start a document in " + out);
    int status = Packer(*file, dereference).run(dir, root);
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
    bool dereference = false;
    if (const auto status = line.parse(argc, argv, {{"dereference", 0, false}},
                                       [&](const std::string&, const char*) {
                                           dereference = true;
                                           return std::string();
                                       }))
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
        return pack(args[1], args[2], dereference);
    }
    return line.usageError("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) { return duvtools::guarded("zeldoc", run, argc, argv); }
