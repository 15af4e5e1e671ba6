/*
 * Gives the filter a seekable view of an input that can only be read forwards. Open receives the
 * object's address and returns a slot number, which the later calls pass as their context. A read
 * is served from an in-memory window; when the position leaves it, fillWindow has pull copy more
 * of the source into the temporary file and then loads the window from there. Seeking only moves
 * the position, after pulling as far as the target where needed.
 */
#include "hostlib/spool_stream.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

namespace duvhost {
namespace {

// The stream context is a 32-bit value: open hands out a slot number, and
// later calls find the stream by it.
std::array<SpoolStream*, 16> slots{};

constexpr size_t kChunk = 65536;

}  // namespace

SpoolStream::SpoolStream(std::FILE* source) : source_(source) {}

SpoolStream::~SpoolStream() {
    // Frees the slot first, so that no later call can reach the destroyed object through it.
    close();
    if (spool_ != nullptr) std::fclose(spool_);
}

int32_t SpoolStream::function(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2) {
    if (operation == ZEL_HOSTIO_OPEN) {
        auto* self = reinterpret_cast<SpoolStream*>(context);
        return self != nullptr ? self->open() : 0;
    }
    if (operation == ZEL_HOSTIO_TEST || operation == ZEL_HOSTIO_DELETE) return -1;
    if (context == 0 || context > slots.size() || slots[context - 1] == nullptr) return -1;
    SpoolStream* self = slots[context - 1];
    switch (operation) {
    case ZEL_HOSTIO_READ:
        return self->read(reinterpret_cast<void*>(arg1), static_cast<int32_t>(arg2));
    case ZEL_HOSTIO_SEEK:
        if (arg1 == 0) return -1;
        return self->seek(*reinterpret_cast<const int32_t*>(arg1), static_cast<int32_t>(arg2));
    case ZEL_HOSTIO_CLOSE: self->close(); return 0;
    default:  // the input is only read
        return -1;
    }
}

int32_t SpoolStream::open() {
    if (slot_ != 0) return 0;  // one reader at a time
    const auto free = std::find(slots.begin(), slots.end(), nullptr);
    if (free == slots.end()) return 0;
    if (window_ == nullptr) window_.reset(new (std::nothrow) char[kChunk]);
    if (spool_ == nullptr) spool_ = std::tmpfile();
    if (spool_ == nullptr || window_ == nullptr) return 0;
    *free = this;
    // Counted from 1, because 0 is what open returns on failure: the first entry of the array
    // gives 1, the last 16.
    slot_ = static_cast<int32_t>(free - slots.begin()) + 1;
    position_ = 0;
    // An empty window makes the next read load afresh, whatever windowStart_ still holds.
    windowLength_ = 0;
    return slot_;
}

// What was spooled stays for a later open, which starts again at the beginning.
void SpoolStream::close() {
    if (slot_ != 0) slots[slot_ - 1] = nullptr;
    slot_ = 0;
}

bool SpoolStream::pull(int64_t end) {
    // Stream positions are 32-bit: nothing beyond them can be reached.
    end = std::min<int64_t>(end, INT32_MAX);
    char buffer[kChunk];
    while (spooled_ < end && !ended_) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - spooled_, kChunk));
        const size_t got = std::fread(buffer, 1, want, source_);
        if (got < want) {
            // A short count means the end or an error; either way the source is not read again.
            // Bytes that came with it are still spooled below.
            ended_ = true;
            if (std::ferror(source_)) failed_ = true;
        }
        if (got == 0) break;
        if (pwrite(fileno(spool_), buffer, got, spooled_) != static_cast<ssize_t>(got)) {
            failed_ = true;
            return false;
        }
        spooled_ += static_cast<int64_t>(got);
    }
    // A failure sticks: later calls return false too, even when the bytes they need are already
    // spooled.
    return !failed_;
}

int32_t SpoolStream::read(void* destination, int32_t count) {
    auto* out = static_cast<char*>(destination);
    int32_t done = 0;
    // The filter reads a few bytes at a time: serve them from a window of the spool.
    while (done < count) {
        if (position_ < windowStart_ || position_ >= windowStart_ + windowLength_) {
            if (!fillWindow()) return -1;
            if (windowLength_ == 0) break;  // the end of the input
        }
        const int64_t offset = position_ - windowStart_;
        const int64_t n = std::min<int64_t>(windowLength_ - offset, count - done);
        std::memcpy(out + done, window_.get() + offset, static_cast<size_t>(n));
        done += static_cast<int32_t>(n);
        position_ += n;
    }
    return done;
}

bool SpoolStream::fillWindow() {
    if (!pull(position_ + static_cast<int64_t>(kChunk))) return false;
    windowStart_ = position_;
    windowLength_ = 0;
    const int64_t available = std::min<int64_t>(spooled_ - position_, kChunk);
    // At the end of the input this is success with an empty window, which read takes as the end
    // rather than as an error.
    if (available <= 0) return true;
    const ssize_t got =
        pread(fileno(spool_), window_.get(), static_cast<size_t>(available), position_);
    if (got != available) {
        failed_ = true;
        return false;
    }
    windowLength_ = available;
    return true;
}

int32_t SpoolStream::seek(int32_t offset, int32_t origin) {
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = position_ + offset; break;
    case 2:
        if (!pull(INT32_MAX)) return -1;
        target = spooled_ + offset;
        break;
    default: return -1;
    }
    if (target < 0) return -1;
    // Going forward needs the bytes first: with 65536 spooled, a seek to 100000 pulls 34464 more.
    // A target past the end of the input is refused and the position stays.
    if (target > spooled_ && (!pull(target) || target > spooled_)) return -1;
    position_ = target;
    return static_cast<int32_t>(target);
}

}  // namespace duvhost
