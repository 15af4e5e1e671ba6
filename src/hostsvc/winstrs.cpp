// Case folding and case-insensitive comparison of byte strings.
#include "duv/winstrs.h"

#include <cctype>

namespace {

// The C library's upper-case form of a byte, in the current locale. glibc's
// toupper is this table lookup behind a function call, which dominated colour
// lookups.
int toUpperByte(unsigned char c) {
#if defined(__GLIBC__)
    return (*__ctype_toupper_loc())[c];
#else
    return std::toupper(c);
#endif
}

// The upper-case form of a byte as a signed char value, as comparisons use it.
int upper(char c) { return static_cast<signed char>(toUpperByte(static_cast<unsigned char>(c))); }

template <typename Convert>
char* foldInPlace(char* text, Convert convert) {
    for (char* p = text; *p != '\0'; ++p)
        *p = static_cast<char>(convert(static_cast<unsigned char>(*p)));
    return text;
}

}  // namespace

extern "C" char* strupr(char* text) {
    return foldInPlace(text, [](unsigned char c) { return toUpperByte(c); });
}

extern "C" char* strlwr(char* text) {
    return foldInPlace(text, [](unsigned char c) { return std::tolower(c); });
}

extern "C" char* strlower(char* text) { return strlwr(text); }

extern "C" int32_t stricmp(const char* a, const char* b) {
    while (*a != '\0' && *b != '\0' && upper(*a) == upper(*b)) {
        ++a;
        ++b;
    }
    return upper(*b) - upper(*a);
}

extern "C" int32_t strnicmp(const char* a, const char* b, int32_t count) {
    for (; count != 0; --count, ++a, ++b) {
        if (upper(*a) != upper(*b)) return upper(*b) - upper(*a);
        if (*a == '\0') return 0;  // both ended: the bytes were equal
    }
    return 0;
}
