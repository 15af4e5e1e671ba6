// INI profile files: reading, listing and rewriting entries, and the line
// cleaning and number parsing they use.
#include "duv/winprof.h"

#include <cstdint>
#include <cstring>

namespace {

// Removes every c from text in one pass.
void removeAll(char* text, char c) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in)
        if (*in != c) *out++ = *in;
    *out = '\0';
}

// A doubled quote stands for one; a lone one is dropped.
void removeQuotes(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != '"') {
            *out++ = *in;
        } else if (in[1] == '"') {
            *out++ = '"';
            ++in;
        }
    }
    *out = '\0';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" char* stripComments(char* text) {
    if (text == nullptr) return nullptr;
    if (char* semicolon = std::strchr(text, ';')) *semicolon = '\0';
    return text;
}

extern "C" char* stripLdgTrlg(char* text, char c) {
    if (text == nullptr || c == '\0') return text;
    size_t length = std::strlen(text);
    // Quotes come off one at each end only, so that a quoted value keeps
    // quotes of its own.
    const bool one = c == '"';
    size_t start = 0;
    while (start < length && text[start] == c && !(one && start == 1)) ++start;
    std::memmove(text, text + start, length - start + 1);
    length -= start;
    const size_t end = length;
    while (length > 1 && text[length - 1] == c && !(one && length < end)) --length;
    text[length] = '\0';
    return text;
}

extern "C" char* stripChars(char* text, int32_t flags) {
    if (text == nullptr) return nullptr;
    removeAll(text, '\r');
    removeAll(text, '\n');
    if ((flags & ZEL_STRIP_KEEP_QUOTES) == 0) removeQuotes(text);
    if ((flags & ZEL_STRIP_KEEP_BRACKETS) == 0) {
        removeAll(text, '[');
        removeAll(text, ']');
    }
    stripComments(text);
    return stripLdgTrlg(text, ' ');
}

extern "C" int32_t StrIsHexDigit(const char* text, int32_t* value) {
    if (text == nullptr || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
    // Unsigned and wrapping: only the last eight digits count.
    uint32_t number = 0;
    for (const char* digit = text + 2; hexDigit(*digit) >= 0; ++digit)
        number = number * 16u + static_cast<uint32_t>(hexDigit(*digit));
    if (value != nullptr) *value = static_cast<int32_t>(number);
    return 1;
}

extern "C" int32_t StrIsAnInteger(const char* text, int32_t* value) {
    if (text == nullptr) return 0;
    int32_t number = 0;
    if (StrIsHexDigit(text, &number) == 0) {
        if (*text < '0' || *text > '9') return 0;  // a sign or a blank is no number
        // Held at the top of the range, as a conversion to a 32-bit long is.
        int64_t decimal = 0;
        for (const char* digit = text; *digit >= '0' && *digit <= '9'; ++digit)
            decimal = decimal >= INT32_MAX ? INT32_MAX : decimal * 10 + (*digit - '0');
        number = decimal > INT32_MAX ? INT32_MAX : static_cast<int32_t>(decimal);
    }
    if (value != nullptr) *value = number;
    return 1;
}
