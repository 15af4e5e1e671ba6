// Attribute records: rotation, pen and fill patterns, line width, colour and
// dash patterns. Each changes the drawing state and sends the matching
// attributes to the driver.
#include "cgicall.h"
#include "device.h"
#include "duv/winmem.h"
#include "duv/winstrs.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {
namespace {

// Built-in dash patterns: lengths in points and the line type they stand for.
struct DashLine {
    // The number of entries of lengths in use; the rest are 0 and are not compared.
    uint8_t count;
    uint8_t lengths[7];
    int32_t lineType;  // the low 16 bits are used
};

constexpr DashLine DUV_DEFLINES[] = {
    {2, {8, 6}, 2},        {2, {4, 4}, 3},
    {2, {16, 10}, -2},     {2, {2, 4}, 3},
    {4, {12, 6, 2, 6}, 4}, {6, {12, 6, 2, 6, 2, 6}, 5},
    {4, {12, 6, 6, 6}, 4}, {6, {20, 6, 6, 6, 6, 6}, 5},
};

// Tint percentages of fill patterns 1 to 6.
constexpr uint8_t DUV_PATTERN_TINTS[] = {0, 10, 30, 50, 70, 90, 97, 100};

constexpr uint8_t kPenWhite = 7;
constexpr uint8_t kPenNoEdges = 15;
constexpr uint8_t kFillWhite = 7;

// These patterns fill with the current colour mixed towards white, so a colour change has to work
// out the fill again.
bool isTint(uint8_t pattern) { return pattern >= 1 && pattern <= 6; }

// The pattern itself is the table index and must stay below 8; pattern 3 finds 50 and tints by
// 0.5.
DriverColour patternTint(const DriverColour& colour, uint8_t pattern) {
    return tintColour(colour, DUV_PATTERN_TINTS[pattern] / 100.0);
}

}  // namespace

// A name that is not in the list leaves the colour as the caller had it.
void FindColor(const ColorList* list, const char* name, DriverColour* colour) {
    const ColorNode* node = findColorNode(list, name);
    if (node == nullptr) return;
    colour->bRed = node->red;
    colour->bGreen = node->green;
    colour->bBlue = node->blue;
}

// Moves each channel the fraction t of its way to 255: 0 keeps the colour and 1 gives white. A
// channel of 55 with t 0.5 becomes 155.
DriverColour tintColour(const DriverColour& colour, double t) {
    auto channel = [t](uint8_t c) { return static_cast<uint8_t>(roundd(c + (255.0 - c) * t)); };
    DriverColour tinted{};
    tinted.bRed = channel(colour.bRed);
    tinted.bGreen = channel(colour.bGreen);
    tinted.bBlue = channel(colour.bBlue);
    return tinted;
}

// Changes only the drawing state; no driver call is made here.
void handleRotation(Import& im, int32_t) {
    int32_t raw = 0;
    im.readLong(&raw);
    im.state.rotation = fixedToDouble(raw);
}

// One width serves both edges and lines.
void handleLineWidth(Import& im, int32_t) {
    int32_t raw = 0;
    im.readLong(&raw);
    im.state.lineWidth = im.deviceLength(raw);
    cgi<CgiSlotEdgeWidth>(im.driver, &im.state.lineWidth);
    cgi<CgiSlotLineWidth>(im.driver, &im.state.lineWidth);
}

void handlePenPattern(Import& im, int32_t) {
    DrawingState& s = im.state;
    const uint8_t old = s.penPattern;
    uint8_t pattern = old;
    im.readByte(&pattern);
    s.penPattern = pattern;
    // While the pen is white, handleCurrentColour holds back the line and edge colours, so the
    // current colour has to be sent when the pen leaves white.
    if (old == kPenWhite && pattern != kPenWhite) {
        cgi<CgiSlotLineColour>(im.driver, &s.currentColour);
        cgi<CgiSlotEdgeColour>(im.driver, &s.currentColour);
    }
    // Returns early, because the call below would make the edges visible again.
    if (pattern == kPenNoEdges) {
        cgi<CgiSlotEdgeVisibility>(im.driver, int16_t{0});
        return;
    }
    cgi<CgiSlotEdgeVisibility>(im.driver, int16_t{1});
    if (pattern == kPenWhite) {
        cgi<CgiSlotEdgeColour>(im.driver, &kWhite);
        cgi<CgiSlotLineColour>(im.driver, &kWhite);
    }
}

void handleFillPattern(Import& im, int32_t) {
    // Hatch index of patterns 8 to 14.
    static constexpr int16_t kHatches[] = {-3, -4, -2, -1, 6, 3, 4};
    DrawingState& s = im.state;
    uint8_t pattern = s.fillPattern;
    im.readByte(&pattern);
    s.fillPattern = pattern;
    DriverIndexCell index{0, 0};

    // Solid fills that send their own colour here: white for 7, a tint for the others. Pattern 2
    // mixes in 30 percent white.
    if (pattern >= 1 && pattern <= 7) {
        s.interiorStyle = CgiInteriorSolid;
        const DriverColour fill =
            pattern == kFillWhite ? kWhite : patternTint(s.currentColour, pattern);
        cgi<CgiSlotFillColour>(im.driver, &fill);
    } else if (pattern == 0) {
        s.interiorStyle = CgiInteriorSolid;
    } else if (pattern <= 14) {
        s.interiorStyle = CgiInteriorHatch;
        // Pattern 8 takes the first entry, -3, and pattern 14 the last, 4; the branches above keep
        // the index within 0 to 6.
        index.nValue = kHatches[pattern - 8];
    } else if (pattern == 15) {
        s.interiorStyle = CgiInteriorHollow;
    }
    cgi<CgiSlotInteriorStyle>(im.driver, s.interiorStyle);
    // Patterns 1 to 7 have sent their fill colour already; sending the current colour as well
    // would replace their tint or white.
    if (pattern == 0 || pattern > 7) cgi<CgiSlotFillColour>(im.driver, &s.currentColour);
    if (s.interiorStyle == CgiInteriorPattern || s.interiorStyle == CgiInteriorHatch)
        cgi<CgiSlotAuxiliaryColour>(im.driver, &kWhite);
    if (s.interiorStyle == CgiInteriorPattern)
        cgi<CgiSlotPatternIndex>(im.driver, &index);
    else if (s.interiorStyle == CgiInteriorHatch)
        cgi<CgiSlotHatchIndex>(im.driver, &index);
}

// If no name can be read, the colour stays as it was, just as for an unknown name.
void readNamedColour(Import& im, DriverColour* colour) {
    char buffer[kShortName];
    OwnedText spill;
    const char* name = im.in.shortString(buffer, sizeof buffer, spill);
    if (name != nullptr) FindColor(im.colors, name, colour);
}

void handleCurrentColour(Import& im, int32_t) {
    DrawingState& s = im.state;
    readColour(im, &s.currentColour);
    // Under a white pen the new colour is only kept in the state; handlePenPattern sends it once
    // the pen changes.
    if (s.penPattern != kPenWhite) {
        cgi<CgiSlotLineColour>(im.driver, &s.currentColour);
        cgi<CgiSlotEdgeColour>(im.driver, &s.currentColour);
    }
    // Patterns 1 to 6 need their tint worked out from the new colour, 7 stays white and sends
    // nothing, and the rest take the colour as it is.
    if (isTint(s.fillPattern)) {
        s.interiorStyle = CgiInteriorSolid;
        const DriverColour fill = patternTint(s.currentColour, s.fillPattern);
        cgi<CgiSlotFillColour>(im.driver, &fill);
    } else if (s.fillPattern != kFillWhite) {
        cgi<CgiSlotFillColour>(im.driver, &s.currentColour);
    }
}

// Reads a count and that many lengths, looks for a built-in pattern with the same lengths, and
// sends the driver the line type, the repeat length and the cells. The line type also stays in the
// state, where handleDashMode picks it up.
void handleDashPattern(Import& im, int32_t) {
    int16_t rawCount = 0;
    if (!im.readShort(&rawCount)) return;
    // Taken as unsigned, the count runs from 0 to 65535, so the skip below passes over at most
    // 262140 bytes.
    const auto count = static_cast<uint16_t>(rawCount);
    const LockedBlock block(GlobalAlloc(ZEL_GMEM_FLAGS, uint32_t{count} * sizeof(DriverIndexCell)));
    // Without memory the record is abandoned, silently, but its lengths are
    // passed over: read as records, they would derail the rest of the file.
    if (block.handle() == 0) {
        im.in.skip(int32_t{count} * 4, Report::kReported);
        return;
    }
    auto* cells = static_cast<DriverIndexCell*>(block.data());

    double repeatLength = 0.0;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t raw = 0;
        // After a short read the remaining lengths stay 0: one report is enough.
        if (im.result() == 0 && !im.readLong(&raw)) raw = 0;
        const auto length = static_cast<int32_t>(im.deviceLength(raw));
        cells[i].nValue = static_cast<int16_t>(length);
        // The halving is done in integers: a length of 13 adds 6.
        repeatLength += static_cast<double>(length / 2);
    }
    // Stays -1 when no built-in pattern matches, as with a count of 0.
    int32_t lineType = -1;
    for (const DashLine& line : DUV_DEFLINES) {
        // The equal count also keeps j within the lengths array of the entry.
        if (line.count != count) continue;
        bool same = true;
        // Cells of 16 and 12 halve to 8 and 6 and so match the first entry, line type 2; a cell of
        // 17 also halves to 8.
        for (uint16_t j = 0; j < count && same; ++j)
            same = line.lengths[j] == static_cast<int32_t>(cells[j].nValue) / 2;
        if (same) {
            lineType = line.lineType;
            break;
        }
    }
    // The low 16 bits keep their sign through the cast: -2 is masked to 65534 and becomes -2
    // again.
    im.state.lineType = {static_cast<int16_t>(lineType & 0xFFFF), 0};
    cgi<CgiSlotLineTypeDefinition>(im.driver, &im.state.lineType, &repeatLength,
                                   static_cast<int32_t>(count), cells);
}

// A mode other than 0 brings back the line type kept by the last dash pattern record; 0 selects
// the solid line and leaves that type in the state.
void handleDashMode(Import& im, int32_t) {
    uint8_t mode = 0;
    im.readByte(&mode);
    static constexpr DriverIndexCell kSolid = {1, 0};
    cgi<CgiSlotLineType>(im.driver, mode != 0 ? &im.state.lineType : &kSolid);
}

}  // namespace zel::duv
