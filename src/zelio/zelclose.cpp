// zelClose: writes out what is pending, releases the stream and what it owns.
#include "iocb.h"
#include "sysio.h"

extern "C" int32_t zelClose(ZelHandle stream) {
    if (stream == 0) return -1;
    ZelIO* io = zel::io::lockIO(stream);
    int32_t result = 0;
    if (io->lpfnCallback != nullptr) {
        // What the host says about its close is not reported.
        zel::io::callHost(io, ZEL_HOSTIO_CLOSE, 0, 0);
    } else if (!zel::io::isMemory(io)) {
        const int32_t flushed = FlushZelIO(stream);
        if (!io->bKeepOpen && zel::sys::fileClose(io->lpFile) != 0) result = -1;
        if (flushed == -1) result = -1;
        GlobalFree(io->hBuffer);
    } else if (zel::io::openForWriting(io)) {
        // The terminator that tells a reopened block where its data end. The
        // block stays the caller's; the variable named at open says where.
        static const uint8_t kTerminator = 0xFF;
        zelSeek(stream, 0, ZEL_SEEK_END);
        if (zelWrite(stream, &kTerminator, 1) < 1) result = -1;
    }
    GlobalFree(stream);
    return result;
}
