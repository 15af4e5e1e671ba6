// The export table and the version export: the frame over the import and the
// setup, which declare the entries it lists.
#include "duv/filter.h"
#include "imfile.h"
#include "setup.h"

extern "C" uint32_t xZELGetFilterVersion(void);

namespace {

template <typename T>
void* item(T* address) {
    return reinterpret_cast<void*>(address);
}

// Eight named entries and a ninth with a null name, so that a loader that
// reads as many entries as the count says finds a terminator, not the next
// object in memory.
const ZelExport exportTable[] = {
    {ZEL_EXPORT_IMPORTFILE, 1001, 0, item(&ImportFile)},
    {ZEL_EXPORT_CREATESETUP, 1002, 0, item(&xCreateSetup)},
    {ZEL_EXPORT_DESTROYSETUP, 1003, 0, item(&xDestroySetup)},
    {ZEL_EXPORT_EDITSETUP, 1004, 0, item(&xEditSetup)},
    {ZEL_EXPORT_ESCAPESETUP, 1005, 0, item(&xEscapeSetup)},
    {ZEL_EXPORT_VERSION, 1006, 0, item(&xZELGetFilterVersion)},
    {ZEL_EXPORT_GETFILEINFO, 1007, 0, item(&GetFileInfo)},
    {ZEL_EXPORT_DLLNAME, 1008, 0, item(import_szDLLName)},
    {nullptr, 0, 0, nullptr},
};

constexpr int16_t exportCount = sizeof exportTable / sizeof exportTable[0];
static_assert(exportCount == 9);

}  // namespace

extern "C" void fltLoadPointers(ZelLibrary* library) {
    if (library == nullptr) return;
    library->lpExports = exportTable;
    library->nExports = exportCount;
}

extern "C" uint32_t xZELGetFilterVersion(void) { return ZEL_FILTER_VERSION; }
