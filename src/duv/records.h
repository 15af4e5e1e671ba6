// The one reader of a DUV file's records, for every pass over the file: the
// prescan's collector and the drawing pass's handlers both read through it.
// Bodies are decoded straight from the stream's buffer wherever they lie
// wholly in it, and through the stream's reads where they do not.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "device.h"
#include "duv/host.h"
#include "duv/winmem.h"
#include "inquire.h"
#include "zelio/window.h"

namespace zel::duv {

// The file's values are big-endian.
inline uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The text of a counted string at `at`, its length in `count`, when the
// string lies wholly in the `size` bytes from there; null otherwise.
inline const uint8_t* countedText(const uint8_t* at, int32_t size, uint16_t* count) {
    if (size < 2) return nullptr;
    *count = bigEndian16(at);
    return size >= 2 + *count ? at + 2 : nullptr;
}

// A memalloc string owned until the end of its scope.
struct FreeText {
    void operator()(char* text) const { if_free(&text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

// Whether a failed read is reported to the host when it happens.
enum class Report : bool { kSilent = false, kReported = true };

// The check after each record: the host's stop question only (the prescan's
// esc_chk), or that and then the driver's pending error (chk_esc).
enum class StopCheck : uint8_t { kHost, kHostAndDriver };

class RecordReader {
public:
    RecordReader() = default;
    RecordReader(InterpretStructure* structure, ZelHandle stream)
        : structure_(structure), stream_(stream) {}

    InterpretStructure* structure() const { return structure_; }
    ZelHandle stream() const { return stream_; }

    // The first failure of the pass, or 0.
    int32_t result() const { return result_; }
    bool failed() const { return result_ != 0; }
    // Keeps code unless a failure came first; reports it when asked, even then.
    void fail(int32_t code, Report report);

    // A record's code and length; false, with code 14 kept and reported as
    // asked, when either cannot be read.
    bool header(uint8_t* code, int32_t* length, Report report) {
        if (available() >= 5) {
            *code = at_[0];
            *length = static_cast<int32_t>(bigEndian32(at_ + 1));
            at_ += 5;
            return true;
        }
        return headerFromStream(code, length, report);
    }

    // Typed reads of a body. A short read keeps 14, reports it as asked, and
    // leaves in the destination the bytes that arrived, in file order.
    bool bytes(void* out, int32_t count, Report report);
    bool byte(uint8_t* out, Report report) {
        if (available() >= 1) {
            *out = *at_++;
            return true;
        }
        return bytes(out, 1, report);
    }
    bool shorts(int16_t* out, int32_t count, Report report);
    bool longs(int32_t* out, int32_t count, Report report) {
        if (count > 0 && available() >= 4 * count) {
            for (int32_t i = 0; i < count; ++i, at_ += 4)
                out[i] = static_cast<int32_t>(bigEndian32(at_));
            return true;
        }
        return values(out, count, report);
    }
    // A counted string as ReadStringT reads and reports it; its failure is kept.
    char* string();
    // A counted string for the caller's scope: in `buffer` (of `size` bytes)
    // when it fits and lies in the stream's buffer, else as string() reads
    // it, held by `spill`. Null when string() gives null.
    char* shortString(char* buffer, int32_t size, OwnedText& spill) {
        return shortInPlace(buffer, size) ? buffer : shortStringFromStream(buffer, size, spill);
    }
    // Passes over count bytes; a negative count, or one past the end of the
    // input, keeps 14 as asked.
    bool skip(int32_t count, Report report) {
        if (count >= 0 && at_ != nullptr && available() >= count) {
            at_ += count;
            return true;
        }
        return skipInStream(count, report);
    }

    // The text of a counted string that lies wholly in the buffer from the
    // position on, its length in `count`; null otherwise. Nothing is read.
    const uint8_t* countedInPlace(uint16_t* count) const {
        return countedText(at_, available(), count);
    }

    // The bytes buffered from the position on, at least `count` of them, or
    // null (the caller then reads through the stream); skip() moves on.
    const uint8_t* inPlace(int32_t count) { return buffered(count) ? at_ : nullptr; }
    // How many bytes inPlace found.
    int32_t bufferedBytes() const { return at_ != nullptr ? available() : 0; }

    // The stream's position, as zelSeek relative to the current one gives it.
    int32_t position() {
        if (at_ != nullptr) return window_.offset + static_cast<int32_t>(at_ - window_.begin);
        return streamPosition();
    }
    // Hands the position back to the stream, before code that reads the
    // stream itself; the next read takes the buffer up again.
    ZelHandle release();

    // The step after each record: the progress value, then the stop check.
    // A code other than 0 and 61 is reported; false when the pass ends.
    bool step(StopCheck check) {
        // Within the buffer the position only grows: the value stays until
        // the position reaches the next hundredth or the buffer's end.
        if (reinterpret_cast<uintptr_t>(at_) >= reinterpret_cast<uintptr_t>(progressEnd_))
            measureProgress();
        structure_->nPercentDone = percent_;
        return stopCheck(
            check, structure_, StopQuestion(structure_),
            ErrorQuery(check == StopCheck::kHostAndDriver ? structure_->lpDriver : nullptr),
            percent_);
    }

    // Reads records from the position up to `end`'s record or the first
    // failure. pass.passesOver(code, body, size) says how many of the `size`
    // buffered bytes after a record's header the pass would read of it (its
    // length, for a record it skips) when it reads nothing else, or -1
    // (Pass::kPassesOverMost says which answer is the common one);
    // pass.record(code, length) reads any other record, from its body on
    // (the next record starts where it stopped). After each record the step,
    // with the pass's stop check. Framing reads that fail are reported as
    // the pass says.
    template <typename Pass>
    void read(Pass& pass, uint8_t end) {
        if (failed()) return;
        // The position, the end of the position's hundredth and the progress
        // value in registers: the calls after each record cannot see them.
        // The host's callback and the driver's error query are found once.
        InterpretStructure* const structure = structure_;
        const uint8_t* at = at_;
        const uint8_t* progressEnd = progressEnd_;  // null, or in the buffer
        int32_t percent = percent_;
        const StopQuestion host(structure);
        const ErrorQuery driver(Pass::kStopCheck == StopCheck::kHostAndDriver ? structure->lpDriver
                                                                              : nullptr);
        for (;;) {
            // The bytes after a header that lie before the hundredth's end.
            const auto room = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(progressEnd) -
                                                    reinterpret_cast<uintptr_t>(at)) -
                              5;
            uint8_t code = 0;
            int32_t passed = -1;
            if (room > 0) {
                code = at[0];
                passed = pass.passesOver(code, at + 5, static_cast<int32_t>(room) - 1);
            }
            if (__builtin_expect(passed >= 0, Pass::kPassesOverMost)) {
                // Passed over within the hundredth: the progress value stays.
                at += 5 + passed;
            } else {
                if (room > 0) {
                    at_ = at + 5;
                    pass.record(code, static_cast<int32_t>(bigEndian32(at + 1)));
                } else {
                    at_ = at;
                    uint8_t read = 0;  // code itself stays out of memory
                    int32_t length = 0;
                    if (!header(&read, &length, Pass::kFramingReport)) return;
                    code = read;
                    pass.record(code, length);
                }
                if (failed()) return;
                at = at_;
                progressEnd = progressEnd_;
                percent = percent_;
                // The step, as step() makes it.
                if (reinterpret_cast<uintptr_t>(at) >= reinterpret_cast<uintptr_t>(progressEnd)) {
                    measureProgress();
                    progressEnd = progressEnd_;
                    percent = percent_;
                }
            }
            structure->nPercentDone = percent;
            if (!stopCheck(Pass::kStopCheck, structure, host, driver, percent) || code == end) {
                at_ = at;
                return;
            }
        }
    }

private:
    bool skipInStream(int32_t count, Report report);
    char* shortStringFromStream(char* buffer, int32_t size, OwnedText& spill);
    // Copies a counted string that fits `buffer` and lies wholly in the
    // stream's buffer; false, having read nothing, otherwise.
    bool shortInPlace(char* buffer, int32_t size) {
        if (at_ == nullptr || available() < 2) return false;
        const uint16_t count = bigEndian16(at_);
        if (count >= size || available() < 2 + count) return false;
        std::memcpy(buffer, at_ + 2, count);
        buffer[count] = '\0';
        at_ += 2 + count;
        return true;
    }
    // Typed values of 2 or 4 bytes.
    template <typename T>
    bool values(T* out, int32_t count, Report report);
    bool headerFromStream(uint8_t* code, int32_t* length, Report report);
    int32_t streamPosition();
    // The progress value at the position and the positions that share it.
    void measureProgress();
    // esc_chk, or chk_esc, with `percent` stored as the structure's progress
    // value. Called with no failure kept; `host` and `driver` are the
    // structure's.
    bool stopCheck(StopCheck check, InterpretStructure* structure, const StopQuestion& host,
                   const ErrorQuery& driver, int32_t percent) {
        int32_t code = host.ask(structure, percent);
        if (code == 0 && check == StopCheck::kHostAndDriver)
            code = zel::pendingDriverError(structure, driver);
        if (code == 0) return true;
        result_ = code;
        if (code != ZEL_ERR_STOPPED) reportResult();
        return false;
    }
    // Reports the result to the host.
    void reportResult();
    // 0 without a window: at_ and window_.end are then both null.
    int32_t available() const { return static_cast<int32_t>(window_.end - at_); }
    // True when count bytes lie in the buffer, taken up again if need be.
    bool buffered(int32_t count) {
        return (at_ != nullptr && available() >= count) || rebuffer(count);
    }
    bool rebuffer(int32_t count);
    // Reads count bytes through the stream; false on a short read.
    bool streamRead(void* out, int32_t count, Report report);

    InterpretStructure* structure_ = nullptr;
    ZelHandle stream_ = 0;
    zel::io::Window window_{nullptr, nullptr, 0};
    const uint8_t* at_ = nullptr;  // next byte in window_
    int32_t result_ = 0;
    // The progress value percent_ holds for the buffered bytes before
    // progressEnd_ (null: it is measured at the next step).
    const uint8_t* progressEnd_ = nullptr;
    int32_t percent_ = 0;
};

}  // namespace zel::duv
