// The per-import host links of the interpret structure.
#include <cstring>

#include "device.h"

namespace {

// Copies text into a field of `size` bytes, cut to fit with its terminator.
void copyLimited(char* field, size_t size, const char* text) {
    size_t length = strnlen(text, size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace

void SetInterpretStructure(InterpretStructure* structure, const HostImportRecord* record) {
    structure->lpDriver = nullptr;
    structure->nPercentDone = 0;
    structure->dwStatusReserved = 0;
    structure->lpStatus = record->lpStatus;
    structure->dwHostValue = record->dwHostValue;
    structure->lpImportRecord = const_cast<HostImportRecord*>(record);
    // A null word leaves what the setup put in the field.
    if (record->lpszString1 != nullptr)
        copyLimited(structure->szHostString1, sizeof structure->szHostString1, record->lpszString1);
    if (record->lpszString2 != nullptr)
        copyLimited(structure->szHostString2, sizeof structure->szHostString2, record->lpszString2);
    if (record->lpszString3 != nullptr)
        copyLimited(structure->szHostString3, sizeof structure->szHostString3, record->lpszString3);
}
