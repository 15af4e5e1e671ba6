/*
 * Turns an import's numeric result code into one line of text for people. A switch picks a fixed
 * phrase for the codes it lists, and the return statement puts the decimal value in front of it.
 */
#include "hostlib/result_text.h"

#include "duv/results.h"

namespace duvhost {

std::string describeResult(int32_t code) {
    // Kept when no case below matches, so an unlisted code still gets a text, and the number in it
    // identifies the code.
    const char* meaning = "unknown result";
    switch (code) {
    case ZEL_OK: meaning = "success"; break;
    case ZEL_ERR_OPEN_INPUT: meaning = "the input cannot be opened"; break;
    case ZEL_ERR_DRIVER_302_269: meaning = "output driver error 302 (detail 269)"; break;
    case ZEL_ERR_DRIVER_21_26: meaning = "output driver error (21 to 26)"; break;
    case ZEL_ERR_DRIVER_161_166: meaning = "output driver error (161 to 166)"; break;
    case ZEL_ERR_READ:
        meaning = "the input is too short, a record cannot be read, or a start record is malformed";
        break;
    case ZEL_ERR_DRIVER_303: meaning = "output driver error 303"; break;
    case ZEL_ERR_DRIVER_304_305: meaning = "output driver error (304 or 305)"; break;
    case ZEL_ERR_UNDEFINED_COLOUR: meaning = "a colour name that no colour record defines"; break;
    case ZEL_ERR_DRIVER_301: meaning = "output driver error 301"; break;
    case ZEL_ERR_DRIVER_168: meaning = "output driver error 168"; break;
    case ZEL_ERR_DRIVER: meaning = "output driver error"; break;
    // Two causes share this code, so the text has to name both; the number cannot tell them apart.
    case ZEL_ERR_MEMORY:
        meaning = "out of memory, or the output driver cannot be found or loaded";
        break;
    case ZEL_ERR_STOPPED: meaning = "stopped at the host's request"; break;
    case ZEL_ERR_DRIVER_20: meaning = "output driver error 20"; break;
    case ZEL_ERR_NOT_DUV: meaning = "the input is not a DUV file"; break;
    case ZEL_ERR_NO_VERSION: meaning = "the first record is not a Version record"; break;
    default: break;
    }
    return "code " + std::to_string(code) + ": " + meaning;
}

}  // namespace duvhost
