// Beginning the picture.
#include "cgicall.h"
#include "device.h"

// Success is judged by the pending error asked for right after the call; a mapped one is reported
// and returned.
int32_t BeginPic(InterpretStructure* structure, const char* title) {
    zel::cgi<CgiSlotBeginPicture>(structure->lpDriver, title);
    DriverErrorRecord record{};
    const int32_t code = cgierror(structure, &record);
    if (code != 0) zelgen_error(structure, code);
    return code;
}
