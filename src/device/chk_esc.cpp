// The check after every record of the drawing pass.
#include "device/device.h"
#include "device/inquire.h"

int32_t chk_esc(InterpretStructure* structure) { return zel::stopOrDriverError(structure); }
