// zelRead: bytes from a stream's buffer, refilling it as it runs out.
#include <cstring>

#include "zelio/iocb.h"

namespace zel::io {

// No compound-document reader is linked into this build yet.
DocModeRoutes docModeRoutes{nullptr, nullptr};

}  // namespace zel::io

namespace {

using zel::io::kBufferSize;

int32_t readBuffered(ZelHandle stream, ZelIO* io, uint8_t* out, int32_t count) {
    int32_t done = 0;
    for (;;) {
        const int32_t available = io->nLast - io->nPos + 1;
        if (available > 0) {
            const int32_t n = available < count - done ? available : count - done;
            std::memcpy(out + done, io->lpBuf + io->nPos, static_cast<size_t>(n));
            io->nPos += n;
            done += n;
            if (done == count) return count;
        }
        const int32_t wanted = count - done;
        if (!zel::io::isMemory(io) && io->lpFile != nullptr && !io->bDirty && wanted > kBufferSize) {
            // Whole buffers that would be filled and copied out entirely go
            // straight to the destination; the last one still passes through
            // the buffer, so the stream ends up as if it had been filled.
            const int32_t bulk = (wanted - 1) / kBufferSize * kBufferSize;
            const int32_t n = zel::io::readFileAt(io, out + done, bulk);
            if (n < 0) {
                io->nError = -1;
                return -1;
            }
            io->lNextFill += n;
            io->lBufStart = io->lNextFill;
            io->nPos = 0;
            io->nLast = -1;
            done += n;
            if (n < bulk) return done;  // end of file
            continue;
        }
        const int32_t loaded = FillZelIOBuf(stream);
        if (loaded == 0) return done;
        if (loaded < 0) {
            io->nError = -1;
            return -1;
        }
    }
}

}  // namespace

extern "C" int32_t zelRead(ZelHandle stream, void* buffer, int32_t count) {
    if (stream == 0) return 0;
    ZelIO* io = zel::io::lockIO(stream);
    if (io->lpfnCallback != nullptr)
        return zel::io::callHost(io, ZEL_HOSTIO_READ, reinterpret_cast<ZelWord>(buffer),
                                 static_cast<ZelWord>(intptr_t{count}));
    if (io->bDocMode)
        return zel::io::docModeRoutes.read != nullptr
                   ? zel::io::docModeRoutes.read(stream, buffer, count)
                   : -1;
    if (count <= 0) return 0;
    if (buffer == nullptr) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    // Most reads are served by the buffer alone.
    if (count <= io->nLast - io->nPos + 1) {
        if (count == 1)
            *out = io->lpBuf[io->nPos];
        else
            std::memcpy(out, io->lpBuf + io->nPos, static_cast<size_t>(count));
        io->nPos += count;
        return count;
    }
    return readBuffered(stream, io, out, count);
}
