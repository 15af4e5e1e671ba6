// The import entry: prepares the interpret structure and runs the interpreter.
#include <algorithm>
#include <cstring>

#include "device.h"
#include "duv/winmem.h"
#include "imfile.h"
#include "import.h"

namespace {

// Copies text into a field of `size` bytes, cut to fit with its terminator.
void copyField(char* field, size_t size, const char* text) {
    if (text == nullptr) text = "";
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

constexpr int32_t kProgressFrom = 25;
constexpr int32_t kProgressTo = 75;

}  // namespace

extern "C" int32_t ImportFile(ZelWord, const char* deviceArg2, const char* deviceArg1,
                              const char* path, HostImportRecord* record) {
    if (record == nullptr) return ZEL_ERR_OPEN_INPUT;
    auto* structure = static_cast<InterpretStructure*>(GlobalLock(record->hInterpret));
    if (structure == nullptr) return ZEL_ERR_OPEN_INPUT;
    SetInterpretStructure(structure, record);
    structure->nProgressFrom = kProgressFrom;
    structure->nProgressTo = kProgressTo;
    // The second argument goes to the second device string, the third to the first.
    copyField(structure->szDeviceArg2, sizeof structure->szDeviceArg2, deviceArg2);
    copyField(structure->szDeviceArg1, sizeof structure->szDeviceArg1, deviceArg1);
    copyField(structure->szFileName, sizeof structure->szFileName, path);
    structure->dwImportReserved = 0;
    const int32_t result = im_duv(structure);
    GlobalUnlock(record->hInterpret);
    return result;
}
