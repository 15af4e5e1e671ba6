// Beginning the picture body.
#include "cgicall.h"
#include "device.h"

// Works as BeginPic does: the result is the pending error asked for after the call, mapped, or 0.
int32_t BeginPicBody(InterpretStructure* structure) {
    zel::cgi<CgiSlotBeginPictureBody>(structure->lpDriver);
    DriverErrorRecord record{};
    const int32_t code = cgierror(structure, &record);
    if (code != 0) zelgen_error(structure, code);
    return code;
}
