// zelRead: bytes from a stream's buffer, refilling it as it runs out.
#include <cstring>

#include "duv/zeldoc.h"
#include "iocb.h"

namespace zel::io {

// Storages and document streams read through the compound-document code.
DocModeRoutes docModeRoutes{docRead, docSeek};

}  // namespace zel::io

namespace {

using zel::io::kBufferSize;

// Refills as the buffer runs out; the caller has copied nothing yet.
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
        if (!zel::io::isMemory(io) && io->lpFile != nullptr && !io->bDirty &&
            wanted > kBufferSize) {
            // A request larger than the buffer goes straight to the
            // destination; the buffer then holds the tail of what was read,
            // so that seeks back into it still need no I/O.
            const int32_t n = zel::io::readFileAt(io, out + done, wanted);
            if (n < 0) {
                io->nError = -1;
                return -1;
            }
            const int32_t kept = n < kBufferSize ? n : kBufferSize;
            std::memcpy(io->lpBuf, out + done + (n - kept), static_cast<size_t>(kept));
            io->lBufStart = io->lNextFill + (n - kept);
            io->nLast = kept - 1;
            io->nPos = kept;
            io->lNextFill += n;
            done += n;
            if (n < wanted) return done;  // end of file
            return count;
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

namespace {

// Everything but the one-byte read that the buffer serves.
[[gnu::noinline]] int32_t readGeneral(ZelHandle stream, ZelIO* io, void* buffer, int32_t count) {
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
    if (count <= io->nLast - io->nPos + 1) {
        std::memcpy(out, io->lpBuf + io->nPos, static_cast<size_t>(count));
        io->nPos += count;
        return count;
    }
    return readBuffered(stream, io, out, count);
}

}  // namespace

extern "C" int32_t zelRead(ZelHandle stream, void* buffer, int32_t count) {
    if (stream == 0) return 0;
    ZelIO* io = zel::io::lockIO(stream);
    // Byte-by-byte readers (lines, the record framing) mostly find their
    // byte in the buffer: served here without a stack frame.
    if (count == 1 && io->lpfnCallback == nullptr && !io->bDocMode && buffer != nullptr &&
        io->nPos <= io->nLast) {
        *static_cast<uint8_t*>(buffer) = io->lpBuf[io->nPos++];
        return 1;
    }
    return readGeneral(stream, io, buffer, count);
}
