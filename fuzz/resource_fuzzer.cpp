// The input as a file with resources and string tables.
#include <string>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = duvfuzz::scratchPath("resource-fuzz");
    duvfuzz::readResources({data, size}, scratch);
    return 0;
}
