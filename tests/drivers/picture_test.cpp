// The svg, pdf and png devices driven with the calls the filter makes. At
// 144 pixels an inch and 25.4 / 144 millimetres a unit, one VDC unit is one
// pixel, so pictures are checked by probing known pixels.
#include <cairo.h>
#include <sched.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "driver_test.h"

namespace {

using duvhost::DriverModule;

// The channels are ints so that a failed comparison prints numbers; a uint8_t would go to the
// stream as a character.
struct Rgb8 {
    int r, g, b;
    bool operator==(const Rgb8&) const = default;
};

// The test library finds this operator beside the type and uses it to print both colours when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Rgb8& c) {
    return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb8 kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255},
    kGreen{0, 255, 0};

// Starts from zeros, so whatever else the record holds is sent as 0. Channels must lie in 0 to
// 255, since the cast would wrap others.
DriverColour colour(Rgb8 c) {
    DriverColour d{};
    d.bRed = static_cast<uint8_t>(c.r);
    d.bGreen = static_cast<uint8_t>(c.g);
    d.bBlue = static_cast<uint8_t>(c.b);
    return d;
}

// The corners are kept in the order given, not sorted. The pages here use (0, h) first and (w, 0)
// second, which puts y = 0 at the top, so a y in VDC units is also a pixel row.
DriverRect rect(double x0, double y0, double x1, double y1) {
    DriverRect r{};
    r.x0.dValue = x0;
    r.y0.dValue = y0;
    r.x1.dValue = x1;
    r.y1.dValue = y1;
    return r;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A png read back, with pixel probes.
class Image {
public:
    // A file that cannot be read still gives a surface, one in an error state. It can be destroyed
    // as usual, but it has no pixels, so ok() has to be asserted before any probe.
    explicit Image(const std::string& path)
        : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Image() { cairo_surface_destroy(surface_); }
    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // A pixel is a 32-bit word in the machine's byte order with red in bits 16 to 23, green in 8
    // to 15 and blue in 0 to 7. Rows are a stride apart, counted in bytes, which need not be 4
    // times the width. The coordinates are not checked and must lie inside the image.
    Rgb8 at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
        return {static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255),
                static_cast<int>(p & 255)};
    }
    // Pixels of exactly this colour in a box.
    int count(Rgb8 c, int x0, int y0, int x1, int y1) const {
        // The far edges are exclusive: a box from 0, 0 to 80, 50 holds 4000 pixels.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) == c;
        return n;
    }
    // Which pixels of a box are dark (red below half), row by row: the shape
    // of what is drawn there, to tell drawings apart.
    std::vector<int> darkMask(int x0, int y0, int x1, int y1) const {
        std::vector<int> mask;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) mask.push_back(at(x, y).r < 128);
        return mask;
    }

    // Pixels clearly darker than white in a box.
    int ink(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb8 c = at(x, y);
                // A sum below 384 means a channel average below 128. Pure red, green or blue sums
                // to 255 and counts as ink; white sums to 765 and an even grey of 200 to 600, so
                // neither does.
                n += c.r + c.g + c.b < 384;
            }
        return n;
    }

private:
    // Owned by this object and destroyed once with it, so an image is constructed where it is used
    // and not copied.
    cairo_surface_t* surface_;
};

// A test runs in a fixed order: begin opens and activates the device and sets up a page, the test
// sends attributes and shapes, end finishes the picture and closes the device, and only then is
// the file read back. Attributes apply to what is drawn after them, so their order among the
// shapes matters.
class Picture : public drivertest::Zlunx2 {
protected:
    // Opens the device and sets up a page of w by h units as the filter does.
    std::unique_ptr<DriverModule> begin(const std::string& kind, double w = 200, double h = 100) {
        // Extent and viewport are the same rectangle, so x and y have the same scale and one unit
        // is one pixel at 144 dots an inch.
        const DriverRect extent = rect(0, h, w, 0);
        return begin(kind, extent, extent);
    }
    // The same with a viewport of its own, to stretch the page.
    std::unique_ptr<DriverModule> begin(const std::string& kind, const DriverRect& extent,
                                        const DriverRect& viewport) {
        auto d = open(kind);
        if (d == nullptr) return nullptr;
        d->call<CgiSlotActivateDevice>(out.path().c_str());
        page(*d, extent, viewport);
        return d;
    }

    void page(DriverModule& d, double w, double h) {
        const DriverRect extent = rect(0, h, w, 0);
        page(d, extent, extent);
    }
    // Describes and starts one picture on a device that is already open; a second call after an
    // end of picture adds another. Background, extent and viewport belong between the picture's
    // beginning and its body, because the body starts the page with them.
    void page(DriverModule& d, const DriverRect& extent, const DriverRect& viewport) {
        d.call<CgiSlotBeginPicture>("PICTURE TITLE HERE");
        const DriverColour white = colour(kWhite);
        d.call<CgiSlotBackgroundColour>(&white);
        d.call<CgiSlotVdcExtent>(&extent);
        // Millimetres for one viewport unit: 144 units make 25.4 mm, one inch. Mode 1 makes the
        // viewport call below use this factor.
        const double factor = 25.4 / 144;
        d.call<CgiSlotViewportSpecMode>(int16_t{1}, &factor);
        d.call<CgiSlotDeviceViewport>(&viewport);
        d.call<CgiSlotBeginPictureBody>();
    }

    // Every test that finishes here also asserts that its calls left no driver error behind. The
    // errors are asked for after the close, so failures from writing the file are included.
    void end(DriverModule& d) {
        d.call<CgiSlotEndPicture>();
        d.call<CgiSlotDeactivateDevice>();
        EXPECT_EQ(d.call<CgiSlotCloseDevice>(), 0);
        EXPECT_EQ(pendingErrors(d), 0);
    }

    // Asks for at most four records and returns how many came, without acknowledging them. A
    // result of 4 may therefore stand for more.
    static int pendingErrors(DriverModule& d) {
        int32_t wanted = 4, returned = 0;
        DriverErrorRecord records[4] = {};
        d.call<CgiSlotInquireError>(&wanted, &returned, records);
        return returned;
    }

    // Always sets interior style 1, so a test that wants a hatch, a pattern or a hollow area has
    // to set that style after this call. The edge's width is left as it was.
    static void solidFill(DriverModule& d, Rgb8 fill, bool edge = false, Rgb8 edgeColour = kBlack) {
        const DriverColour f = colour(fill), e = colour(edgeColour);
        d.call<CgiSlotInteriorStyle>(int16_t{1});
        d.call<CgiSlotFillColour>(&f);
        d.call<CgiSlotEdgeVisibility>(static_cast<int16_t>(edge ? 1 : 0));
        d.call<CgiSlotEdgeColour>(&e);
    }

    static void lines(DriverModule& d, Rgb8 c, double width) {
        const DriverColour lc = colour(c);
        d.call<CgiSlotLineColour>(&lc);
        d.call<CgiSlotLineWidth>(&width);
    }

    std::string png() {
        auto d = begin("png,dpi=144");
        return d ? out.path() : std::string{};
    }
};

// ------------------------------------------------------------ the page

TEST_F(Picture, PngPageSizeFollowsTheMetricFactorAndTheResolution) {
    // 1224 by 1584 units are 8.5 by 11 inches at 144 units an inch. That is 816 by 1056 pixels at
    // 96 an inch, which the plain "png" uses, and 612 by 792 at 72: the resolution changes the
    // pixels, not the page.
    struct Case {
        const char* kind;
        int width, height;
    } cases[] = {{"png", 816, 1056}, {"png,dpi=144", 1224, 1584}, {"png,dpi=72", 612, 792}};
    for (const Case& c : cases) {
        auto d = begin(c.kind, 1224, 1584);
        ASSERT_NE(d, nullptr);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok()) << c.kind;
        EXPECT_EQ(image.width(), c.width) << c.kind;
        EXPECT_EQ(image.height(), c.height) << c.kind;
    }
}

TEST_F(Picture, BackgroundColourFillsThePage) {
    // The set-up is written out because begin would send a white background, and here the colour
    // sent before the body is what is tested.
    auto d = open("png,dpi=144");
    ASSERT_NE(d, nullptr);
    d->call<CgiSlotBeginPicture>("t");
    const DriverColour green = colour(kGreen);
    d->call<CgiSlotBackgroundColour>(&green);
    const DriverRect extent = rect(0, 50, 80, 0);
    d->call<CgiSlotVdcExtent>(&extent);
    const double factor = 25.4 / 144;
    d->call<CgiSlotViewportSpecMode>(int16_t{1}, &factor);
    d->call<CgiSlotDeviceViewport>(&extent);
    d->call<CgiSlotBeginPictureBody>();
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    // All 4000 pixels must match exactly, so a white row or a blended border would fail.
    EXPECT_EQ(image.count(kGreen, 0, 0, 80, 50), 80 * 50);
}

TEST_F(Picture, PdfPagesAreSizedInPointsOnePerPicture) {
    auto d = begin("pdf", 1224, 1584);
    ASSERT_NE(d, nullptr);
    // Ends the first picture but leaves the device open, so the next page goes into the same
    // document.
    d->call<CgiSlotEndPicture>();
    page(*d, 720, 144);  // 5 by 1 inches
    end(*d);
    const std::string pdf = readAll(out.path());
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // A pdf measures in points, 72 to the inch, half as many as the units here: 1224 by 1584
    // becomes 612 by 792, and 720 by 144 becomes 360 by 72.
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 360 72 ]"), std::string::npos);
    EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
}

TEST_F(Picture, SvgHasThePageSizeAndOneFilePerPicture) {
    auto d = begin("svg", 1224, 1584);
    ASSERT_NE(d, nullptr);
    d->call<CgiSlotEndPicture>();
    page(*d, 144, 72);
    end(*d);
    const std::string first = readAll(out.path());
    EXPECT_NE(first.find("width=\"612pt\" height=\"792pt\""), std::string::npos) << first;
    // The second picture goes to the output's name with "-2" added. It is a separate file, so the
    // test removes it itself once it is read.
    const std::string secondPath = out.path() + "-2";
    const std::string second = readAll(secondPath);
    std::remove(secondPath.c_str());
    // 144 by 72 units are 1 by 0.5 inch, 72 by 36 points.
    EXPECT_NE(second.find("width=\"72pt\" height=\"36pt\""), std::string::npos) << second;
}

TEST_F(Picture, UnwritableOutputFailsTheOpen) {
    // Loads without opening, because the fixture's open would use its own writable output. The
    // same driver is then tried with all three kinds, so one refused open must not spoil the next.
    auto d = load();
    ASSERT_NE(d, nullptr);
    for (const char* kind : {"svg", "pdf", "png"})
        EXPECT_EQ(d->call<CgiSlotOpenDevice>("/nonexistent-dir/x", kind, ZelWord{0}, ZelWord{0},
                                             static_cast<HostStatusBlock*>(nullptr)),
                  ZLUNX2_STATUS_NO_DEVICE)
            << kind;
}

TEST_F(Picture, BadDpiIsAnUnknownOption) {
    auto d = load();
    ASSERT_NE(d, nullptr);
    // Zero, a word and a number that is too large. The limit lies below 99999 but not below 1152,
    // which other tests here use.
    for (const char* kind : {"png,dpi=0", "png,dpi=x", "png,dpi=99999"})
        EXPECT_EQ(d->call<CgiSlotOpenDevice>(out.path().c_str(), kind, ZelWord{0}, ZelWord{0},
                                             static_cast<HostStatusBlock*>(nullptr)),
                  ZLUNX2_STATUS_NO_DEVICE)
            << kind;
}

// ------------------------------------------------------------ areas

TEST_F(Picture, RectangleFillsItsInteriorAndDrawsItsEdge) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    solidFill(*d, kRed, true, kBlue);
    // The edge is centred on the outline: 4 wide on x = 20 it covers 18 to 22, so pixel 20 is blue
    // and pixel 10 is untouched.
    const double edge = 4;
    d->call<CgiSlotEdgeWidth>(&edge);
    const DriverPoint corners[2] = {{20, 20}, {120, 80}};
    d->call<CgiSlotRectangle>(corners);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(70, 50), kRed);
    EXPECT_EQ(image.at(20, 50), kBlue);  // the edge straddles the boundary
    EXPECT_EQ(image.at(70, 80), kBlue);
    EXPECT_EQ(image.at(10, 50), kWhite);
    EXPECT_EQ(image.at(150, 50), kWhite);
}

// The filter never sends its initial interior style: a picture starts solid.
TEST_F(Picture, InteriorStartsSolid) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    const DriverColour fill = colour(kRed);
    d->call<CgiSlotFillColour>(&fill);
    d->call<CgiSlotEdgeVisibility>(int16_t{0});
    const DriverPoint corners[2] = {{20, 20}, {120, 80}};
    d->call<CgiSlotRectangle>(corners);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(70, 50), kRed);
}

TEST_F(Picture, InteriorStylesHollowAndEmpty) {
    struct Case {
        int16_t style;
        bool edge;
        Rgb8 inside, boundary;
    } cases[] = {
        {0, false, kWhite, kRed},  // hollow: the boundary in the fill colour
        {0, true, kWhite, kBlue},  // hollow with an edge: the edge only
        {4, false, kWhite, kWhite},
        {4, true, kWhite, kBlue},
    };
    for (const Case& c : cases) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        // solidFill sets the solid style, so the style of the case has to follow it.
        solidFill(*d, kRed, c.edge, kBlue);
        const double edge = 3;
        d->call<CgiSlotEdgeWidth>(&edge);
        d->call<CgiSlotInteriorStyle>(c.style);
        // With corners on half pixels, an edge 3 wide around y = 20.5 covers rows 19 to 21
        // exactly. A boundary one pixel wide would cover row 20 exactly too, so the colours can be
        // compared without allowing for blending.
        const DriverPoint corners[2] = {{20.5, 20.5}, {120.5, 80.5}};
        d->call<CgiSlotRectangle>(corners);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        // The centre stays white in all four cases; what tells the styles apart is the boundary.
        EXPECT_EQ(image.at(70, 50), c.inside) << c.style << c.edge;
        EXPECT_EQ(image.at(70, 20), c.boundary) << c.style << c.edge;
    }
}

TEST_F(Picture, EllipseFromConjugateDiametersMayBeRotated) {
    auto d = begin("png,dpi=144", 200, 200);
    ASSERT_NE(d, nullptr);
    solidFill(*d, kRed);
    // A 90 by 20 ellipse turned 45 degrees: the diameters' ends at 45 and 135 degrees.
    const double s = std::sqrt(0.5);
    const DriverPoint centre = {100, 100};
    // The ends are absolute points, not offsets: 90 * 0.707 is 63.6, so the long diameter ends at
    // about (163.6, 163.6).
    const DriverPoint diameters[2] = {{100 + 90 * s, 100 + 90 * s}, {100 - 20 * s, 100 + 20 * s}};
    d->call<CgiSlotEllipse>(&centre, diameters);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(100, 100), kRed);
    EXPECT_EQ(image.at(155, 155), kRed);  // along the long diameter
    EXPECT_EQ(image.at(45, 45), kRed);
    // (155, 155) and (155, 45) are both about 78 from the centre. The first lies along the
    // diameter of 90 and is inside, the second along the one of 20 and is outside, so an ellipse
    // that ignored the turn would fail one of them.
    EXPECT_EQ(image.at(155, 45), kWhite);  // across it, beyond the short one
    EXPECT_EQ(image.at(100, 150), kWhite);
}

TEST_F(Picture, FigureIsOneClosedPathFilledOnce) {
    // The rounded rectangle as the filter draws it when rotated: lines and arcs.
    auto d = begin("png,dpi=144", 200, 200);
    ASSERT_NE(d, nullptr);
    solidFill(*d, kRed, true, kBlue);
    const double edge = 4;
    d->call<CgiSlotEdgeWidth>(&edge);
    const double r = 20, x = 40, y = 40, w = 120, h = 100;
    d->call<CgiSlotBeginFigure>();
    auto line = [&](DriverPoint a, DriverPoint b) {
        const DriverPoint p[2] = {a, b};
        d->call<CgiSlotPolyline>(int16_t{2}, p);
    };
    // The two vectors give only the directions where the arc starts and ends. Their length of 100
    // does not matter; r sets the size.
    auto arc = [&](DriverPoint c, DriverPoint v0, DriverPoint v1) {
        const DriverPoint v[2] = {v0, v1};
        d->call<CgiSlotCircularArcCentre>(&c, v, &r);
    };
    // The eight pieces run round the outline end to end. This line stops at (140, 40), and the arc
    // about (140, 60) starts straight above its centre at that same point. A gap or a reversed
    // piece would give several paths instead of one that can be filled.
    line({x + r, y}, {x + w - r, y});
    arc({x + w - r, y + r}, {0, -100}, {100, 0});
    line({x + w, y + r}, {x + w, y + h - r});
    arc({x + w - r, y + h - r}, {100, 0}, {0, 100});
    line({x + w - r, y + h}, {x + r, y + h});
    arc({x + r, y + h - r}, {0, 100}, {-100, 0});
    line({x, y + h - r}, {x, y + r});
    arc({x + r, y + r}, {-100, 0}, {0, -100});
    d->call<CgiSlotEndFigure>();
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(100, 90), kRed);
    // Pixel (43, 43) is some 23 from the corner arc's centre at (60, 60), beyond the radius of 20
    // plus half the edge, so it stays white. A square corner would have coloured it.
    EXPECT_EQ(image.at(x + 3, y + 3), kWhite);  // the corner is rounded off
    EXPECT_EQ(image.at(x + w - 3, y + h - 3), kWhite);
    EXPECT_EQ(image.at(100, y), kBlue);
    EXPECT_EQ(image.at(static_cast<int>(x + w), 90), kBlue);
}

TEST_F(Picture, CircularArcRunsCounterClockwiseInVdcClockwiseOnThePage) {
    auto d = begin("png,dpi=144", 200, 200);
    ASSERT_NE(d, nullptr);
    lines(*d, kBlue, 6);
    const DriverPoint centre = {100, 100};
    const DriverPoint vectors[2] = {{0, -100}, {100, 0}};  // 12 o'clock to 3 o'clock
    const double radius = 50;
    d->call<CgiSlotCircularArcCentre>(&centre, vectors, &radius);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    // 50 * 0.707 rounds to 35, so the first probe at (135, 65) is the middle of the quarter that
    // should be drawn. The other two probes would be blue if the arc ran the long way round.
    const int k = static_cast<int>(std::lround(50 * std::sqrt(0.5)));
    EXPECT_EQ(image.at(100 + k, 100 - k), kBlue);   // upper right: on the arc
    EXPECT_EQ(image.at(100 - k, 100 + k), kWhite);  // lower left: not
    EXPECT_EQ(image.at(100 - k, 100 - k), kWhite);
}

TEST_F(Picture, ClosedEllipticalArcAsPieOrChord) {
    // A quarter from 3 o'clock to 6 o'clock of a circle of radius 60.
    for (int16_t close : {int16_t{0}, int16_t{1}}) {
        auto d = begin("png,dpi=144", 200, 200);
        ASSERT_NE(d, nullptr);
        solidFill(*d, kRed);
        const DriverPoint centre = {100, 100};
        const DriverPoint diameters[2] = {{160, 100}, {100, 160}};
        // Short vectors are enough, since only their directions count: to the right, then down the
        // page.
        const DriverPoint vectors[2] = {{1, 0}, {0, 1}};
        d->call<CgiSlotEllipticalArcClose>(&centre, diameters, vectors, close);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image.at(140, 140), kRed) << close;                        // near the arc
        // The chord from (160, 100) to (100, 160) is the line x + y = 260. (110, 110) sums to 220,
        // inside the pie but cut off by the chord. (140, 140) sums to 280 and is 57 from the
        // centre, within the radius of 60, so both closures fill it.
        EXPECT_EQ(image.at(110, 110), close == 0 ? kRed : kWhite) << close;  // near the centre
        EXPECT_EQ(image.at(60, 60), kWhite) << close;
    }
}

TEST_F(Picture, HatchGapsTakeTheAuxiliaryColourUnlessTransparent) {
    for (int16_t transparency : {int16_t{0}, int16_t{1}}) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        solidFill(*d, kBlue);
        const DriverColour aux = colour(kGreen);
        d->call<CgiSlotAuxiliaryColour>(&aux);
        d->call<CgiSlotTransparency>(transparency);
        // Style 3 selects hatching and replaces the solid style just set; the hatch lines take the
        // fill colour.
        d->call<CgiSlotInteriorStyle>(int16_t{3});
        const DriverIndexCell hatch = {1, 0};  // horizontal
        d->call<CgiSlotHatchIndex>(&hatch);
        const DriverPoint corners[2] = {{0, 0}, {100, 100}};
        d->call<CgiSlotRectangle>(corners);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        // Every column of the area crosses lines and gaps; outside stays white.
        EXPECT_GT(image.ink(50, 0, 51, 100), 5) << transparency;
        // With transparency 0 the gaps are painted green, with 1 they leave the white page. More
        // than 30 of the 100 pixels in a column must be gap, which a solid fill would not give.
        EXPECT_GT(image.count(transparency ? kWhite : kGreen, 50, 0, 51, 100), 30) << transparency;
        EXPECT_EQ(image.count(kGreen, 150, 0, 151, 100), 0);
        // Horizontal lines: a row is all line or all gap.
        EXPECT_EQ(image.ink(0, 50, 100, 51) % 100, 0);
    }
}

TEST_F(Picture, HatchIndicesDrawDistinctLines) {
    std::vector<std::vector<int>> seen;
    // Six predefined and four negative indices. Each picture is compared with all before it, 45
    // pairs in the end, so two indices that share a drawing are caught wherever they stand in the
    // list.
    for (int16_t index : {1, 2, 3, 4, 5, 6, -1, -2, -3, -4}) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        solidFill(*d, kBlack);
        d->call<CgiSlotInteriorStyle>(int16_t{3});
        const DriverIndexCell hatch = {index, 0};
        d->call<CgiSlotHatchIndex>(&hatch);
        const DriverPoint corners[2] = {{0, 0}, {60, 60}};
        d->call<CgiSlotRectangle>(corners);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        // 30 by 30 pixels from the area's corner are compared; a hatch that differs only in its
        // spacing still gives a different mask.
        const std::vector<int> signature = image.darkMask(0, 0, 30, 30);
        for (const auto& other : seen) EXPECT_NE(signature, other) << index;
        seen.push_back(signature);
    }
}

TEST_F(Picture, PatternsTileInTheFillColour) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    solidFill(*d, kRed);
    d->call<CgiSlotInteriorStyle>(int16_t{2});
    const DriverIndexCell index = {1, 0};
    d->call<CgiSlotPatternIndex>(&index);
    const DriverPoint corners[2] = {{0, 0}, {100, 100}};
    d->call<CgiSlotRectangle>(corners);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    const int red = image.count(kRed, 10, 10, 90, 90);
    // Between a third and two thirds of the 6400 pixels must be red, 2134 to 4266. A solid fill
    // and an empty one both fail, while the exact tile is left open. The box keeps 10 pixels away
    // from the area's border.
    EXPECT_GT(red, 80 * 80 / 3);
    EXPECT_LT(red, 80 * 80 * 2 / 3);
}

TEST_F(Picture, ClipRectangleLimitsDrawingUntilSwitchedOff) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    solidFill(*d, kRed);
    const DriverPoint clip[2] = {{50, 0}, {100, 100}};
    d->call<CgiSlotClipRectangle>(clip);
    // Setting the rectangle and switching clipping on are separate calls; this one makes the
    // rectangle take effect.
    d->call<CgiSlotClipIndicator>(int16_t{1});
    const DriverPoint top[2] = {{0, 0}, {200, 40}};
    d->call<CgiSlotRectangle>(top);
    d->call<CgiSlotClipIndicator>(int16_t{0});
    const DriverPoint bottom[2] = {{0, 60}, {200, 100}};
    d->call<CgiSlotRectangle>(bottom);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(75, 20), kRed);
    EXPECT_EQ(image.at(25, 20), kWhite);
    EXPECT_EQ(image.at(150, 20), kWhite);
    // Both probes lie left or right of the clip rectangle, so they are red only if the second
    // shape was drawn with clipping off.
    EXPECT_EQ(image.at(25, 80), kRed);
    EXPECT_EQ(image.at(150, 80), kRed);
}

TEST_F(Picture, ProtectionRegionDrawsOnlyInsideItWhileOn) {
    auto d = begin("png,dpi=144", 200, 200);
    ASSERT_NE(d, nullptr);
    solidFill(*d, kRed);
    // The first is a region's number, the other two are indicator values: 2 limits drawing to the
    // inside and 1 switches the region off. That region and off both hold 1 is a coincidence.
    const DriverIndexCell region = {1, 0}, inside = {2, 0}, off = {1, 0};
    d->call<CgiSlotBeginProtectionRegion>(&region);
    const DriverPoint diamond[4] = {{100, 20}, {180, 100}, {100, 180}, {20, 100}};
    // Between the begin and end calls the polygon describes the region.
    d->call<CgiSlotPolygon>(int16_t{4}, diamond);
    d->call<CgiSlotEndProtectionRegion>();
    d->call<CgiSlotProtectionRegionIndicator>(&region, &inside);
    const DriverPoint all[2] = {{0, 0}, {200, 150}};
    d->call<CgiSlotRectangle>(all);
    d->call<CgiSlotProtectionRegionIndicator>(&region, &off);
    const DriverPoint strip[2] = {{0, 160}, {200, 200}};
    d->call<CgiSlotRectangle>(strip);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(100, 100), kRed);
    // A point is in the diamond when its distances from 100 in x and y add up to at most 80. Here
    // they add up to 180, and at (190, 120) to 110.
    EXPECT_EQ(image.at(10, 10), kWhite);  // inside the rectangle, outside the region
    EXPECT_EQ(image.at(190, 120), kWhite);
    EXPECT_EQ(image.at(5, 190), kRed);  // after the region was switched off
}

// ------------------------------------------------------------ lines

TEST_F(Picture, LineTypesLeaveGapsAndDefinitionsSetTheirLengths) {
    // Type -1 is defined before use. Type -7 never is, and has to come out as a solid line.
    struct Case {
        int16_t type;
        bool define;
        bool gaps;
    } cases[] = {{1, false, false}, {2, false, true}, {3, false, true},  {4, false, true},
                 {5, false, true},  {-1, true, true}, {-7, false, false}};
    for (const Case& c : cases) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        lines(*d, kBlack, 2);
        if (c.define) {
            const DriverIndexCell type = {c.type, 0};
            // The two lengths are weights that share out the repeat: 20 of 40 parts of a repeat of
            // 20 is 10 units for the dash and 10 for the gap.
            const DriverIndexCell dashes[2] = {{20, 0}, {20, 0}};
            const double repeat = 20;  // dashes of 10, gaps of 10
            d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2}, dashes);
        }
        const DriverIndexCell type = {c.type, 0};
        d->call<CgiSlotLineType>(&type);
        const DriverPoint p[2] = {{0, 50}, {200, 50}};
        d->call<CgiSlotPolyline>(int16_t{2}, p);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        const int ink = image.ink(0, 50, 200, 51);
        if (c.gaps) {
            EXPECT_LT(ink, 180) << c.type;
            EXPECT_GT(ink, 20) << c.type;
        } else {
            EXPECT_EQ(ink, 200) << c.type;
        }
        if (c.define) {
            // The 200 units hold ten repeats of one dash and one gap, so about 100 pixels are
            // dark, with some room for blending at the ends of the dashes. The probes at 5 and 15
            // show that the dash comes first.
            EXPECT_NEAR(ink, 100, 6);
            EXPECT_LT(image.at(5, 50).r, 128);
            EXPECT_GT(image.at(15, 50).r, 128);
        }
    }
}

TEST_F(Picture, ArrowheadsOfTheThreeKindsDiffer) {
    std::vector<std::vector<int>> seen;
    for (int16_t kind : {1, 2, 3}) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        lines(*d, kBlack, 2);
        const double wr = 15, lr = 1.5;  // a head 30 wide, 45 long
        const double one = 1;
        // The first argument picks the line's end, 1 for the start and 2 for the finish. The start
        // gets arrow kind 0, which means no head, so the test can demand that nothing is drawn
        // above the line there.
        d->call<CgiSlotLineCap>(int16_t{1}, int16_t{2}, &one, &one);
        d->call<CgiSlotLineArrow>(int16_t{1}, int16_t{0}, &one, &one);
        d->call<CgiSlotLineCap>(int16_t{2}, int16_t{4}, &wr, &lr);
        d->call<CgiSlotLineArrow>(int16_t{2}, kind, &wr, &lr);
        const DriverPoint p[2] = {{10, 50}, {190, 50}};
        d->call<CgiSlotPolyline>(int16_t{2}, p);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        // The tip: the head's axis runs along the edge of this row, so its last
        // pixels are half covered; two pixels back it is dark.
        EXPECT_LT(image.at(186, 50).r, 128) << kind;
        // The tip is at x = 190, so a head 45 long and 30 wide has its barb's end at (145, 35).
        // The two pixels lie along that barb, and their reds must average below 128, which allows
        // for one of them being only partly covered.
        EXPECT_LT(image.at(150, 37).r + image.at(147, 36).r, 256) << kind;  // a barb's end
        EXPECT_EQ(image.ink(0, 30, 140, 45), 0) << kind;                    // no head at the start
        const std::vector<int> signature = image.darkMask(140, 30, 192, 70);
        for (const auto& other : seen) EXPECT_NE(signature, other) << kind;
        seen.push_back(signature);
    }
}

TEST_F(Picture, PolybezierDrawsCubicSegments) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    lines(*d, kBlack, 3);
    const DriverPoint p[7] = {{10, 90}, {10, 10},  {90, 10}, {90, 90},
                              {90, 10}, {190, 10}, {190, 90}};
    // Seven points make two curves: the first uses four, the second starts at the fourth and adds
    // three.
    const DriverIndexCell count = {7, 0}, continuity = {3, 0};
    d->call<CgiSlotPolybezier>(&count, p, &continuity);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    // The first arch peaks at y = 30 at x = 50 (t = 1/2: (P0 + 3P1 + 3P2 + P3) / 8).
    EXPECT_LT(image.at(50, 30).r, 128);
    // Between the legs of the arch: the curve is stroked, not filled.
    EXPECT_GT(image.at(50, 60).r, 128);
    // The same formula puts the second arch's peak at (140, 30): (90 + 3 * 90 + 3 * 190 + 190) / 8
    // is 140.
    EXPECT_LT(image.at(140, 30).r, 128);
}

// ------------------------------------------------------------ text

class PictureText : public Picture {
protected:
    // Sets the text's attributes, then sends the string as an unfinished piece and closes it with
    // an empty last one, so a test using it also covers text in several pieces. Decoration and
    // shadow are not touched, which lets a test set them beforehand.
    void text(DriverModule& d, int16_t align, const char* s, double x = 100, double y = 60) {
        const DriverColour black = colour(kBlack);
        d.call<CgiSlotTextColour>(&black);
        const double height = 20;
        d.call<CgiSlotCharacterHeight>(&height);
        // The up vector comes first and the base second. Up is negative because y grows down the
        // page.
        const DriverPoint orientation[2] = {{0, -100}, {200, 0}};
        d.call<CgiSlotCharacterOrientation>(orientation);
        const DriverIndexCell alignment = {align, 4};
        const DriverPoint zero = {0, 0};
        d.call<CgiSlotTextAlignment>(&alignment, &zero);
        DriverFontName font{};
        // The name is copied without a terminator, so the length of 17, brackets included, is what
        // marks its end.
        std::memcpy(font.szName, "[SWISS:HELVETICA]", 17);
        font.nLength = 17;
        d.call<CgiSlotTextFontName>(&font);
        const DriverPoint origin = {x, y};
        d.call<CgiSlotTransparency>(int16_t{1});
        d.call<CgiSlotText>(&origin, int16_t{0}, s);
        // The flag says whether a piece is the last one. The text call above passed 0, so the
        // string stays open until this empty piece with 1 ends it.
        d.call<CgiSlotAppendText>(int16_t{1}, "");
    }
    // "Wide" in black at (0, 60), the characters `height` tall, with the
    // driver's default font and orientation.
    void wide(DriverModule& d, double height) {
        const DriverColour black = colour(kBlack);
        d.call<CgiSlotTextColour>(&black);
        d.call<CgiSlotCharacterHeight>(&height);
        const DriverPoint origin = {0, 60};
        d.call<CgiSlotText>(&origin, int16_t{1}, "Wide");
    }
};

TEST_F(PictureText, AlignmentPlacesTheTextAroundItsOrigin) {
    struct Case {
        int16_t align;
        bool left, right;  // ink left and right of x = 100
    } cases[] = {{1, false, true}, {2, true, true}, {3, true, false}};
    for (const Case& c : cases) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        text(*d, c.align, "HHHH");
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        // More than 50 dark pixels count as text on that side. The boxes leave out columns 99 and
        // 100, so a glyph edge touching the origin does not decide the result.
        EXPECT_EQ(image.ink(0, 30, 99, 70) > 50, c.left) << c.align;
        EXPECT_EQ(image.ink(101, 30, 200, 70) > 50, c.right) << c.align;
        // Base line alignment: capitals stand on y = 60 with the character height as cap height.
        EXPECT_EQ(image.ink(0, 62, 200, 100), 0) << c.align;
        EXPECT_GT(image.ink(0, 42, 200, 58), 100) << c.align;
        // Capitals 20 high standing on 60 reach up to 40; rows above 38 are empty, which leaves
        // two rows for blending.
        EXPECT_EQ(image.ink(0, 0, 200, 38), 0) << c.align;
    }
}

TEST_F(PictureText, RunsWithTheirOwnAttributesFollowEachOther) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    text(*d, 1, "HH", 20);
    const DriverColour red = colour(kRed);
    d->call<CgiSlotTextColour>(&red);
    const DriverPoint origin = {20, 60};
    // The flag 0 keeps this string open, so the blue piece sent later continues it instead of
    // starting at an origin of its own.
    d->call<CgiSlotText>(&origin, int16_t{0}, "HH");
    d->call<CgiSlotTextColour>(&red);
    const DriverColour blue = colour(kBlue);
    // The colour changes while the string is open. It may apply only to pieces that follow: the
    // red letters already sent must not turn blue.
    d->call<CgiSlotTextColour>(&blue);
    d->call<CgiSlotAppendText>(int16_t{0}, "HH");
    d->call<CgiSlotAppendText>(int16_t{1}, "");
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    // Black then red overlap at the start; blue follows on the right only.
    int blueLeft = 0, blueRight = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const Rgb8 c = image.at(x, y);
            // The limits accept blended blue but neither black nor red. Blue left of x = 50 would
            // mean that the appended piece started at the origin again or recoloured the first
            // one.
            if (c.b > 200 && c.r < 80) (x < 50 ? blueLeft : blueRight)++;
        }
    EXPECT_EQ(blueLeft, 0);
    EXPECT_GT(blueRight, 20);
}

TEST_F(PictureText, OrientationRotatesTheText) {
    auto d = begin("png,dpi=144", 200, 200);
    ASSERT_NE(d, nullptr);
    text(*d, 1, "HHHH", 100, 100);
    end(*d);
    Image upright(out.path());
    ASSERT_TRUE(upright.ok());
    EXPECT_GT(upright.ink(100, 80, 200, 100), 100);

    // The new device is opened on the same output before the old one is released. That works
    // because end has already closed the old one and its picture has been read.
    d = begin("png,dpi=144", 200, 200);
    ASSERT_NE(d, nullptr);
    const DriverColour black = colour(kBlack);
    d->call<CgiSlotTextColour>(&black);
    const double height = 20;
    d->call<CgiSlotCharacterHeight>(&height);
    // Turned a quarter clockwise on the page: the base runs down, up points right.
    const DriverPoint orientation[2] = {{100, 0}, {0, 200}};
    d->call<CgiSlotCharacterOrientation>(orientation);
    const DriverPoint origin = {100, 100};
    d->call<CgiSlotText>(&origin, int16_t{1}, "HHHH");
    end(*d);
    Image turned(out.path());
    ASSERT_TRUE(turned.ok());
    // With up pointing right, letters 20 high fill x from 100 to 120 and the line runs down from y
    // = 100. The next two probes show that nothing is left above or to the left of the origin.
    EXPECT_GT(turned.ink(101, 100, 122, 200), 100);
    EXPECT_EQ(turned.ink(0, 0, 200, 98), 0);
    EXPECT_EQ(turned.ink(0, 0, 98, 200), 0);
}

TEST_F(PictureText, SymbolFontsDecodeTheSymbolEncoding) {
    // "a" in a symbol font is alpha: the glyphs of the svg differ.
    auto glyphs = [&] {
        const std::string svg = readAll(out.path());
        // Keeps the document up to the end of its definitions; if there are none, find answers
        // npos and the whole document is compared.
        return svg.substr(0, svg.find("</defs>"));
    };
    auto d = begin("svg");
    ASSERT_NE(d, nullptr);
    text(*d, 1, "a");
    end(*d);
    const std::string latin = glyphs();
    // The same text is drawn twice first. Unless the output repeats exactly, the difference found
    // for the symbol font would prove nothing.
    d = begin("svg");
    ASSERT_NE(d, nullptr);
    text(*d, 1, "a");
    end(*d);
    EXPECT_EQ(glyphs(), latin);  // the same text draws the same

    d = begin("svg");
    ASSERT_NE(d, nullptr);
    DriverFontName font{};
    std::memcpy(font.szName, "[Symbol]", 8);
    font.nLength = 8;
    const double height = 20;
    d->call<CgiSlotCharacterHeight>(&height);
    d->call<CgiSlotTextFontName>(&font);
    const DriverPoint origin = {100, 60};
    d->call<CgiSlotText>(&origin, int16_t{1}, "a");
    end(*d);
    EXPECT_NE(glyphs(), latin);
}

TEST_F(PictureText, GlyphsTooLargeOrSmallForTheFontEngineAreLeftOut) {
    // A page stretched a hundred thousand times across x, or text far too
    // small or large: the picture still succeeds, the other runs still draw.
    struct Case {
        // An extent 0.002 wide shown 200 wide stretches x by 100000. The other two rows keep the
        // scale and make the characters a billionth of a unit or ten million units tall.
        double extentWidth, height;
    } cases[] = {{0.002, 20}, {200, 1e-9}, {200, 1e7}};
    for (const Case& c : cases) {
        for (const char* kind : {"png,dpi=144", "svg"}) {
            auto d = begin(kind, rect(0, 100, c.extentWidth, 0), rect(0, 100, 200, 0));
            ASSERT_NE(d, nullptr);
            wide(*d, c.height);
            // The assertion is in here: end demands a normal close and no pending errors, although
            // the glyphs themselves may be missing.
            end(*d);
        }
    }
}

TEST_F(PictureText, GlyphsStretchedFarAcrossAreFilledFromTheirOutlines) {
    // 200 times wider than tall: within what the font engine measures, past
    // what it makes images of. The page still succeeds and the text shows.
    auto d = begin("png,dpi=144", rect(0, 100, 1, 0), rect(0, 100, 200, 0));
    ASSERT_NE(d, nullptr);
    wide(*d, 34);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_GT(image.ink(0, 30, 200, 70), 100);
}

TEST_F(PictureText, DecorationsAndShadowAddInk) {
    int plain = 0;
    // 0 has to come first, since its picture supplies the amount of ink that 4 is compared with.
    for (int16_t decoration : {0, 1, 3, 4}) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        const DriverColour black = colour(kBlack);
        // Sent before the text helper, which leaves decorations alone, so it applies to the
        // letters.
        d->call<CgiSlotTextDecoration>(decoration, &black);
        text(*d, 1, "HH", 20);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        // The base line is y = 60 and capitals have nothing below it, so ink in rows 61 to 71 can
        // only come from the decoration.
        const int below = image.ink(20, 61, 60, 72);
        if (decoration == 0) plain = image.ink(0, 0, 200, 100);
        EXPECT_EQ(below > 0, decoration == 1 || decoration == 3) << decoration;
        if (decoration == 4) {
            EXPECT_GT(image.ink(0, 0, 200, 100), plain);
        }
    }
}

// ------------------------------------------------------------ cell arrays

class PictureCells : public Picture {
protected:
    // Sends an nx by ny array as one block of rows between its begin and end calls. The rectangle
    // is as many units wide and high as there are cells, so each cell is exactly one pixel.
    void cells(DriverModule& d, int16_t precision, int nx, int ny, const uint8_t* rows,
               DriverPoint p = {10, 10}) {
        // The three corners are the first cell's corner, the one diagonally opposite, and the end
        // of the first row. The first and third give the direction of a row, the third and second
        // the direction from row to row.
        const DriverPoint corners[3] = {p, {p.x + nx, p.y + ny}, {p.x + nx, p.y}};
        const DriverIndexCell dims[2] = {{static_cast<int16_t>(nx), 0},
                                         {static_cast<int16_t>(ny), 0}};
        const DriverIndexCell prec = {precision, 0}, selection = {3, 0};
        d.call<CgiSlotBeginCellArray>(corners, dims, &prec, int16_t{0}, int16_t{1}, &selection,
                                      int16_t{0});
        d.call<CgiSlotCellArray>(corners, dims, &prec, int16_t{1}, rows);
        d.call<CgiSlotEndCellArray>();
    }
};

TEST_F(PictureCells, IndexedCellsGoThroughTheColourTable) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    const DriverColour entries[4] = {colour(kRed), colour(kGreen), colour(kBlue), colour(kBlack)};
    const DriverIndexCell start = {0, 0};
    d->call<CgiSlotColourTable>(&start, int16_t{4}, entries);
    // 2 bits a cell, 5 cells a row (2 bytes, stride 4), 2 rows.
    const uint8_t rows[8] = {0x1B, 0x00, 0, 0, 0xE4, 0xC0, 0, 0};
    // 0x1B is 00 01 10 11 in bits, the entries 0 to 3, and the fifth cell takes the top two bits
    // of the next byte, 00, red again. The second row reads 0xE4 as 3, 2, 1, 0 and 0xC0 as 3.
    cells(*d, -2, 5, 2, rows);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    const Rgb8 first[5] = {kRed, kGreen, kBlue, kBlack, kRed};
    const Rgb8 second[5] = {kBlack, kBlue, kGreen, kRed, kBlack};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(image.at(10 + i, 10), first[i]) << i;
        EXPECT_EQ(image.at(10 + i, 11), second[i]) << i;
    }
    // The spare bits and padding bytes of a row must not show up as a sixth cell, nor the array as
    // a third row.
    EXPECT_EQ(image.at(15, 10), kWhite);
    EXPECT_EQ(image.at(10, 12), kWhite);
}

TEST_F(PictureCells, DirectColourIsBlueGreenRed) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    const uint8_t rows24[8] = {0x30, 0x20, 0x10, 0x01, 0x02, 0x03, 0, 0};  // 2 cells, stride 8
    cells(*d, -24, 2, 1, rows24);
    // With 32 bits a cell the first of the four bytes is skipped and blue, green and red follow.
    // Both arrays hold the same two colours, so both must give the same pixels.
    const uint8_t rows32[8] = {0, 0x30, 0x20, 0x10, 0, 0x01, 0x02, 0x03};
    cells(*d, -32, 2, 1, rows32, {10, 20});
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(10, 10), (Rgb8{0x10, 0x20, 0x30}));
    EXPECT_EQ(image.at(11, 10), (Rgb8{0x03, 0x02, 0x01}));
    EXPECT_EQ(image.at(10, 20), (Rgb8{0x10, 0x20, 0x30}));
    EXPECT_EQ(image.at(11, 20), (Rgb8{0x03, 0x02, 0x01}));
}

TEST_F(PictureCells, OneBitCellsUseFillAndAuxiliaryColours) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    const DriverColour fill = colour(kWhite), aux = colour(kBlack);
    d->call<CgiSlotFillColour>(&fill);
    d->call<CgiSlotAuxiliaryColour>(&aux);
    const uint8_t rows[4] = {0xA0, 0, 0, 0};  // 1 0 1 0
    // Precision -32768 stands for one bit a cell. A set bit takes the auxiliary colour and a clear
    // one the fill colour: 1010 becomes black, white, black, white.
    cells(*d, -32768, 4, 1, rows);
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(10, 10), kBlack);
    EXPECT_EQ(image.at(11, 10), kWhite);
    EXPECT_EQ(image.at(12, 10), kBlack);
    EXPECT_EQ(image.at(13, 10), kWhite);
}

TEST_F(PictureCells, CellsMapOntoTheParallelogram) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    // 2 by 2 cells, 8-bit grey, stretched to 40 by 40 and mirrored left to right.
    const uint8_t rows[8] = {0, 255, 0, 0, 255, 0, 0, 0};
    // The first corner is at the right and the row ends at the left, x = 50, so cells run from
    // right to left while the rows still run down. Each row of two grey bytes is padded to four.
    const DriverPoint corners[3] = {{90, 10}, {50, 50}, {50, 10}};
    const DriverIndexCell dims[2] = {{2, 0}, {2, 0}}, prec = {-8, 0}, sel = {3, 0};
    d->call<CgiSlotBeginCellArray>(corners, dims, &prec, int16_t{0}, int16_t{1}, &sel, int16_t{0});
    d->call<CgiSlotCellArray>(corners, dims, &prec, int16_t{1}, rows);
    d->call<CgiSlotEndCellArray>();
    end(*d);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(80, 20), kBlack);  // the first cell at the right
    EXPECT_EQ(image.at(60, 20), kWhite);
    EXPECT_EQ(image.at(80, 40), kWhite);
    EXPECT_EQ(image.at(60, 40), kBlack);
    // Two of the four cells are black, each 20 by 20 pixels, so 800 exactly: enlarging must not
    // blend neighbouring cells.
    EXPECT_EQ(image.count(kBlack, 50, 10, 90, 50), 800);
}

// ------------------------------------------------------------ svg against png

// The svg device writes its document itself: another renderer drawing it must
// see what the png device draws, for each kind of element it writes.
class PictureSvg : public Picture {
protected:
    // Share of pixels where a channel differs by more than a quarter.
    static double differingShare(const Image& a, const Image& b) {
        // Pictures of different sizes cannot be compared pixel by pixel, so they count as
        // different everywhere and fail any limit.
        if (a.width() != b.width() || a.height() != b.height()) return 1;
        long differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const Rgb8 p = a.at(x, y), q = b.at(x, y);
                // A pixel counts once however many channels differ. Differences of up to 64 are
                // allowed, since two renderers blend edges differently.
                differing += std::abs(p.r - q.r) > 64 || std::abs(p.g - q.g) > 64 ||
                             std::abs(p.b - q.b) > 64;
            }
        return static_cast<double>(differing) / (a.width() * a.height());
    }
};

TEST_F(PictureSvg, AnotherRendererDrawsWhatThePngDeviceDraws) {
    if (std::string(RSVG_CONVERT).empty() && std::string(PDFTOPPM).empty())
        GTEST_SKIP() << "neither rsvg-convert nor pdftoppm is installed";
    using Draw = void (*)(DriverModule&);
    // One picture to compare. The drawings capture nothing, so they convert to plain function
    // pointers and can be repeated on any device.
    struct Case {
        const char* name;
        Draw draw;
        // 200 stretches y to twice its size and leaves x alone, so a line's width then depends on
        // its direction.
        double viewportHeight;  // the viewport's height for an extent 100 high
    };
    static const Case cases[] = {
        {"pattern and edge",
         [](DriverModule& d) {
             solidFill(d, kRed, true, kBlue);
             const double width = 4;
             d.call<CgiSlotEdgeWidth>(&width);
             d.call<CgiSlotInteriorStyle>(int16_t{2});
             const DriverIndexCell index = {3, 0};
             d.call<CgiSlotPatternIndex>(&index);
             const DriverPoint corners[2] = {{10, 10}, {90, 90}};
             d.call<CgiSlotRectangle>(corners);
             const DriverPoint other[2] = {{110, 10}, {190, 90}};
             d.call<CgiSlotRectangle>(other);  // the same tile again
         },
         100},
        {"opaque hatch",
         [](DriverModule& d) {
             solidFill(d, kBlack);
             const DriverColour aux = colour(kGreen);
             d.call<CgiSlotAuxiliaryColour>(&aux);
             d.call<CgiSlotTransparency>(int16_t{0});
             d.call<CgiSlotInteriorStyle>(int16_t{3});
             const DriverIndexCell hatch = {6, 0};
             d.call<CgiSlotHatchIndex>(&hatch);
             // The outline crosses itself, so the middle of the star is filled or empty depending
             // on the fill rule, and both renderers have to agree on it.
             const DriverPoint star[5] = {{100, 5}, {130, 95}, {50, 35}, {150, 35}, {70, 95}};
             d.call<CgiSlotPolygon>(int16_t{5}, star);
         },
         100},
        {"clip and protection region",
         [](DriverModule& d) {
             solidFill(d, kRed);
             const DriverPoint clip[2] = {{20, 0}, {180, 80}};
             d.call<CgiSlotClipRectangle>(clip);
             d.call<CgiSlotClipIndicator>(int16_t{1});
             // Indicator 3 keeps drawing outside the region, so the red rectangle gets a hole the
             // shape of the diamond, and the clip rectangle trims it to y = 80.
             const DriverIndexCell region = {1, 0}, outside = {3, 0};
             d.call<CgiSlotBeginProtectionRegion>(&region);
             const DriverPoint diamond[4] = {{100, 10}, {150, 50}, {100, 90}, {50, 50}};
             d.call<CgiSlotPolygon>(int16_t{4}, diamond);
             d.call<CgiSlotEndProtectionRegion>();
             d.call<CgiSlotProtectionRegionIndicator>(&region, &outside);
             const DriverPoint all[2] = {{0, 0}, {200, 100}};
             d.call<CgiSlotRectangle>(all);
             // Only the clip is switched off. The region still applies to the blue strip, which
             // loses a small notch where the diamond's lower tip reaches y = 90.
             d.call<CgiSlotClipIndicator>(int16_t{0});
             solidFill(d, kBlue);
             const DriverPoint strip[2] = {{0, 85}, {200, 100}};
             d.call<CgiSlotRectangle>(strip);
         },
         100},
        {"lines on a stretched page",
         [](DriverModule& d) {
             lines(d, kBlue, 6);
             const DriverPoint zigzag[4] = {{10, 10}, {60, 90}, {110, 10}, {160, 90}};
             d.call<CgiSlotPolyline>(int16_t{4}, zigzag);
             lines(d, kBlack, 3);
             const DriverIndexCell dashDot = {4, 0};
             d.call<CgiSlotLineType>(&dashDot);
             const DriverPoint across[2] = {{10, 50}, {190, 50}};
             d.call<CgiSlotPolyline>(int16_t{2}, across);
         },
         200},
        {"arrowheads and round caps",
         [](DriverModule& d) {
             lines(d, kBlack, 3);
             const double wr = 6, lr = 1.5, one = 1;
             d.call<CgiSlotLineCap>(int16_t{1}, int16_t{0}, &one, &one);
             d.call<CgiSlotLineCap>(int16_t{2}, int16_t{4}, &wr, &lr);
             for (int16_t kind : {1, 2, 3}) {
                 d.call<CgiSlotLineArrow>(int16_t{2}, kind, &wr, &lr);
                 // Puts the three kinds of head at y = 25, 50 and 75. The lines bend at their
                 // middle, so the heads do not lie along an axis.
                 const double y = 25.0 * kind;
                 const DriverPoint p[3] = {{20, y}, {100, y + 10}, {180, y}};
                 d.call<CgiSlotPolyline>(int16_t{3}, p);
             }
         },
         100},
        {"many thin lines and areas",
         [](DriverModule& d) {
             // Enough for the png device to paint its queue on several threads.
             solidFill(d, kRed, true, kBlue);
             lines(d, kBlack, 0.6);
             const double edge = 0.5;
             d.call<CgiSlotEdgeWidth>(&edge);
             for (int i = 0; i < 400; ++i) {
                 // The remainders scatter the shapes over the page in an order that is the same in
                 // every run, with lines and areas alternating and overlapping, so the order of
                 // painting shows.
                 const double x = (i * 37) % 190, y = (i * 53) % 95;
                 if (i % 2 == 0) {
                     const DriverPoint corners[2] = {{x, y}, {x + 8, y + 5}};
                     d.call<CgiSlotRectangle>(corners);
                 } else {
                     const DriverPoint p[4] = {{x, y}, {x + 4, y + 6}, {x + 8, y}, {x + 9, y + 9}};
                     d.call<CgiSlotPolyline>(int16_t{4}, p);
                 }
             }
         },
         100},
        {"turned cells",
         [](DriverModule& d) {
             // A ramp of grey: another renderer may smooth enlarged cells, so
             // neighbours differ by little and only the placement shows.
             uint8_t rows[8 * 8];
             // The largest value is 16 * 14 = 224, which fits a byte.
             for (int j = 0; j < 8; ++j)
                 for (int i = 0; i < 8; ++i) rows[8 * j + i] = static_cast<uint8_t>(16 * (i + j));
             // A row runs from (100, 10) to (140, 50) and the rows advance from there to (100,
             // 90), so the square of cells stands on its corner, turned by 45 degrees.
             const DriverPoint corners[3] = {{100, 10}, {100, 90}, {140, 50}};
             const DriverIndexCell dims[2] = {{8, 0}, {8, 0}}, prec = {-8, 0}, sel = {3, 0};
             d.call<CgiSlotBeginCellArray>(corners, dims, &prec, int16_t{0}, int16_t{1}, &sel,
                                           int16_t{0});
             d.call<CgiSlotCellArray>(corners, dims, &prec, int16_t{1}, rows);
             d.call<CgiSlotEndCellArray>();
         },
         100},
        {"text with shadow and underline",
         [](DriverModule& d) {
             const DriverColour red = colour(kRed), blue = colour(kBlue);
             d.call<CgiSlotTextColour>(&red);
             const double height = 24;
             d.call<CgiSlotCharacterHeight>(&height);
             const DriverPoint offset = {2, -2};
             d.call<CgiSlotTextShadow>(int16_t{1}, &blue, &offset);
             d.call<CgiSlotTextDecoration>(int16_t{1}, &blue);
             const DriverPoint origin = {20, 60};
             d.call<CgiSlotText>(&origin, int16_t{1}, "Wave 42");
         },
         100},
        {"turned, slanted and outlined text of markup characters",
         [](DriverModule& d) {
             const DriverColour red = colour(kRed);
             d.call<CgiSlotTextColour>(&red);
             const double height = 24;
             d.call<CgiSlotCharacterHeight>(&height);
             // The vectors are not at right angles, their product being 0.3, so the letters are
             // slanted as well as turned.
             const DriverPoint vectors[2] = {{-0.2, 1}, {1, 0.5}};  // up, base
             d.call<CgiSlotCharacterOrientation>(vectors);
             d.call<CgiSlotTextDecoration>(int16_t{8}, &red);
             const DriverPoint origin = {40, 20};
             // These characters have a meaning in svg: written into the document unescaped, they
             // would stop the other renderer from reading it.
             d.call<CgiSlotText>(&origin, int16_t{1}, "<W&M>");
         },
         100},
    };
    // Our svg through rsvg-convert and our pdf through poppler, each at 144 dpi.
    struct Reader {
        const char* kind;
        std::string command;  // the input and the output follow
        const char* suffix;   // what the reader adds to the output's name
    };
    // The command is built even when the program's name is empty; it then begins with the space
    // before its options, which the loop below tests to skip that reader.
    const Reader readers[] = {
        {"svg", std::string(RSVG_CONVERT) + " -d 144 -p 144 -b white", ""},
        {"pdf", std::string(PDFTOPPM) + " -r 144 -png -singlefile", ".png"},
    };
    for (const Reader& reader : readers) {
        if (reader.command[0] == ' ') continue;  // not installed
        for (const Case& c : cases) {
            std::string pictures[2];
            const char* kinds[2] = {"png,dpi=144", reader.kind};
            for (int k = 0; k < 2; ++k) {
                auto d = begin(kinds[k], rect(0, 100, 200, 0), rect(0, c.viewportHeight, 200, 0));
                ASSERT_NE(d, nullptr) << c.name;
                c.draw(*d);
                end(*d);
                // Both devices write to the same output path, so each result is renamed before the
                // next one would overwrite it.
                pictures[k] = out.path() + (k == 0 ? ".png" : "." + std::string(reader.kind));
                std::rename(out.path().c_str(), pictures[k].c_str());
            }
            const std::string theirs = out.path() + "-theirs";
            // rsvg-convert wants its output after -o, while pdftoppm takes a bare name and adds
            // .png itself.
            const std::string option = reader.suffix[0] == '\0' ? " -o " : " ";
            ASSERT_EQ(std::system((reader.command + " " + pictures[1] + option + theirs).c_str()),
                      0)
                << c.name << " " << reader.kind << "\n"
                << readAll(pictures[1]);
            const Image ours(pictures[0]), rendered(theirs + reader.suffix);
            ASSERT_TRUE(ours.ok() && rendered.ok()) << c.name;
            // Two blank pages would match perfectly, so the png has to show at least some drawing
            // before the comparison counts.
            EXPECT_GT(ours.ink(0, 0, ours.width(), ours.height()), 200) << c.name;
            // poppler fills glyph outlines where the png device has the font
            // engine draw them: their edges differ a little more.
            const bool outlines = std::string(reader.kind) == "pdf" && std::strstr(c.name, "text");
            // On a page of 200 by 100 pixels 0.02 allows 400 differing pixels, and 0.03 allows
            // 600.
            EXPECT_LE(differingShare(ours, rendered), outlines ? 0.03 : 0.02)
                << c.name << " " << reader.kind;
            for (const std::string& file : {pictures[0], pictures[1], theirs + reader.suffix})
                std::remove(file.c_str());
        }
    }
}

// Text is <text> unless the option asks for outlines; the option takes no value.
TEST_F(PictureSvg, TextAsPathsKeepsTheOutlines) {
    for (const char* kind : {"svg", "svg,text-as-paths"}) {
        auto d = begin(kind);
        ASSERT_NE(d, nullptr) << kind;
        const double height = 20;
        d->call<CgiSlotCharacterHeight>(&height);
        const DriverPoint origin = {20, 50};
        d->call<CgiSlotText>(&origin, int16_t{1}, "Hi");
        end(*d);
        const std::string svg = readAll(out.path());
        const bool asText = std::string(kind) == "svg";
        // The text starts at x = 20 units, which is 10 points. With outlines asked for, that
        // element must be gone and a path present instead, and the other way round.
        EXPECT_EQ(svg.find("<tspan x=\"10\">H</tspan>") != std::string::npos, asText) << svg;
        EXPECT_EQ(svg.find("<path") != std::string::npos, !asText) << svg;
    }
    auto d = load();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->call<CgiSlotOpenDevice>(out.path().c_str(), "svg,text-as-paths=1", ZelWord{0},
                                         ZelWord{0}, static_cast<HostStatusBlock*>(nullptr)),
              ZLUNX2_STATUS_NO_DEVICE);
}

TEST_F(PictureSvg, AFullDiskFailsThePicture) {
    for (const char* kind : {"svg", "pdf"}) {
        auto d = load();
        ASSERT_NE(d, nullptr);
        // This device accepts the open and refuses every write for lack of space, so the open must
        // succeed and the failure can only appear once the picture is written.
        ASSERT_EQ(d->call<CgiSlotOpenDevice>("/dev/full", kind, ZelWord{0}, ZelWord{0},
                                             static_cast<HostStatusBlock*>(nullptr)),
                  0);
        page(*d, 200, 100);
        solidFill(*d, kRed);
        const DriverPoint corners[2] = {{10, 10}, {90, 90}};
        d->call<CgiSlotRectangle>(corners);
        d->call<CgiSlotEndPicture>();
        // The helper end is not used here, because it demands that no errors are pending, and an
        // error is what this test wants.
        EXPECT_GT(pendingErrors(*d), 0) << kind;
        d->call<CgiSlotCloseDevice>();
    }
}

TEST_F(Picture, PngIsTheSameFileOnOneProcessorAsOnMany) {
    // Enough polylines for several of the thin-line painter's batches, on a
    // page seven of the writer's strips tall: threads may not change a byte.
    cpu_set_t all;
    // Keeps the processors this thread may use, both to choose one of them and to restore them
    // afterwards.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor";
    auto draw = [this]() {
        // 1152 dots an inch are 8 pixels a unit, which makes the page 1600 by 800.
        auto d = begin("png,dpi=1152");
        if (d == nullptr) return std::string{};
        lines(*d, kBlue, 0.3);
        for (int i = 0; i < 12000; ++i) {
            // The remainder is taken before the division, so positions fall on tenths of a unit
            // from 0 to 189.9 across and 0 to 94.9 down.
            const double x = (i * 37) % 1900 / 10.0, y = (i * 53) % 950 / 10.0;
            const DriverPoint p[4] = {{x, y}, {x + 4, y + 6}, {x + 8, y}, {x + 9, y + 9}};
            d->call<CgiSlotPolyline>(int16_t{4}, p);
        }
        end(*d);
        std::ifstream file(out.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string many = draw();
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    // Applies to the calling thread, and threads started from it inherit the restriction, so the
    // second drawing stays on one processor throughout.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::string single = draw();
    // Restored before the assertions that can leave the test early, so later tests are not left
    // with a single processor.
    sched_setaffinity(0, sizeof all, &all);
    Image image(out.path());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.height(), 800);
    // A failed open gives an empty string, and two of those would be equal.
    EXPECT_FALSE(many.empty());
    // Compares with == inside EXPECT_TRUE, because EXPECT_EQ would print both binary files on a
    // failure.
    EXPECT_TRUE(many == single) << "the file differs with one processor";
}

// The bytes a PNG file's image data inflate to, or -1 when they are not one
// whole zlib stream with nothing after it.
long inflatedSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string png(std::istreambuf_iterator<char>(file), {});
    std::string data;
    // Skips the 8-byte signature, then walks the chunks: 4 bytes of length, 4 of type, the data
    // and a 4-byte checksum, so each takes 12 bytes more than its data.
    for (size_t at = 8; at + 12 <= png.size();) {
        // Bytes from 0x80 up may be negative as plain chars and would spoil the length when
        // widened.
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(png[i]); };
        const size_t length =
            size_t{byte(at)} << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        // The stream may be split over several IDAT chunks at any byte, so the pieces are joined
        // before inflating.
        if (png.compare(at + 4, 4, "IDAT") == 0) data += png.substr(at + 8, length);
        at += 12 + length;
    }
    z_stream zip{};
    if (inflateInit(&zip) != Z_OK) return -1;
    zip.next_in = reinterpret_cast<Bytef*>(data.data());
    zip.avail_in = static_cast<uInt>(data.size());
    long total = 0;
    int status = Z_OK;
    unsigned char out[65536];
    // The output is only counted, so one buffer serves for every round. The loop ends at the end
    // of the stream or at an error, and running out of input is such an error, so a cut-off stream
    // does not loop for ever.
    while (status == Z_OK) {
        zip.next_out = out;
        zip.avail_out = sizeof out;
        status = inflate(&zip, Z_NO_FLUSH);
        total += static_cast<long>(sizeof out - zip.avail_out);
    }
    // Input left over means more data after the stream, which a picture reader might ignore
    // without a word.
    const bool whole = status == Z_STREAM_END && zip.avail_in == 0;
    inflateEnd(&zip);
    return whole ? total : -1;
}

TEST_F(Picture, PngStripsOfUnchangedRowsDecodeToThePage) {
    // Pictures many strips tall whose strips' rows mostly repeat the row
    // above, on one device: one with a mark in the middle, one of another
    // size, one blank. Each decodes to exactly its pixels.
    struct Case {
        double w, h;
        bool mark;
        // What the driver adds to the output's name for the second and third picture.
        const char* suffix;
    } cases[] = {{200, 100, true, ""}, {100, 50, false, "-2"}, {200, 100, false, "-3"}};
    auto d = open("png,dpi=1152");
    ASSERT_NE(d, nullptr);
    d->call<CgiSlotActivateDevice>(out.path().c_str());
    for (const Case& c : cases) {
        page(*d, c.w, c.h);
        solidFill(*d, kRed);
        const DriverPoint corners[2] = {{20, 40}, {60, 45}};
        // Only the first picture gets the rectangle. A mark in a later one would mean that
        // something was carried over from picture to picture.
        if (c.mark) d->call<CgiSlotRectangle>(corners);
        d->call<CgiSlotEndPicture>();
    }
    d->call<CgiSlotDeactivateDevice>();
    EXPECT_EQ(d->call<CgiSlotCloseDevice>(), 0);
    for (const Case& c : cases) {
        const std::string path = out.path() + c.suffix;
        Image image(path);
        ASSERT_TRUE(image.ok()) << path;
        const int w = static_cast<int>(c.w * 8), h = static_cast<int>(c.h * 8);
        ASSERT_EQ(image.height(), h);
        // Each row is one filter byte and three bytes a pixel. For 1600 by 800 pixels that is 800
        // * 4801 = 3840800 bytes.
        EXPECT_EQ(inflatedSize(path), h * (1 + 3L * w)) << c.suffix;
        // At 8 pixels a unit the mark is 40 * 8 = 320 wide and 5 * 8 = 40 high. Its corners are on
        // whole pixels, so red and white together must account for the whole page.
        const int red = c.mark ? 320 * 40 : 0;
        EXPECT_EQ(image.count(kRed, 0, 0, w, h), red) << c.suffix;
        EXPECT_EQ(image.count(kWhite, 0, 0, w, h), w * h - red) << c.suffix;
        if (*c.suffix != '\0') std::remove(path.c_str());
    }
}

// ------------------------------------------------------------ hostile calls

TEST_F(Picture, WideDashedArrowsOnCrossingPathsTakeBoundedWork) {
    // A line as wide as the page, dashes a thousandth of that, arrowheads at
    // both ends, along a path that crosses itself hundreds of times far beyond
    // the page: cairo's work for such a line once grew without bound.
    std::vector<DriverPoint> zigzag;
    for (int i = 0; i < 400; ++i)
        zigzag.push_back({(i % 2 == 0 ? -1.0 : 1.0) * 6000 + i, (i % 3 - 1) * 9000.0 + 50});
    for (const char* kind : {"png,dpi=96", "svg", "pdf"}) {
        auto d = begin(kind, 200, 100);
        ASSERT_NE(d, nullptr);
        lines(*d, kBlack, 200);
        const DriverIndexCell type = {-3, 0}, dashes[2] = {{1, 0}, {1, 0}};
        const double repeat = 0.2;
        d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2}, dashes);
        d->call<CgiSlotLineType>(&type);
        const double wr = 0.5, lr = 1;
        for (int16_t end : {int16_t{1}, int16_t{2}}) {
            d->call<CgiSlotLineCap>(end, int16_t{4}, &wr, &lr);
            d->call<CgiSlotLineArrow>(end, int16_t{1}, &wr, &lr);
        }
        d->call<CgiSlotPolyline>(static_cast<int16_t>(zigzag.size()), zigzag.data());
        // No pixels are checked: the picture has to finish without an error, and work that grows
        // without bound shows as a test that does not end.
        end(*d);
    }
}

// Strokes back and forth far above a 200 by 100 page, so cheap to draw, each
// a quarter of the page's budget long: five spend it.
void spendPageBudget(DriverModule& d) {
    // Sets the solid type and leaves it set, so a caller that wants dashes has to select them
    // again.
    const DriverIndexCell solid = {1, 0};
    d.call<CgiSlotLineType>(&solid);
    std::vector<DriverPoint> away;
    // 170 points make 169 strokes of 24000 units, about 4 million for a polyline and 20 million
    // for the five.
    for (int i = 0; i < 170; ++i) away.push_back({i % 2 == 0 ? -12000.0 : 12000.0, 6000.0 + i});
    for (int i = 0; i < 5; ++i)
        d.call<CgiSlotPolyline>(static_cast<int16_t>(away.size()), away.data());
}

// One budget for the whole page: strokes that each fit it, together spend it,
// and a dashed line drawn after them is drawn solid; the next page starts
// with the whole budget again.
TEST_F(Picture, StrokesShareOnePageBudget) {
    auto d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    const DriverIndexCell type = {-2, 0}, dashes[2] = {{10, 0}, {10, 0}};
    const double repeat = 20;  // dashes of 10, gaps of 10
    d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2}, dashes);
    // Selects the dashed type each time, since the strokes that spend the budget switch to a solid
    // one.
    auto dashedLine = [&] {
        lines(*d, kBlack, 2);
        d->call<CgiSlotLineType>(&type);
        const DriverPoint p[2] = {{0, 50}, {200, 50}};
        d->call<CgiSlotPolyline>(int16_t{2}, p);
    };
    auto blackOnRow = [&] {
        Image image(out.path());
        EXPECT_TRUE(image.ok());
        // -1 for an unreadable image can match neither 200 nor a value near 100.
        return image.ok() ? image.count(kBlack, 0, 50, 200, 51) : -1;
    };
    dashedLine();
    spendPageBudget(*d);
    // Drawn on the same row as the first: if this one is solid it fills the first one's gaps and
    // the row is all black.
    dashedLine();
    end(*d);
    EXPECT_EQ(blackOnRow(), 200) << "drawn solid once the page's budget is spent";

    d = begin("png,dpi=144");
    ASSERT_NE(d, nullptr);
    // A newly opened device knows nothing of the earlier definition, so it is sent again.
    d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2}, dashes);
    dashedLine();
    end(*d);
    EXPECT_NEAR(blackOnRow(), 100, 6) << "a new page, a new budget";
}

// Past the page's budget areas and their edges are drawn without
// antialiasing: a square on half pixels then has no grey pixels at all.
TEST_F(Picture, AreasPastThePageBudgetAreDrawnWithoutAntialiasing) {
    for (bool spent : {false, true}) {
        auto d = begin("png,dpi=144");
        ASSERT_NE(d, nullptr);
        // Spent before the square is drawn, because the choice is made from what the page has used
        // up so far.
        if (spent) spendPageBudget(*d);
        solidFill(*d, kBlack, true, kBlack);
        const DriverPoint corners[2] = {{20.5, 20.5}, {60.5, 60.5}};
        d->call<CgiSlotRectangle>(corners);
        end(*d);
        Image image(out.path());
        ASSERT_TRUE(image.ok());
        int grey = 0;
        // Values from 17 to 239 count as blended. The unspent case needs more than 40 of them, so
        // the test cannot pass because the square has no half-covered pixels to begin with.
        for (int y = 10; y < 70; ++y)
            for (int x = 10; x < 70; ++x) grey += image.at(x, y).r > 16 && image.at(x, y).r < 240;
        if (spent)
            EXPECT_EQ(grey, 0);
        else
            EXPECT_GT(grey, 40);
    }
}

// Neither answers nor pending errors are checked; the test holds when every call returns and the
// process survives. The order matters, as bad attributes stay set for the shapes after them.
TEST_F(Picture, HostileCallsAreHarmless) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The png at one pixel an inch: its page is as large as any, its pixels few.
    for (const char* kind : {"png,dpi=1", "svg", "pdf"}) {
        auto d = open(kind);
        ASSERT_NE(d, nullptr);
        // Drawing before any picture, and a flat extent.
        const DriverPoint p[2] = {{0, 0}, {10, 10}};
        d->call<CgiSlotPolyline>(int16_t{2}, p);
        d->call<CgiSlotBeginPicture>("t");
        const DriverRect flat = rect(0, 0, 0, 0);
        d->call<CgiSlotVdcExtent>(&flat);
        // Together with the flat viewport this asks for a page of no size and a negative scale.
        const double badFactor = -1;
        d->call<CgiSlotViewportSpecMode>(int16_t{1}, &badFactor);
        d->call<CgiSlotDeviceViewport>(&flat);
        d->call<CgiSlotBeginPictureBody>();
        d->call<CgiSlotPolyline>(int16_t{2}, p);
        d->call<CgiSlotEndPicture>();

        // Absurd numbers on an enormous page.
        d->call<CgiSlotBeginPicture>("t");
        const DriverRect huge = rect(0, 1e12, 1e12, 0);
        d->call<CgiSlotVdcExtent>(&huge);
        const double factor = 25.4 / 144;
        d->call<CgiSlotViewportSpecMode>(int16_t{1}, &factor);
        d->call<CgiSlotDeviceViewport>(&huge);
        d->call<CgiSlotBeginPictureBody>();
        const DriverRect nanRect = rect(nan, 0, inf, 1);
        d->call<CgiSlotVdcExtent>(&nanRect);
        // Infinity comes last, so whatever the driver keeps of it is in force for the shapes that
        // follow.
        for (double w : {1e300, -5.0, nan, inf}) {
            d->call<CgiSlotLineWidth>(&w);
            d->call<CgiSlotEdgeWidth>(&w);
            d->call<CgiSlotCharacterHeight>(&w);
        }
        // Not a number, a value whose square overflows to infinity, and a point that is merely far
        // away: each defeats a different kind of range check.
        const DriverPoint wild[3] = {{nan, inf}, {-1e308, 1e308}, {1e12, 5}};
        d->call<CgiSlotPolyline>(int16_t{3}, wild);
        d->call<CgiSlotPolyline>(int16_t{-5}, wild);
        // -32768 has no positive counterpart in 16 bits, so a count that is merely negated stays
        // negative.
        d->call<CgiSlotPolygon>(int16_t{-32768}, wild);
        d->call<CgiSlotPolygon>(int16_t{3}, wild);
        const DriverIndexCell negativeCount = {-4, 0}, cont = {3, 0};
        d->call<CgiSlotPolybezier>(&negativeCount, wild, &cont);
        const double radius = 1e300;
        d->call<CgiSlotCircularArcCentre>(&wild[0], &wild[1], &radius);
        d->call<CgiSlotEllipse>(&wild[2], wild);
        // 7 is neither of the two closures, pie and chord.
        d->call<CgiSlotEllipticalArcClose>(&wild[2], wild, wild, int16_t{7});
        // Both weights are 0, so sharing the repeat out by their sum would divide by zero.
        const DriverIndexCell type = {-1, 0}, tiny[2] = {{0, 0}, {0, 0}};
        const double repeat = 1e-300;
        d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2}, tiny);
        d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{-7}, tiny);
        // The array holds two cells. Going by this count, or by -7 taken as unsigned, would read
        // far past it.
        d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2000000000}, tiny);
        d->call<CgiSlotLineType>(&type);
        const double ratio = 1e300;
        d->call<CgiSlotLineCap>(int16_t{2}, int16_t{4}, &ratio, &ratio);
        d->call<CgiSlotLineArrow>(int16_t{2}, int16_t{1}, &ratio, &ratio);
        // 9 names neither end of a line, so using it as an index would go outside a pair of ends.
        d->call<CgiSlotLineCap>(int16_t{9}, int16_t{4}, &ratio, &ratio);
        d->call<CgiSlotPolyline>(int16_t{2}, p);
        d->call<CgiSlotInteriorStyle>(int16_t{3});
        const DriverIndexCell hatch = {-32768, 0};
        d->call<CgiSlotHatchIndex>(&hatch);
        d->call<CgiSlotRectangle>(p);
        d->call<CgiSlotInteriorStyle>(int16_t{2});
        d->call<CgiSlotPatternIndex>(&hatch);
        d->call<CgiSlotRectangle>(p);
        const DriverIndexCell start = {250, 0};
        const DriverColour entries[10] = {};
        // Ten entries from 250 run to 259, past the 255 that an 8-bit cell can select.
        d->call<CgiSlotColourTable>(&start, int16_t{10}, entries);
        d->call<CgiSlotColourTable>(&start, int16_t{-10}, entries);
        // Cell arrays claiming more cells than anyone may have; the rows given are short.
        const uint8_t rows[8] = {};
        const DriverPoint corners[3] = {{0, 0}, {100, 100}, {100, 0}};
        const DriverIndexCell big[2] = {{32767, 0}, {32767, 0}}, none[2] = {{0, 0}, {-3, 0}};
        const DriverIndexCell prec = {-32, 0}, odd = {-7, 0};
        // 32767 by 32767 cells of 4 bytes are about 4.3 thousand million bytes, past a signed
        // 32-bit size, while only 8 bytes are given.
        d->call<CgiSlotCellArray>(corners, big, &prec, int16_t{1}, rows);
        d->call<CgiSlotCellArray>(corners, none, &prec, int16_t{1}, rows);
        const DriverIndexCell one[2] = {{1, 0}, {1, 0}};
        d->call<CgiSlotCellArray>(corners, one, &odd, int16_t{1}, rows);
        const DriverPoint flatCorners[3] = {{0, 0}, {0, 0}, {0, 0}};
        // All three corners coincide, so the cells have no area and their placement cannot be
        // inverted.
        d->call<CgiSlotCellArray>(flatCorners, one, &prec, int16_t{1}, rows);
        // Text with no end, with every run kept, and a parallel orientation.
        const DriverPoint parallel[2] = {{1, 0}, {2, 0}};
        d->call<CgiSlotCharacterOrientation>(parallel);
        DriverFontName font{};
        // Claims 500 characters, and the name below is filled to its last byte, so no terminator
        // ends it.
        font.nLength = 500;
        std::memset(font.szName, 'X', sizeof font.szName);
        d->call<CgiSlotTextFontName>(&font);
        // Each of the 300 pieces is marked as not the last, and their bytes include a control
        // character and values above 127.
        for (int i = 0; i < 300; ++i) d->call<CgiSlotAppendText>(int16_t{0}, "\x01\x81\xff");
        // A null string at an origin that is not a number, while the earlier pieces are still
        // waiting to be finished.
        d->call<CgiSlotText>(&wild[0], int16_t{0}, nullptr);
        d->call<CgiSlotAppendText>(int16_t{1}, nullptr);
        const DriverIndexCell region = {99, 0};
        d->call<CgiSlotBeginProtectionRegion>(&region);
        d->call<CgiSlotEndProtectionRegion>();
        d->call<CgiSlotProtectionRegionIndicator>(&region, &region);
        d->call<CgiSlotBeginFigure>();
        // A second figure begins inside the first, and the picture ends before either is closed.
        d->call<CgiSlotBeginFigure>();
        d->call<CgiSlotEndPicture>();  // with the figure open
        d->call<CgiSlotEndFigure>();
        d->call<CgiSlotBeginPictureBody>();  // a body without its picture
        d->call<CgiSlotPolyline>(int16_t{2}, p);
        d->call<CgiSlotCloseDevice>();
        // The second close comes when nothing is open any more.
        d->call<CgiSlotCloseDevice>();
        // Up to three pictures may have been written. A name that does not exist makes remove
        // fail, which does not matter here.
        for (const char* suffix : {"-2", "-3"}) std::remove((out.path() + suffix).c_str());
    }
}

}  // namespace
