// The input as a compound document: every storage walked, every stream read.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    duvfuzz::readDocument({data, size});
    return 0;
}
