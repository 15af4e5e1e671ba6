// Reading in place from a stream's buffer.
#include "zelio/window.h"

#include "iocb.h"

namespace zel::io {

// Lends out the unread span of a stream's buffer and, once the caller has decoded from it,
// advances nPos by the bytes used.
Window readWindow(ZelHandle stream) {
    if (stream == 0) return {nullptr, nullptr, 0};
    const ZelIO* io = lockIO(stream);
    const int32_t position = io->lBufStart + io->nPos;
    if (isHost(io) || io->bDocMode || io->lpBuf == nullptr || io->nPos > io->nLast)
        return {nullptr, nullptr, position};
    return {io->lpBuf + io->nPos, io->lpBuf + io->nLast + 1, position};
}

void consumeWindow(ZelHandle stream, const Window& window, const uint8_t* to) {
    // The empty window of a null stream ends here, before lockIO would dereference the handle.
    if (to == window.begin) return;
    lockIO(stream)->nPos += static_cast<int32_t>(to - window.begin);
}

}  // namespace zel::io
