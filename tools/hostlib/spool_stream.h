// A host stream function over an input that can only be read once from start
// to end (standard input, a pipe). What has been read is kept in an unnamed
// temporary file, so the filter can seek back over it and forward past what
// was read, and an input of any size is never held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "duv/host.h"

namespace duvhost {

class SpoolStream {
public:
    // `source` stays the caller's; it is read only as far as the filter asks.
    explicit SpoolStream(std::FILE* source);
    ~SpoolStream();
    SpoolStream(const SpoolStream&) = delete;
    SpoolStream& operator=(const SpoolStream&) = delete;

    // The host stream function, and the value for word 7 of the import record
    // that its open call receives.
    static int32_t function(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2);
    ZelWord context() { return reinterpret_cast<ZelWord>(this); }

    // True once reading the source or the temporary file failed.
    bool failed() const { return failed_; }
    // Bytes taken from the source so far.
    int64_t spooled() const { return spooled_; }

private:
    int32_t open();
    void close();
    int32_t read(void* destination, int32_t count);
    int32_t seek(int32_t offset, int32_t origin);
    // Reads from the source until `end` bytes are spooled or it ends; false on failure.
    bool pull(int64_t end);
    // Loads the window from the current position on; false on failure.
    bool fillWindow();

    std::FILE* source_;
    std::FILE* spool_ = nullptr;
    int32_t slot_ = 0;  // the stream context handed out by open, 0 while closed
    int64_t spooled_ = 0;
    int64_t position_ = 0;
    std::unique_ptr<char[]> window_;
    int64_t windowStart_ = 0;
    int64_t windowLength_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace duvhost
