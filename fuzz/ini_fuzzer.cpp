// The input as a profile file: keys listed and looked up, one write, one delete.
#include <string>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = duvfuzz::scratchPath("ini-fuzz") + ".ini";
    duvfuzz::readProfile({data, size}, scratch);
    return 0;
}
