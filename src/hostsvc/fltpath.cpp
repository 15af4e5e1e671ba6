// The search list and the search for a library file along it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cblock.h"
#include "duv/sharelib.h"
#include "sysalloc.h"

namespace {

// Whether path names a regular file that can be opened for reading. Opening
// without blocking keeps a FIFO of that name from stalling the search, and
// only regular files count, so a directory of the library's name cannot hide
// the library further down the list.
bool readableFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

struct PathListFree {
    void operator()(char* list) const { FreePathMem(list); }
};

}  // namespace

extern "C" char* TokenizePath(void) {
    const char* libraries = std::getenv("LD_LIBRARY_PATH");
    const char* programs = std::getenv("PATH");
    if (libraries == nullptr) libraries = "/usr/lib";
    if (programs == nullptr) programs = "/bin";
    const size_t a = std::strlen(libraries);
    const size_t b = std::strlen(programs);
    // The text "a:b:." holds a + b + 3 characters; the entries, each with its
    // terminator, never need more than that plus the terminator of the list.
    if (a > SIZE_MAX - 8 - b) return nullptr;
    const size_t textLength = a + b + 3;
    auto* list = static_cast<char*>(zel::sys::zeroAlloc(1, textLength + 2));
    if (list == nullptr) return nullptr;

    char* out = list;
    auto addEntries = [&out](const char* text, size_t length) {
        size_t start = 0;
        for (size_t i = 0; i <= length; ++i) {
            if (i < length && text[i] != ':') continue;
            if (i > start) {
                std::memcpy(out, text + start, i - start);
                out += i - start;
                *out++ = '\0';
            }
            start = i + 1;
        }
    };
    addEntries(libraries, a);
    addEntries(programs, b);
    addEntries(".", 1);
    *out = '\0';  // the empty entry that ends the list
    return list;
}

extern "C" char* NextPathToken(char* entry) {
    if (entry == nullptr || *entry == '\0') return entry;
    return entry + std::strlen(entry) + 1;
}

extern "C" void FreePathMem(char* list) { std::free(list); }

extern "C" int32_t FindFilter(char* name, int16_t size) {
    if (name == nullptr || size < 1) return 0;
    const size_t capacity = static_cast<size_t>(size);
    const size_t length = strnlen(name, capacity);
    if (length == 0 || length == capacity) return 0;  // empty, or not terminated in its buffer

    if (readableFile(name)) {
        if (name[0] != '/' && length + 3 <= capacity) {
            std::memmove(name + 2, name, length + 1);
            name[0] = '.';
            name[1] = '/';
        }
        return 1;
    }

    std::unique_ptr<char, PathListFree> list(TokenizePath());
    if (list == nullptr) return 0;
    for (char* entry = list.get(); *entry != '\0'; entry = NextPathToken(entry)) {
        const size_t needed = std::strlen(entry) + 1 + length + 1;
        if (needed > capacity) continue;  // could not be handed back whole
        zel::CBlock<char> candidate(static_cast<char*>(zel::sys::zeroAlloc(1, needed)));
        if (candidate == nullptr) continue;
        std::snprintf(candidate.get(), needed, "%s/%s", entry, name);
        if (readableFile(candidate.get())) {
            std::memcpy(name, candidate.get(), needed);
            return 1;
        }
    }
    return 0;
}
