// FlushZelIO: writes a file stream's buffer out, or grows a memory stream's block.
#include <climits>

#include "iocb.h"
#include "sysio.h"

namespace zel::io {

void measureLength(ZelIO* io) {
    const long position = sys::fileTell(io->lpFile);
    if (position < 0) {
        // Pipes and terminals have no end to refuse seeks beyond.
        if (io->bSequential) io->lLength = INT32_MAX;
        return;
    }
    if (sys::fileSeek(io->lpFile, 0, SEEK_END) != 0) {
        io->lFilePos = -1;
        return;
    }
    const long size = sys::fileTell(io->lpFile);
    if (sys::fileSeek(io->lpFile, position, SEEK_SET) != 0 || position > INT32_MAX)
        io->lFilePos = -1;
    else
        io->lFilePos = static_cast<int32_t>(position);
    if (size >= 0) io->lLength = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

bool growBlock(ZelIO* io, int64_t size) {
    if (size > INT32_MAX) return false;
    const ZelHandle fresh = GlobalReAlloc(io->hBuffer, static_cast<uint32_t>(size), ZEL_GMEM_FLAGS);
    if (fresh == 0) return false;
    io->hBuffer = fresh;
    io->lpBuf = static_cast<uint8_t*>(GlobalLock(fresh));
    *io->lplpBlock = io->lpBuf;
    return true;
}

}  // namespace zel::io

extern "C" int32_t FlushZelIO(ZelHandle stream) {
    if (stream == 0) return 0;
    ZelIO* io = zel::io::lockIO(stream);
    if (zel::io::isMemory(io)) {
        // A block without a growth increment cannot grow: nothing is done,
        // and a write that needs room ends with what it could write.
        if (io->nGrowBy <= 0) return 0;
        if (!zel::io::growBlock(io, int64_t{io->nLimit} + io->nGrowBy + 1)) return -1;
        io->nLimit += io->nGrowBy;
        io->bDirty = 0;
        return 1;
    }
    if (io->lpFile == nullptr || !io->bDirty) return 0;
    const int32_t count = io->nLast + 1;
    if (int64_t{io->lBufStart} + count > INT32_MAX ||
        zel::io::positionFile(io, io->lBufStart, true) != 0) {
        io->nError = -1;
        return -1;
    }
    const std::ptrdiff_t written =
        zel::sys::fileWrite(io->lpFile, io->lpBuf, static_cast<size_t>(count));
    int32_t result = count;
    if (written == count) {
        io->lFilePos = io->lBufStart + count;
        io->nPos = 0;
        io->nLast = -1;
        io->nLimit = zel::io::kBufferSize - 1;
        io->lBufStart += count;
        io->lNextFill = io->lBufStart;
        io->bDirty = 0;
    } else {
        io->lFilePos = -1;
        io->nError = -1;
        result = -1;
    }
    zel::io::measureLength(io);
    return result;
}
