// The stop check, and the check after every record.
#include "cgicall.h"
#include "device.h"
#include "inquire.h"

int32_t esc_chk(InterpretStructure* structure) {
    const HostStatusBlock* status = structure->lpStatus;
    if (status == nullptr || status->lpfnStatus == nullptr) return 0;
    if (CallGetSet_Status(status->lpfnStatus, status->dwContext, ZEL_STATUS_PROGRESS, 0,
                          structure->nPercentDone, 0, 0, nullptr) == 0)
        return 0;
    structure->nErrorCode = 0;
    return ZEL_ERR_STOPPED;
}

int32_t chk_esc(InterpretStructure* structure) {
    if (esc_chk(structure) != 0) return ZEL_ERR_STOPPED;
    DriverErrorRecord record{};
    const zel::PendingError pending = zel::inquireError(structure, &record);
    // An error that maps to no error is acknowledged too, so that it cannot
    // hide the ones behind it.
    if (pending.found) zel::cgi<CgiSlotAcknowledgeError>(structure->lpDriver);
    return pending.code;
}
