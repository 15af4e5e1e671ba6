// Typed, record and line reads on top of zelRead.
#include <climits>
#include <cstring>

#include "format.h"
#include "iocb.h"

namespace {

using namespace zel::io;

bool bigEndian(ZelHandle stream) { return lockIO(stream)->wByteOrder == 1; }

// Reads count elements of size bytes in one go: the number of bytes, or 0
// when fewer arrived (or the request cannot be expressed).
int32_t readArray(ZelHandle stream, void* destination, int32_t count, int32_t size) {
    if (stream == 0 || count <= 0 || count > INT32_MAX / size) return 0;
    const int32_t bytes = count * size;
    return zelRead(stream, destination, bytes) < bytes ? 0 : bytes;
}

// Elements arrive in the stream's order; those of the other order than the
// host's have their bytes reversed, which is the arithmetic assembly of
// their value from first byte to last. Whole arrays, so that it vectorises.
constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

template <typename U>
void toHostOrder(void* destination, int32_t count, bool big) {
    if (big == kHostBigEndian) return;
    auto* p = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i, p += sizeof(U)) {
        U v;
        std::memcpy(&v, p, sizeof v);
        if constexpr (sizeof(U) == 2) v = __builtin_bswap16(v);
        if constexpr (sizeof(U) == 4) v = __builtin_bswap32(v);
        if constexpr (sizeof(U) == 8) v = __builtin_bswap64(v);
        std::memcpy(p, &v, sizeof v);
    }
}

}  // namespace

extern "C" int32_t zelReadChar(ZelHandle stream, void* destination, int32_t count) {
    return zelRead(stream, destination, count);
}

extern "C" int32_t zelReadShort(ZelHandle stream, int16_t* destination, int32_t count) {
    if (readArray(stream, destination, count, 2) == 0) return 0;
    toHostOrder<uint16_t>(destination, count, bigEndian(stream));
    return count;
}

extern "C" int32_t zelReadLong(ZelHandle stream, int32_t* destination, int32_t count) {
    if (readArray(stream, destination, count, 4) == 0) return 0;
    toHostOrder<uint32_t>(destination, count, bigEndian(stream));
    return count;
}

extern "C" int32_t zelReadFloat(ZelHandle stream, float* destination, int32_t count) {
    if (readArray(stream, destination, count, 4) == 0) return 0;
    toHostOrder<uint32_t>(destination, count, bigEndian(stream));
    if (lockIO(stream)->wRealFormat == 1) {
        // 16.16 fixed point: the signed integer over 65536.
        auto* p = reinterpret_cast<uint8_t*>(destination);
        for (int32_t i = 0; i < count; ++i, p += 4) {
            int32_t fixed;
            std::memcpy(&fixed, p, 4);
            const auto value = static_cast<float>(fixed / 65536.0);
            std::memcpy(p, &value, 4);
        }
    }
    return count;
}

extern "C" int32_t zelReadDouble(ZelHandle stream, double* destination, int32_t count) {
    if (readArray(stream, destination, count, 8) == 0) return 0;
    toHostOrder<uint64_t>(destination, count, bigEndian(stream));
    return count;
}

namespace {

int32_t readItems(ZelHandle stream, char letter, uint8_t* at, int32_t count) {
    switch (letter) {
    case 'C': return zelReadChar(stream, at, count);
    case 'S': return zelReadShort(stream, reinterpret_cast<int16_t*>(at), count);
    case 'L': return zelReadLong(stream, reinterpret_cast<int32_t*>(at), count);
    case 'F': return zelReadFloat(stream, reinterpret_cast<float*>(at), count);
    default: return zelReadDouble(stream, reinterpret_cast<double*>(at), count);
    }
}

// Rounds the memory offset up to width, clearing the gap.
void zeroFillTo(uint8_t* base, uint64_t& offset, uint64_t width) {
    const uint64_t aligned = roundUp(offset, width);
    if (aligned > offset) std::memset(base + offset, 0, aligned - offset);
    offset = aligned;
}

}  // namespace

extern "C" int32_t zelReadStruct(ZelHandle stream, const char* format, void* destination,
                                 int32_t records) {
    if (format == nullptr || destination == nullptr) return 0;
    auto* base = static_cast<uint8_t*>(destination);
    const auto pad = static_cast<uint64_t>(GetPadWidth(format));
    uint64_t offset = 0;
    bool transfer = true;
    int32_t last = 1;  // the last item transfer's result
    int32_t counted = 0;
    for (int32_t record = 0; record < records; ++record) {
        bool failed = false;
        for (const char* p = format; *p != '\0' && last >= 1;) {
            const FormatItem item = nextItem(p);
            p = item.next;
            const uint32_t size = elementSize(item.letter);
            if (item.badCount) {
                failed = true;
            } else if (size != 0) {
                if (item.letter == 'S')
                    offset = roundUp(offset, 2);  // the one gap byte keeps its value
                else
                    zeroFillTo(base, offset, size);
                if (transfer)
                    last = readItems(stream, item.letter, base + offset,
                                     static_cast<int32_t>(item.count));
                offset += uint64_t{item.count} * size;
            } else {
                switch (item.letter) {
                case '{':
                    zeroFillTo(base, offset, static_cast<uint64_t>(GetPadWidth(item.at)));
                    break;
                case '(': {
                    // A union is laid out but never read.
                    zeroFillTo(base, offset, static_cast<uint64_t>(GetPadWidth(item.at)));
                    uint32_t unionSize = 0;
                    const char* close = GetUnionSize(item.at, &unionSize);
                    offset += unionSize;
                    p = *close != '\0' ? close + 1 : close;
                    break;
                }
                case ')':
                case '}':
                case '|':
                case 'P': break;
                case '[': transfer = false; break;
                case ']': transfer = true; break;
                default: failed = true; break;
                }
            }
        }
        if (last < 1) return last;
        zeroFillTo(base, offset, pad);
        if (!failed) ++counted;
    }
    return counted;
}

namespace {

// The part of a line that lies in the stream's buffer, taken from it at once.
// Returns the line's length when the line ends there (its ending consumed,
// or the line full with the next byte left for the next call), -2 when the
// buffer ran out first, and -1 when a CR ends the buffer and the stream has
// no byte after it.
int32_t lineFromBuffer(ZelHandle stream, ZelIO* io, char* buffer, int32_t size, int32_t* stored) {
    const uint8_t* p = io->lpBuf + io->nPos;
    const int32_t available = io->nLast - io->nPos + 1;
    const int32_t room = size - 1 - *stored;
    const int32_t n = available < room ? available : room;
    // Window by window, the first LF and then the first CR before it; the
    // windows keep a file of CR endings from searching far for an LF.
    int32_t i = 0;
    while (i < n) {
        const int32_t window = n - i < 256 ? n - i : 256;
        const void* lf = std::memchr(p + i, '\n', static_cast<size_t>(window));
        const int32_t end =
            lf != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(lf) - p) : i + window;
        if (const void* cr = std::memchr(p + i, '\r', static_cast<size_t>(end - i))) {
            i = static_cast<int32_t>(static_cast<const uint8_t*>(cr) - p);
            break;
        }
        i = end;
        if (lf != nullptr) break;
    }
    std::memcpy(buffer + *stored, p, static_cast<size_t>(i));
    *stored += i;
    buffer[*stored] = '\0';
    io->nPos += i;
    if (i == available) return -2;
    const uint8_t c = p[i];
    if (c != '\n' && c != '\r') return *stored;  // full: the byte stays
    ++io->nPos;
    if (c == '\r') {
        // CR LF is one line ending; a CR alone leaves its follower.
        if (io->nPos <= io->nLast) {
            if (io->lpBuf[io->nPos] == '\n') ++io->nPos;
        } else {
            char next;
            if (zelRead(stream, &next, 1) < 1) return -1;
            if (next != '\n') zelSeek(stream, -1, ZEL_SEEK_CUR);
        }
    }
    return *stored;
}

}  // namespace

extern "C" int32_t zelReadLine(ZelHandle stream, char* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) return -1;
    buffer[0] = '\0';
    if (stream == 0) return -1;
    ZelIO* io = lockIO(stream);
    // What zelRead serves from the buffer byte by byte is scanned there in
    // one go; a byte beyond it comes through zelRead, which refills it.
    const bool buffered = io->lpfnCallback == nullptr && !io->bDocMode;
    int32_t stored = 0;
    for (;;) {
        if (buffered && io->nPos <= io->nLast) {
            const int32_t result = lineFromBuffer(stream, io, buffer, size, &stored);
            if (result != -2) return result;
        }
        char c;
        if (zelRead(stream, &c, 1) < 1) return -1;
        if (c == '\n') return stored;
        if (c == '\r') {
            char next;
            if (zelRead(stream, &next, 1) < 1) return -1;
            if (next != '\n') zelSeek(stream, -1, ZEL_SEEK_CUR);
            return stored;
        }
        if (stored == size - 1) {
            // Full: the rest of the line comes with the next call.
            zelSeek(stream, -1, ZEL_SEEK_CUR);
            return stored;
        }
        buffer[stored++] = c;
        buffer[stored] = '\0';
    }
}

extern "C" int32_t zelGetLineFormat(ZelHandle stream) {
    int32_t format = -1;
    char c;
    while (zelRead(stream, &c, 1) >= 1) {
        if (c == '\n') {
            format = 2;
            break;
        }
        if (c == '\r') {
            format = zelRead(stream, &c, 1) >= 1 && c == '\n' ? 0 : 1;
            break;
        }
    }
    zelSeek(stream, 0, ZEL_SEEK_SET);
    return format;
}
