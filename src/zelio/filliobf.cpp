// FillZelIOBuf: loads a file stream's buffer from lNextFill on.
#include <climits>

#include "iocb.h"
#include "sysio.h"

namespace zel::io {

int32_t positionFile(ZelIO* io, int32_t offset, bool always) {
    if (io->bSequential) return io->lFilePos == offset ? 0 : -1;
    if (!always && !io->bKeepOpen && io->lFilePos == offset) return 0;
    if (sys::fileSeek(io->lpFile, offset, SEEK_SET) != 0) {
        io->lFilePos = -1;
        return -1;
    }
    io->lFilePos = offset;
    return 0;
}

int32_t readFileAt(ZelIO* io, void* destination, int32_t size) {
    if (positionFile(io, io->lNextFill, false) != 0) return -1;
    // Stream offsets are 32-bit: a file reads as ending there.
    if (size > INT32_MAX - io->lNextFill) size = INT32_MAX - io->lNextFill;
    const std::ptrdiff_t count = sys::fileRead(io->lpFile, destination, static_cast<size_t>(size));
    if (count < 0) {
        io->lFilePos = -1;
        return -1;
    }
    io->lFilePos = io->lNextFill + static_cast<int32_t>(count);
    return static_cast<int32_t>(count);
}

}  // namespace zel::io

extern "C" int32_t FillZelIOBuf(ZelHandle stream) {
    if (stream == 0) return 0;
    ZelIO* io = zel::io::lockIO(stream);
    // Memory streams have all their data already; host streams no buffer.
    if (zel::io::isMemory(io) || io->lpFile == nullptr) return 0;
    // Unwritten bytes stay in the buffer when they cannot be written, so a
    // later flush (at the latest zelClose) still reports them lost.
    if (io->bDirty && FlushZelIO(stream) == -1) {
        io->nError = -1;
        return -1;
    }
    const int32_t count = zel::io::readFileAt(io, io->lpBuf, zel::io::kBufferSize);
    if (count < 0) {
        io->nError = -1;
        return -1;
    }
    io->nPos = 0;
    io->nLast = count - 1;
    io->nLimit = zel::io::kBufferSize - 1;
    io->lBufStart = io->lNextFill;
    io->lNextFill += count;
    return count;
}
