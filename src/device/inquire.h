// Asking the driver for a pending error.
#pragma once

#include "cgicall.h"
#include "device.h"
#include "duv/gdsf.h"
#include "duv/host.h"

namespace zel {

// The driver's error query as the binding's slot holds it. The binding
// stays as it is for a whole pass over the records, so the pass finds the
// slot once; a missing binding or an empty slot asks nothing.
struct ErrorQuery {
    // Without a slot the query goes to one that never has an error, so that
    // asking needs no test.
    CgiSlotProc<CgiSlotInquireError> proc = &nothingPending;
    CgiContext* context = nullptr;

    explicit ErrorQuery(const DriverBinding* binding) {
        if (binding != nullptr && binding->lpTable != nullptr &&
            binding->lpTable[CgiSlotInquireError] != nullptr) {
            proc = reinterpret_cast<CgiSlotProc<CgiSlotInquireError>>(
                binding->lpTable[CgiSlotInquireError]);
            context = binding->lpContext;
        }
    }

private:
    static void nothingPending(CgiContext*, int32_t*, int32_t*, DriverErrorRecord*) {}
};

// Asks the driver for one pending error, into `record`; true when it
// returned one. Inline: the drawing pass asks after every record.
inline bool errorReturned(const ErrorQuery& query, DriverErrorRecord* record) {
    int32_t wanted = 1;
    int32_t returned = 0;
    query.proc(query.context, &wanted, &returned, record);
    return returned != 0;
}

// The driver's pending error found after a record, mapped, once it has been
// acknowledged. An error that maps to no error is acknowledged too, so that
// it cannot hide the ones behind it.
int32_t acknowledgedError(InterpretStructure* structure, const DriverErrorRecord& record);

// The driver's half of chk_esc, inline where the record reader asks it after
// every record: a pending error, acknowledged, or 0. `query` is the
// structure's driver's.
inline int32_t pendingDriverError(InterpretStructure* structure, const ErrorQuery& query) {
    DriverErrorRecord record{};
    if (!errorReturned(query, &record)) [[likely]]
        return 0;
    return acknowledgedError(structure, record);
}

// chk_esc: a stop request, else a pending driver error, acknowledged.
inline int32_t stopOrDriverError(InterpretStructure* structure, const ErrorQuery& query) {
    if (esc_chk(structure) != 0) return ZEL_ERR_STOPPED;
    return pendingDriverError(structure, query);
}

inline int32_t stopOrDriverError(InterpretStructure* structure) {
    return stopOrDriverError(structure, ErrorQuery(structure->lpDriver));
}

}  // namespace zel
