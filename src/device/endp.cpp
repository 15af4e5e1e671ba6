// Ending the picture; whatever ended the import, nothing is asked back.
#include "cgicall.h"
#include "device.h"

int32_t EndPic(InterpretStructure* structure) {
    zel::cgi<CgiSlotEndPicture>(structure->lpDriver);
    return 0;
}
