#include "sysio.h"

namespace zel::sys {

std::FILE* fileOpen(const char* path, const char* mode) { return std::fopen(path, mode); }

int fileClose(std::FILE* file) { return std::fclose(file); }

std::ptrdiff_t fileRead(std::FILE* file, void* buffer, std::size_t size) {
    const std::size_t count = std::fread(buffer, 1, size, file);
    if (count < size) {
        // End of file is not sticky here: a stream that reads on after it
        // (a growing file, a refill at the same place) asks the file again.
        const bool failed = std::ferror(file) != 0;
        std::clearerr(file);
        if (failed) return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t fileWrite(std::FILE* file, const void* buffer, std::size_t size) {
    const std::size_t count = std::fwrite(buffer, 1, size, file);
    if (std::fflush(file) != 0) {
        std::clearerr(file);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
}

int fileSeek(std::FILE* file, long offset, int origin) {
    return std::fseek(file, offset, origin) == 0 ? 0 : -1;
}

long fileTell(std::FILE* file) { return std::ftell(file); }

int fileRemove(const char* path) { return std::remove(path); }

}  // namespace zel::sys
