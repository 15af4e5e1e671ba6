// Asking the driver for a pending error.
#pragma once

#include "cgicall.h"
#include "device.h"
#include "duv/gdsf.h"
#include "duv/host.h"

namespace zel {

struct PendingError {
    bool found;    // the driver returned an error record
    int32_t code;  // its mapped result code
};

// Inline: the drawing pass asks after every record.
inline PendingError inquireError(InterpretStructure* structure, DriverErrorRecord* record) {
    int32_t wanted = 1;
    int32_t returned = 0;
    cgi<CgiSlotInquireError>(structure->lpDriver, &wanted, &returned, record);
    if (returned == 0) return {false, 0};
    return {true, maperror(record->nCode, record->nDetail)};
}

// chk_esc, inline where the record reader makes it after every record: a
// stop request, else a pending driver error, acknowledged.
inline int32_t stopOrDriverError(InterpretStructure* structure) {
    if (esc_chk(structure) != 0) return ZEL_ERR_STOPPED;
    DriverErrorRecord record{};
    const PendingError pending = inquireError(structure, &record);
    // An error that maps to no error is acknowledged too, so that it cannot
    // hide the ones behind it.
    if (pending.found) cgi<CgiSlotAcknowledgeError>(structure->lpDriver);
    return pending.code;
}

}  // namespace zel
