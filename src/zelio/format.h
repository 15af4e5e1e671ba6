// What the typed and record operations share: items of a format string and
// byte-order conversion.
#pragma once

#include <cstdint>
#include <cstring>

namespace zel::io {

// One item of a format string: an optional decimal count and a letter.
struct FormatItem {
    uint32_t count;    // 1 when none is given
    bool badCount;     // digits without a letter, or more than 2^31 - 1
    char letter;       // upper-cased; '\0' at the end of the text
    const char* at;    // where the letter stands
    const char* next;  // the text after the item
};

inline FormatItem nextItem(const char* p) {
    FormatItem item{1, false, '\0', p, p};
    if (*p >= '0' && *p <= '9') {
        uint64_t count = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            count = count * 10 + static_cast<uint64_t>(*p - '0');
            if (count > INT32_MAX) {
                item.badCount = true;
                count = INT32_MAX;
            }
        }
        item.count = static_cast<uint32_t>(count);
        if (*p == '\0') item.badCount = true;
    }
    item.at = p;
    item.letter = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    item.next = *p != '\0' ? p + 1 : p;
    return item;
}

// Size and memory alignment of one element of C, S, L, F or D; 0 otherwise.
inline uint32_t elementSize(char letter) {
    switch (letter) {
    case 'C': return 1;
    case 'S': return 2;
    case 'L':
    case 'F': return 4;
    case 'D': return 8;
    default: return 0;
    }
}

inline uint64_t roundUp(uint64_t value, uint64_t width) {
    return (value + width - 1) / width * width;
}

// Integers are split into their bytes arithmetically, the same on hosts of
// either order.
inline void store16(uint8_t* p, uint16_t v, bool big) {
    p[big ? 0 : 1] = static_cast<uint8_t>(v >> 8);
    p[big ? 1 : 0] = static_cast<uint8_t>(v);
}
inline void store32(uint8_t* p, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void store64(uint8_t* p, uint64_t v, bool big) {
    for (int i = 0; i < 8; ++i) p[big ? 7 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace zel::io
