/*
 * Holds the table of record kinds, each with its code, its name and the list of fields its body
 * consists of. The field lists are constant arrays that several records share through spans. A
 * lookup by code goes through an index of pointers into the table, built once during start-up,
 * while a lookup by name walks the table itself.
 */
#include "duvtext/duv_catalogue.h"

#include <strings.h>

#include <array>
#include <string>

namespace duvtext {
namespace {

using F = Field;

constexpr F kByte[] = {F::Byte};
constexpr F kFixed1[] = {F::Fixed};
constexpr F kFixed4[] = {F::Fixed, F::Fixed, F::Fixed, F::Fixed};
constexpr F kFixed5[] = {F::Fixed, F::Fixed, F::Fixed, F::Fixed, F::Fixed};
constexpr F kFixed6[] = {F::Fixed, F::Fixed, F::Fixed, F::Fixed, F::Fixed, F::Fixed};
constexpr F kString[] = {F::String};
constexpr F kLong[] = {F::Long};
constexpr F kCmyk[] = {F::String, F::Fixed, F::Fixed, F::Fixed, F::Fixed};
constexpr F kCmykAlt[] = {F::String, F::String, F::Fixed, F::Fixed, F::Fixed, F::Fixed};
constexpr F kRgb[] = {F::String, F::Fixed, F::Fixed, F::Fixed};
constexpr F kDash[] = {F::DashList};
constexpr F kArrow[] = {F::Byte, F::Byte, F::Byte, F::Byte, F::Fixed, F::Fixed};
constexpr F kFont[] = {F::FontNames};
constexpr F kPoints[] = {F::PointList};
constexpr F kTextBegin[] = {F::Fixed, F::Fixed, F::Byte};
// Raster takes whatever is left of the body, so it has to stand last in a field list.
constexpr F kBitmap[] = {F::Fixed, F::Fixed, F::Fixed, F::Fixed, F::Byte, F::Raster};
constexpr F kRest[] = {F::Raster};

// Codes must be unique: of two entries with one code, byCode would keep the later, while
// recordByName would still find both.
constexpr RecordKind kRecords[] = {
    {1, "Version", kByte},
    {2, "PictureSize", kFixed4},
    {3, "ColourDefCmyk", kCmyk},
    {4, "ColourDefRgb", kRgb},
    {6, "DashPattern", kDash},
    {7, "ArrowStyle", kArrow},
    {8, "ColourDefCmykAlt", kCmykAlt},
    {9, "Resolution", kFixed1},
    {32, "Rotation", kFixed1},
    {33, "PenPattern", kByte},
    {34, "FillPattern", kByte},
    {35, "LineWidth", kFixed1},
    {36, "CurrentColour", kString},
    {38, "DashMode", kByte},
    {39, "LineEndB", kByte},
    {40, "LineEndA", kByte},
    {41, "CurveMode", kByte},
    {42, "Font", kFont},
    {43, "TextSize", kFixed1},
    {44, "TextStyle", kLong},
    {45, "TextColour", kString},
    {46, "FontWeightName", kString},
    {47, "FontStyleName", kString},
    {128, "Ellipse", kFixed4},
    {129, "Polygon", kPoints},
    {130, "Polyline", kPoints},
    {131, "Rectangle", kFixed4},
    {132, "RoundRect", kFixed5},
    {133, "Arc", kFixed6},
    {134, "Bitmap", kBitmap},
    {135, "TextBegin", kTextBegin},
    {136, "TextRun", kString},
    {137, "TextEnd", {}},
    {138, "ClipBegin", kFixed4},
    {139, "ClipEnd", {}},
    // The body of End is passed over by readers; any bytes it has are kept raw.
    {255, "End", kRest},
};

// Covers the full range of uint8_t, so recordByCode needs no bounds check. Codes that are not in
// the table stay null, as 5 does.
const std::array<const RecordKind*, 256> byCode = [] {
    std::array<const RecordKind*, 256> table{};
    for (const RecordKind& kind : kRecords) table[kind.code] = &kind;
    return table;
}();

}  // namespace

const RecordKind* recordByCode(uint8_t code) { return byCode[code]; }

// The sizes are compared first because strncasecmp looks at wanted.size() characters only; without
// that, "Text" would match "TextSize".
const RecordKind* recordByName(std::string_view name) {
    const std::string wanted(name);
    for (const RecordKind& kind : kRecords)
        if (kind.name.size() == wanted.size() &&
            strncasecmp(kind.name.data(), wanted.c_str(), wanted.size()) == 0)
            return &kind;
    return nullptr;
}

}  // namespace duvtext
