// Every slot's line in the trace: the name and each argument decoded.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "driver_test.h"

namespace {

using drivertest::Lines;
using duvhost::DriverModule;

// One row of the table. The name becomes the test's name, so it must be unique and hold only
// letters, digits and underscores. The line is compared whole with what the call wrote.
struct FormatCase {
    const char* name;
    // Runs against a driver that is already open on the trace device. Many rows pass addresses of
    // locals that end with the lambda, so the text has to be formed during the call, not later
    // from kept pointers.
    std::function<void(DriverModule&)> call;
    std::string line;
};

// The empty braces zero the spare bytes between the channels. With those at zero the line shows
// only the three channels; ColourWithStrayBytes shows what happens when they are not.
const DriverColour red = {255, {}, 0, {}, 0, {}};
const DriverColour grey = {128, {}, 128, {}, 128, {}};
const DriverPoint p1 = {1.0, 2.0};
// The value 1e300 has no exact double, so 17 significant digits give 1.0000000000000001e+300,
// while 0.5 and -3.25 are exact and stay short.
const DriverPoint two[2] = {{0.0, 0.5}, {-3.25, 1e300}};
// Longer than some slots read. Polygon with a count of 2 prints (1,2) (3,4), and slots of fixed
// size, such as RoundedRectangle, also stop after two. PolylineOfNone passes it with a count of -1
// and expects an empty list, so a negative count reads no point.
const DriverPoint three[3] = {{1, 2}, {3, 4}, {5, 6}};
const DriverIndexCell cellA = {3, 0};
const DriverIndexCell cellB = {-2, 4};
// Not exact in binary, so it prints as 0.10000000000000001. A shorter format would lose the digits
// these rows pin.
const double tenth = 0.1;
const double half = 0.5;

// Three edges are set through dValue and the last through nValue. The expected text marks the
// integer one with an i, as in rect(0,1584,1224.5,i-7), so a row using this checks both forms in
// one line.
DriverRect rect() {
    DriverRect r{};
    r.x0.dValue = 0.0;
    r.y0.dValue = 1584.0;
    r.x1.dValue = 1224.5;
    r.y1.nValue = -7;
    return r;
}

// Each row runs alone in TraceFormat, and all of them run in this order on one driver in
// TraceNames. A slot added to CGI_SLOT_LIST needs a row here, or TraceNames fails for its name.
// Rows may share a slot, as Polyline and PolylineOfNone do, but not a name.
const FormatCase kCases[] = {
    {"BeginPicture", [](DriverModule& d) { d.call<CgiSlotBeginPicture>("PICTURE TITLE HERE"); },
     "CgiBeginPicture \"PICTURE TITLE HERE\""},
    {"BeginPictureBody", [](DriverModule& d) { d.call<CgiSlotBeginPictureBody>(); },
     "CgiBeginPictureBody"},
    {"EndPicture", [](DriverModule& d) { d.call<CgiSlotEndPicture>(); }, "CgiEndPicture"},
    {"ModeSelect29", [](DriverModule& d) { d.call<CgiSlotModeSelect29>(int16_t{1}); },
     "CgiModeSelect29 1"},
    {"ModeSelect53", [](DriverModule& d) { d.call<CgiSlotModeSelect53>(int16_t{1}); },
     "CgiModeSelect53 1"},
    {"ModeSelect65", [](DriverModule& d) { d.call<CgiSlotModeSelect65>(int16_t{-1}); },
     "CgiModeSelect65 -1"},
    {"ViewportSpecMode",
     [](DriverModule& d) {
         // The quotient does not end in binary or decimal, so the row fails if the trace rounds to
         // fewer than 17 digits.
         const double factor = 25.4 / 144.0;
         d.call<CgiSlotViewportSpecMode>(int16_t{1}, &factor);
     },
     "CgiViewportSpecMode 1 0.17638888888888887"},
    {"VdcExtent",
     [](DriverModule& d) {
         const DriverRect r = rect();
         d.call<CgiSlotVdcExtent>(&r);
     },
     "CgiVdcExtent rect(0,1584,1224.5,i-7)"},
    {"DeviceViewport",
     [](DriverModule& d) {
         const DriverRect r = rect();
         d.call<CgiSlotDeviceViewport>(&r);
     },
     "CgiDeviceViewport rect(0,1584,1224.5,i-7)"},
    {"BackgroundColour", [](DriverModule& d) { d.call<CgiSlotBackgroundColour>(&red); },
     "CgiBackgroundColour rgb(255,0,0)"},
    {"AuxiliaryColour", [](DriverModule& d) { d.call<CgiSlotAuxiliaryColour>(&grey); },
     "CgiAuxiliaryColour rgb(128,128,128)"},
    {"Transparency", [](DriverModule& d) { d.call<CgiSlotTransparency>(int16_t{0}); },
     "CgiTransparency 0"},
    {"ClipRectangle", [](DriverModule& d) { d.call<CgiSlotClipRectangle>(two); },
     "CgiClipRectangle [(0,0.5) (-3.25,1.0000000000000001e+300)]"},
    {"ClipIndicator", [](DriverModule& d) { d.call<CgiSlotClipIndicator>(int16_t{1}); },
     "CgiClipIndicator 1"},
    {"BeginProtectionRegion", [](DriverModule& d) { d.call<CgiSlotBeginProtectionRegion>(&cellA); },
     "CgiBeginProtectionRegion {3,0}"},
    {"EndProtectionRegion", [](DriverModule& d) { d.call<CgiSlotEndProtectionRegion>(); },
     "CgiEndProtectionRegion"},
    {"ProtectionRegionIndicator",
     [](DriverModule& d) { d.call<CgiSlotProtectionRegionIndicator>(&cellA, &cellB); },
     "CgiProtectionRegionIndicator {3,0} {-2,4}"},
    {"Polyline", [](DriverModule& d) { d.call<CgiSlotPolyline>(int16_t{3}, three); },
     "CgiPolyline 3 [(1,2) (3,4) (5,6)]"},
    {"Polygon", [](DriverModule& d) { d.call<CgiSlotPolygon>(int16_t{2}, three); },
     "CgiPolygon 2 [(1,2) (3,4)]"},
    {"PolylineOfNone", [](DriverModule& d) { d.call<CgiSlotPolyline>(int16_t{-1}, three); },
     "CgiPolyline -1 []"},
    {"Rectangle", [](DriverModule& d) { d.call<CgiSlotRectangle>(two); },
     "CgiRectangle [(0,0.5) (-3.25,1.0000000000000001e+300)]"},
    {"RoundedRectangle", [](DriverModule& d) { d.call<CgiSlotRoundedRectangle>(three, &p1); },
     "CgiRoundedRectangle [(1,2) (3,4)] (1,2)"},
    {"CircularArcCentre",
     [](DriverModule& d) {
         const DriverPoint vectors[2] = {{0, -100}, {100, 0}};
         const double radius = 100.0;
         d.call<CgiSlotCircularArcCentre>(&p1, vectors, &radius);
     },
     "CgiCircularArcCentre (1,2) [(0,-100) (100,0)] 100"},
    {"Ellipse", [](DriverModule& d) { d.call<CgiSlotEllipse>(&p1, two); },
     "CgiEllipse (1,2) [(0,0.5) (-3.25,1.0000000000000001e+300)]"},
    {"EllipticalArc", [](DriverModule& d) { d.call<CgiSlotEllipticalArc>(&p1, three, two); },
     "CgiEllipticalArc (1,2) [(1,2) (3,4)] [(0,0.5) (-3.25,1.0000000000000001e+300)]"},
    {"EllipticalArcClose",
     [](DriverModule& d) { d.call<CgiSlotEllipticalArcClose>(&p1, three, three, int16_t{0}); },
     "CgiEllipticalArcClose (1,2) [(1,2) (3,4)] [(1,2) (3,4)] 0"},
    {"Polybezier",
     [](DriverModule& d) {
         // The number of points comes in a cell, not as a plain integer: {3,0} makes the trace
         // list three points.
         const DriverIndexCell count = {3, 0};
         const DriverIndexCell continuity = {3, 0};
         d.call<CgiSlotPolybezier>(&count, three, &continuity);
     },
     "CgiPolybezier {3,0} [(1,2) (3,4) (5,6)] {3,0}"},
    {"BeginFigure", [](DriverModule& d) { d.call<CgiSlotBeginFigure>(); }, "CgiBeginFigure"},
    {"EndFigure", [](DriverModule& d) { d.call<CgiSlotEndFigure>(); }, "CgiEndFigure"},
    {"Text", [](DriverModule& d) { d.call<CgiSlotText>(&p1, int16_t{0}, "Hello"); },
     "CgiText (1,2) 0 \"Hello\""},
    {"AppendText", [](DriverModule& d) { d.call<CgiSlotAppendText>(int16_t{1}, ""); },
     "CgiAppendText 1 \"\""},
    {"TextEscapes",
     [](DriverModule& d) { d.call<CgiSlotAppendText>(int16_t{0}, "a\"b\\c\td\xE4\x7F~"); },
     "CgiAppendText 0 \"a\\\"b\\\\c\\x09d\\xe4\\x7f~\""},
    {"BeginCellArray",
     [](DriverModule& d) {
         // Two cells passed as one array, so they print inside brackets, while the precision and
         // selection cells each go by their own address and print bare.
         const DriverIndexCell dims[2] = {{10, 0}, {2, 0}};
         const DriverIndexCell precision = {INT16_MIN, 0};
         const DriverIndexCell selection = {3, 0};
         d.call<CgiSlotBeginCellArray>(three, dims, &precision, int16_t{0}, int16_t{1}, &selection,
                                       int16_t{0});
     },
     "CgiBeginCellArray [(1,2) (3,4) (5,6)] [{10,0} {2,0}] {-32768,0} 0 1 {3,0} 0"},
    {"CellArrayOneBit",
     [](DriverModule& d) {
         // Width 10 at one bit: 2 bytes a row, rows 4 bytes apart.
         const DriverIndexCell dims[2] = {{10, 0}, {2, 0}};
         const DriverIndexCell precision = {INT16_MIN, 0};
         // Ten bits round up to 2 bytes, and the next row starts at byte 4. The 0xEE bytes are
         // filler between rows: if one showed up in rows(abc0 0140), the width or the row step was
         // worked out wrongly.
         const uint8_t rows[8] = {0xAB, 0xC0, 0xEE, 0xEE, 0x01, 0x40, 0xEE, 0xEE};
         d.call<CgiSlotCellArray>(three, dims, &precision, int16_t{1}, rows);
     },
     "CgiCellArray [(1,2) (3,4) (5,6)] [{10,0} {2,0}] {-32768,0} 1 rows(abc0 0140)"},
    {"CellArrayEightBits",
     [](DriverModule& d) {
         const DriverIndexCell dims[2] = {{3, 0}, {2, 0}};
         // A negative precision gives the bits per cell here: 3 cells of 8 bits take 3 bytes,
         // rounded up to a step of 4, so one filler byte follows each row and must not be printed.
         const DriverIndexCell precision = {-8, 0};
         const uint8_t rows[8] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
         d.call<CgiSlotCellArray>(three, dims, &precision, int16_t{1}, rows);
     },
     "CgiCellArray [(1,2) (3,4) (5,6)] [{3,0} {2,0}] {-8,0} 1 rows(010203 040506)"},
    {"CellArrayUnknownPrecision",
     [](DriverModule& d) {
         const DriverIndexCell dims[2] = {{3, 0}, {1, 0}};
         // Positive 8, unlike -8 above, gives no row size the trace knows. It then prints rows(?)
         // and the bytes are not shown.
         const DriverIndexCell precision = {8, 0};
         const uint8_t rows[4] = {};
         d.call<CgiSlotCellArray>(three, dims, &precision, int16_t{1}, rows);
     },
     "CgiCellArray [(1,2) (3,4) (5,6)] [{3,0} {1,0}] {8,0} 1 rows(?)"},
    {"EndCellArray", [](DriverModule& d) { d.call<CgiSlotEndCellArray>(); }, "CgiEndCellArray"},
    {"LineTypeDefinition",
     [](DriverModule& d) {
         const DriverIndexCell type = {2, 0};
         // The list's length is the int32_t argument before it, where the point and colour lists
         // take an int16_t count.
         const DriverIndexCell dashes[2] = {{16, 0}, {12, 0}};
         const double repeat = 14.0;
         d.call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2}, dashes);
     },
     "CgiLineTypeDefinition {2,0} 14 2 [{16,0} {12,0}]"},
    {"LineType", [](DriverModule& d) { d.call<CgiSlotLineType>(&cellA); }, "CgiLineType {3,0}"},
    {"LineWidth", [](DriverModule& d) { d.call<CgiSlotLineWidth>(&tenth); },
     "CgiLineWidth 0.10000000000000001"},
    {"LineColour", [](DriverModule& d) { d.call<CgiSlotLineColour>(&red); },
     "CgiLineColour rgb(255,0,0)"},
    {"LineCap",
     [](DriverModule& d) { d.call<CgiSlotLineCap>(int16_t{1}, int16_t{4}, &half, &tenth); },
     "CgiLineCap 1 4 0.5 0.10000000000000001"},
    {"LineArrow",
     [](DriverModule& d) {
         // An infinite value has no digits to print and is expected as the word inf.
         const double infinite = std::numeric_limits<double>::infinity();
         d.call<CgiSlotLineArrow>(int16_t{2}, int16_t{0}, &infinite, &half);
     },
     "CgiLineArrow 2 0 inf 0.5"},
    {"InteriorStyle", [](DriverModule& d) { d.call<CgiSlotInteriorStyle>(int16_t{3}); },
     "CgiInteriorStyle 3"},
    {"FillColour", [](DriverModule& d) { d.call<CgiSlotFillColour>(&grey); },
     "CgiFillColour rgb(128,128,128)"},
    {"HatchIndex", [](DriverModule& d) { d.call<CgiSlotHatchIndex>(&cellB); },
     "CgiHatchIndex {-2,4}"},
    {"PatternIndex", [](DriverModule& d) { d.call<CgiSlotPatternIndex>(&cellA); },
     "CgiPatternIndex {3,0}"},
    {"EdgeWidth", [](DriverModule& d) { d.call<CgiSlotEdgeWidth>(&half); }, "CgiEdgeWidth 0.5"},
    {"EdgeColour", [](DriverModule& d) { d.call<CgiSlotEdgeColour>(&red); },
     "CgiEdgeColour rgb(255,0,0)"},
    {"EdgeVisibility", [](DriverModule& d) { d.call<CgiSlotEdgeVisibility>(int16_t{1}); },
     "CgiEdgeVisibility 1"},
    {"ColourTable",
     [](DriverModule& d) {
         // The count of 2 decides how many entries are printed; the start cell is shown as given
         // and does not shift the list.
         const DriverColour entries[2] = {red, grey};
         const DriverIndexCell start = {16, 0};
         d.call<CgiSlotColourTable>(&start, int16_t{2}, entries);
     },
     "CgiColourTable {16,0} 2 [rgb(255,0,0) rgb(128,128,128)]"},
    {"ColourWithStrayBytes",
     [](DriverModule& d) {
         DriverColour colour = red;
         // Puts one nonzero byte between the second and third channels. The colour still reads
         // 255,0,0, but the line now adds all 12 bytes in hex, where 7f stands at offset 6: one
         // byte and three spares for the first channel, one byte for the second, then index 1 of
         // its spares.
         colour.bSpare5[1] = 0x7F;
         d.call<CgiSlotTextColour>(&colour);
     },
     "CgiTextColour rgb(255,0,0;bytes=ff00000000007f0000000000)"},
    {"TextColour", [](DriverModule& d) { d.call<CgiSlotTextColour>(&grey); },
     "CgiTextColour rgb(128,128,128)"},
    {"CharacterHeight",
     [](DriverModule& d) {
         // Needs all 17 digits to read back as the same double, so it must come out exactly as
         // written here.
         const double height = 17.448020141908902;
         d.call<CgiSlotCharacterHeight>(&height);
     },
     "CgiCharacterHeight 17.448020141908902"},
    {"CharacterOrientation", [](DriverModule& d) { d.call<CgiSlotCharacterOrientation>(three); },
     "CgiCharacterOrientation [(1,2) (3,4)]"},
    {"TextAlignment",
     [](DriverModule& d) {
         const DriverIndexCell alignment = {2, 4};
         const DriverPoint continuous = {0.0, 0.0};
         d.call<CgiSlotTextAlignment>(&alignment, &continuous);
     },
     "CgiTextAlignment {2,4} (0,0)"},
    {"TextFontName",
     [](DriverModule& d) {
         DriverFontName font{};
         // The length matches the 17 characters copied below, brackets included. The copy brings
         // no terminator; the bytes after it are zero from the initialiser.
         font.nLength = 17;
         std::memcpy(font.szName, "[SWISS:HELVETICA]", 17);
         d.call<CgiSlotTextFontName>(&font);
     },
     "CgiTextFontName font(17,\"[SWISS:HELVETICA]\")"},
    {"TextFontNameOfSixtyFourBytes",
     [](DriverModule& d) {
         DriverFontName font{};
         // The name fills all 64 bytes, so the trace has to stop by length. Looking for a
         // terminator would run past the name.
         font.nLength = 64;
         std::memset(font.szName, 'n', sizeof font.szName);  // no terminator
         d.call<CgiSlotTextFontName>(&font);
     },
     std::string("CgiTextFontName font(64,\"") + std::string(64, 'n') + "\")"},
    {"TextDecoration", [](DriverModule& d) { d.call<CgiSlotTextDecoration>(int16_t{5}, &grey); },
     "CgiTextDecoration 5 rgb(128,128,128)"},
    {"TextScript", [](DriverModule& d) { d.call<CgiSlotTextScript>(int16_t{2}); },
     "CgiTextScript 2"},
    {"TextShadow",
     [](DriverModule& d) {
         const DriverColour black{};
         // 0.015625 is 1/64 and exact, so it stays short; -1.5e-7 is not, and prints with 17
         // digits and an exponent.
         const DriverPoint offset = {0.015625, -1.5e-7};
         d.call<CgiSlotTextShadow>(int16_t{1}, &black, &offset);
     },
     "CgiTextShadow 1 rgb(0,0,0) (0.015625,-1.4999999999999999e-07)"},
    {"ActivateDevice", [](DriverModule& d) { d.call<CgiSlotActivateDevice>("out"); },
     "CgiActivateDevice \"out\""},
    {"DeactivateDevice", [](DriverModule& d) { d.call<CgiSlotDeactivateDevice>(); },
     "CgiDeactivateDevice"},
    {"CloseDevice", [](DriverModule& d) { d.call<CgiSlotCloseDevice>(); }, "CgiCloseDevice -> 0"},
    {"SetHostStrings",
     [](DriverModule& d) {
         // The empty string and the null pointer must stay distinct: one prints as two quotes, the
         // other as a bare null. The cast gives the null the type of a string argument.
         d.call<CgiSlotSetHostStrings>("a", "", static_cast<const char*>(nullptr));
     },
     "CgiSetHostStrings \"a\" \"\" null"},
    {"InquireError",
     [](DriverModule& d) {
         // Both counts go by address, and the line shows the values they point to, not the
         // addresses.
         int32_t wanted = 1, returned = 0;
         DriverErrorRecord record{};
         d.call<CgiSlotInquireError>(&wanted, &returned, &record);
     },
     "CgiInquireError 1 0 -> 0"},
    {"AcknowledgeError", [](DriverModule& d) { d.call<CgiSlotAcknowledgeError>(); },
     "CgiAcknowledgeError"},
    {"NullArguments",
     [](DriverModule& d) {
         // The first argument stands for one point and the second for a pair, yet both print as
         // null, so the check comes before either is read.
         d.call<CgiSlotEllipse>(static_cast<const DriverPoint*>(nullptr),
                                static_cast<const DriverPoint*>(nullptr));
     },
     "CgiEllipse null null"},
    {"NegativeZeroAndNan",
     [](DriverModule& d) {
         // Negative zero equals zero in comparisons, so only the printed sign tells them apart. It
         // must survive as -0.
         const DriverPoint p = {-0.0, std::nan("")};
         d.call<CgiSlotText>(&p, int16_t{0}, "x");
     },
     "CgiText (-0,nan) 0 \"x\""},
    {"UnlistedSlot",
     [](DriverModule& d) {
         // Entry 1 has no slot name to give to call, so it is fetched from the table and called
         // with the context alone. Its line is the bare number form, without the Cgi prefix.
         reinterpret_cast<void (*)(CgiContext*)>(d.binding()->lpTable[1])(d.binding()->lpContext);
     },
     "Slot1"},
};

// Adds the table rows as parameters to the fixture that supplies open and the output file.
class TraceFormat : public drivertest::Zlunx2, public ::testing::WithParamInterface<FormatCase> {};

// Opening and closing each write one line, so the row's own line is the middle of three. The size
// check also proves that the call wrote neither nothing nor two lines, and keeps the index in
// range.
TEST_P(TraceFormat, WritesTheCallAsOneLine) {
    auto driver = open("trace");
    ASSERT_NE(driver, nullptr);
    GetParam().call(*driver);
    // Has to come before the file is read, since closing writes the third line that the count
    // relies on.
    driver->close();
    const Lines lines = out.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], GetParam().line);
}

// Names each test after its row, so a failure shows the case and not just an index.
INSTANTIATE_TEST_SUITE_P(Slots, TraceFormat, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TraceNames : public drivertest::Zlunx2 {};

// Guards the table as well as the driver: a listed slot fails here if no row calls it or if its
// line carries another name. All rows share one driver, so those after CloseDevice must still be
// traced.
TEST_F(TraceNames, EveryListedSlotWritesItsOwnName) {
    // A slot left to the unlisted thunk would write "SlotN" instead.
    auto driver = open("trace");
    ASSERT_NE(driver, nullptr);
    std::vector<std::string> names;
// Turns each list entry into its traced name, such as CgiPolyline, and drops the number.
#define NAME(number, name) names.push_back("Cgi" #name);
    CGI_SLOT_LIST(NAME)
#undef NAME
    for (const auto& c : kCases) c.call(*driver);
    driver->close();
    std::string all;
    // Keeps each line's first word; a line without a space gives npos and is kept whole. The
    // newline closes the word, so looking for CgiText does not match CgiTextColour.
    for (const std::string& line : out.lines()) all += line.substr(0, line.find(' ')) + "\n";
    for (const std::string& name : names) {
        // The fixture's open and the close above make these two calls, so no row does.
        if (name == "CgiOpenDevice" || name == "CgiCloseDriver") continue;  // around the cases
        EXPECT_NE(all.find(name + "\n"), std::string::npos) << name;
    }
}

}  // namespace
