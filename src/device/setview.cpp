// The device viewport.
#include "cgicall.h"
#include "device.h"

namespace {

// Reads only the member that realForm selects.
DriverCoord copyCell(const DriverCoord& cell, bool realForm) {
    DriverCoord copy{};
    if (realForm)
        copy.dValue = cell.dValue;
    else
        copy.nValue = cell.nValue;
    return copy;
}

constexpr int16_t kModeAlreadySet = 1;

}  // namespace

void SetViewport(InterpretStructure* structure, int32_t realForm, const DriverRect* rect,
                 int16_t mode) {
    const bool real = realForm != 0;
    const DriverRect cells = {copyCell(rect->x0, real), copyCell(rect->y0, real),
                              copyCell(rect->x1, real), copyCell(rect->y1, real)};
    const DriverBinding* driver = structure->lpDriver;
    // A mode other than 1 goes out ahead of the rectangle, with a factor of 1.0: mode 0 makes two
    // driver calls, mode 1 just the one below.
    if (mode != kModeAlreadySet) {
        const double factor = 1.0;
        zel::cgi<CgiSlotViewportSpecMode>(driver, mode, &factor);
    }
    zel::cgi<CgiSlotDeviceViewport>(driver, &cells);
}
