// Resources appended to files: loading, adding, listing and removing them.
//
// Offsets are 64-bit in every build so that 32-bit builds handle large files.
#define _FILE_OFFSET_BITS 64

#include "duv/resmgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "duv/sharelib.h"
#include "duv/winmem.h"
#include "resfile.h"

namespace zel::res {

namespace {

// The trailer signature.
constexpr uint8_t szDefKey[8] = {0xFF, 0x0F, 0xFE, 0xEE, 0xAA, 0xAF, 0xF1, 0xFF};

constexpr int64_t kHeaderSize = ZEL_RES_BLOCK_HEADER_SIZE;
constexpr int64_t kTrailerSize = ZEL_RES_TRAILER_SIZE;
static_assert(kHeaderSize == sizeof(DiskHeader));

// Opening without blocking keeps a FIFO of the file's name from stalling a
// read; only regular files are then used.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// Permission bits of a file that a resource operation creates, before the umask.
constexpr mode_t kCreateMode = 0644;

// Closes a descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

struct Trailer {
    uint8_t key[8];
    uint32_t size;
};
static_assert(sizeof(Trailer) == kTrailerSize);

Trailer trailerFor(uint32_t size) {
    Trailer trailer;
    std::memcpy(trailer.key, szDefKey, sizeof szDefKey);
    trailer.size = size;
    return trailer;
}

// Writes header, data and a trailer of `covered` bytes at `offset`.
bool writeBlock(int fd, int64_t offset, const ZelResource& resource, uint32_t covered) {
    const DiskHeader header{resource.lType, resource.lId, resource.dwLength, 0};
    const Trailer trailer = trailerFor(covered);
    return writeAt(fd, offset, &header, sizeof header) &&
           writeAt(fd, offset + kHeaderSize, resource.lpData, resource.dwLength) &&
           writeAt(fd, offset + kHeaderSize + resource.dwLength, &trailer, sizeof trailer);
}

// A resource that can be written: data present for its length, and a block
// whose size the trailer word can hold.
bool writable(const ZelResource* resource) {
    return resource != nullptr && (resource->lpData != nullptr || resource->dwLength == 0) &&
           resource->dwLength <= UINT32_MAX - kHeaderSize;
}

int openForUpdate(const char* path, int flags) {
    if (path == nullptr || *path == '\0') return -1;
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, kCreateMode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Appends or merges one block, in a new version of the file that takes the
// old one's place only when complete. `merge` lets the block join the last area.
int32_t putResource(const char* path, const ZelResource* resource, bool merge) {
    if (!writable(resource)) return 1;
    Replacement file;
    if (!file.begin(path, true)) return 1;
    const int fd = file.fd();
    const int64_t size = fileSize(fd);
    if (size < 0) return 1;

    int64_t offset = size;
    uint32_t covered = kHeaderSize + resource->dwLength;
    Area last;
    if (merge && trailerBefore(fd, size, &last) && walkArea(fd, last, [](auto&&...) {})) {
        // The last area is sound: the block takes the old trailer's place and
        // the new trailer covers the old area too, so every older block stays
        // where the walk finds it. Otherwise the block gets its own trailer.
        const uint64_t grown = static_cast<uint64_t>(last.end - last.start) + covered;
        if (grown <= UINT32_MAX) {
            offset = last.end;
            covered = static_cast<uint32_t>(grown);
        }
    }
    return writeBlock(fd, offset, *resource, covered) && file.commit() ? 0 : 1;
}

}  // namespace

bool readAt(int fd, int64_t offset, void* buffer, size_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

void (*beforeWrite)(int fd) = nullptr;

bool writeAt(int fd, int64_t offset, const void* buffer, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        if (beforeWrite != nullptr) beforeWrite(fd);
        const ssize_t put = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        offset += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

int64_t fileSize(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<int64_t>(status.st_size);
}

bool trailerBefore(int fd, int64_t end, Area* area) {
    if (end < kHeaderSize + kTrailerSize) return false;
    Trailer trailer;
    if (!readAt(fd, end - kTrailerSize, &trailer, sizeof trailer)) return false;
    if (std::memcmp(trailer.key, szDefKey, sizeof szDefKey) != 0) return false;
    const int64_t trailerStart = end - kTrailerSize;
    if (trailer.size < kHeaderSize || trailer.size > trailerStart) return false;
    area->start = trailerStart - trailer.size;
    area->end = trailerStart;
    return true;
}

namespace {

// A copy of what the name holds, from the system's allocator; null without memory.
char* copyOf(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(memalloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

// Copies every byte of `from` to the start of `to`.
bool copyBytes(int from, int to) {
    constexpr size_t kChunk = size_t{1} << 20;
    auto* buffer = static_cast<uint8_t*>(memalloc(kChunk));
    if (buffer == nullptr) return false;
    bool ok = true;
    for (int64_t offset = 0;;) {
        const ssize_t got = ::pread(from, buffer, kChunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeAt(to, offset, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
        offset += got;
    }
    if_free(&buffer);
    return ok;
}

}  // namespace

Replacement::~Replacement() {
    if (fd_ >= 0) ::close(fd_);
    if (temp_ != nullptr) ::unlink(temp_);
    if_free(&temp_);
    if_free(&target_);
}

bool Replacement::begin(const char* path, bool copy) {
    if (path == nullptr || *path == '\0' || fd_ >= 0) return false;
    struct stat link;
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(path, nullptr);
        if (real == nullptr) return false;
        target_ = copyOf(real);
        std::free(real);
    } else {
        target_ = copyOf(path);
    }
    if (target_ == nullptr) return false;

    Descriptor old(::open(target_, kReadFlags));
    if (!old.ok() && errno != ENOENT) return false;
    if (old.ok()) {
        struct stat status;
        if (::fstat(old.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
        hadOld_ = true;
        mode_ = status.st_mode & 07777;
        uid_ = status.st_uid;
        gid_ = status.st_gid;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode_ = kCreateMode & ~mask;
    }

    // The folder of the target, where the new version must be made for the
    // rename to stay inside one file system.
    const char* slash = std::strrchr(target_, '/');
    char* folder = copyOf(slash == nullptr ? "." : target_);
    if (folder == nullptr) return false;
    if (slash != nullptr) folder[slash == target_ ? 1 : slash - target_] = '\0';
    // An unnamed file vanishes with a killed writer; it can only be given its
    // name for the rename through the process's descriptor folder.
    if (::access("/proc/self/fd", X_OK) == 0)
        fd_ = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    unnamed_ = fd_ >= 0;
    if (!unnamed_) {
        const size_t size = std::strlen(target_) + 8;
        temp_ = static_cast<char*>(memalloc(size));
        if (temp_ != nullptr) {
            std::snprintf(temp_, size, "%s.XXXXXX", target_);
            fd_ = ::mkostemp(temp_, O_CLOEXEC);
            if (fd_ < 0) if_free(&temp_);
        }
    }
    if_free(&folder);
    if (fd_ < 0) return false;
    return !copy || !hadOld_ || copyBytes(old.get(), fd_);
}

bool Replacement::link() {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    const size_t size = std::strlen(target_) + 16;
    temp_ = static_cast<char*>(memalloc(size));
    if (temp_ == nullptr) return false;
    // A name nobody holds: linking fails on one that is taken, so only a
    // name of this writer's own is used.
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        std::snprintf(temp_, size, "%s.%06x", target_, (seed >> 8) & 0xFFFFFFu);
        if (::linkat(AT_FDCWD, self, AT_FDCWD, temp_, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    if_free(&temp_);
    return false;
}

bool Replacement::commit() {
    if (fd_ < 0 || target_ == nullptr) return false;
    if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return false;
    if (hadOld_ && (uid_ != ::geteuid() || gid_ != ::getegid())) {
        // Only a privileged writer can hand the file back; others keep theirs.
        if (::fchown(fd_, static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0) {
        }
    }
    if (::fsync(fd_) != 0) return false;
    if (unnamed_ && !link()) return false;
    if (std::rename(temp_, target_) != 0) return false;
    if_free(&temp_);  // it is the file now: nothing to remove
    return true;
}

}  // namespace zel::res

using namespace zel::res;

extern "C" int zelPathOpen(const char* path, int flags) {
    if (path == nullptr || *path == '\0') return -1;
    int fd = ::open(path, flags, kCreateMode);
    // An absolute path names one file; only a relative one is looked for
    // where the program's libraries are.
    if (fd >= 0 || path[0] == '/') return fd;
    char* list = TokenizePath();
    if (list == nullptr) return -1;
    const size_t pathLength = std::strlen(path);
    for (char* entry = list; *entry != '\0' && fd < 0; entry = NextPathToken(entry)) {
        const size_t size = std::strlen(entry) + 1 + pathLength + 1;
        char* candidate = static_cast<char*>(memalloc(size));
        if (candidate == nullptr) continue;  // skipped, as the library search does
        std::snprintf(candidate, size, "%s/%s", entry, path);
        fd = ::open(candidate, flags, kCreateMode);
        if_free(&candidate);
    }
    FreePathMem(list);
    return fd;
}

extern "C" ZelResource* zelLoadResource(const char* path, int32_t type, int32_t id) {
    const Descriptor file(zelPathOpen(path, kReadFlags));
    if (!file.ok()) return nullptr;
    const int fd = file.get();
    const int64_t size = fileSize(fd);
    if (size < 0) return nullptr;

    // The wanted block nearest the end of the file: the last match in the
    // last area that has one.
    bool found = false;
    DiskHeader header{};
    int64_t offset = 0;
    walkChain(fd, size, [&](const Area& area) {
        const bool sound = walkArea(fd, area, [&](const DiskHeader& block, int64_t at) {
            if (block.type == type && block.id == id) {
                found = true;
                header = block;
                offset = at;
            }
        });
        return !found && sound;
    });
    if (!found) return nullptr;

    // The length fits in the area, hence in the file.
    if (header.length > SIZE_MAX - sizeof(ZelResource)) return nullptr;
    auto* resource = static_cast<ZelResource*>(memalloc(sizeof(ZelResource) + header.length));
    if (resource == nullptr) return nullptr;
    resource->lType = header.type;
    resource->lId = header.id;
    resource->dwLength = header.length;
    resource->lpData = resource + 1;
    if (!readAt(fd, offset + kHeaderSize, resource->lpData, header.length)) {
        if_free(&resource);
        return nullptr;
    }
    return resource;
}

extern "C" int32_t zelAddResource(const char* path, const ZelResource* resource) {
    return putResource(path, resource, false);
}

extern "C" int32_t zelWriteResource(const char* path, const ZelResource* resource) {
    return putResource(path, resource, true);
}

extern "C" ZelResource* zelCreateResource(int32_t type, int32_t id) {
    auto* resource = static_cast<ZelResource*>(memalloc(sizeof(ZelResource)));
    if (resource == nullptr) return nullptr;
    resource->lType = type;
    resource->lId = id;
    return resource;
}

extern "C" ZelResListItem* zelListResource(const char* path, int32_t type, int32_t id) {
    const Descriptor file(zelPathOpen(path, kReadFlags));
    if (!file.ok()) return nullptr;
    const int fd = file.get();
    const int64_t size = fileSize(fd);
    if (size < 0) return nullptr;
    auto matches = [type, id](const DiskHeader& block) {
        return (type == -1 || block.type == type) && (id == -1 || block.id == id);
    };

    // The walk goes backwards over areas but forwards inside each one. The
    // first pass counts; the second stores each area's pairs, reversed, so
    // that reversing the whole list at the end gives file order.
    size_t count = 0;
    walkChain(fd, size, [&](const Area& area) {
        return walkArea(fd, area, [&](const DiskHeader& block, int64_t) {
            if (matches(block)) ++count;
        });
    });
    if (count == 0 || count >= SIZE_MAX / sizeof(ZelResListItem)) return nullptr;
    auto* list = static_cast<ZelResListItem*>(memalloc((count + 1) * sizeof(ZelResListItem)));
    if (list == nullptr) return nullptr;

    size_t stored = 0;
    walkChain(fd, size, [&](const Area& area) {
        const size_t first = stored;
        const bool sound = walkArea(fd, area, [&](const DiskHeader& block, int64_t) {
            if (stored < count && matches(block)) list[stored++] = {block.type, block.id};
        });
        for (size_t a = first, b = stored; a + 1 < b; ++a, --b) std::swap(list[a], list[b - 1]);
        return sound && stored < count;
    });
    for (size_t a = 0, b = stored; a + 1 < b; ++a, --b) std::swap(list[a], list[b - 1]);
    if (stored == 0) {  // the file changed between the passes
        if_free(&list);
        return nullptr;
    }
    return list;
}

extern "C" int32_t zelFreeResource(ZelResource* resource) {
    if_free(&resource);
    return 0;
}

extern "C" int32_t zelFreeResList(ZelResListItem* list) {
    if_free(&list);
    return 0;
}

extern "C" int32_t zelRemoveResources(const char* path) {
    if (path == nullptr || *path == '\0') return 1;
    // A missing file has nothing to remove; it is not created for that.
    const Descriptor file(openForUpdate(path, O_RDWR));
    if (!file.ok()) return errno == ENOENT ? 0 : 1;
    const int fd = file.get();
    const int64_t size = fileSize(fd);
    if (size < 0) return 1;
    // Every sound area goes, back to the file's own content or to the first
    // area that is not sound, which stays with all before it.
    int64_t cut = size;
    walkChain(fd, size, [&](const Area& area) {
        if (!walkArea(fd, area, [](auto&&...) {})) return false;
        cut = area.start;
        return true;
    });
    if (cut == size) return 0;
    return ::ftruncate(fd, static_cast<off_t>(cut)) == 0 ? 0 : 1;
}

namespace {

struct ResTypeEntry {
    const char* lpszName;
    int32_t lType;
};

// Looked up in this order.
constexpr ResTypeEntry ResTypes[] = {
    {"DIALOG", ZEL_RES_DIALOG},
    {"IMAGE", ZEL_RES_IMAGE},
    {"TEXT", ZEL_RES_TEXT},
    {"STRINGTABLE", ZEL_RES_STRINGTABLE},
};

}  // namespace

extern "C" int32_t String2ResType(const char* name) {
    if (name == nullptr) return 0;
    for (const ResTypeEntry& entry : ResTypes)
        if (std::strcmp(name, entry.lpszName) == 0) return entry.lType;
    return 0;
}

extern "C" const char* ResType2String(int32_t type) {
    for (const ResTypeEntry& entry : ResTypes)
        if (entry.lType == type) return entry.lpszName;
    return "** Invalid Type **";
}
