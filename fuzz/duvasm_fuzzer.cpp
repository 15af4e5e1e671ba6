// The DUV text form's parser; what it assembles must survive a round trip.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    duvfuzz::assembleText({data, size});
    return 0;
}
