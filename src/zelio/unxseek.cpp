// unxSeek: seeks a C library file and tells where it now stands.
#include <climits>

#include "duv/zelio.h"
#include "sysio.h"

extern "C" int32_t unxSeek(FILE* file, int32_t offset, int32_t origin) {
    if (file == nullptr) return -1;
    if (zel::sys::fileSeek(file, offset, origin) != 0) return -1;
    const long position = zel::sys::fileTell(file);
    return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}
