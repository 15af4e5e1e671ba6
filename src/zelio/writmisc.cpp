// Typed, record and line writes on top of zelWrite.
#include <climits>
#include <cmath>
#include <cstring>

#include "format.h"
#include "iocb.h"

namespace {

using namespace zel::io;

// Writes typed arrays, format-described records and text lines, all of it reaching the stream
// through zelWrite. The typed writers take byte order and real format from the control block once
// per call, then encode and write element by element. The record writer walks the format over the
// source memory and hands its items to them. Alignment gaps in that memory are skipped, so the
// stream data is packed.
struct DataFormat {
    bool big;
    bool fixed;
};

DataFormat dataFormat(ZelHandle stream) {
    // lockIO would dereference a null handle, so little-endian IEEE stands in for its settings.
    if (stream == 0) return {false, false};
    const ZelIO* io = lockIO(stream);
    return {io->wByteOrder == 1, io->wRealFormat == 1};
}

// One zelWrite per element, stopping at the first that writes nothing: the
// count when all went out, else that write's result.
template <int Size, typename Encode>
int32_t writeEach(ZelHandle stream, const void* source, int32_t count, Encode encode) {
    if (count <= 0 || source == nullptr) return 0;
    const auto* p = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i, p += Size) {
        uint8_t bytes[Size];
        encode(p, bytes);
        const int32_t written = zelWrite(stream, bytes, Size);
        // Elements already written stay in the stream, and the caller is not told how many there
        // were.
        if (written < 1) return written;
    }
    return count;
}

// value x 65536 truncated toward zero, held to what 32 bits can say.
int32_t toFixed(float value) {
    // 1.5 gives 98304 and -0.00001 gives 0. The range is tested before the cast because converting
    // an out-of-range double to int32_t is undefined: 40000.0 scales to 2621440000 and is held at
    // INT32_MAX.
    const double scaled = std::trunc(static_cast<double>(value) * 65536.0);
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

}  // namespace

extern "C" int32_t zelWriteChar(ZelHandle stream, const void* source, int32_t count) {
    return zelWrite(stream, source, count);
}

extern "C" int32_t zelWriteShort(ZelHandle stream, const int16_t* source, int32_t count) {
    const DataFormat f = dataFormat(stream);
    return writeEach<2>(stream, source, count, [f](const uint8_t* p, uint8_t* out) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        store16(out, v, f.big);
    });
}

extern "C" int32_t zelWriteLong(ZelHandle stream, const int32_t* source, int32_t count) {
    const DataFormat f = dataFormat(stream);
    return writeEach<4>(stream, source, count, [f](const uint8_t* p, uint8_t* out) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        store32(out, v, f.big);
    });
}

extern "C" int32_t zelWriteFloat(ZelHandle stream, const float* source, int32_t count) {
    const DataFormat f = dataFormat(stream);
    return writeEach<4>(stream, source, count, [f](const uint8_t* p, uint8_t* out) {
        float value;
        std::memcpy(&value, p, 4);
        uint32_t bits;
        if (f.fixed) {
            // The cast keeps the two's complement bits: -1.5 is -98304, stored as 0xFFFE8000.
            bits = static_cast<uint32_t>(toFixed(value));
        } else {
            std::memcpy(&bits, &value, 4);
        }
        store32(out, bits, f.big);
    });
}

extern "C" int32_t zelWriteDouble(ZelHandle stream, const double* source, int32_t count) {
    const DataFormat f = dataFormat(stream);
    return writeEach<8>(stream, source, count, [f](const uint8_t* p, uint8_t* out) {
        uint64_t bits;
        std::memcpy(&bits, p, 8);
        store64(out, bits, f.big);
    });
}

namespace {

int32_t writeItems(ZelHandle stream, char letter, const uint8_t* at, int32_t count) {
    switch (letter) {
    case 'C': return zelWriteChar(stream, at, count);
    case 'S': return zelWriteShort(stream, reinterpret_cast<const int16_t*>(at), count);
    case 'L': return zelWriteLong(stream, reinterpret_cast<const int32_t*>(at), count);
    case 'F': return zelWriteFloat(stream, reinterpret_cast<const float*>(at), count);
    // Only D is left, as zelWriteStruct passes just the letters that have an element size.
    default: return zelWriteDouble(stream, reinterpret_cast<const double*>(at), count);
    }
}

}  // namespace

extern "C" int32_t zelWriteStruct(ZelHandle stream, const char* format, const void* source,
                                  int32_t records) {
    if (format == nullptr || source == nullptr) return 0;
    const auto* base = static_cast<const uint8_t*>(source);
    const auto pad = static_cast<uint64_t>(GetPadWidth(format));
    // Runs on through all records without a reset, so each starts where the padding of the one
    // before ended.
    uint64_t offset = 0;
    bool transfer = true;
    int32_t last = 1;
    int32_t counted = 0;
    for (int32_t record = 0; record < records; ++record) {
        bool failed = false;
        for (const char* p = format; *p != '\0' && last >= 1;) {
            const FormatItem item = nextItem(p);
            p = item.next;
            const uint32_t size = elementSize(item.letter);
            if (item.badCount) {
                // The item is passed over without moving offset; later items are still written,
                // but the record is not counted.
                failed = true;
            } else if (size != 0) {
                // For "CL", C takes byte 0 and L moves from offset 1 to 4, while the stream gets
                // five adjacent bytes.
                offset = roundUp(offset, size);
                if (transfer)
                    last = writeItems(stream, item.letter, base + offset,
                                      static_cast<int32_t>(item.count));
                offset += uint64_t{item.count} * size;
            } else {
                switch (item.letter) {
                case '{':
                    offset = roundUp(offset, static_cast<uint64_t>(GetPadWidth(item.at)));
                    break;
                case '}':
                case '|': break;
                // Bracketed items still advance offset. The setting outlives the record, so an
                // unclosed bracket carries into the next one.
                case '[': transfer = false; break;
                case ']': transfer = true; break;
                // Unions cannot be written: "(", ")" and "P" are refused with
                // every other character outside the language.
                default: failed = true; break;
                }
            }
        }
        // A failed write ends the whole call with its own result, dropping the count of earlier
        // records. An item such as "0S" outside brackets does the same, since writeEach returns 0
        // for it.
        if (last < 1) return last;
        // Trailing padding aligns the next record: with a pad of 4, offset 5 becomes 8.
        offset = roundUp(offset, pad);
        if (!failed) ++counted;
    }
    return counted;
}

extern "C" int32_t zelWriteLine(ZelHandle stream, const char* text, int32_t length) {
    int32_t result = zelWrite(stream, text, length);
    const uint16_t format = stream != 0 ? lockIO(stream)->wLineFormat : 0;
    int32_t ending;
    if (format == 1) {
        ending = zelWrite(stream, "\r", 1);
    } else if (format == 2) {
        ending = zelWrite(stream, "\n", 1);
    } else {
        ending = zelWrite(stream, "\r", 1);
        if (ending == 1) ending = zelWrite(stream, "\n", 1);
    }
    // The ending is tried even when the text failed. Its failure replaces the text's result; its
    // success adds nothing to the count returned.
    if (ending != 1) result = ending;
    return result;
}
