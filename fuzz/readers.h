// The readers as the fuzzers drive them: each takes any bytes, runs the real
// code path over them and stops the process (abort) when a run breaks a rule
// that holds for every input (a driver left bound, a round trip that loses
// bytes). The regression test replays stored inputs through the same calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "duv/host.h"

namespace duvfuzz {

// A host stream function serving bytes held in memory, one host call per
// operation; call number `failAt` (counted from 0 over every operation) can
// fail: an open declines, a read, write or seek answers -1, or (Short, for
// a read only) a read delivers half of what was asked.
class HostStream {
public:
    enum class Failure { None, Error, Short };

    explicit HostStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    void failAt(int call, Failure how) {
        failAt_ = call;
        how_ = how;
    }
    // Operations asked for so far, and how many of them were reads.
    int calls() const { return calls_; }
    int reads() const { return reads_; }
    // Whether the failure chosen by failAt happened, and to which operation.
    bool failed() const { return failed_; }
    int32_t failedOperation() const { return failedOperation_; }
    // A failed seek's offset and origin.
    int32_t failedSeekOffset() const { return failedSeek_[0]; }
    int32_t failedSeekOrigin() const { return failedSeek_[1]; }

    // What the import record's stream context word holds.
    ZelWord context() { return reinterpret_cast<ZelWord>(this); }
    static int32_t proc(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2);

private:
    int32_t serve(int32_t operation, ZelWord arg1, ZelWord arg2);

    std::span<const uint8_t> bytes_;
    int64_t position_ = 0;
    int calls_ = 0;
    int reads_ = 0;
    int failAt_ = -1;
    Failure how_ = Failure::None;
    bool failed_ = false;
    int32_t failedOperation_ = 0;
    int32_t failedSeek_[2] = {};
};

// Makes the output driver findable and keeps it loaded; importDuv calls it,
// a fuzzer calls it first so that the driver's code counts for coverage.
void findDriver();

// One import of `input` through the filter's export table, by default with
// the null device: from the host's in-memory copy, or through `stream` when
// given (the stream then serves the bytes and `input` is not read). Returns
// the import's result code.
int32_t importDuv(std::span<const uint8_t> input, HostStream* stream = nullptr,
                  const char* device = "null", const char* output = "out");

// The input imported onto the svg device, then onto the png device at a few
// pixels an inch and onto the pdf device, into scratch files that are removed
// again. Returns the svg import's result code.
int32_t drawDuv(std::span<const uint8_t> input);

// The DUV text form: assembles `text`; what assembles must list and assemble
// back to the same bytes. Texts naming blob files (@) are passed over.
void assembleText(std::span<const uint8_t> text);

// Lists `file` in the text form; the listing must assemble back to `file`.
void dumpDuv(std::span<const uint8_t> file);

// `file` as a file with resources, written to `scratch` (a file name in a
// directory of the caller's): listing, loading every resource listed, string
// tables loaded, walked, listed and stripped, then every area cut off.
void readResources(std::span<const uint8_t> file, const std::string& scratch);

// `file` as a compound document read from memory: the root storage opened,
// every storage walked (each entry once), every stream read to its end and
// sought around in.
void readDocument(std::span<const uint8_t> file);

// `file` as a profile, written to `scratch`: the keys of the sections found
// listed and each looked up, then one write and one delete; the profile is
// never lost.
void readProfile(std::span<const uint8_t> file, const std::string& scratch);

// A scratch file name for this process in the temporary directory.
std::string scratchPath(const char* stem);

}  // namespace duvfuzz
