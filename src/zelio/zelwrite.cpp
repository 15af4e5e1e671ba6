// zelWrite: bytes into a stream's buffer, flushing or growing it as it fills.
#include <climits>
#include <cstring>

#include "iocb.h"

extern "C" int32_t zelWrite(ZelHandle stream, const void* buffer, int32_t count) {
    if (stream == 0) return 0;
    ZelIO* io = zel::io::lockIO(stream);
    if (io->lpfnCallback != nullptr)
        return zel::io::callHost(io, ZEL_HOSTIO_WRITE, reinterpret_cast<ZelWord>(buffer),
                                 static_cast<ZelWord>(intptr_t{count}));
    if (count <= 0) return 0;
    if (buffer == nullptr) return -1;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // A stream in error writes nothing that would need a flush; the buffer
    // is left untouched too, so nothing half-written stays behind.
    if (io->nError == -1 && count > io->nLimit - io->nPos + 1) return 0;
    int32_t done = 0;
    for (;;) {
        const int32_t room = io->nLimit - io->nPos + 1;
        if (room > 0) {
            const int32_t n = room < count - done ? room : count - done;
            std::memcpy(io->lpBuf + io->nPos, in + done, static_cast<size_t>(n));
            if (io->nPos + n - 1 > io->nLast) io->nLast = io->nPos + n - 1;
            io->nPos += n;
            io->bDirty = 1;
            done += n;
            if (done == count) return count;
        }
        if (io->nError == -1) return 0;
        if (!zel::io::isMemory(io) && !io->bDirty) {
            // Read up to the end of a full buffer: nothing to write out, so
            // the buffer moves on, empty, to the current position.
            if (io->lBufStart > INT32_MAX - io->nPos) {
                io->nError = -1;
                return -1;
            }
            io->lBufStart += io->nPos;
            io->lNextFill = io->lBufStart;
            io->nPos = 0;
            io->nLast = -1;
            continue;
        }
        const int32_t flushed = FlushZelIO(stream);
        if (flushed < 0) {
            io->nError = -1;
            return -1;
        }
        // A memory block that cannot grow takes no more.
        if (flushed == 0) return done;
    }
}
