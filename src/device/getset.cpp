// The one way into the host's status callback.
#include "device.h"

int32_t CallGetSet_Status(StatusCallback callback, ZelWord context, int32_t kind, int32_t code,
                          int32_t a, int32_t b, int32_t c, int32_t* block) {
    if (callback == nullptr) return 0;
    int32_t answer = callback(context, kind, code, a, b, c, block);
    // A stop request takes effect only when the host confirms it.
    if (answer != 0 && kind == ZEL_STATUS_PROGRESS && code == 0) {
        int32_t confirmation[10] = {};
        answer = callback(context, ZEL_STATUS_QUESTION, ZEL_ERR_STOPPED, 0, 0, 0, confirmation);
    }
    return answer;
}
