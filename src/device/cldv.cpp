// Deactivating and closing the output device.
#include "cgicall.h"
#include "device.h"

namespace {
constexpr int32_t kCloseDetail = 2;
}

int32_t CloseDevice(InterpretStructure* structure) {
    const DriverBinding* driver = structure->lpDriver;
    zel::cgi<CgiSlotDeactivateDevice>(driver);
    DriverErrorRecord record{};
    const int32_t deactivateError = cgierror(structure, &record);
    // A stop that the driver reports is the host's own request, not news to it.
    if (deactivateError != 0 && deactivateError != ZEL_ERR_STOPPED)
        zelgen_error(structure, deactivateError);

    const int16_t status = zel::cgi<CgiSlotCloseDevice>(driver);
    int32_t closeError = 0;
    if (status != 0) {
        closeError = maperror(status, kCloseDetail);
        if (closeError != 0) zelgen_error(structure, closeError);
    }
    return closeError != 0 ? closeError : deactivateError;
}
