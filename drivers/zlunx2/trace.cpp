// The trace device. Every line is written and flushed before the call
// returns, so that a host appending to the same file keeps the order.
#include "trace.h"

#include <charconv>
#include <cstring>
#include <new>

namespace zlunx2 {

namespace {

// Turns device calls into text lines: the call's name, then its arguments, each after a space. The
// call methods mostly just wrap raw pointers in small structs that carry a length, and line() lets
// overload resolution pick a put() for each argument by its static type. Those overloads build on
// real, coord, point, cell, colour and quoted, which write straight to the shared stream file_.
// finish() ends the line, flushes it and notes a write error in failed_, which takeFailure() hands
// out once. Argument pointers are read during the call and not kept.
constexpr char kHex[] = "0123456789abcdef";

// Bits per cell from a cell-array precision; 0 when it gives none.
int cellBits(int precision) {
    // Lies outside the -1 to -32 range below, so it needs its own case; it gives one bit a cell,
    // as -1 does.
    if (precision == INT16_MIN) return 1;
    // A negative precision is the bit count with its sign turned: -8 gives 8 and -24 gives 24,
    // while -33, 0 and 8 all give 0, which put(Rows) prints as "rows(?)".
    if (precision < 0 && precision >= -32) return -precision;
    return 0;
}

}  // namespace

// Null is the one sign of failure, whether the path is null or empty, the file does not open or
// memory runs out. On success the device owns the stream and closes it when destroyed.
std::unique_ptr<TraceDevice> TraceDevice::open(const char* path, bool append) {
    if (path == nullptr || *path == '\0') return nullptr;
    // Mode "a" puts each write at the file's current end, so lines another writer has added
    // meanwhile are not overwritten.
    std::FILE* file = std::fopen(path, append ? "a" : "w");
    if (file == nullptr) return nullptr;
    // make_unique could not reach the private constructor. The nothrow form turns a failed
    // allocation into a null result instead of an exception.
    std::unique_ptr<TraceDevice> device(new (std::nothrow) TraceDevice(file));
    // No device was built, so no destructor will close the stream.
    if (device == nullptr) std::fclose(file);
    return device;
}

// Needs no null check: open() builds a device only around a stream that did open.
TraceDevice::~TraceDevice() { std::fclose(file_); }

// Answers true once in the device's life, on the first call after a write has failed. failed_
// stays set after that, but failureTaken_ keeps the same or a later failure from being told again.
bool TraceDevice::takeFailure() {
    if (!failed_ || failureTaken_) return false;
    failureTaken_ = true;
    return true;
}

// The fold over the comma operator runs left to right, so arguments appear in the order given;
// with none, only the name is written. line("CgiLineCap", 1, 2, nothing) is not possible with a
// bare nullptr: each argument needs a type that selects one put().
template <typename... Args>
void TraceDevice::line(const char* name, const Args&... args) {
    std::fputs(name, file_);
    ((std::fputc(' ', file_), put(args)), ...);
    finish();
}

// Every line must end here, since this is where the flush and the error check happen.
void TraceDevice::finish() {
    std::fputc('\n', file_);
    // Both tests are needed: a full buffer may be written out, and fail, in the middle of a line,
    // after which the flush itself can succeed. ferror still remembers that earlier failure.
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
}

// Seventeen significant digits are enough to read back the identical double. The general form
// drops trailing zeros, so 1.0 prints as "1" and 0.5 as "0.5", but 0.1 shows as
// "0.10000000000000001".
void TraceDevice::real(double value) {
    // to_chars, not printf: the host's locale must not change the decimal point.
    char text[64];
    // A sign, 17 digits, a point, leading zeros and an exponent fit well within 64 characters, so
    // end.ptr marks the end of the text. to_chars adds no terminating zero, hence fwrite with a
    // length.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    std::fwrite(text, 1, static_cast<size_t>(end.ptr - text), file_);
}

// Tells the two forms of the cell apart by its bytes alone and marks the integer one with an "i",
// so that a reader of the trace can see which was sent.
void TraceDevice::coord(const DriverCoord& cell) {
    // Integer form: a 16-bit value with six zero bytes behind it. No real
    // value worth sending looks like that (they are the tiniest subnormals).
    bool rest = false;
    // The double 1.0 has its set bits in the last two bytes on a little-endian machine, so rest
    // becomes true and it prints as "1"; the 16-bit value 5 leaves bytes 2 to 7 zero and prints as
    // "i5".
    for (int i = 2; i < 8; ++i) rest = rest || cell.bCell[i] != 0;
    // Eight zero bytes could be either form; they fall through to the real one and print as "0".
    if (!rest && (cell.bCell[0] != 0 || cell.bCell[1] != 0)) {
        int16_t value;
        // memcpy reads the value without aliasing or alignment trouble, in the machine's own byte
        // order.
        std::memcpy(&value, cell.bCell, sizeof value);
        std::fprintf(file_, "i%d", value);
        return;
    }
    real(cell.dValue);
}

void TraceDevice::point(const DriverPoint& p) {
    std::fputc('(', file_);
    real(p.x);
    std::fputc(',', file_);
    real(p.y);
    std::fputc(')', file_);
}

void TraceDevice::cell(const DriverIndexCell& c) {
    std::fprintf(file_, "{%d,%d}", c.nValue, c.nSecond);
}

// Prints the three components and, only when some other byte of the structure is not zero, a hex
// dump of the whole of it, so stray content shows up in the trace without cluttering the usual
// line.
void TraceDevice::colour(const DriverColour& c) {
    std::fprintf(file_, "rgb(%u,%u,%u", c.bRed, c.bGreen, c.bBlue);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c);
    bool clean = true;
    // Offsets 0, 4, 8 and so on are passed over as component positions; a nonzero byte anywhere
    // else clears the flag.
    for (size_t i = 0; i < sizeof c; ++i) clean = clean && (i % 4 == 0 || bytes[i] == 0);
    if (!clean) {
        std::fputs(";bytes=", file_);
        for (size_t i = 0; i < sizeof c; ++i) {
            // High digit first, in memory order: bytes 255 and 7 print as "ff07".
            std::fputc(kHex[bytes[i] >> 4], file_);
            std::fputc(kHex[bytes[i] & 15], file_);
        }
    }
    std::fputc(')', file_);
}

// Takes a length rather than stopping at a zero byte, so zeros inside a fixed-size field are shown
// as "\x00". Newlines are escaped too, which keeps a call on one line.
void TraceDevice::quoted(const char* text, size_t length) {
    std::fputc('"', file_);
    for (size_t i = 0; i < length; ++i) {
        // Without the unsigned type a byte from 0x80 up could be negative, and the shift below
        // would index kHex out of range.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            std::fputc('\\', file_);
            std::fputc(c, file_);
        } else if (c >= 0x20 && c <= 0x7E) {
            std::fputc(c, file_);
        } else {
            // Exactly two digits: byte 0xE9 becomes \xe9 and a newline \x0a. Backslashes in the
            // text are doubled above, so an escape cannot be confused with literal text.
            std::fprintf(file_, "\\x%c%c", kHex[c >> 4], kHex[c & 15]);
        }
    }
    std::fputc('"', file_);
}

// Also serves the int16_t arguments, which promote to int.
void TraceDevice::put(int value) { std::fprintf(file_, "%d", value); }
void TraceDevice::put(Word word) {
    std::fprintf(file_, "%llu", static_cast<unsigned long long>(word.value));
}
// line() has already put a space in front, so a result of 0 ends the line with " -> 0".
void TraceDevice::put(Result result) { std::fprintf(file_, "-> %ld", result.value); }

void TraceDevice::put(const double* value) {
    if (value == nullptr)
        std::fputs("null", file_);
    else
        real(*value);
}

void TraceDevice::put(const DriverPoint* p) {
    if (p == nullptr)
        std::fputs("null", file_);
    else
        point(*p);
}

void TraceDevice::put(const DriverIndexCell* c) {
    if (c == nullptr)
        std::fputs("null", file_);
    else
        cell(*c);
}

void TraceDevice::put(const DriverColour* c) {
    if (c == nullptr)
        std::fputs("null", file_);
    else
        colour(*c);
}

// Each edge goes through coord on its own, so one rectangle may mix integer and real forms, as in
// "rect(i0,i0,i100,2.5)".
void TraceDevice::put(const DriverRect* r) {
    if (r == nullptr) {
        std::fputs("null", file_);
        return;
    }
    std::fputs("rect(", file_);
    coord(r->x0);
    std::fputc(',', file_);
    coord(r->y0);
    std::fputc(',', file_);
    coord(r->x1);
    std::fputc(',', file_);
    coord(r->y1);
    std::fputc(')', file_);
}

void TraceDevice::put(const DriverFontName* font) {
    if (font == nullptr) {
        std::fputs("null", file_);
        return;
    }
    const int length = font->nLength;
    // Only the bytes shown are clamped to 0..CGI_FONT_NAME_MAX, which keeps the read inside the
    // name field; the length itself is printed as received, so an out-of-range one remains
    // visible.
    const size_t shown = length < 0 ? 0 : (length > CGI_FONT_NAME_MAX ? CGI_FONT_NAME_MAX : length);
    std::fprintf(file_, "font(%d,", length);
    quoted(font->szName, shown);
    // Printed only when set, so an ordinary font line stays short.
    if (font->nSpare != 0) std::fprintf(file_, ",spare=%d", font->nSpare);
    std::fputc(')', file_);
}

// Tells only whether a block was passed; its contents are not read.
void TraceDevice::put(const HostStatusBlock* status) {
    std::fputs(status == nullptr ? "null" : "status", file_);
}

void TraceDevice::put(const char* text) {
    if (text == nullptr)
        std::fputs("null", file_);
    else
        quoted(text, std::strlen(text));
}

// A null array prints as "null" whatever its count, while a count of zero or less with a real
// pointer prints as "[]". Cells and Colours follow the same rule.
void TraceDevice::put(Points list) {
    if (list.points == nullptr) {
        std::fputs("null", file_);
        return;
    }
    std::fputc('[', file_);
    for (int i = 0; i < list.count; ++i) {
        if (i != 0) std::fputc(' ', file_);
        point(list.points[i]);
    }
    std::fputc(']', file_);
}

void TraceDevice::put(Cells list) {
    if (list.cells == nullptr) {
        std::fputs("null", file_);
        return;
    }
    std::fputc('[', file_);
    for (int i = 0; i < list.count; ++i) {
        if (i != 0) std::fputc(' ', file_);
        cell(list.cells[i]);
    }
    std::fputc(']', file_);
}

void TraceDevice::put(Colours list) {
    if (list.colours == nullptr) {
        std::fputs("null", file_);
        return;
    }
    std::fputc('[', file_);
    for (int i = 0; i < list.count; ++i) {
        if (i != 0) std::fputc(' ', file_);
        colour(list.colours[i]);
    }
    std::fputc(']', file_);
}

// Has no null test, unlike the other lists: InquireError builds an Errors only when at least one
// record was filled in.
void TraceDevice::put(Errors list) {
    std::fputc('[', file_);
    for (int i = 0; i < list.count; ++i) {
        if (i != 0) std::fputc(' ', file_);
        std::fprintf(file_, "error(%d,%d)", list.records[i].nCode, list.records[i].nDetail);
    }
    std::fputc(']', file_);
}

// Writes each row as one run of hex digits, with a space between rows. When a pointer is missing,
// a dimension is negative or the precision gives no bit count, the size of the data cannot be
// known, so none of it is read.
void TraceDevice::put(Rows r) {
    if (r.rows == nullptr || r.dimensions == nullptr || r.precision == nullptr) {
        std::fputs("rows(?)", file_);
        return;
    }
    const int width = r.dimensions[0].nValue;
    const int height = r.dimensions[1].nValue;
    const int bits = cellBits(r.precision->nValue);
    if (width < 0 || height < 0 || bits == 0) {
        std::fputs("rows(?)", file_);
        return;
    }
    // Rounds up to whole bytes, then to a multiple of four: 10 cells of 1 bit take 2 bytes in a
    // stride of 4, and 5 cells of 24 bits take 15 in a stride of 16. Widening to size_t first
    // keeps the product from overflowing int.
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
    const size_t stride = (rowBytes + 3) & ~size_t{3};
    std::fputs("rows(", file_);
    for (int y = 0; y < height; ++y) {
        if (y != 0) std::fputc(' ', file_);
        const uint8_t* row = r.rows + stride * y;
        // Stops at rowBytes, so the padding up to the stride is left out of the trace.
        for (size_t i = 0; i < rowBytes; ++i) {
            std::fputc(kHex[row[i] >> 4], file_);
            std::fputc(kHex[row[i] & 15], file_);
        }
    }
    std::fputc(')', file_);
}

// Without hasArgument the argument is ignored and the line is the bare name, so an absent argument
// differs from a zero one.
void TraceDevice::entry(const char* name, long argument, bool hasArgument) {
    if (hasArgument)
        line(name, static_cast<int>(argument));
    else
        line(name);
}

void TraceDevice::entryResult(const char* name, long result) { line(name, Result{result}); }

void TraceDevice::OpenDevice(const char* arg1, const char* arg2, ZelWord reserved,
                             ZelWord hostValue, const HostStatusBlock* status, int16_t result) {
    line("CgiOpenDevice", arg1, arg2, Word{reserved}, Word{hostValue}, status, Result{result});
}
void TraceDevice::ActivateDevice(const char* arg1) { line("CgiActivateDevice", arg1); }
void TraceDevice::DeactivateDevice() { line("CgiDeactivateDevice"); }
void TraceDevice::CloseDevice(int16_t result) { line("CgiCloseDevice", Result{result}); }
void TraceDevice::CloseDriver(int16_t result) { line("CgiCloseDriver", Result{result}); }
void TraceDevice::SetHostStrings(const char* a, const char* b, const char* c) {
    line("CgiSetHostStrings", a, b, c);
}
void TraceDevice::InquireError(int32_t wanted, int32_t returned, const DriverErrorRecord* records,
                               int32_t filled) {
    // One record of code 21 and detail 0, with 5 wanted, gives "CgiInquireError 5 1 -> 1
    // [error(21,0)]"; with none filled the list is left out and records is not touched.
    if (filled > 0)
        line("CgiInquireError", wanted, returned, Result{filled}, Errors{records, filled});
    else
        line("CgiInquireError", wanted, returned, Result{0});
}
void TraceDevice::AcknowledgeError() { line("CgiAcknowledgeError"); }
void TraceDevice::Unlisted(int slot) {
    // The name is made from the number, so this bypasses line() and must call finish() itself.
    std::fprintf(file_, "Slot%d", slot);
    finish();
}

void TraceDevice::BeginPicture(const char* title) { line("CgiBeginPicture", title); }
void TraceDevice::BeginPictureBody() { line("CgiBeginPictureBody"); }
void TraceDevice::EndPicture() { line("CgiEndPicture"); }
void TraceDevice::ModeSelect29(int16_t value) { line("CgiModeSelect29", value); }
void TraceDevice::ModeSelect53(int16_t value) { line("CgiModeSelect53", value); }
void TraceDevice::ModeSelect65(int16_t value) { line("CgiModeSelect65", value); }
void TraceDevice::ViewportSpecMode(int16_t mode, const double* factor) {
    line("CgiViewportSpecMode", mode, factor);
}
void TraceDevice::VdcExtent(const DriverRect* extent) { line("CgiVdcExtent", extent); }
void TraceDevice::DeviceViewport(const DriverRect* viewport) {
    line("CgiDeviceViewport", viewport);
}
void TraceDevice::BackgroundColour(const DriverColour* c) { line("CgiBackgroundColour", c); }
void TraceDevice::AuxiliaryColour(const DriverColour* c) { line("CgiAuxiliaryColour", c); }
void TraceDevice::Transparency(int16_t on) { line("CgiTransparency", on); }
// The call passes no count; two points is fixed here, and both are read unless the pointer is
// null.
void TraceDevice::ClipRectangle(const DriverPoint* corners) {
    line("CgiClipRectangle", Points{corners, 2});
}
void TraceDevice::ClipIndicator(int16_t on) { line("CgiClipIndicator", on); }
void TraceDevice::BeginProtectionRegion(const DriverIndexCell* region) {
    line("CgiBeginProtectionRegion", region);
}
void TraceDevice::EndProtectionRegion() { line("CgiEndProtectionRegion"); }
void TraceDevice::ProtectionRegionIndicator(const DriverIndexCell* region,
                                            const DriverIndexCell* indicator) {
    line("CgiProtectionRegionIndicator", region, indicator);
}
void TraceDevice::Polyline(int16_t count, const DriverPoint* points) {
    line("CgiPolyline", count, Points{points, count});
}
void TraceDevice::Polygon(int16_t count, const DriverPoint* points) {
    line("CgiPolygon", count, Points{points, count});
}
void TraceDevice::Rectangle(const DriverPoint* corners) {
    line("CgiRectangle", Points{corners, 2});
}
void TraceDevice::RoundedRectangle(const DriverPoint* corners, const DriverPoint* radii) {
    line("CgiRoundedRectangle", Points{corners, 2}, radii);
}
void TraceDevice::CircularArcCentre(const DriverPoint* centre, const DriverPoint* vectors,
                                    const double* radius) {
    line("CgiCircularArcCentre", centre, Points{vectors, 2}, radius);
}
void TraceDevice::Ellipse(const DriverPoint* centre, const DriverPoint* diameters) {
    line("CgiEllipse", centre, Points{diameters, 2});
}
void TraceDevice::EllipticalArc(const DriverPoint* centre, const DriverPoint* diameters,
                                const DriverPoint* vectors) {
    line("CgiEllipticalArc", centre, Points{diameters, 2}, Points{vectors, 2});
}
void TraceDevice::EllipticalArcClose(const DriverPoint* centre, const DriverPoint* diameters,
                                     const DriverPoint* vectors, int16_t closeType) {
    line("CgiEllipticalArcClose", centre, Points{diameters, 2}, Points{vectors, 2}, closeType);
}
void TraceDevice::Polybezier(const DriverIndexCell* count, const DriverPoint* points,
                             const DriverIndexCell* continuity) {
    // The count arrives by pointer, so it is tested before use; when it is null no point is read,
    // and a non-null array prints as "[]".
    line("CgiPolybezier", count, Points{points, count != nullptr ? count->nValue : 0}, continuity);
}
void TraceDevice::BeginFigure() { line("CgiBeginFigure"); }
void TraceDevice::EndFigure() { line("CgiEndFigure"); }
void TraceDevice::Text(const DriverPoint* origin, int16_t final, const char* text) {
    line("CgiText", origin, final, text);
}
void TraceDevice::AppendText(int16_t final, const char* text) {
    line("CgiAppendText", final, text);
}
void TraceDevice::BeginCellArray(const DriverPoint* corners, const DriverIndexCell* dimensions,
                                 const DriverIndexCell* precision, int16_t reserved0,
                                 int16_t packed, const DriverIndexCell* selection,
                                 int16_t reserved1) {
    line("CgiBeginCellArray", Points{corners, 3}, Cells{dimensions, 2}, precision, reserved0,
         packed, selection, reserved1);
}
void TraceDevice::CellArray(const DriverPoint* corners, const DriverIndexCell* dimensions,
                            const DriverIndexCell* precision, int16_t packed, const uint8_t* rows) {
    // The dimensions go in twice: once to be printed, once to let put(Rows) size the data. packed
    // is only printed and does not change how the rows are read.
    line("CgiCellArray", Points{corners, 3}, Cells{dimensions, 2}, precision, packed,
         Rows{dimensions, precision, rows});
}
void TraceDevice::EndCellArray() { line("CgiEndCellArray"); }
void TraceDevice::LineTypeDefinition(const DriverIndexCell* lineType, const double* repeatLength,
                                     int32_t count, const DriverIndexCell* dashes) {
    // count sets how many dashes are read, so it must not exceed the array's length.
    line("CgiLineTypeDefinition", lineType, repeatLength, count, Cells{dashes, count});
}
void TraceDevice::LineType(const DriverIndexCell* lineType) { line("CgiLineType", lineType); }
void TraceDevice::LineWidth(const double* width) { line("CgiLineWidth", width); }
void TraceDevice::LineColour(const DriverColour* c) { line("CgiLineColour", c); }
void TraceDevice::LineCap(int16_t end, int16_t cap, const double* widthRatio,
                          const double* lengthRatio) {
    line("CgiLineCap", end, cap, widthRatio, lengthRatio);
}
void TraceDevice::LineArrow(int16_t end, int16_t kind, const double* widthRatio,
                            const double* lengthRatio) {
    line("CgiLineArrow", end, kind, widthRatio, lengthRatio);
}
void TraceDevice::InteriorStyle(int16_t style) { line("CgiInteriorStyle", style); }
void TraceDevice::FillColour(const DriverColour* c) { line("CgiFillColour", c); }
void TraceDevice::HatchIndex(const DriverIndexCell* index) { line("CgiHatchIndex", index); }
void TraceDevice::PatternIndex(const DriverIndexCell* index) { line("CgiPatternIndex", index); }
void TraceDevice::EdgeWidth(const double* width) { line("CgiEdgeWidth", width); }
void TraceDevice::EdgeColour(const DriverColour* c) { line("CgiEdgeColour", c); }
void TraceDevice::EdgeVisibility(int16_t on) { line("CgiEdgeVisibility", on); }
void TraceDevice::ColourTable(const DriverIndexCell* start, int16_t count,
                              const DriverColour* entries) {
    line("CgiColourTable", start, count, Colours{entries, count});
}
void TraceDevice::TextColour(const DriverColour* c) { line("CgiTextColour", c); }
void TraceDevice::CharacterHeight(const double* height) { line("CgiCharacterHeight", height); }
void TraceDevice::CharacterOrientation(const DriverPoint* vectors) {
    line("CgiCharacterOrientation", Points{vectors, 2});
}
void TraceDevice::TextAlignment(const DriverIndexCell* alignment, const DriverPoint* continuous) {
    line("CgiTextAlignment", alignment, continuous);
}
void TraceDevice::TextFontName(const DriverFontName* font) { line("CgiTextFontName", font); }
void TraceDevice::TextDecoration(int16_t decoration, const DriverColour* c) {
    line("CgiTextDecoration", decoration, c);
}
void TraceDevice::TextScript(int16_t script) { line("CgiTextScript", script); }
void TraceDevice::TextShadow(int16_t on, const DriverColour* c, const DriverPoint* offset) {
    line("CgiTextShadow", on, c, offset);
}

}  // namespace zlunx2
