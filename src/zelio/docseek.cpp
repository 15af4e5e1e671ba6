// Compound documents: positions in a document stream, kept within its entry.
#include "docio.h"

using namespace zel::doc;

extern "C" int32_t docSeek(ZelHandle document, int32_t offset, int32_t origin) {
    ZelIO* io = lockIO(document);
    if (io == nullptr || io->lpHeader == 0) return -1;
    const int64_t size = entrySize(io);
    int64_t target;
    switch (origin) {
    case ZEL_SEEK_SET: target = offset; break;
    case ZEL_SEEK_CUR: target = int64_t{io->lDocPos} + offset; break;
    // From the end the offset counts backwards: 10 stands 10 bytes before it.
    case ZEL_SEEK_END: target = size - offset; break;
    default: return -1;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    io->lDocPos = static_cast<int32_t>(target);
    return io->lDocPos;
}
