// Asking the driver for a pending error.
#pragma once

#include "duv/gdsf.h"
#include "duv/host.h"

namespace zel {

struct PendingError {
    bool found;   // the driver returned an error record
    int32_t code; // its mapped result code
};

PendingError inquireError(InterpretStructure* structure, DriverErrorRecord* record);

}  // namespace zel
