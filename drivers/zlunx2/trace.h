// The trace device: one line per call, every argument decoded (README.md).
#pragma once

#include <cstdio>

#include "device.h"

namespace zlunx2 {

// Arrays whose length another argument gives.
struct Points {
    // Borrowed from the caller, as in the structs below: it need only live until the line is
    // written.
    const DriverPoint* points;
    // Must not exceed the elements behind the pointer, since put() reads that many without further
    // checks.
    int count;
};
struct Cells {
    // Null is allowed and printed as such.
    const DriverIndexCell* cells;
    int count;
};
struct Colours {
    // Null is allowed, whatever count says.
    const DriverColour* colours;
    int count;
};
struct Errors {
    // Must not be null when count is above zero.
    const DriverErrorRecord* records;
    int count;
};
// Cell-array rows, decoded with their dimensions and precision.
struct Rows {
    // Two cells, width then height; both are read to find the size of the data.
    const DriverIndexCell* dimensions;
    // Only the first value of this cell counts towards the row size; it goes through cellBits.
    const DriverIndexCell* precision;
    // Rows follow one another at a stride rounded up to four bytes, so the buffer must reach at
    // least to the last row's data.
    const uint8_t* rows;
};
// A host word, printed unsigned.
struct Word {
    // A type of its own, so that overload resolution sends it to the unsigned form and not to
    // put(int).
    ZelWord value;
};
// What a call gave back, printed after " ->".
struct Result {
    // Wrapping it keeps a result apart from an ordinary integer argument, which would print
    // without the arrow.
    long value;
};

// Writes calls down and draws nothing. Each object owns one stream and has no lock of its own
// around a line, which is built from many small writes; calls on the same device from several
// threads would mix their text.
class TraceDevice final : public Device {
public:
    // Opens `path` for writing (emptied unless `append`); null when it cannot.
    static std::unique_ptr<TraceDevice> open(const char* path, bool append);
    // Closes the stream, so a device must outlive its last call.
    ~TraceDevice() override;

    // Reports a write failure a single time; asking changes the state, so a caller must act on a
    // true answer at once.
    bool takeFailure() override;
    bool canFail() const override { return true; }

    // A driver entry point, not a slot: only the call log writes these.
    void entry(const char* name, long argument, bool hasArgument);
    // Writes the name and the result with its arrow, as a line separate from the one entry()
    // writes.
    void entryResult(const char* name, long result);

    void OpenDevice(const char* arg1, const char* arg2, ZelWord reserved, ZelWord hostValue,
                    const HostStatusBlock* status, int16_t result) override;
    void ActivateDevice(const char* arg1) override;
    void DeactivateDevice() override;
    void CloseDevice(int16_t result) override;
    void CloseDriver(int16_t result) override;
    void SetHostStrings(const char* a, const char* b, const char* c) override;
    // The two counts are printed as given, but filled alone decides how many records are read.
    void InquireError(int32_t wanted, int32_t returned, const DriverErrorRecord* records,
                      int32_t filled) override;
    void AcknowledgeError() override;
    // For a slot known just by its number: slot 7 prints as "Slot7", with no arguments.
    void Unlisted(int slot) override;

    void BeginPicture(const char* title) override;
    void BeginPictureBody() override;
    void EndPicture() override;
    void ModeSelect29(int16_t value) override;
    void ModeSelect53(int16_t value) override;
    void ModeSelect65(int16_t value) override;
    void ViewportSpecMode(int16_t mode, const double* factor) override;
    void VdcExtent(const DriverRect* extent) override;
    void DeviceViewport(const DriverRect* viewport) override;
    void BackgroundColour(const DriverColour* colour) override;
    void AuxiliaryColour(const DriverColour* colour) override;
    void Transparency(int16_t on) override;
    void ClipRectangle(const DriverPoint* corners) override;
    void ClipIndicator(int16_t on) override;
    void BeginProtectionRegion(const DriverIndexCell* region) override;
    void EndProtectionRegion() override;
    void ProtectionRegionIndicator(const DriverIndexCell* region,
                                   const DriverIndexCell* indicator) override;
    void Polyline(int16_t count, const DriverPoint* points) override;
    void Polygon(int16_t count, const DriverPoint* points) override;
    void Rectangle(const DriverPoint* corners) override;
    void RoundedRectangle(const DriverPoint* corners, const DriverPoint* radii) override;
    void CircularArcCentre(const DriverPoint* centre, const DriverPoint* vectors,
                           const double* radius) override;
    void Ellipse(const DriverPoint* centre, const DriverPoint* diameters) override;
    void EllipticalArc(const DriverPoint* centre, const DriverPoint* diameters,
                       const DriverPoint* vectors) override;
    void EllipticalArcClose(const DriverPoint* centre, const DriverPoint* diameters,
                            const DriverPoint* vectors, int16_t closeType) override;
    // The number of points is read through the count pointer, not passed by value as for Polyline.
    void Polybezier(const DriverIndexCell* count, const DriverPoint* points,
                    const DriverIndexCell* continuity) override;
    void BeginFigure() override;
    void EndFigure() override;
    void Text(const DriverPoint* origin, int16_t final, const char* text) override;
    void AppendText(int16_t final, const char* text) override;
    void BeginCellArray(const DriverPoint* corners, const DriverIndexCell* dimensions,
                        const DriverIndexCell* precision, int16_t reserved0, int16_t packed,
                        const DriverIndexCell* selection, int16_t reserved1) override;
    // precision and dimensions must describe the rows truly, as they alone decide how many bytes
    // are read.
    void CellArray(const DriverPoint* corners, const DriverIndexCell* dimensions,
                   const DriverIndexCell* precision, int16_t packed, const uint8_t* rows) override;
    void EndCellArray() override;
    void LineTypeDefinition(const DriverIndexCell* lineType, const double* repeatLength,
                            int32_t count, const DriverIndexCell* dashes) override;
    void LineType(const DriverIndexCell* lineType) override;
    void LineWidth(const double* width) override;
    void LineColour(const DriverColour* colour) override;
    void LineCap(int16_t end, int16_t cap, const double* widthRatio,
                 const double* lengthRatio) override;
    void LineArrow(int16_t end, int16_t kind, const double* widthRatio,
                   const double* lengthRatio) override;
    void InteriorStyle(int16_t style) override;
    void FillColour(const DriverColour* colour) override;
    void HatchIndex(const DriverIndexCell* index) override;
    void PatternIndex(const DriverIndexCell* index) override;
    void EdgeWidth(const double* width) override;
    void EdgeColour(const DriverColour* colour) override;
    void EdgeVisibility(int16_t on) override;
    // count is the number of entries read; start is printed only and does not offset into entries.
    void ColourTable(const DriverIndexCell* start, int16_t count,
                     const DriverColour* entries) override;
    void TextColour(const DriverColour* colour) override;
    void CharacterHeight(const double* height) override;
    void CharacterOrientation(const DriverPoint* vectors) override;
    void TextAlignment(const DriverIndexCell* alignment, const DriverPoint* continuous) override;
    void TextFontName(const DriverFontName* font) override;
    void TextDecoration(int16_t decoration, const DriverColour* colour) override;
    void TextScript(int16_t script) override;
    void TextShadow(int16_t on, const DriverColour* colour, const DriverPoint* offset) override;

private:
    // Takes over an open stream, which must not be null. Private, so that open() is the way to get
    // a device.
    explicit TraceDevice(std::FILE* file) : file_(file) {}

    // Defined in trace.cpp, which works because all its uses are there; a call from another source
    // file would not link.
    template <typename... Args>
    void line(const char* name, const Args&... args);

    // One overload for each kind of argument. A new argument type needs its own put() here, or
    // line() will not compile for it or may convert it to one of these.
    void put(int value);
    void put(Word word);
    void put(Result result);
    // A pointer to a single value, not an array; null is printed as a word.
    void put(const double* value);
    void put(const DriverPoint* point);
    void put(const DriverIndexCell* cell);
    void put(const DriverColour* colour);
    void put(const DriverRect* rect);
    void put(const DriverFontName* font);
    void put(const HostStatusBlock* status);
    void put(const char* text);
    void put(Points points);
    void put(Cells cells);
    void put(Colours colours);
    // Expects records to be valid for the whole count, with no null form.
    void put(Errors errors);
    void put(Rows rows);

    // The helpers from here on take values that exist: null is dealt with in put() before they are
    // called.
    void real(double value);
    void coord(const DriverCoord& cell);
    void point(const DriverPoint& point);
    void cell(const DriverIndexCell& cell);
    void colour(const DriverColour& colour);
    void quoted(const char* text, size_t length);
    // Ends the current line; nothing more of it may be written afterwards.
    void finish();

    // Owned, and open for the device's whole life.
    std::FILE* file_;
    // Set by finish() and not cleared again.
    bool failed_ = false;
    // Set when takeFailure() has answered true, which silences it from then on.
    bool failureTaken_ = false;
};

}  // namespace zlunx2
