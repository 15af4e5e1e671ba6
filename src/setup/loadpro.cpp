// Profile modes: the driver mode, the colour-table source and the colour and
// font tables of one mode section.
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "duv/winprof.h"
#include "duv/winstrs.h"
#include "loadstr.h"
#include "setup.h"

namespace {

// Widths of the buffers that the profile's values are read into.
constexpr int32_t kDriverModeRead = 13;
constexpr int32_t kColorSourceRead = 10;
constexpr int32_t kColorValueRead = 50;
constexpr int32_t kFontValueRead = 150;
constexpr int32_t kKeyLength =
    ZEL_NAME_LEN + 16;  // a built-in name, "[", three or more digits, "]"

// A built-in string, such as a key name.
struct BuiltIn {
    explicit BuiltIn(int16_t id) { LoadString(hDLLModule, id, text, sizeof text); }
    char text[ZEL_NAME_LEN];
};

// Table keys: the name, then the index in three digits ("Color[007]").
void tableKey(char (&key)[kKeyLength], const char* name, int32_t index) {
    std::snprintf(key, sizeof key, "%s[%03d]", name, index);
}

template <size_t N>
void copyCut(char (&field)[N], const char* text) {
    const size_t length = strnlen(text, N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// The low 8 bits of a decimal number as the C library's atoi reads it; a
// number beyond the 64-bit range holds at its end instead of being undefined.
uint8_t colourByte(const char* token) {
    return static_cast<uint8_t>(std::strtoll(token, nullptr, 10) & 0xFF);
}

// One colour entry: "(r, g, b), "name" as the reader leaves it (its final quote
// removed). Each part is looked for only when the one before it was found.
void parseColour(InterpretStructure* setup, int32_t index, char* value) {
    uint8_t* rgb = setup->ColorTable[index];
    rgb[0] = rgb[1] = rgb[2] = 0;
    char* name = nullptr;
    char* rest = nullptr;
    if (const char* red = strtok_r(value, "( ,", &rest)) {
        rgb[0] = colourByte(red);
        if (const char* green = strtok_r(nullptr, ", ", &rest)) {
            rgb[1] = colourByte(green);
            if (const char* blue = strtok_r(nullptr, ", )", &rest)) {
                rgb[2] = colourByte(blue);
                // The blank before the name's opening quote is the filler.
                if (strtok_r(nullptr, ",\"", &rest) != nullptr)
                    name = strtok_r(nullptr, "\"", &rest);
            }
        }
    }
    copyCut(setup->ColorNames[index], name != nullptr ? name : "");
}

// One font entry: "name", "mapping" as the reader leaves it (its first and
// last quotes removed).
void parseFont(InterpretStructure* setup, int32_t index, char* value) {
    char* rest = nullptr;
    char* name = strtok_r(value, ",", &rest);
    char* mapping = nullptr;
    if (name != nullptr) {
        // An empty name reaches here as its closing quote alone.
        if (name[0] == '"')
            name[0] = '\0';
        else
            name[std::strlen(name) - 1] = '\0';
        if (strtok_r(nullptr, ",\"", &rest) != nullptr) mapping = strtok_r(nullptr, ",\"", &rest);
    }
    copyCut(setup->FontNames[index], name != nullptr ? name : "");
    copyCut(setup->FontMappings[index], mapping != nullptr ? mapping : "");
}

}  // namespace

extern "C" int32_t LoadColorTable(InterpretStructure* setup) {
    const BuiltIn color(zel::kStrColor);
    int32_t count = 0;
    // The table ends at the first key that yields nothing, or when it is full.
    while (count < ZEL_MAX_COLORS) {
        char key[kKeyLength];
        char value[kColorValueRead];
        tableKey(key, color.text, count);
        if (GetPrivateProfileString(setup->szSection, key, "", value, sizeof value,
                                    setup->szProfileFile) == 0)
            break;
        parseColour(setup, count, value);
        ++count;
    }
    setup->nColors = count;
    return 0;
}

extern "C" int32_t LoadFontTable(InterpretStructure* setup) {
    const BuiltIn font(zel::kStrFont);
    int32_t count = 0;
    // Font keys count from 1.
    while (count < ZEL_MAX_FONTS) {
        char key[kKeyLength];
        char value[kFontValueRead];
        tableKey(key, font.text, count + 1);
        if (GetPrivateProfileString(setup->szSection, key, "", value, sizeof value,
                                    setup->szProfileFile) == 0)
            break;
        parseFont(setup, count, value);
        ++count;
    }
    setup->nFonts = count;
    return 0;
}

extern "C" int32_t xLoadProfile(InterpretStructure* setup, int32_t loadFonts, int32_t loadColors) {
    const BuiltIn driver(zel::kStrDriver);
    if (GetPrivateProfileString(setup->szSection, driver.text, "", setup->szDriverMode,
                                kDriverModeRead, setup->szProfileFile) == 0)
        return 0;
    const BuiltIn source(zel::kStrColorTableSource);
    GetPrivateProfileString(setup->szSection, source.text, "", setup->szColorTableSource,
                            kColorSourceRead, setup->szProfileFile);
    if (loadColors != 0) LoadColorTable(setup);
    if (loadFonts != 0) LoadFontTable(setup);
    // Colours from the file: the profile's table is kept but not in force.
    const BuiltIn file(zel::kStrFile);
    setup->nColorTableUsed =
        stricmp(setup->szColorTableSource, file.text) == 0 ? 0 : setup->nColors;
    SetOptions(setup);
    return 1;
}
