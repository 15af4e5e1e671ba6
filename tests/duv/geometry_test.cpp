// Geometry records and line ends through whole imports: figures, rotation,
// pieces of long point lists, arcs, clips, end shapes and arrowheads, and
// the codes of malformed bodies.
#include <sstream>

#include "drawing_fixture.h"

namespace {

using importtest::DrawingFixture;
using importtest::kDrawingHead;

// The end settings of a figure without arrowheads.
const std::vector<std::string> kPlainEnds = {"CgiLineCap 1 2 1 1", "CgiLineArrow 1 0 1 1",
                                             "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1"};

// Open figures set both of their ends before the figure itself is sent, so the expected end
// settings go in front of the given calls.
std::vector<std::string> plainEndsThen(std::vector<std::string> calls) {
    std::vector<std::string> all = kPlainEnds;
    all.insert(all.end(), calls.begin(), calls.end());
    return all;
}

// One import and the calls it should send. The name becomes part of the test's name, so it must be
// a valid identifier and unique within its instantiation.
struct DrawingCase {
    const char* name;
    std::string records;
    std::vector<std::string> calls;
};

// Instantiated twice below, once for the figures and once for the line ends, with the same test
// body.
class Figures : public DrawingFixture, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(Figures, SendTheirDriverCalls) {
    // A failed import stops the test here, since comparing its calls would only add a second, less
    // useful message.
    ASSERT_EQ(draw(GetParam().records), 0);
    EXPECT_CALLS(bodyCalls(), GetParam().calls);
}

// Points double to device units, with y growing downwards. A turn by 90 about (cx, cy) takes (x,
// y) to (cx - (y - cy), cy + (x - cx)): the rectangle's corner (0,0), about (10,20), lands on
// (30,10). An ellipse is sent as its centre and two points on its outline, top and left, which
// turn with it: (100,0) about (100,50) becomes (150,50). Arc angles start at twelve o'clock and
// run clockwise, so 0 to 90 goes from direction (0,-100) to (100,0). A turned clip is first
// widened by one unit on each side: (-1,-1) about (10,10) gives (21,-1).
INSTANTIATE_TEST_SUITE_P(
    Geometry, Figures,
    ::testing::Values(
        DrawingCase{"CurveModeSendsNothing", "CurveMode 1\nCurveMode 0\n", {}},
        DrawingCase{"Ellipse", "Ellipse 0 0 100 50\n", {"CgiEllipse (100,50) [(100,0) (0,50)]"}},
        DrawingCase{"EllipseTurned",
                    "Rotation 90\nEllipse 0 0 100 50\n",
                    {"CgiEllipse (100,50) [(150,50) (100,-50)]"}},
        DrawingCase{"Rectangle", "Rectangle 0 0 10 20\n", {"CgiRectangle [(0,0) (20,40)]"}},
        // turned about its centre (10, 20), clockwise on the page
        DrawingCase{"RectangleTurned",
                    "Rotation 90\nRectangle 0 0 10 20\n",
                    {"CgiPolygon 4 [(30,10) (30,30) (-10,30) (-10,10)]"}},
        DrawingCase{"RoundRect",
                    "RoundRect 5 0 0 50 40\n",
                    {"CgiRoundedRectangle [(0,0) (100,80)] (10,10)"}},
        DrawingCase{
            "RoundRectTurned",
            "Rotation 90\nRoundRect 5 0 0 50 40\n",
            {"CgiBeginFigure", "CgiPolyline 2 [(90,0) (90,80)]",
             "CgiCircularArcCentre (80,80) [(100,0) (0,100)] 10", "CgiPolyline 2 [(80,90) (20,90)]",
             "CgiCircularArcCentre (20,80) [(0,100) (-100,0)] 10", "CgiPolyline 2 [(10,80) (10,0)]",
             "CgiCircularArcCentre (20,0) [(-100,0) (0,-100)] 10",
             "CgiPolyline 2 [(20,-10) (80,-10)]",
             "CgiCircularArcCentre (80,0) [(0,-100) (100,0)] 10", "CgiEndFigure"}},
        // any angle but 0 draws the outline piece by piece
        DrawingCase{
            "RoundRectFullTurn",
            "Rotation 360\nRoundRect 5 0 0 50 40\n",
            {"CgiBeginFigure", "CgiPolyline 2 [(10,0) (90,0)]",
             "CgiCircularArcCentre (90,10) [(0,-100) (100,0)] 10",
             "CgiPolyline 2 [(100,10) (100,70)]",
             "CgiCircularArcCentre (90,70) [(100,0) (0,100)] 10", "CgiPolyline 2 [(90,80) (10,80)]",
             "CgiCircularArcCentre (10,70) [(0,100) (-100,0)] 10", "CgiPolyline 2 [(0,70) (0,10)]",
             "CgiCircularArcCentre (10,10) [(-100,0) (0,-100)] 10", "CgiEndFigure"}},
        DrawingCase{
            "Polygon", "Polygon (0,0) (10,0) (10,10)\n", {"CgiPolygon 3 [(0,0) (20,0) (20,20)]"}},
        DrawingCase{"PolygonTurned",
                    "Rotation 180\nPolygon (0,0) (10,0) (10,10)\n",
                    {"CgiPolygon 3 [(20,20) (0,20) (0,0)]"}},
        DrawingCase{"EmptyPolygon", "Polygon\n", {"CgiPolygon 0 []"}},
        DrawingCase{"CurvePolygonOfSixDrawsNothing",
                    "CurveMode 1\nPolygon (0,0) (1,0) (2,0) (3,0) (4,0) (5,0)\n",
                    {"CgiBeginFigure", "CgiEndFigure"}},
        DrawingCase{"CurvePolygonOfSeven",
                    "CurveMode 1\nPolygon (0,0) (1,0) (2,0) (3,0) (4,0) (5,0) (6,0)\n",
                    {"CgiBeginFigure",
                     "CgiPolybezier {7,0} [(0,0) (2,0) (4,0) (6,0) (8,0) (10,0) (12,0)] {3,0}",
                     "CgiEndFigure"}},
        DrawingCase{"Polyline", "Polyline (0,0) (10,10) (20,0)\n",
                    plainEndsThen({"CgiPolyline 3 [(0,0) (20,20) (40,0)]"})},
        // a curve of five points draws its first whole segment
        DrawingCase{"CurvePolylineOfFive", "CurveMode 1\nPolyline (0,0) (1,1) (2,2) (3,3) (4,4)\n",
                    plainEndsThen({"CgiPolybezier {4,0} [(0,0) (2,2) (4,4) (6,6)] {3,0}"})},
        DrawingCase{"EmptyPolylineSendsItsEnds", "Polyline\n", kPlainEnds},
        DrawingCase{"ArcQuarterCircle", "Arc 0 0 100 100 0 90\n",
                    plainEndsThen({"CgiCircularArcCentre (100,100) [(0,-100) (100,0)] 100"})},
        DrawingCase{"ArcWithoutSweepOrStartDrawsNothing", "Arc 0 0 100 100 0 0\n", {}},
        DrawingCase{"ArcFromThreeOClock", "Arc 0 0 100 100 90 180\n",
                    plainEndsThen({"CgiCircularArcCentre (100,100) [(100,0) (-100,0)] 100"})},
        DrawingCase{"EllipticalPie", "Arc 0 0 100 50 0 90\n",
                    plainEndsThen({"CgiEllipticalArcClose (100,50) [(100,0) (200,50)] "
                                   "[(0,-100) (100,0)] 0"})},
        DrawingCase{"EllipticalOpenWhenHollow",
                    "FillPattern 15\nArc 0 0 100 50 0 90\n",
                    {"CgiInteriorStyle 0", "CgiFillColour rgb(0,0,0)", "CgiLineCap 1 2 1 1",
                     "CgiLineArrow 1 0 1 1", "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1",
                     "CgiEllipticalArc (100,50) [(100,0) (200,50)] [(0,-100) (100,0)]"}},
        // turned about the centre of the quarter it covers, (150, 50)
        DrawingCase{"ArcTurned", "Rotation 90\nArc 0 0 100 100 0 90\n",
                    plainEndsThen({"CgiCircularArcCentre (100,0) [(100,0) (0,100)] 100"})},
        // the sweep passes every side: turned about the box's centre
        DrawingCase{"FullEllipseTurned", "Rotation 90\nArc 0 0 100 50 0 360\n",
                    plainEndsThen({"CgiEllipticalArcClose (100,50) [(150,50) (100,150)] "
                                   "[(100,0) (100,0)] 0"})},
        DrawingCase{
            "Clip",
            "ClipBegin 0 0 10 10\nClipEnd\nClipEnd\n",
            {"CgiClipRectangle [(0,0) (20,20)]", "CgiClipIndicator 1", "CgiClipIndicator 0"}},
        DrawingCase{"ClipEndAloneDoesNothing", "ClipEnd\n", {}},
        DrawingCase{
            "ClipTurnedIsARegion",
            "Rotation 90\nClipBegin 0 0 10 10\nClipEnd\n",
            {"CgiBeginProtectionRegion {1,0}", "CgiPolygon 4 [(21,-1) (21,21) (-1,21) (-1,-1)]",
             "CgiEndProtectionRegion", "CgiProtectionRegionIndicator {1,0} {2,0}",
             "CgiProtectionRegionIndicator {1,0} {1,0}"}},
        // an inner clip replaces the outer one; its end switches clipping off
        DrawingCase{
            "NestedClipsDoNotRestore",
            "ClipBegin 0 0 10 10\nRotation 90\nClipBegin 0 0 10 10\nClipEnd\nClipEnd\n",
            {"CgiClipRectangle [(0,0) (20,20)]", "CgiClipIndicator 1",
             "CgiBeginProtectionRegion {1,0}", "CgiPolygon 4 [(21,-1) (21,21) (-1,21) (-1,-1)]",
             "CgiEndProtectionRegion", "CgiProtectionRegionIndicator {1,0} {2,0}",
             "CgiProtectionRegionIndicator {1,0} {1,0}", "CgiClipIndicator 0"}}),
    [](const auto& info) { return info.param.name; });

// LineEndA sets end 1 and LineEndB end 2, except on arcs, where they swap. The third number of
// CgiLineCap and CgiLineArrow is the head's width divided by the line width, the fourth its length
// divided by its width. In ArrowStyleWideLine the length is 70 and the width 2 tan 45 x 70 = 140;
// over a line of 2 units that gives 70, and 70 / 140 gives 0.5. The default head is 17 units wide
// at this resolution, hence 8.5 on a line of 2 units and infinity on a line of width 0. End codes
// 3 and 255 both give the plain end.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, Figures,
    ::testing::Values(
        DrawingCase{
            "RecordsSendNothing", "LineEndA 0\nLineEndB 1\nArrowStyle 45 50 1 0 10 0\n", {}},
        DrawingCase{
            "ArrowAtTheStart",
            "LineWidth 1\nLineEndA 0\nPolyline (0,0) (1,1)\n",
            {"CgiEdgeWidth 2", "CgiLineWidth 2", "CgiLineCap 1 4 8.5 1", "CgiLineArrow 1 2 8.5 1",
             "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1", "CgiPolyline 2 [(0,0) (2,2)]"}},
        DrawingCase{"EndCodes",
                    "LineEndA 1\nLineEndB 2\nPolyline\nLineEndA 3\nLineEndB 255\nPolyline\n",
                    {"CgiLineCap 1 0 1 1", "CgiLineArrow 1 0 1 1", "CgiLineCap 2 1 1 1",
                     "CgiLineArrow 2 0 1 1", "CgiLineCap 1 2 1 1", "CgiLineArrow 1 0 1 1",
                     "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1"}},
        // a thin line: width 2 tan 45 x 10, length 10
        DrawingCase{"ArrowStyleNarrow",
                    "Resolution 72\nLineWidth 1\nArrowStyle 45 50 1 0 10 0\nLineEndB 0\nPolyline\n",
                    {"CgiEdgeWidth 1", "CgiLineWidth 1", "CgiLineCap 1 2 1 1",
                     "CgiLineArrow 1 0 1 1", "CgiLineCap 2 4 20 0.5", "CgiLineArrow 2 1 20 0.5"}},
        DrawingCase{"ArrowStyleWideShape",
                    "Resolution 72\nLineWidth 1\nArrowStyle 45 70 2 0 10 0\nLineEndA 0\nPolyline\n",
                    {"CgiEdgeWidth 1", "CgiLineWidth 1", "CgiLineCap 1 4 20 0.5",
                     "CgiLineArrow 1 2 20 0.5", "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1"}},
        DrawingCase{"ArrowStyleShapeZero",
                    "Resolution 72\nLineWidth 1\nArrowStyle 45 50 0 0 10 0\nLineEndA 0\nPolyline\n",
                    {"CgiEdgeWidth 1", "CgiLineWidth 1", "CgiLineCap 1 4 20 0.5",
                     "CgiLineArrow 1 3 20 0.5", "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1"}},
        // a wide line lengthens the head: 10 x (2 x 3 + 1)
        DrawingCase{"ArrowStyleWideLine",
                    "LineWidth 1\nArrowStyle 45 50 1 0 10 3\nLineEndA 0\nPolyline\n",
                    {"CgiEdgeWidth 2", "CgiLineWidth 2", "CgiLineCap 1 4 70 0.5",
                     "CgiLineArrow 1 1 70 0.5", "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1"}},
        // without angle or percentage the size stays, the kind still changes
        DrawingCase{"ArrowStyleWithoutAngle",
                    "LineWidth 1\nArrowStyle 0 50 0 0 10 3\nLineEndA 0\nPolyline\n",
                    {"CgiEdgeWidth 2", "CgiLineWidth 2", "CgiLineCap 1 4 8.5 1",
                     "CgiLineArrow 1 3 8.5 1", "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1"}},
        DrawingCase{"ArrowStyleOtherShapeKeepsKind",
                    "LineWidth 1\nArrowStyle 0 50 9 0 10 3\nLineEndA 0\nPolyline\n",
                    {"CgiEdgeWidth 2", "CgiLineWidth 2", "CgiLineCap 1 4 8.5 1",
                     "CgiLineArrow 1 2 8.5 1", "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1"}},
        DrawingCase{"NoLineWidthGivesInfiniteRatio",
                    "LineEndA 0\nPolyline\n",
                    {"CgiLineCap 1 4 inf 1", "CgiLineArrow 1 2 inf 1", "CgiLineCap 2 2 1 1",
                     "CgiLineArrow 2 0 1 1"}},
        // an arc's first end is line end B
        DrawingCase{"ArcEndsReversed",
                    "LineWidth 1\nLineEndB 0\nArc 0 0 100 100 0 90\n",
                    {"CgiEdgeWidth 2", "CgiLineWidth 2", "CgiLineCap 1 4 8.5 1",
                     "CgiLineArrow 1 2 8.5 1", "CgiLineCap 2 2 1 1", "CgiLineArrow 2 0 1 1",
                     "CgiCircularArcCentre (100,100) [(0,-100) (100,0)] 100"}}),
    [](const auto& info) { return info.param.name; });

// Point lists along x: point i at (i, 0) points, (2i, 0) in device units.
std::string pointList(const char* record, int n) {
    std::ostringstream text;
    text << record;
    // Since y stays 0 and x is twice the index, the first x of a piece tells which point it starts
    // at: 4092 is point 2046.
    for (int i = 0; i < n; ++i) text << " (" << i << ",0)";
    text << "\n";
    return text.str();
}

// "NAME COUNT FIRST-X" of every figure call: where each piece starts and how
// long it is.
std::vector<std::string> pieces(const std::vector<std::string>& calls) {
    // Other calls, such as the end settings before a polyline, are left out, so the expected lists
    // show nothing but the splitting.
    std::vector<std::string> out;
    for (const std::string& line : calls) {
        // The begin and end calls of a figure have no second word. The count then stays empty,
        // which does no harm because it is not used for them.
        std::istringstream in(line);
        std::string name, count;
        in >> name >> count;
        if (name == "CgiPolyline" || name == "CgiPolygon" || name == "CgiPolybezier") {
            // A curve's count is the first of two numbers in braces: {2047,0} has its comma at
            // index 5, and the four characters from index 1 are 2047.
            if (name == "CgiPolybezier") count = count.substr(1, count.find(',') - 1);
            const size_t open = line.find("[(");
            // An empty list is written [] and has no "[(", so it yields "-" instead of a
            // coordinate. Otherwise the text between "[(" and the next comma is the first x.
            const std::string first = open == std::string::npos
                                          ? "-"
                                          : line.substr(open + 2, line.find(',', open) - open - 2);
            out.push_back(name + " " + count + " " + first);
        } else if (name == "CgiBeginFigure" || name == "CgiEndFigure") {
            out.push_back(name);
        }
    }
    return out;
}

// Like DrawingCase, but the expected strings have the shape that pieces() builds, not that of
// driver calls.
struct PieceCase {
    const char* name;
    std::string records;
    std::vector<std::string> pieces;
};

class Pieces : public DrawingFixture, public ::testing::WithParamInterface<PieceCase> {};

// The imports here must succeed as well: splitting a long list is normal work and reports no
// error.
TEST_P(Pieces, ShareOnePointAndKeepWholeSegments) {
    ASSERT_EQ(draw(GetParam().records), 0);
    EXPECT_EQ(pieces(bodyCalls()), GetParam().pieces);
}

// A piece holds at most 2047 points and starts at the last point of the piece before it, so each
// piece moves on by 2046. For 3000 points the second piece has 3000 - 2046 = 954. With 4094 points
// two full pieces end at point 4092, and a third of 2 points starts there, at x = 8184. Curves
// need 3n + 1 points: 2047 is 3 x 682 + 1, while a rest of 954 is cut to 952. The 2 points left of
// a curved polygon of 2048 make no segment and are dropped. A split polygon is sent as polylines
// inside a figure, which closes it.
INSTANTIATE_TEST_SUITE_P(
    Geometry, Pieces,
    ::testing::Values(
        PieceCase{"Polygon2047", pointList("Polygon", 2047), {"CgiPolygon 2047 0"}},
        PieceCase{"Polygon2048",
                  pointList("Polygon", 2048),
                  {"CgiBeginFigure", "CgiPolyline 2047 0", "CgiPolyline 2 4092", "CgiEndFigure"}},
        PieceCase{"Polyline3000",
                  pointList("Polyline", 3000),
                  {"CgiPolyline 2047 0", "CgiPolyline 954 4092"}},
        PieceCase{"Polyline4093",
                  pointList("Polyline", 4093),
                  {"CgiPolyline 2047 0", "CgiPolyline 2047 4092"}},
        PieceCase{"Polyline4094",
                  pointList("Polyline", 4094),
                  {"CgiPolyline 2047 0", "CgiPolyline 2047 4092", "CgiPolyline 2 8184"}},
        PieceCase{"CurvePolyline3001",
                  "CurveMode 1\n" + pointList("Polyline", 3001),
                  {"CgiPolybezier 2047 0", "CgiPolybezier 955 4092"}},
        PieceCase{"CurvePolyline3000",
                  "CurveMode 1\n" + pointList("Polyline", 3000),
                  {"CgiPolybezier 2047 0", "CgiPolybezier 952 4092"}},
        PieceCase{"CurvePolygon2048",
                  "CurveMode 1\n" + pointList("Polygon", 2048),
                  {"CgiBeginFigure", "CgiPolybezier 2047 0", "CgiEndFigure"}}),
    [](const auto& info) { return info.param.name; });

// The depth goes well past one or two clips, so the clip stack has to grow during a whole import.
TEST_F(DrawingFixture, TwentyFiveNestedClipsAllOpenAndClose) {
    std::string records;
    for (int i = 0; i < 25; ++i) records += "ClipBegin 0 0 10 10\n";
    // One end more than there are clips. The last finds the stack empty and sends nothing, so 25
    // indicators are expected below and not 26.
    for (int i = 0; i < 26; ++i) records += "ClipEnd\n";
    ASSERT_EQ(draw(records), 0);
    EXPECT_EQ(count("CgiClipRectangle"), 25u);
    EXPECT_EQ(count("CgiClipIndicator 1"), 25u);
    // Each end switches clipping off, even while outer clips are still open, which is why the
    // count equals that of the clips.
    EXPECT_EQ(count("CgiClipIndicator 0"), 25u);
}

// Malformed bodies: the code, its single report, and a picture that is still ended.
struct MalformedCase {
    // The record is named by its keyword alone, since its body comes from the hex digits.
    const char* name;
    const char* record;
    // Two digits make a byte, and drawShort takes half the number of digits as the record's
    // length, so the number of digits must be even.
    std::string hex;  // the body, all the input holds
    int32_t result;
};

// Shared by the geometry records and the line end records below, which differ only in their
// tables.
class Malformed : public DrawingFixture, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, EndWithTheirCode) {
    // EXPECT rather than ASSERT, so that a wrong code still lets the checks of the report and of
    // the closing calls run.
    EXPECT_EQ(drawShort(GetParam().record, GetParam().hex), GetParam().result);
    // Comparing the whole list checks the code and also that it was reported just once.
    EXPECT_EQ(errorsReported(), std::vector<int32_t>{GetParam().result});
    // A failing record must not skip the closing steps or run them twice: the picture is ended
    // once and the driver closed once.
    EXPECT_EQ(count("CgiEndPicture"), 1u);
    EXPECT_EQ(count("CgiCloseDriver"), 1u);
}

// Code 14 stands for input that runs out, 27 for a count that is refused before its points are
// read. The limit lies between two of the cases: 07ffffff is accepted and fails later for want of
// points, while one more, 08000000, gives 27. The count is signed, so ffffffff is -1 and is
// refused too.
INSTANTIATE_TEST_SUITE_P(
    Geometry, Malformed,
    ::testing::Values(
        MalformedCase{"ShortCurveMode", "CurveMode", "", 14},
        MalformedCase{"ShortEllipse", "Ellipse", "0000000100000002", 14},
        MalformedCase{"ShortRectangle", "Rectangle", "00", 14},
        MalformedCase{"ShortRoundRect", "RoundRect", "00000001", 14},
        MalformedCase{"ShortArc", "Arc", "000000010000000200000003", 14},
        MalformedCase{"ShortClip", "ClipBegin", "000000", 14},
        MalformedCase{"PolylineWithoutCount", "Polyline", "0000", 14},
        MalformedCase{"PolygonShortPoint", "Polygon", "0000000200010000000200000003", 14},
        // more points than the input holds: no allocation of that size
        MalformedCase{"PolylineCountBeyondInput", "Polyline", "07ffffff0001000000020000", 14},
        MalformedCase{"PolylineCountTooLargeForMemory", "Polyline", "08000000", 27},
        MalformedCase{"PolygonNegativeCount", "Polygon", "ffffffff", 27}),
    [](const auto& info) { return info.param.name; });

// The two arrow bodies stop at different depths. 2d32 holds just the angle 45 and the percentage
// 50. The longer one goes on with the shape and the size 000a0000, which is 10 in 16.16 fixed
// point, but lacks the last value.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, Malformed,
    ::testing::Values(MalformedCase{"ShortLineEndA", "LineEndA", "", 14},
                      MalformedCase{"ShortLineEndB", "LineEndB", "", 14},
                      MalformedCase{"ShortArrowStyle", "ArrowStyle", "2d32", 14},
                      MalformedCase{"ShortArrowSizes", "ArrowStyle", "2d320100000a0000", 14}),
    [](const auto& info) { return info.param.name; });

// The body announces three points, holds the first whole, (1,2), and breaks off within the second.
// The handler keeps what it has read, so both the error code and a figure come out.
TEST_F(DrawingFixture, ShortPolylineStillDrawsThePointsRead) {
    EXPECT_EQ(drawShort("Polyline", "0000000300010000000200000003"), 14);
    // The point (1,2) doubles to (2,4), and the count sent is the number of points read, 1, not
    // the 3 announced. The end settings go out as for a complete polyline.
    EXPECT_CALLS(bodyCalls(), plainEndsThen({"CgiPolyline 1 [(2,4)]"}));
}

}  // namespace
