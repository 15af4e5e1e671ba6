// The input as a profile file: keys listed and looked up, one write, one delete.
#include <string>

#include "readers.h"

// A profile rewrite syncs the new file to disk before it replaces the old one;
// under the fuzzer the sync only costs time (a hundred runs a second), so this
// program's own definition stands in for the C library's.
extern "C" int fsync(int) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = duvfuzz::scratchPath("ini-fuzz") + ".ini";
    duvfuzz::readProfile({data, size}, scratch);
    return 0;
}
