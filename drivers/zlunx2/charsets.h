// The single-byte character sets that text arrives in, decoded to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zlunx2 {

enum class Charset { Windows1252, Symbol };

// Appends the UTF-8 form of `length` bytes to `out` (at most `room` bytes,
// whole characters only); returns the bytes written. Bytes that the set
// leaves undefined, and control characters, are left out.
size_t decodeText(Charset charset, const uint8_t* text, size_t length, char* out, size_t room);

// The code point of one byte; 0 when the set does not define it.
uint32_t codePoint(Charset charset, uint8_t byte);

}  // namespace zlunx2
