// Test replacement of the stream library's file-call seam.
#include <cstdio>

#include "io_control.h"
#include "sysio.h"

namespace {

// Every file call first asks fails(), which counts it by kind and decides whether it is to fail.
// The tests set the skip, the length of the failing run and the kinds concerned; otherwise the
// call goes on to the C library. Errors are reported as null, EOF or -1 in place of the library's
// own values.
int skipBeforeFailure = -1;  // -1: never fail
int failuresLeft = 0;
unsigned failingKinds = 0;
int counts[7] = {};

// Counts the call and says whether it is to fail.
bool fails(duvtest::IoCall kind) {
    // The kind must be a single bit, since the loop looks for the position of exactly that bit.
    int index = 0;
    while ((1u << index) != kind) ++index;
    ++counts[index];
    // Calls of other kinds are counted but use up neither the skip nor the failures left.
    if ((failingKinds & kind) == 0) return false;
    if (skipBeforeFailure == 0 && failuresLeft > 0) {
        if (--failuresLeft == 0) skipBeforeFailure = -1;
        return true;
    }
    if (skipBeforeFailure > 0) --skipBeforeFailure;
    return false;
}

}  // namespace

namespace duvtest {

void failIo(int skip, int count, unsigned kinds) {
    skipBeforeFailure = skip;
    failuresLeft = count;
    failingKinds = kinds;
}

void stopFailingIo() {
    skipBeforeFailure = -1;
    failuresLeft = 0;
    failingKinds = 0;
}

int ioCount(unsigned kinds) {
    int total = 0;
    for (int i = 0; i < 7; ++i)
        if (kinds & (1u << i)) total += counts[i];
    return total;
}

void resetIoCount() {
    for (int& c : counts) c = 0;
}

}  // namespace duvtest

namespace zel::sys {

std::FILE* fileOpen(const char* path, const char* mode) {
    return fails(duvtest::kIoOpen) ? nullptr : std::fopen(path, mode);
}

int fileClose(std::FILE* file) {
    const bool failed = fails(duvtest::kIoClose);
    // The file is closed even when a failure is reported, so the test leaks no stream.
    const int result = std::fclose(file);
    return failed ? EOF : result;
}

std::ptrdiff_t fileRead(std::FILE* file, void* buffer, std::size_t size) {
    if (fails(duvtest::kIoRead)) return -1;
    const std::size_t count = std::fread(buffer, 1, size, file);
    // A short count at the end of the file is a normal result; only a stream error becomes -1.
    if (count < size) {
        const bool failed = std::ferror(file) != 0;
        std::clearerr(file);
        if (failed) return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t fileWrite(std::FILE* file, const void* buffer, std::size_t size) {
    if (fails(duvtest::kIoWrite)) return -1;
    const std::size_t count = std::fwrite(buffer, 1, size, file);
    if (std::fflush(file) != 0) {
        std::clearerr(file);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
}

int fileSeek(std::FILE* file, long offset, int origin) {
    if (fails(duvtest::kIoSeek)) return -1;
    return std::fseek(file, offset, origin) == 0 ? 0 : -1;
}

long fileTell(std::FILE* file) { return fails(duvtest::kIoTell) ? -1 : std::ftell(file); }

int fileRemove(const char* path) { return fails(duvtest::kIoRemove) ? -1 : std::remove(path); }

}  // namespace zel::sys
