// Data and line formats, format-string measures, byte placement and file copy.
#include "format.h"
#include "iocb.h"

using zel::io::lockIO;

// Keeps per-stream format settings in the control block, measures format strings, lays out
// integers byte by byte and copies one file to another. The settings calls answer 0 even for a
// null handle. The measures build on one another: GetUnionSize checks the opening bracket and
// hands over to unionSize, which recurses for nested unions and asks GetPadWidth how far to align
// a group or union. zelCopy works through the public stream calls and keeps no state of its own.
extern "C" int32_t zelSetDataFormat(ZelHandle stream, uint16_t byteOrder, uint16_t realFormat) {
    if (stream != 0) {
        ZelIO* io = lockIO(stream);
        io->wByteOrder = byteOrder;
        io->wRealFormat = realFormat;
    }
    return 0;
}

// A null handle leaves both outputs untouched, and either pointer may be null when the caller does
// not want that value.
extern "C" int32_t zelGetDataFormat(ZelHandle stream, uint16_t* byteOrder, uint16_t* realFormat) {
    if (stream != 0) {
        const ZelIO* io = lockIO(stream);
        if (byteOrder != nullptr) *byteOrder = io->wByteOrder;
        if (realFormat != nullptr) *realFormat = io->wRealFormat;
    }
    return 0;
}

extern "C" int32_t zelSetLineFormat(ZelHandle stream, int16_t lineFormat) {
    if (stream != 0) lockIO(stream)->wLineFormat = static_cast<uint16_t>(lineFormat);
    return 0;
}

extern "C" int32_t GetPadWidth(const char* format) {
    if (format == nullptr) return 1;
    int32_t width = 1;
    // A whole format is already inside its outermost level; a group or
    // union is entered by its own opening bracket.
    int depth = (format[0] == '{' || format[0] == '(') ? 0 : 1;
    for (const char* p = format; *p != '\0' && width < 8; ++p) {
        switch (*p) {
        case '(':
        case '{': ++depth; break;
        case ')':
        case '}': --depth; break;
        case 'D':
        case 'd': width = 8; break;
        case 'F':
        case 'f':
        case 'L':
        case 'l':
            if (width < 4) width = 4;
            break;
        case 'S':
        case 's':
            if (width < 2) width = 2;
            break;
        default: break;
        }
        // This break leaves the loop, not the switch: "{s}d" stops at the closing bracket with
        // width 2, and the d is not counted.
        if (depth <= 0) break;
    }
    return width;
}

namespace {

// Unions nest only this deep; deeper ones are passed over with size 0, so
// no format can exhaust the stack.
constexpr int kMaxUnionDepth = 32;

const char* skipUnion(const char* p) {
    int depth = 0;
    for (; *p != '\0'; ++p) {
        if (*p == '(') ++depth;
        if (*p == ')' && --depth == 0) return p;
    }
    return p;
}

// Alternatives are laid out from offset 0 and the longest wins. If s, l and d take 2, 4 and 8
// bytes, "(sll|d)" runs through 2, 8 and 12, then 8, and gives 12. The result points at the
// closing bracket, or at the terminator when there is none.
const char* unionSize(const char* format, uint64_t* size, int depth) {
    if (depth > kMaxUnionDepth) {
        *size = 0;
        return skipUnion(format);
    }
    using zel::io::roundUp;
    uint64_t running = 0;
    uint64_t largest = 0;
    const char* p = format + 1;
    while (*p != '\0' && *p != ')') {
        const zel::io::FormatItem item = zel::io::nextItem(p);
        p = item.next;
        const uint32_t element = zel::io::elementSize(item.letter);
        if (element != 0) {
            running = roundUp(running, element) + uint64_t{item.count} * element;
        } else if (item.letter == '{') {
            running = roundUp(running, static_cast<uint64_t>(GetPadWidth(item.at)));
        } else if (item.letter == '(') {
            running = roundUp(running, static_cast<uint64_t>(GetPadWidth(item.at)));
            uint64_t nested = 0;
            const char* close = unionSize(item.at, &nested, depth + 1);
            running += nested;
            // An unclosed union ends on the terminator, and p must not step past it.
            p = *close != '\0' ? close + 1 : close;
        } else if (item.letter == '|') {
            if (running > largest) largest = running;
            running = 0;
        } else if (item.letter == '\0') {
            p = item.at;
        }
    }
    if (running > largest) largest = running;
    *size = largest;
    return p;
}

}  // namespace

extern "C" const char* GetUnionSize(const char* format, uint32_t* size) {
    uint64_t measured = 0;
    const char* close = format;
    if (format != nullptr && *format == '(') close = unionSize(format, &measured, 0);
    if (size != nullptr)
        *size = measured > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(measured);
    return close;
}

extern "C" void zelNativeToLE(void* destination, uint32_t value, int32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    // 0x12345678 gives 78 56 for count 2 and 78 56 34 12 00 00 for count 6. The i < 4 test also
    // avoids shifting by 32 or more, which is undefined.
    for (int32_t i = 0; i < count; ++i) out[i] = i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
}

extern "C" void zelNativeToBE(void* destination, uint32_t value, int32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i)
        out[count - 1 - i] = i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
}

extern "C" int32_t zelCopy(const char* sourcePath, const char* destinationPath) {
    const ZelHandle source = zelOpen(sourcePath, nullptr, ZEL_OPEN_READ);
    const ZelHandle destination = zelOpen(destinationPath, nullptr, ZEL_OPEN_CREATE);
    int64_t read = 0;
    int64_t written = 0;
    char chunk[4096];
    for (;;) {
        const int32_t n = zelRead(source, chunk, sizeof chunk);
        if (n < 1) break;
        read += n;
        written += zelWrite(destination, chunk, n);
    }
    zelClose(destination);
    zelClose(source);
    // Negative when fewer bytes were written than read. The totals are 64-bit because a copy
    // beyond 2 GB would overflow 32 bits.
    const int64_t difference = written - read;
    return difference < INT32_MIN ? INT32_MIN : static_cast<int32_t>(difference);
}
