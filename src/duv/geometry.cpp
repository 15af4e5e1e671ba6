// Geometry records: ellipses, rectangles, rounded rectangles, polygons,
// polylines, arcs and clip areas, in device units and turned by the current
// rotation angle.
#include <algorithm>
#include <climits>
#include <cmath>

#include "cgicall.h"
#include "device.h"
#include "duv/winmem.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {
namespace {

// The record handlers here read fixed-point values, scale them to device units, turn the figure by
// the rotation in the shared drawing state and issue driver calls. Rectangles and clip areas use
// two-corner calls while the rotation is zero, and outlines built from turned points otherwise.
// Polygons and polylines read their points into a block the drawing state keeps between figures,
// then send them whole or in overlapping pieces. Clip begin and end records work as a pair through
// a byte stack that remembers how each area was set up. The helpers at the end read point lists,
// rotate points and find centres.
constexpr double kQuarterTurn = 1.570796327;  // radians
// The most points one driver call takes.
constexpr int32_t kMaxPiece = 2047;
// Bytes, and so nesting levels, that the clip stack gains each time it is full.
constexpr int32_t kClipGrowth = 20;
// The two tags kept on the clip stack: handleClipEnd reads them to switch off the same mechanism
// that handleClipBegin switched on.
constexpr uint8_t kClipRectangle = 2;
constexpr uint8_t kClipRegion = 1;
// With this fill pattern handleArc leaves an elliptical arc open; with other patterns it uses the
// closing call.
constexpr uint8_t kFillHollow = 15;
constexpr DriverIndexCell kContinuity = {3, 0};
// Used both to define a region and to switch its indicator, so the two calls must keep the same
// index.
constexpr DriverIndexCell kRegion = {1, 0};

// A box of four fixed values, in device units.
struct Box {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};

Box readBox(Import& im) {
    int32_t raw[4] = {};
    im.readLong(raw, 4);
    return {im.deviceLength(raw[0]), im.deviceLength(raw[1]), im.deviceLength(raw[2]),
            im.deviceLength(raw[3])};
}

// The count is narrowed to 16 bits, which holds because sendPieces passes at most kMaxPiece
// points.
void sendPiece(const DriverBinding* b, const DriverPoint* points, int32_t m, bool curve) {
    if (curve) {
        const DriverIndexCell count = {static_cast<int16_t>(m), 0};
        cgi<CgiSlotPolybezier>(b, &count, points, &kContinuity);
    } else {
        cgi<CgiSlotPolyline>(b, static_cast<int16_t>(m), points);
    }
}

// Consecutive pieces share one point, so the outline stays unbroken; a curve
// piece holds whole cubic segments (3k + 1 points).
void sendPieces(const DriverBinding* b, const DriverPoint* points, int32_t n, bool curve) {
    int32_t m = std::min(n, kMaxPiece);
    if (curve && m != 0) {
        m = 3 * (m / 3) + 1;
        if (m > n) m = 0;
    }
    // An empty list ends here, before any driver call.
    if (m == 0) return;
    sendPiece(b, points, m, curve);
    int32_t start = 0;
    for (;;) {
        // Stepping by m - 1 makes the last point sent the first of the next piece. A straight line
        // of 5000 points goes out as 2047 from index 0, 2047 from 2046 and 908 from 4092.
        start += m - 1;
        const int32_t remaining = n - start;
        // The remainder includes the shared point, so 1 means that everything has been drawn.
        if (remaining < 2) return;
        m = std::min(remaining, kMaxPiece);
        if (curve) {
            // m - 1 counts the points after the shared one, and three of them make a segment. With
            // 6 points remaining, 3 * (5 / 3) + 1 = 4 are sent; the next round finds 3, which
            // rounds down to 1 and ends the loop.
            m = 3 * ((m - 1) / 3) + 1;
            if (m < 4) return;
        }
        sendPiece(b, points + start, m, curve);
    }
}

// The points of a Polygon or Polyline record, turned about their centre,
// in the drawing state's point block; false when none could be read.
bool readFigure(Import& im, int32_t* count) {
    DrawingState& s = im.state;
    bool made = false;
    // The block and its capacity stay in the drawing state, so a later figure that fits needs no
    // allocation. A list cut short by the end of input gives an error code and still sets made, so
    // the points that were read are drawn.
    const int32_t code = readPoints(im.in, s.points, &s.pointCapacity, count, &made, im.resolution);
    if (code != 0) im.in.fail(code, Report::kSilent);  // reported already
    if (!made) return false;
    if (im.state.rotation != 0.0) {
        auto* points = static_cast<DriverPoint*>(s.points.data());
        DriverPoint centre;
        // The centre must be taken before the turn, because it is that of the bounding box and the
        // box changes as the points move.
        FindCenter(&centre, points, *count);
        RotatePoint(&centre, points, *count, im.state.rotation);
    }
    return true;
}

// Uses the line width and arrow settings in force now, so it has to run just before the figure is
// sent.
void endStyles(const Import& im, int16_t first, int16_t second) {
    const DrawingState& s = im.state;
    SetEndStyles(im.binding, first, second, s.arrowKind, &s.lineWidth, s.arrowWidth, s.arrowLength,
                 s.arrowLengthFactor);
}

// Which sides of the ellipse's box an arc from s to e (degrees clockwise
// from 12 o'clock, not reduced) passes.
struct Crossings {
    bool top, right, bottom, left;
};

Crossings crossings(double s, double e) {
    // e can exceed 360, so the later sides are tested again one turn on. An arc from 300 to 480
    // passes the right side because 480 >= 450, but not the bottom, which would need 540.
    return {s == 0.0 && e >= 360.0, (s <= 90.0 && e >= 90.0) || e >= 450.0,
            (s <= 180.0 && e >= 180.0) || e >= 540.0, (s <= 270.0 && e >= 270.0) || e >= 630.0};
}

}  // namespace

// Takes ownership of the handle; the members are still zero here, so reset frees nothing.
LockedBlock::LockedBlock(ZelHandle handle) { reset(handle); }

// The old block is freed before the new one is locked, so the argument must not be the handle
// already held.
void LockedBlock::reset(ZelHandle handle) {
    if (handle_ != 0) {
        GlobalUnlock(handle_);
        GlobalFree(handle_);
    }
    handle_ = handle;
    data_ = handle != 0 ? GlobalLock(handle) : nullptr;
}

bool LockedBlock::resize(uint32_t size) {
    if (handle_ == 0) {
        reset(GlobalAlloc(ZEL_GMEM_FLAGS, size));
        return handle_ != 0;
    }
    // Reallocation may move the block, so it is unlocked first and locked again afterwards.
    // Pointers taken from data() before a resize must be fetched anew. On failure the old handle
    // is locked again and remains usable.
    GlobalUnlock(handle_);
    const ZelHandle grown = GlobalReAlloc(handle_, size, ZEL_GMEM_FLAGS);
    if (grown != 0) handle_ = grown;
    data_ = GlobalLock(handle_);
    return grown != 0;
}

// Clearing both members keeps the destructor from freeing a block that now belongs to the caller.
ZelHandle LockedBlock::release() {
    const ZelHandle handle = handle_;
    if (handle != 0) GlobalUnlock(handle);
    handle_ = 0;
    data_ = nullptr;
    return handle;
}

void handleCurveMode(Import& im, int32_t) { im.readByte(&im.state.curveMode); }

void handleEllipse(Import& im, int32_t) {
    const Box b = readBox(im);
    const DriverPoint centre = {b.x + b.w / 2, b.y + b.h / 2};
    // The centre and one end of each of two diameters define the ellipse, so turning these points
    // turns the whole figure. A box at (10, 20) of 100 by 40 gives centre (60, 40) and ends (60,
    // 20) and (10, 40).
    DriverPoint diameters[2] = {{centre.x, b.y}, {b.x, centre.y}};
    RotatePoint(&centre, diameters, 2, im.state.rotation);
    cgi<CgiSlotEllipse>(im.driver, &centre, diameters);
}

void handleRectangle(Import& im, int32_t) {
    const Box b = readBox(im);
    if (im.state.rotation == 0.0) {
        const DriverPoint corners[2] = {{b.x, b.y}, {b.x + b.w, b.y + b.h}};
        cgi<CgiSlotRectangle>(im.driver, corners);
        return;
    }
    // Two opposite corners can describe only an upright rectangle, so a turned one is sent as a
    // polygon, its corners listed in order around the outline.
    DriverPoint corners[4] = {
        {b.x, b.y}, {b.x + b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}};
    DriverPoint centre;
    FindCenter(&centre, corners, 4);
    RotatePoint(&centre, corners, 4, im.state.rotation);
    cgi<CgiSlotPolygon>(im.driver, int16_t{4}, corners);
}

void handleRoundRect(Import& im, int32_t) {
    // The corner radius comes first in the record, ahead of the box.
    int32_t raw[5] = {};
    im.readLong(raw, 5);
    const double r = im.deviceLength(raw[0]);
    const Box b = {im.deviceLength(raw[1]), im.deviceLength(raw[2]), im.deviceLength(raw[3]),
                   im.deviceLength(raw[4])};
    if (im.state.rotation == 0.0) {
        const DriverPoint corners[2] = {{b.x, b.y}, {b.x + b.w, b.y + b.h}};
        const DriverPoint radii = {r, r};
        cgi<CgiSlotRoundedRectangle>(im.driver, corners, &radii);
        return;
    }
    RotateRRect(im.binding, b.x, b.y, b.w, b.h, r, im.state.rotation);
}

void handlePolygon(Import& im, int32_t) {
    int32_t n = 0;
    if (!readFigure(im, &n)) return;
    const auto* points = static_cast<const DriverPoint*>(im.state.points.data());
    const bool curve = im.state.curveMode != 0;
    // One call suffices for a straight outline within the point limit. Curves and longer lists
    // need a figure around their pieces, which joins them into one shape.
    if (n <= kMaxPiece && !curve) {
        cgi<CgiSlotPolygon>(im.driver, static_cast<int16_t>(n), points);
        return;
    }
    cgi<CgiSlotBeginFigure>(im.driver);
    sendPieces(im.binding, points, n, curve);
    cgi<CgiSlotEndFigure>(im.driver);
}

void handlePolyline(Import& im, int32_t) {
    int32_t n = 0;
    if (!readFigure(im, &n)) return;
    // The styles apply to the next open figure, so they must be set before the first piece goes
    // out.
    endStyles(im, im.state.lineEndA, im.state.lineEndB);
    sendPieces(im.binding, static_cast<const DriverPoint*>(im.state.points.data()), n,
               im.state.curveMode != 0);
}

void handleArc(Import& im, int32_t) {
    int32_t raw[6] = {};
    im.readLong(raw, 6);
    // All six values have been read by now, so leaving early still puts the reader at the next
    // record.
    if (raw[4] == 0 && raw[5] == 0) return;
    const Box b = {im.deviceLength(raw[0]), im.deviceLength(raw[1]), im.deviceLength(raw[2]),
                   im.deviceLength(raw[3])};
    const double start = fixedToDouble(raw[4]);
    const double sweep = fixedToDouble(raw[5]);
    const double rotation = im.state.rotation;

    // onEllipse has its zero at the bottom of the box, while record angles start at 12 o'clock,
    // hence the half turn. A start of 90 becomes 270, where the sine is -1 and the point lies in
    // the middle of the right side.
    double turned = start + 180.0;
    if (turned >= 360.0) turned -= 360.0;
    const double theta = turned * kPi / 180.0;
    DriverPoint centre = {b.x + b.w / 2, b.y + b.h / 2};
    auto onEllipse = [&b](double t) {
        return DriverPoint{b.x + (1 - std::sin(t)) * b.w / 2, b.y + (std::cos(t) + 1) * b.h / 2};
    };
    DriverPoint diameters[2] = {onEllipse(theta), onEllipse(theta + kQuarterTurn)};
    // These are directions, not positions, so they turn about the origin. The first gets the start
    // angle and the figure's rotation together; the second is a copy turned further by the sweep.
    // The rotation block below must therefore leave them alone.
    DriverPoint vectors[2] = {{0, 100}, {}};
    RotatePoint(nullptr, vectors, 1, turned + rotation);
    vectors[1] = vectors[0];
    RotatePoint(nullptr, &vectors[1], 1, sweep);

    if (rotation != 0.0) {
        // About the centre of the part of the box the arc covers.
        const Crossings across = crossings(start, start + sweep);
        const DriverPoint& p1 = diameters[0];
        const DriverPoint& p2 = diameters[1];
        // A side the arc passes bounds the covered part; otherwise the diameter ends and the
        // centre do. For a quarter arc from 0 to 90 in a box at (0, 0) of 100 by 60, the part
        // spans x 50 to 100 and y 0 to 30, so the turn is about (75, 15).
        const double minX = across.left ? b.x : std::min({p1.x, p2.x, centre.x});
        const double minY = across.top ? b.y : std::min({p1.y, p2.y, centre.y});
        const double width =
            across.right ? b.x + b.w - minX : std::max({p1.x, p2.x, centre.x}) - minX;
        const double height =
            across.bottom ? b.y + b.h - minY : std::max({p1.y, p2.y, centre.y}) - minY;
        const DriverPoint about = {minX + width / 2, minY + height / 2};
        RotatePoint(&about, &centre, 1, rotation);
        RotatePoint(&about, diameters, 2, rotation);
    }

    // The two ends are given in the opposite order to handlePolyline.
    endStyles(im, im.state.lineEndB, im.state.lineEndA);
    // Equal sides make a circle, which the driver takes as centre, vectors and radius without the
    // diameters.
    if (b.w == b.h) {
        const double radius = b.w / 2;
        cgi<CgiSlotCircularArcCentre>(im.driver, &centre, vectors, &radius);
    } else if (im.state.fillPattern == kFillHollow) {
        cgi<CgiSlotEllipticalArc>(im.driver, &centre, diameters, vectors);
    } else {
        cgi<CgiSlotEllipticalArcClose>(im.driver, &centre, diameters, vectors, int16_t{0});
    }
}

void handleClipBegin(Import& im, int32_t) {
    const Box b = readBox(im);
    DrawingState& s = im.state;
    // clipDepth is the index of the top entry and starts at -1, so the next index is clipDepth +
    // 1. The first clip finds 0 >= 0 and grows the stack to 20; the twenty-first grows it to 40.
    if (s.clipDepth + 1 >= s.clipCapacity) {
        const int32_t capacity = s.clipCapacity + kClipGrowth;
        if (!s.clipStack.resize(static_cast<uint32_t>(capacity))) {
            // The stack keeps what it held; the import ends here.
            im.fail(ZEL_ERR_MEMORY);
            return;
        }
        s.clipCapacity = capacity;
    }
    // Fetched after the resize, which may have moved the block. The depth is raised only now, so a
    // failed growth leaves the stack as it was.
    auto* stack = static_cast<uint8_t*>(s.clipStack.data());
    ++s.clipDepth;
    if (s.rotation == 0.0) {
        const DriverPoint corners[2] = {{b.x, b.y}, {b.x + b.w, b.y + b.h}};
        cgi<CgiSlotClipRectangle>(im.driver, corners);
        cgi<CgiSlotClipIndicator>(im.driver, int16_t{1});
        stack[s.clipDepth] = kClipRectangle;
        return;
    }
    // A turned area is a protection region, one unit larger on every side.
    DriverPoint corners[4] = {{b.x - 1, b.y - 1},
                              {b.x + b.w + 1, b.y - 1},
                              {b.x + b.w + 1, b.y + b.h + 1},
                              {b.x - 1, b.y + b.h + 1}};
    DriverPoint centre;
    FindCenter(&centre, corners, 4);
    RotatePoint(&centre, corners, 4, s.rotation);
    static constexpr DriverIndexCell kClipOn = {2, 0};
    // The polygon between begin and end defines the region; it takes effect once the indicator is
    // switched on.
    cgi<CgiSlotBeginProtectionRegion>(im.driver, &kRegion);
    cgi<CgiSlotPolygon>(im.driver, int16_t{4}, corners);
    cgi<CgiSlotEndProtectionRegion>(im.driver);
    cgi<CgiSlotProtectionRegionIndicator>(im.driver, &kRegion, &kClipOn);
    stack[s.clipDepth] = kClipRegion;
}

void handleClipEnd(Import& im, int32_t) {
    DrawingState& s = im.state;
    // An end record without an open clip is ignored, which also keeps the index from going below
    // the stack.
    if (s.clipDepth < 0) return;
    const auto* stack = static_cast<const uint8_t*>(s.clipStack.data());
    if (stack[s.clipDepth] == kClipRegion) {
        static constexpr DriverIndexCell kClipOff = {1, 0};
        cgi<CgiSlotProtectionRegionIndicator>(im.driver, &kRegion, &kClipOff);
    } else {
        cgi<CgiSlotClipIndicator>(im.driver, int16_t{0});
    }
    --s.clipDepth;
}

}  // namespace zel::duv

int32_t RotateRRect(const DriverBinding* binding, double x, double y, double w, double h, double r,
                    double angle) {
    const DriverPoint centre = {x + w / 2, y + h / 2};
    // Clockwise from the top edge: a side, then the corner arc that follows it.
    struct Side {
        DriverPoint from, to, arcCentre, start, end;
    };
    // Everything is laid out upright and turned later. The first entry runs along the top, and its
    // arc goes from pointing up (0, -100) to pointing right (100, 0), which is the top right
    // corner.
    const Side sides[4] = {
        {{x + r, y}, {x + w - r, y}, {x + w - r, y + r}, {0, -100}, {100, 0}},
        {{x + w, y + r}, {x + w, y + h - r}, {x + w - r, y + h - r}, {100, 0}, {0, 100}},
        {{x + w - r, y + h}, {x + r, y + h}, {x + r, y + h - r}, {0, 100}, {-100, 0}},
        {{x, y + h - r}, {x, y + r}, {x + r, y + r}, {-100, 0}, {0, -100}},
    };
    zel::cgi<CgiSlotBeginFigure>(binding);
    for (const Side& side : sides) {
        DriverPoint line[2] = {side.from, side.to};
        RotatePoint(&centre, line, 2, angle);
        zel::cgi<CgiSlotPolyline>(binding, int16_t{2}, line);
        DriverPoint arcCentre = side.arcCentre;
        RotatePoint(&centre, &arcCentre, 1, angle);
        DriverPoint vectors[2] = {side.start, side.end};
        // Directions turn about the origin; turning them about the centre would shift them as if
        // they were positions.
        RotatePoint(nullptr, vectors, 2, angle);
        zel::cgi<CgiSlotCircularArcCentre>(binding, &arcCentre, vectors, &r);
    }
    zel::cgi<CgiSlotEndFigure>(binding);
    return 0;
}

// A list cut short returns an error together with a valid handle, so the caller must free the
// handle whatever the result.
int32_t ReadPointsT(InterpretStructure* structure, ZelHandle stream, int32_t* count,
                    ZelHandle* handle, double resolution) {
    zel::duv::RecordReader in(structure, stream);
    zel::duv::LockedBlock block;
    int32_t capacity = 0;
    bool made = false;
    const int32_t result = zel::duv::readPoints(in, block, &capacity, count, &made, resolution);
    in.release();
    *handle = made ? block.release() : 0;
    return result;
}

int32_t zel::duv::readPoints(RecordReader& in, LockedBlock& block, int32_t* capacity,
                             int32_t* count, bool* made, double resolution) {
    InterpretStructure* structure = in.structure();
    *count = 0;
    *made = false;
    int32_t n = 0;
    if (!in.longs(&n, 1, Report::kReported)) return ZEL_ERR_READ;
    auto fail = [structure](int32_t code) {
        zelgen_error(structure, code);
        return code;
    };
    constexpr auto kPointSize = static_cast<int32_t>(sizeof(DriverPoint));
    // Rejects negative counts and counts whose size in bytes would overflow 32 bits, before
    // anything is allocated.
    if (n < 0 || n > INT32_MAX / kPointSize) return fail(ZEL_ERR_MEMORY);
    // The block grows with the points actually read, so that a count larger
    // than the input holds ends at the input's end, not in a huge allocation.
    constexpr int32_t kFirstCapacity = 4096;
    // Capacity is in points and changes only after a successful resize; a block that is already
    // large enough is kept as it is.
    auto reserve = [&block, capacity](int32_t points) {
        if (*capacity >= points) return true;
        if (!block.resize(static_cast<uint32_t>(points * kPointSize))) return false;
        *capacity = points;
        return true;
    };
    // At least one point is reserved, so an empty list still yields a block and counts as made.
    if (!reserve(std::max(std::min(n, kFirstCapacity), 1))) return fail(ZEL_ERR_MEMORY);
    auto decode = [resolution](const uint8_t* p, DriverPoint* points, int32_t m) {
        for (int32_t i = 0; i < m; ++i, p += 8)
            points[i] = {fixedToDevice(static_cast<int32_t>(bigEndian32(p)), resolution),
                         fixedToDevice(static_cast<int32_t>(bigEndian32(p + 4)), resolution)};
    };
    int32_t done = 0;
    int32_t result = 0;
    uint8_t raw[4096];
    while (done < n) {
        int32_t room = std::min(*capacity, n) - done;
        if (room == 0) {
            // Doubles until the next doubling would pass n: for 10000 points the capacity goes
            // 4096, 8192, 10000. Comparing with n / 2 also keeps the doubling from overflowing.
            if (!reserve(*capacity > n / 2 ? n : *capacity * 2)) return fail(ZEL_ERR_MEMORY);
            room = std::min(*capacity, n) - done;
        }
        // Recomputed each round because growing may have moved the block.
        auto* points = static_cast<DriverPoint*>(block.data()) + done;
        // Straight from the stream's buffer while whole points lie in it.
        if (const uint8_t* buffered = in.inPlace(8)) {
            const int32_t whole =
                std::min<int32_t>(room, static_cast<int32_t>(in.bufferedBytes() / 8));
            decode(buffered, points, whole);
            in.skip(whole * 8, Report::kSilent);
            done += whole;
            continue;
        }
        // Reached when the next point does not lie whole in the buffer. Up to 512 points are then
        // read directly into raw.
        const int32_t wanted = std::min<int32_t>(room, sizeof raw / 8);
        const int32_t got = zelReadChar(in.release(), raw, wanted * 8);
        // A failed read counts as no points and a trailing part of a point is dropped: 20 bytes
        // give 2 points.
        const int32_t whole = got > 0 ? got / 8 : 0;
        decode(raw, points, whole);
        done += whole;
        if (whole < wanted) {
            // The list ends with the input: the figure keeps the points read.
            result = fail(ZEL_ERR_READ);
            break;
        }
    }
    *count = done;
    *made = true;
    return result;
}

// With y downward, (0, -100) turned by 90 degrees becomes (100, 0), up to rounding. The centre is
// copied before the loop, so it may itself be one of the points.
void turnPoints(const DriverPoint* centre, DriverPoint* points, int32_t count, double theta) {
    const double cosine = std::cos(theta);
    const double sine = std::sin(theta);
    const double cx = centre != nullptr ? centre->x : 0.0;
    const double cy = centre != nullptr ? centre->y : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double dx = points[i].x - cx;
        const double dy = points[i].y - cy;
        points[i].x = dx * cosine - dy * sine + cx;
        points[i].y = dx * sine + dy * cosine + cy;
    }
}

void FindCenter(DriverPoint* centre, const DriverPoint* points, int32_t count) {
    if (count <= 0) {
        *centre = {0.0, 0.0};
        return;
    }
    // The extremes decide, not the average: (0, 0), (10, 4) and (2, 2) give (5, 2). Starting from
    // the first point lets wholly negative coordinates work too.
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    *centre = {minX + (maxX - minX) / 2.0, minY + (maxY - minY) / 2.0};
}
