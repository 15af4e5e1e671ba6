// zelSeek: moves a stream's position, inside the buffer without any I/O.
#include <climits>

#include "iocb.h"
#include "sysio.h"

namespace {

int32_t fail(ZelIO* io) {
    io->nError = -1;
    return -1;
}

// A memory stream's position beyond its block: the block grows to hold it
// and nGrowBy bytes more.
int32_t seekBeyondBlock(ZelIO* io, int32_t offset) {
    if (!zel::io::growBlock(io, int64_t{offset} + io->nGrowBy + 1)) return fail(io);
    io->nLimit = offset + io->nGrowBy;
    io->bDirty = 0;
    io->nPos = offset;
    return offset;
}

int32_t seekFile(ZelHandle stream, ZelIO* io, int32_t offset, int32_t origin) {
    // A failed flush is recorded; the refill below tries it again.
    if (io->bDirty && FlushZelIO(stream) == -1) io->nError = -1;
    if (zel::sys::fileSeek(io->lpFile, offset, origin == ZEL_SEEK_SET ? SEEK_SET : SEEK_END) != 0) {
        io->lFilePos = -1;
        return fail(io);
    }
    const long position = zel::sys::fileTell(io->lpFile);
    if (position < 0 || position > INT32_MAX) {
        io->lFilePos = -1;
        return fail(io);
    }
    io->lFilePos = static_cast<int32_t>(position);
    io->lNextFill = static_cast<int32_t>(position);
    if (FillZelIOBuf(stream) == -1) return fail(io);
    return static_cast<int32_t>(position);
}

}  // namespace

extern "C" int32_t zelSeek(ZelHandle stream, int32_t offset, int32_t origin) {
    if (stream == 0) return -1;
    ZelIO* io = zel::io::lockIO(stream);
    if (io->lpfnCallback != nullptr) {
        int32_t hostOffset = offset;
        return zel::io::callHost(io, ZEL_HOSTIO_SEEK, reinterpret_cast<ZelWord>(&hostOffset),
                                 static_cast<ZelWord>(intptr_t{origin}));
    }
    if (io->bDocMode)
        return zel::io::docModeRoutes.seek != nullptr
                   ? zel::io::docModeRoutes.seek(stream, offset, origin)
                   : -1;
    // The position query: no I/O, no flush.
    if (origin == ZEL_SEEK_CUR && offset == 0) return io->lBufStart + io->nPos;
    if (origin < ZEL_SEEK_SET || origin > ZEL_SEEK_END) return fail(io);

    if (origin == ZEL_SEEK_END) {
        if (!zel::io::isMemory(io)) return seekFile(stream, io, offset, origin);
        const int64_t target = int64_t{io->nLast} + 1 + offset;
        if (target < 0 || target > INT32_MAX) return fail(io);
        if (target > int64_t{io->nLimit} + 1)
            return seekBeyondBlock(io, static_cast<int32_t>(target));
        io->nPos = static_cast<int32_t>(target);
        return io->nPos;
    }

    int64_t target = offset;
    if (origin == ZEL_SEEK_CUR) target += int64_t{io->lBufStart} + io->nPos;
    if (target < 0 || target > INT32_MAX) return fail(io);
    // A read-only stream may stand at its end, as a seek from the end puts
    // it: a file's length is its size, a memory stream's its last index.
    const int64_t end = zel::io::isMemory(io) ? int64_t{io->lLength} + 1 : io->lLength;
    if (!zel::io::openForWriting(io) && target > end) return fail(io);
    const auto position = static_cast<int32_t>(target);
    if (target >= io->lBufStart && target <= int64_t{io->lBufStart} + io->nLast) {
        io->nPos = position - io->lBufStart;
        return position;
    }
    if (zel::io::isMemory(io)) {
        // Only a writer grows the block; a reader stops at the end of its data.
        if (position <= io->nLimit || !zel::io::openForWriting(io)) {
            io->nPos = position;
            return position;
        }
        return seekBeyondBlock(io, position);
    }
    // A reader moving on into the bytes that follow the buffer: the next
    // fill in order holds the position, without a seek of the file.
    if (!zel::io::openForWriting(io) && !io->bSequential && position >= io->lNextFill &&
        int64_t{position} < int64_t{io->lNextFill} + zel::io::kBufferSize) {
        if (FillZelIOBuf(stream) == -1) return fail(io);
        if (position <= io->lBufStart + io->nLast) {
            io->nPos = position - io->lBufStart;
            return position;
        }
    }
    return seekFile(stream, io, position, ZEL_SEEK_SET);
}
