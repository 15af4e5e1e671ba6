// Reading in place: the bytes a stream has buffered, for a reader that
// decodes its data straight from the buffer instead of copying it out value
// by value. The only stream header the import includes.
#pragma once

#include <cstdint>

#include "duv/winmem.h"

namespace zel::io {

// Buffered bytes of a stream from its position on: [begin, end), where begin
// lies at stream offset `offset`.
struct Window {
    const uint8_t* begin;
    const uint8_t* end;
    int32_t offset;
};

// The window of a stream being read: empty for a stream that keeps no buffer
// of its own (host streams, compound-document entries) or whose buffer is used
// up. Valid until the next call on the stream; zelRead refills the buffer.
Window readWindow(ZelHandle stream);

// Moves the stream's position to `to`, inside the last window handed out.
void consumeWindow(ZelHandle stream, const Window& window, const uint8_t* to);

}  // namespace zel::io
