// What every device of the driver implements: one method per slot, with the
// slot's arguments less the context. The driver decides the statuses and the
// error answers and tells the device what it answered. Methods that a device
// does not override accept the call and do nothing.
#pragma once

#include <memory>
#include <string_view>

#include "duv/gdsf.h"

namespace zlunx2 {

class Device {
public:
    virtual ~Device() = default;

    // True once after the device has failed to write its output.
    virtual bool takeFailure() { return false; }
    // False for a device that never fails (takeFailure is then not asked).
    virtual bool canFail() const { return false; }
    // False for a device that does nothing with any call (none is then made).
    virtual bool hearsCalls() const { return true; }

    // Device and driver.
    virtual void OpenDevice(const char*, const char*, ZelWord, ZelWord, const HostStatusBlock*,
                            int16_t /*status*/) {}
    virtual void ActivateDevice(const char*) {}
    virtual void DeactivateDevice() {}
    virtual void CloseDevice(int16_t /*status*/) {}
    virtual void CloseDriver(int16_t /*status*/) {}
    virtual void SetHostStrings(const char*, const char*, const char*) {}
    // wanted and returned as the caller passed them; `filled` records were given back.
    virtual void InquireError(int32_t /*wanted*/, int32_t /*returned*/, const DriverErrorRecord*,
                              int32_t /*filled*/) {}
    virtual void AcknowledgeError() {}
    // A slot that the filter never calls.
    virtual void Unlisted(int /*slot*/) {}

    // Picture.
    virtual void BeginPicture(const char*) {}
    virtual void BeginPictureBody() {}
    virtual void EndPicture() {}

    // Set-up switches.
    virtual void ModeSelect29(int16_t) {}
    virtual void ModeSelect53(int16_t) {}
    virtual void ModeSelect65(int16_t) {}

    // Coordinates.
    virtual void ViewportSpecMode(int16_t, const double*) {}
    virtual void VdcExtent(const DriverRect*) {}
    virtual void DeviceViewport(const DriverRect*) {}

    // Control.
    virtual void BackgroundColour(const DriverColour*) {}
    virtual void AuxiliaryColour(const DriverColour*) {}
    virtual void Transparency(int16_t) {}
    virtual void ClipRectangle(const DriverPoint*) {}
    virtual void ClipIndicator(int16_t) {}
    virtual void BeginProtectionRegion(const DriverIndexCell*) {}
    virtual void EndProtectionRegion() {}
    virtual void ProtectionRegionIndicator(const DriverIndexCell*, const DriverIndexCell*) {}

    // Primitives.
    virtual void Polyline(int16_t, const DriverPoint*) {}
    virtual void Polygon(int16_t, const DriverPoint*) {}
    virtual void Rectangle(const DriverPoint*) {}
    virtual void RoundedRectangle(const DriverPoint*, const DriverPoint*) {}
    virtual void CircularArcCentre(const DriverPoint*, const DriverPoint*, const double*) {}
    virtual void Ellipse(const DriverPoint*, const DriverPoint*) {}
    virtual void EllipticalArc(const DriverPoint*, const DriverPoint*, const DriverPoint*) {}
    virtual void EllipticalArcClose(const DriverPoint*, const DriverPoint*, const DriverPoint*,
                                    int16_t) {}
    virtual void Polybezier(const DriverIndexCell*, const DriverPoint*, const DriverIndexCell*) {}
    virtual void BeginFigure() {}
    virtual void EndFigure() {}
    virtual void Text(const DriverPoint*, int16_t, const char*) {}
    virtual void AppendText(int16_t, const char*) {}
    virtual void BeginCellArray(const DriverPoint*, const DriverIndexCell*, const DriverIndexCell*,
                                int16_t, int16_t, const DriverIndexCell*, int16_t) {}
    virtual void CellArray(const DriverPoint*, const DriverIndexCell*, const DriverIndexCell*,
                           int16_t, const uint8_t*) {}
    virtual void EndCellArray() {}

    // Line attributes.
    virtual void LineTypeDefinition(const DriverIndexCell*, const double*, int32_t,
                                    const DriverIndexCell*) {}
    virtual void LineType(const DriverIndexCell*) {}
    virtual void LineWidth(const double*) {}
    virtual void LineColour(const DriverColour*) {}
    virtual void LineCap(int16_t, int16_t, const double*, const double*) {}
    virtual void LineArrow(int16_t, int16_t, const double*, const double*) {}

    // Fill and edge.
    virtual void InteriorStyle(int16_t) {}
    virtual void FillColour(const DriverColour*) {}
    virtual void HatchIndex(const DriverIndexCell*) {}
    virtual void PatternIndex(const DriverIndexCell*) {}
    virtual void EdgeWidth(const double*) {}
    virtual void EdgeColour(const DriverColour*) {}
    virtual void EdgeVisibility(int16_t) {}
    virtual void ColourTable(const DriverIndexCell*, int16_t, const DriverColour*) {}

    // Text attributes.
    virtual void TextColour(const DriverColour*) {}
    virtual void CharacterHeight(const double*) {}
    virtual void CharacterOrientation(const DriverPoint*) {}
    virtual void TextAlignment(const DriverIndexCell*, const DriverPoint*) {}
    virtual void TextFontName(const DriverFontName*) {}
    virtual void TextDecoration(int16_t, const DriverColour*) {}
    virtual void TextScript(int16_t) {}
    virtual void TextShadow(int16_t, const DriverColour*, const DriverPoint*) {}
};

// What a device is made from: the output file, whether to append to it and
// the resolution of raster output.
struct DeviceRequest {
    const char* file;
    bool append;
    int dpi;
    bool textAsPaths;   // svg: text as glyph outlines
    int width, height;  // a box in pixels for raster output; 0: none
};

// Makes the device of the named kind; null for an unknown kind or a device
// that cannot open its output.
std::unique_ptr<Device> makeDevice(std::string_view kind, const DeviceRequest& request);

}  // namespace zlunx2
