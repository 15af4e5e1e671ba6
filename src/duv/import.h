// The state of one import and the record handlers that share it.
#pragma once

#include <cstdint>
#include <memory>

#include "colorlist.h"
#include "duv/gdsf.h"
#include "duv/host.h"
#include "duv/winmem.h"
#include "records.h"

namespace zel::duv {

// Record codes of the catalogue.
enum RecordCode : uint8_t {
    kRecVersion = 1,
    kRecPictureSize = 2,
    kRecColourDefCmyk = 3,
    kRecColourDefRgb = 4,
    kRecDashPattern = 6,
    kRecArrowStyle = 7,
    kRecColourDefCmykAlt = 8,
    kRecResolution = 9,
    kRecRotation = 32,
    kRecPenPattern = 33,
    kRecFillPattern = 34,
    kRecLineWidth = 35,
    kRecCurrentColour = 36,
    kRecDashMode = 38,
    kRecLineEndB = 39,
    kRecLineEndA = 40,
    kRecCurveMode = 41,
    kRecFont = 42,
    kRecTextSize = 43,
    kRecTextStyle = 44,
    kRecTextColour = 45,
    kRecFontWeightName = 46,
    kRecFontStyleName = 47,
    kRecEllipse = 128,
    kRecPolygon = 129,
    kRecPolyline = 130,
    kRecRectangle = 131,
    kRecRoundRect = 132,
    kRecArc = 133,
    kRecBitmap = 134,
    kRecTextBegin = 135,
    kRecTextRun = 136,
    kRecTextEnd = 137,
    kRecClipBegin = 138,
    kRecClipEnd = 139,
    kRecEnd = 255,
};

constexpr double kDefaultResolution = 144.0;
// Colour names and texts up to this size less one are read without a copy of their own.
constexpr int32_t kShortName = 256;
// Pi as the drawing code has always turned its figures by.
inline constexpr double kPi = 3.141592654;

// White as the driver receives colours: the background, white pens and fills,
// the auxiliary colour.
inline constexpr DriverColour kWhite = {255, {}, 255, {}, 255, {}};

// The value of a 16.16 fixed value: the fraction counts in 65535ths, so a
// fraction of 0xFFFF adds exactly 1.0.
inline double fixedToDouble(int32_t raw) {
    // Whole values are common; their fraction adds exactly 0.0 without the
    // division.
    const int32_t fraction = raw & 0xFFFF;
    const auto whole = static_cast<double>(raw >> 16);
    return fraction == 0 ? whole + 0.0 : whole + static_cast<double>(fraction) / 65535.0;
}

// A length or coordinate in points, as a fixed value, in device units.
inline double fixedToDevice(int32_t raw, double resolution) {
    return fixedToDouble(raw) / 72.0 * resolution;
}

// A memory handle, locked while it is held, freed at the end of its scope.
class LockedBlock {
public:
    LockedBlock() = default;
    explicit LockedBlock(ZelHandle handle);
    ~LockedBlock() { reset(); }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    // Frees the block held so far and takes `handle` (0: none).
    void reset(ZelHandle handle = 0);
    // A block of `size` bytes holding what this one held, as GlobalReAlloc
    // makes it; false, with the block as it was, when memory ran out.
    bool resize(uint32_t size);
    // Hands the block over, unlocked: the caller frees it.
    ZelHandle release();
    ZelHandle handle() const { return handle_; }
    void* data() const { return data_; }

private:
    ZelHandle handle_ = 0;
    void* data_ = nullptr;
};

// The variables the record handlers share, with their initial values.
struct DrawingState {
    double rotation = 0.0;         // degrees
    DriverColour currentColour{};  // black
    DriverColour textColour{};
    uint8_t penPattern = 0;
    uint8_t fillPattern = 0;
    int16_t interiorStyle = CgiInteriorSolid;
    double lineWidth = 0.0;  // device units
    DriverIndexCell lineType{0, 0};
    uint8_t curveMode = 0;
    int16_t lineEndA = CgiCapButt;
    int16_t lineEndB = CgiCapButt;
    int16_t arrowKind = CgiArrowBarbed;
    double arrowWidth = 17.0;  // points
    double arrowLength = 17.0;
    double arrowLengthFactor = 12.0;
    OwnedText fontFamily;
    OwnedText fontWeight;
    OwnedText fontStyle;
    int32_t textStyle = 0;
    double characterHeight = 0.0;
    DriverPoint textOrigin{};
    bool textOriginPending = false;
    LockedBlock clipStack;  // bytes, one per open clip
    LockedBlock points;     // the last figure's points, kept for the next one
    int32_t pointCapacity = 0;
    int32_t clipCapacity = 0;
    int32_t clipDepth = -1;
    DriverFontName fontName{};  // the last name MapFont built
    // Whether fontName is the name of the font and text style set now.
    bool fontNameValid = false;
    // Whether fontName names a symbol or dingbat font.
    int32_t symbolFont = 0;
};

// Everything the drawing pass holds: what it reads, where it draws, and the
// state the record handlers share.
struct Import {
    InterpretStructure* structure = nullptr;
    ZelHandle stream = 0;
    RecordReader in;  // the drawing pass's records
    DriverBinding* binding = nullptr;
    DriverCalls driver;  // the binding's, for the record handlers
    ColorList* colors = nullptr;
    double resolution = kDefaultResolution;
    DriverRect extent{};  // (0, height, width, 0) in device units
    DrawingState state;

    // Reads the records of `input` from here on.
    void attach(ZelHandle input) {
        stream = input;
        in = RecordReader(structure, input);
    }
    int32_t result() const { return in.result(); }
    // A handler's failure: the first one is kept, each is reported.
    void fail(int32_t code) { in.fail(code, Report::kReported); }

    // A length or coordinate in points, in device units.
    double deviceLength(int32_t fixed) const { return fixedToDevice(fixed, resolution); }

    // Typed reads of the record body; a short read fails with 14. The
    // destination keeps what the read left.
    bool readByte(uint8_t* value) { return in.byte(value, Report::kReported); }
    bool readShort(int16_t* values, int32_t count = 1) {
        return in.shorts(values, count, Report::kReported);
    }
    bool readLong(int32_t* values, int32_t count = 1) {
        return in.longs(values, count, Report::kReported);
    }
    // A counted string, or null; see ReadStringT.
    OwnedText readString() { return OwnedText(in.string()); }
};

using RecordHandler = void (*)(Import& import, int32_t length);

// Reads records from the reader's position up to End or the first failure,
// as RecordReader::read does: each goes to pass.record(code, length), which
// reads what it needs of the body (the next record starts where it stopped)
// or skips it by its length, unless pass.passesOver says how far to pass over
// it; after each, the step with the pass's stop check. Failed framing reads
// are reported as the pass says. The first failure is the result. Out of
// line, so that the loop's state has the registers to itself.
template <typename Pass>
[[gnu::noinline]] int32_t readRecords(RecordReader& in, Pass& pass) {
    in.read(pass, kRecEnd);
    return in.result();
}

// How many of a record's `size` buffered body bytes a pass that reads
// nothing of it passes over: its length, or -1 when they are not all there.
inline int32_t wholeBody(const uint8_t* body, int32_t size) {
    // One unsigned test for both bounds: size is never negative.
    if (size < 0) __builtin_unreachable();
    const uint32_t length = bigEndian32(body - 4);
    return length <= static_cast<uint32_t>(size) ? static_cast<int32_t>(length) : -1;
}

// ReadPointsT on a reader that goes on reading the record's stream, into
// `block` of `capacity` points, grown as the points need and kept for the
// next list. `made` is false when no list could be made.
int32_t readPoints(RecordReader& in, LockedBlock& block, int32_t* capacity, int32_t* count,
                   bool* made, double resolution);

// Part of the drawing state's attribute handling that other handlers share.
void FindColor(const ColorList* list, const char* name, DriverColour* colour);
// Reads a colour name and sets `colour` to that colour, if it is defined.
void readNamedColour(Import& im, DriverColour* colour);
// readNamedColour, inline for a name spelt as the colour found last: uses
// of one colour come in runs, and the name is then taken as it lies.
inline void readColour(Import& im, DriverColour* colour) {
    uint16_t count = 0;
    const uint8_t* text = im.in.countedInPlace(&count);
    const ColorNode* node = text != nullptr ? lastFoundAs(im.colors, text, count) : nullptr;
    if (node == nullptr) return readNamedColour(im, colour);
    im.in.skip(2 + count, Report::kReported);
    colour->bRed = node->red;
    colour->bGreen = node->green;
    colour->bBlue = node->blue;
}
// The colour moved toward white by t (0..1).
DriverColour tintColour(const DriverColour& colour, double t);

// Handlers of the attribute records.
void handleRotation(Import& import, int32_t length);
void handlePenPattern(Import& import, int32_t length);
void handleFillPattern(Import& import, int32_t length);
void handleLineWidth(Import& import, int32_t length);
void handleCurrentColour(Import& import, int32_t length);
void handleDashPattern(Import& import, int32_t length);
void handleDashMode(Import& import, int32_t length);

// Handlers of the geometry records.
void handleCurveMode(Import& import, int32_t length);
void handleEllipse(Import& import, int32_t length);
void handlePolygon(Import& import, int32_t length);
void handlePolyline(Import& import, int32_t length);
void handleRectangle(Import& import, int32_t length);
void handleRoundRect(Import& import, int32_t length);
void handleArc(Import& import, int32_t length);
void handleClipBegin(Import& import, int32_t length);
void handleClipEnd(Import& import, int32_t length);

// Handlers of the line-end records.
void handleLineEndA(Import& import, int32_t length);
void handleLineEndB(Import& import, int32_t length);
void handleArrowStyle(Import& import, int32_t length);

// Handlers of the text records.
void handleFont(Import& import, int32_t length);
void handleFontWeightName(Import& import, int32_t length);
void handleFontStyleName(Import& import, int32_t length);
void handleTextSize(Import& import, int32_t length);
void handleTextStyle(Import& import, int32_t length);
void handleTextColour(Import& import, int32_t length);
void handleTextBegin(Import& import, int32_t length);
void handleTextRun(Import& import, int32_t length);
void handleTextEnd(Import& import, int32_t length);

// The bitmap record: the only handler that re-positions itself by the length.
void handleBitmap(Import& import, int32_t length);

}  // namespace zel::duv

// Reads a counted string: a 16-bit big-endian length, then that many bytes.
// *out receives a zero-terminated memalloc buffer (the caller frees it with
// if_free), also when the text came up short. 0, 14 (unreadable) or 27 (no
// memory); failures are reported to the host.
int32_t ReadStringT(InterpretStructure* structure, ZelHandle stream, char** out);

// Checks the header and the Version and PictureSize records of a newly
// opened stream; the picture's width and height (points, raw fixed values)
// are stored. 0, 14, -23 or -24, not yet reported.
int32_t RecogniseDuv(ZelHandle stream, int32_t* width, int32_t* height);

// The first pass: colour list and resolution. The stream ends where it began;
// when it cannot tell that position or go back to it, 14 (reported).
int32_t PrescanFile(InterpretStructure* structure, ZelHandle stream, zel::duv::ColorList** colors,
                    double* resolution);

// Geometry helpers. Angles are in degrees; with y downward a positive angle
// turns clockwise on the page.
// A point list: a count, then that many fixed x, y pairs, in device units in
// a new unlocked memory handle (0 when none was made). 0, 14 or 27, reported.
int32_t ReadPointsT(InterpretStructure* structure, ZelHandle stream, int32_t* count,
                    ZelHandle* handle, double resolution);
// Rotates the points in place about the centre (the origin when null), by
// an angle whose radians are theta, not 0.
void turnPoints(const DriverPoint* centre, DriverPoint* points, int32_t count, double theta);
// Rotates the points in place about the centre (the origin when null).
// Inline: no turn is common, and the points are then only moved to and from
// the centre, as a turn by a zero angle moves them (its cosine is 1, its
// sine the angle).
inline void RotatePoint(const DriverPoint* centre, DriverPoint* points, int32_t count,
                        double angle) {
    const double theta = angle * zel::duv::kPi / 180.0;
    if (theta != 0.0) return turnPoints(centre, points, count, theta);
    const double cx = centre != nullptr ? centre->x : 0.0;
    const double cy = centre != nullptr ? centre->y : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double dx = points[i].x - cx;
        const double dy = points[i].y - cy;
        points[i].x = dx - dy * theta + cx;
        points[i].y = dx * theta + dy + cy;
    }
}
// The centre of the points' bounding box; (0, 0) for none.
void FindCenter(DriverPoint* centre, const DriverPoint* points, int32_t count);
// A rounded rectangle turned about its centre, as one figure of lines and arcs.
int32_t RotateRRect(const DriverBinding* binding, double x, double y, double w, double h, double r,
                    double angle);

// Line caps and arrowheads of both ends of the next open figure.
void SetEndStyles(const DriverBinding* binding, int16_t first, int16_t second, int16_t kind,
                  const double* lineWidth, double arrowWidth, double arrowLength,
                  double lengthFactor);

// Text helpers.
// The driver's font name for a family, weight and style; always 1.
int32_t MapFont(DriverFontName* font, int32_t styleBits, const char* family, const char* weight,
                const char* style);
// Control characters become spaces, codes above 126 their equivalents in the
// driver's character set; in place. 0.
int32_t CharTranslate(char* text, uint16_t length);
// 1 for a symbol or dingbat font, whose characters are left as they are.
int32_t symbol_or_ding_font(const DriverFontName* font);

// Reads a bitmap record's body from the placement box on and draws it on
// the structure's driver; the stream may stop anywhere inside the record.
int32_t ProcessBitmap(InterpretStructure* structure, ZelHandle stream, double rotation,
                      double resolution);

int32_t im_duv(InterpretStructure* structure);
