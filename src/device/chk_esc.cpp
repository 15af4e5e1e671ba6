// The check after every record of the drawing pass.
#include "device.h"
#include "inquire.h"

namespace zel {

int32_t acknowledgedError(InterpretStructure* structure, const DriverErrorRecord& record) {
    const int32_t code = maperror(record.nCode, record.nDetail);
    cgi<CgiSlotAcknowledgeError>(structure->lpDriver);
    return code;
}

}  // namespace zel

int32_t chk_esc(InterpretStructure* structure) { return zel::stopOrDriverError(structure); }
