// Text records: font, size, style and colour, and text blocks of runs; the
// font name the driver gets and the translation of the file's characters.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "cgicall.h"
#include "device.h"
#include "duv/winmem.h"
#include "duv/winstrs.h"
#include "import.h"

namespace zel::duv {
namespace {

constexpr char szDUV_DEFAULTFONT[] = "SWISS:HELVETICA";

// Horizontal alignment for the file's alignment byte 0, 1 and 2 or more.
constexpr uint8_t DUV_TXALIGN[] = {1, 2, 3};
constexpr int16_t kVerticalAlignment = 4;

// Codes 127 to 255 of the file's (Macintosh) character set in the driver's;
// the low byte of each entry is used.
constexpr uint16_t CPMactoCP1004[129] = {
    0x2D, 0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7,
    0xE9, 0xE8, 0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA,
    0xF9, 0xFB, 0xFC, 0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4,
    0xA8, 0xA6, 0xC6, 0xD8, 0xD7, 0xB1, 0xF0, 0xA0, 0xA5, 0xB5, 0xB9, 0xB2, 0xB3, 0xBC, 0xBD,
    0xAA, 0xBA, 0xBE, 0xE6, 0xF8, 0xBF, 0xA1, 0xAC, 0xD0, 0x83, 0xDD, 0xFD, 0xAB, 0xBB, 0x85,
    0xFE, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C, 0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xDE, 0xFF,
    0x9F, 0xA0, 0xA4, 0x8B, 0x9B, 0xA0, 0xA0, 0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1,
    0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, 0xA0, 0xD2, 0xDA, 0xDB, 0xD9, 0xB9, 0x88,
    0x7E, 0xAF, 0xA0, 0xA0, 0xB0, 0xB8, 0x22, 0xA0, 0xA0,
};

// Text style bits.
constexpr int32_t kBold = 0x0001;
constexpr int32_t kItalic = 0x0002;
constexpr int32_t kUnderline = 0x0004;
constexpr int32_t kDoubleUnderline = 0x0008;
constexpr int32_t kDecoration8 = 0x0020;
constexpr int32_t kDecoration4 = 0x0040;
constexpr int32_t kSuperscript = 0x0080;
constexpr int32_t kSubscript = 0x0100;
constexpr int32_t kShadow = 0x0400;
constexpr int32_t kUpperCase = 0x1000;
// Asks for a change of case; it gives upper case, as 0x1000 does.
constexpr int32_t kChangeCase = 0x2000;

constexpr DriverColour kBlack = {};

int16_t decoration(int32_t bits) {
    int16_t value = 0;
    if (bits & kDoubleUnderline)
        value = 3;
    else if (bits & kUnderline)
        value = 1;
    if (bits & kDecoration8) value |= 8;
    if (bits & kDecoration4) value |= 4;
    return value;
}

int16_t script(int32_t bits) {
    if (bits & kSubscript) return 2;
    if (bits & kSuperscript) return 1;
    return 0;
}

// Replaces an owned string with the record's.
void replaceString(Import& im, OwnedText& slot) {
    slot.reset();
    slot = im.readString();
    im.state.fontNameValid = false;
}

}  // namespace

void handleFont(Import& im, int32_t) {
    DrawingState& s = im.state;
    s.fontFamily.reset();
    s.fontNameValid = false;
    uint8_t flag = 0;
    if (!im.readByte(&flag)) return;
    s.fontFamily = im.readString();
    // One or two further names may follow; they are not used.
    for (const uint8_t bit : {uint8_t{1}, uint8_t{2}}) {
        if ((flag == bit || flag == 3) && im.result() == 0) im.readString();
    }
}

void handleFontWeightName(Import& im, int32_t) { replaceString(im, im.state.fontWeight); }

void handleFontStyleName(Import& im, int32_t) { replaceString(im, im.state.fontStyle); }

void handleTextSize(Import& im, int32_t) {
    int32_t raw = 0;
    im.readLong(&raw);
    // 0.727 of the point size, kept as a fixed value.
    const auto scaled = static_cast<int32_t>(static_cast<double>(raw) * 0.727);
    im.state.characterHeight = im.deviceLength(scaled);
    cgi<CgiSlotCharacterHeight>(im.driver, &im.state.characterHeight);
}

void handleTextStyle(Import& im, int32_t) {
    int32_t bits = 0;
    if (im.readLong(&bits)) {
        im.state.textStyle = bits;
        im.state.fontNameValid = false;
    }
}

void handleTextColour(Import& im, int32_t) {
    readColour(im, &im.state.textColour);
    cgi<CgiSlotTextColour>(im.driver, &im.state.textColour);
}

void handleTextBegin(Import& im, int32_t) {
    DrawingState& s = im.state;
    cgi<CgiSlotTransparency>(im.driver, int16_t{1});
    int32_t origin[2] = {};
    if (im.readLong(origin, 2)) {
        s.textOrigin = {im.deviceLength(origin[0]), im.deviceLength(origin[1])};
        uint8_t align = 0;
        im.readByte(&align);
        const DriverIndexCell alignment = {DUV_TXALIGN[align <= 1 ? align : 2], kVerticalAlignment};
        static constexpr DriverPoint kContinuous = {0.0, 0.0};
        cgi<CgiSlotTextAlignment>(im.driver, &alignment, &kContinuous);
        s.textOriginPending = true;
    }
    // Up and base vectors as long as the picture, turned with the drawing.
    DriverPoint vectors[2] = {{0.0, -im.extent.y0.dValue}, {im.extent.x1.dValue, 0.0}};
    RotatePoint(nullptr, vectors, 2, s.rotation);
    cgi<CgiSlotCharacterOrientation>(im.driver, vectors);
}

void handleTextRun(Import& im, int32_t) {
    DrawingState& s = im.state;
    // The name is made again only when what it is made of changed; so is
    // the font's kind.
    if (!s.fontNameValid) {
        MapFont(&s.fontName, s.textStyle, s.fontFamily.get(), s.fontWeight.get(),
                s.fontStyle.get());
        s.symbolFont = symbol_or_ding_font(&s.fontName);
        s.fontNameValid = true;
    }
    cgi<CgiSlotTextFontName>(im.driver, &s.fontName);
    char buffer[kShortName];
    OwnedText spill;
    char* text = im.in.shortString(buffer, sizeof buffer, spill);
    if (text == nullptr) return;

    cgi<CgiSlotTextDecoration>(im.driver, decoration(s.textStyle), &s.textColour);
    cgi<CgiSlotTextScript>(im.driver, script(s.textStyle));
    const double shift = s.characterHeight * 0.015;
    const DriverPoint offset = {shift, -shift};
    cgi<CgiSlotTextShadow>(im.driver,
                           int16_t{(s.textStyle & kShadow) != 0 ? int16_t{1} : int16_t{0}}, &kBlack,
                           &offset);
    if (s.textStyle & (kUpperCase | kChangeCase)) strupr(text);
    if (s.symbolFont == 0) CharTranslate(text, static_cast<uint16_t>(std::strlen(text)));
    if (s.textOriginPending) {
        s.textOriginPending = false;
        cgi<CgiSlotText>(im.driver, &s.textOrigin, int16_t{0}, static_cast<const char*>(text));
    } else {
        cgi<CgiSlotAppendText>(im.driver, int16_t{0}, static_cast<const char*>(text));
    }
}

void handleTextEnd(Import& im, int32_t) {
    im.state.textOriginPending = false;
    cgi<CgiSlotAppendText>(im.driver, int16_t{1}, "");
    cgi<CgiSlotTransparency>(im.driver, int16_t{0});
}

}  // namespace zel::duv

int32_t MapFont(DriverFontName* font, int32_t styleBits, const char* family, const char* weight,
                const char* style) {
    using namespace zel::duv;
    if (family == nullptr) family = szDUV_DEFAULTFONT;
    const char* weightText = weight != nullptr ? weight : (styleBits & kBold) ? "BOLD" : nullptr;
    const char* styleText = style != nullptr ? style : (styleBits & kItalic) ? "ITALIC" : nullptr;
    // Only the name's first CGI_FONT_NAME_MAX bytes are kept, so they are
    // put straight into the record; its length is counted whole.
    std::memset(font, 0, sizeof *font);
    size_t length = 0;
    auto append = [font, &length](const char* part) {
        const size_t size = std::strlen(part);
        if (length < CGI_FONT_NAME_MAX)
            std::memcpy(font->szName + length, part,
                        std::min<size_t>(size, CGI_FONT_NAME_MAX - length));
        length += size;
    };
    append("[");
    append(family);
    append("]");
    for (const char* part : {weightText, styleText}) {
        if (part == nullptr) continue;
        append(" ");
        append(part);
    }
    font->nLength =
        static_cast<int16_t>(length > CGI_FONT_NAME_MAX - 1 ? CGI_FONT_NAME_MAX : length);
    return 1;
}

int32_t CharTranslate(char* text, uint16_t length) {
    // Every byte's translation at once: control characters become spaces,
    // 32 to 126 stay, codes above take the table's low byte.
    static constexpr auto kTranslation = [] {
        std::array<char, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[c] = static_cast<char>(c <= 31    ? ' '
                                         : c <= 126 ? c
                                                    : zel::duv::CPMactoCP1004[c - 127] & 0xFF);
        return table;
    }();
    for (uint16_t i = 0; i < length; ++i)
        text[i] = kTranslation[static_cast<unsigned char>(text[i])];
    return 0;
}

int32_t symbol_or_ding_font(const DriverFontName* font) {
    // The counted name only: it need not be terminated.
    char name[CGI_FONT_NAME_MAX + 1] = {};
    const int length = font->nLength < 0                   ? 0
                       : font->nLength > CGI_FONT_NAME_MAX ? CGI_FONT_NAME_MAX
                                                           : font->nLength;
    for (int i = 0; i < length; ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(font->szName[i])));
    return std::strstr(name, "symbol") != nullptr || std::strstr(name, "zapfdingbats") != nullptr;
}
