// The walk over the resource areas of a file, shared by the resource and
// string-table code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::res {

// A block header as it lies on disk: four 32-bit words in machine order.
struct DiskHeader {
    int32_t type;
    int32_t id;
    uint32_t length;
    uint32_t address;  // always written 0, never trusted
};
static_assert(sizeof(DiskHeader) == 16);

// An area: the bytes [start, end) that the trailer at `end` covers.
struct Area {
    int64_t start;
    int64_t end;
};

// Reads exactly `count` bytes at `offset`; false on a short read or an error.
bool readAt(int fd, int64_t offset, void* buffer, size_t count);
// Writes exactly `count` bytes at `offset`; false when that failed.
bool writeAt(int fd, int64_t offset, const void* buffer, size_t count);
// The size of a regular file; -1 for anything else or on an error.
int64_t fileSize(int fd);

// Called before each write call of the resource code with the descriptor
// written; null in the module. Tests set it to stop a writer at any call.
extern void (*beforeWrite)(int fd);

// A new version of a file, made beside it and put in its place only when
// complete: a writer that fails, or is killed at any moment, leaves the old
// file as it was and no half-made one. The new version lives in an unnamed
// file of the same folder where the system has them (else under a name
// beside the file that is removed on failure) and takes the old one's
// permissions. A path that is a link gets its linked file replaced.
class Replacement {
public:
    Replacement() = default;
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Starts the new version of path, holding a copy of the old bytes when
    // `copy` is set and there is an old file (which must be a regular file).
    bool begin(const char* path, bool copy);
    int fd() const { return fd_; }
    // Puts the new version on disk and in the old one's place.
    bool commit();

private:
    bool link();

    int fd_ = -1;
    bool unnamed_ = false;
    bool hadOld_ = false;
    unsigned mode_ = 0;
    unsigned uid_ = 0;
    unsigned gid_ = 0;
    char* target_ = nullptr;  // the file replaced
    char* temp_ = nullptr;    // the new version's name, once it has one
};

// The area of the trailer whose last byte lies just before `end`: false when
// those 12 bytes are not a trailer or its area would start before the file
// or leave no room for one block header.
bool trailerBefore(int fd, int64_t end, Area* area);

// Calls visit(header, offset) for the blocks of an area in file order, up to
// the first block that does not fit. Returns true when the blocks tile the
// area exactly; false when the area is malformed from that block on.
template <typename Visit>
bool walkArea(int fd, const Area& area, Visit&& visit) {
    int64_t pos = area.start;
    while (area.end - pos >= static_cast<int64_t>(sizeof(DiskHeader))) {
        DiskHeader header;
        if (!readAt(fd, pos, &header, sizeof header)) return false;
        const int64_t room = area.end - pos - static_cast<int64_t>(sizeof header);
        if (static_cast<int64_t>(header.length) > room) return false;
        visit(header, pos);
        pos += static_cast<int64_t>(sizeof header) + header.length;
    }
    return pos == area.end;
}

// Calls onArea(area) for every area from the end of the file backwards while
// it returns true. Every step moves at least one header and trailer nearer to
// the start of the file, so the walk ends.
template <typename OnArea>
void walkChain(int fd, int64_t size, OnArea&& onArea) {
    Area area;
    for (int64_t end = size; trailerBefore(fd, end, &area); end = area.start)
        if (!onArea(area)) return;
}

}  // namespace zel::res
