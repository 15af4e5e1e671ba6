// The stop confirmation, the rare half of the host's status callback.
#include "device.h"

int32_t confirmStop(StatusCallback callback, ZelWord context) {
    int32_t confirmation[10] = {};
    return callback(context, ZEL_STATUS_QUESTION, ZEL_ERR_STOPPED, 0, 0, 0, confirmation);
}

int32_t StopQuestion::confirmed(InterpretStructure* structure) const {
    if (confirmStop(callback, context) == 0) return 0;
    structure->nErrorCode = 0;
    return ZEL_ERR_STOPPED;
}

int32_t StopQuestion::neverStop(ZelWord, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*) {
    return 0;
}
