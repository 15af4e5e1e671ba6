// The check after every record of the drawing pass.
#include "device.h"
#include "inquire.h"

int32_t chk_esc(InterpretStructure* structure) { return zel::stopOrDriverError(structure); }
