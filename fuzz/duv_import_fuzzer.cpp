// A full import of the input: once from the host's in-memory copy, once
// through a host stream function.
#include "readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    duvfuzz::findDriver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    duvfuzz::importDuv(input);
    duvfuzz::HostStream stream(input);
    duvfuzz::importDuv(input, &stream);
    return 0;
}
