// Opening and activating the output device.
#include "cgicall.h"
#include "device.h"

namespace {

constexpr int32_t kOpenDetail = 0;

// Opens and activates; a failed activation is undone, a failed open needs nothing.
int32_t openAndActivate(InterpretStructure* structure) {
    const DriverBinding* driver = structure->lpDriver;
    const int16_t status =
        zel::cgi<CgiSlotOpenDevice>(driver, structure->szDeviceArg1, structure->szDeviceArg2,
                                    ZelWord{0}, structure->dwHostValue, structure->lpStatus);
    // A status that maps to no error (76) is an open device like 0 is.
    if (status != 0) {
        if (const int32_t code = maperror(status, kOpenDetail); code != 0) return code;
    }
    DriverErrorRecord record{};
    if (const int32_t code = cgierror(structure, &record); code != 0) return code;

    zel::cgi<CgiSlotActivateDevice>(driver, structure->szDeviceArg1);
    const int32_t code = cgierror(structure, &record);
    if (code != 0) zel::cgi<CgiSlotCloseDevice>(driver);
    return code;
}

}  // namespace

int32_t OpenDevice(InterpretStructure* structure) {
    if (const HostStatusBlock* status = structure->lpStatus; status != nullptr)
        CallGetSet_Status(status->lpfnStatus, status->dwContext, ZEL_STATUS_PROGRESS,
                          ZEL_PHASE_OPEN_DEVICE, structure->nProgressFrom, structure->nProgressTo,
                          0, nullptr);
    const int32_t code =
        structure->lpDriver != nullptr ? openAndActivate(structure) : ZEL_ERR_MEMORY;
    if (code != 0) zelgen_error(structure, code);
    return code;
}
