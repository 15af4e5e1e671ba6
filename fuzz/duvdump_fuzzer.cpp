// Listing any bytes as the DUV text form; the listing must assemble back.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    duvfuzz::dumpDuv({data, size});
    return 0;
}
