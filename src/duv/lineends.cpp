// Line ends and arrowheads. The records only change the drawing state; the
// settings of both ends go to the driver right before each polyline and arc.
#include <cmath>

#include "cgicall.h"
#include "device.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {
namespace {

// The driver's end shape for the file's end byte.
int16_t endCode(uint8_t b) {
    switch (b) {
    case 0: return CgiCapArrow;
    case 1: return CgiCapRound;
    case 2: return CgiCapSquare;
    default: return CgiCapButt;
    }
}

}  // namespace

void handleLineEndA(Import& im, int32_t) {
    uint8_t b = 0;
    if (im.readByte(&b)) im.state.lineEndA = endCode(b);
}

void handleLineEndB(Import& im, int32_t) {
    uint8_t b = 0;
    if (im.readByte(&b)) im.state.lineEndB = endCode(b);
}

void handleArrowStyle(Import& im, int32_t) {
    DrawingState& s = im.state;
    uint8_t shape[4] = {};  // half tip angle, shape percentage, shape code, unused
    int32_t sizes[2] = {};  // head length, length factor
    if (im.in.bytes(shape, 4, Report::kReported)) im.readLong(sizes, 2);
    // Points stay points: the sizes are not scaled to the resolution.
    s.arrowLengthFactor = fixedToDevice(sizes[1], 72.0);
    if (shape[0] != 0 && shape[1] != 0) {
        const double theta = shape[0] * kPi / 180.0;
        double length = fixedToDevice(sizes[0], 72.0);
        if (s.lineWidth > 1.0) length *= s.lineWidth * s.arrowLengthFactor + 1.0;
        const double half = std::tan(theta) * length;
        s.arrowWidth = half + half;
        s.arrowLength = length;
    }
    if (shape[2] == 0)
        s.arrowKind = 3;
    else if (shape[2] == 1 || shape[2] == 2)
        s.arrowKind = shape[1] <= 69 ? 1 : 2;
}

}  // namespace zel::duv

void SetEndStyles(const DriverBinding* binding, int16_t first, int16_t second, int16_t kind,
                  const double* lineWidth, double arrowWidth, double arrowLength,
                  double /*lengthFactor: already in the arrowhead's length*/) {
    using zel::cgi;
    const int16_t codes[2] = {first, second};
    for (int16_t end = 1; end <= 2; ++end) {
        const int16_t code = codes[end - 1];
        double widthRatio = 1.0;
        double lengthRatio = 1.0;
        int16_t arrow = CgiArrowNone;
        if (code == CgiCapArrow) {
            // A line width of 0 gives an infinite ratio, which the driver gets as is.
            widthRatio = arrowWidth / *lineWidth;
            lengthRatio = arrowLength / arrowWidth;
            arrow = kind;
        }
        cgi<CgiSlotLineCap>(binding, end, code, &widthRatio, &lengthRatio);
        cgi<CgiSlotLineArrow>(binding, end, arrow, &widthRatio, &lengthRatio);
    }
}
