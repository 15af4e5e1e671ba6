// A full import of the input onto the svg, png and pdf devices, so that the
// picture devices and their writers meet whatever a drawing can send them.
#include "readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    duvfuzz::findDriver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    duvfuzz::drawDuv(std::span<const uint8_t>(data, size));
    return 0;
}
