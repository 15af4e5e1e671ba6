// The check after every record of the drawing pass.
#include "device/cgicall.h"
#include "device/device.h"
#include "device/inquire.h"

int32_t chk_esc(InterpretStructure* structure) {
    if (esc_chk(structure) != 0) return ZEL_ERR_STOPPED;
    DriverErrorRecord record{};
    const zel::PendingError pending = zel::inquireError(structure, &record);
    // An error that maps to no error is acknowledged too, so that it cannot
    // hide the ones behind it.
    if (pending.found) zel::cgi<CgiSlotAcknowledgeError>(structure->lpDriver);
    return pending.code;
}
