// The driver's face to its loader: the export table and the entry points.
#include "driver.h"
#include "duv/filter.h"
#include "duv/gdsf.h"

#include <cstdlib>
#include <type_traits>

namespace {

// Creates a driver for each opened context, hands its operation table to the caller and destroys
// it at unload. Later calls find the driver from the context or the library record.
// fltLoadPointers comes first, as it publishes these functions.
CgiContext* openCgi(ZelWord argument) {
    zlunx2::Driver* driver = zlunx2::Driver::create(argument);
    return driver != nullptr ? driver->context() : nullptr;
}

// The table does not depend on the context; a driver is looked up only to log the call.
const CgiProc* getGdsfAddr(CgiContext* context) {
    if (zlunx2::Driver* driver = zlunx2::Driver::from(context); driver && driver->log())
        driver->log()->entry(CGI_EXPORT_TABLE, 0, false);
    return zlunx2::operationTable();
}

// The answer comes from the context that the library record was stored for;
// the context ends here, after CgiCloseDriver.
int16_t unloadGdsf(ZelLibrary* library) {
    zlunx2::Driver* driver = zlunx2::Driver::byLibrary(library);
    if (driver == nullptr) {
        // With no driver to ask, the answer comes from the default controls, changed by the
        // environment's options if set.
        zlunx2::Controls controls;
        const char* options = std::getenv(ZLUNX2_OPTIONS_ENV);
        if (options != nullptr) zlunx2::applyOptions(options, controls);
        return controls.unloadAnswer;
    }
    // Copied out first, because destroy() ends the controls and the log.
    const int16_t answer = driver->controls().unloadAnswer;
    if (driver->log()) driver->log()->entryResult(CGI_EXPORT_UNLOAD, answer);
    zlunx2::Driver::destroy(driver);
    return answer;
}

template <typename T>
void* item(T* address) {
    return reinterpret_cast<void*>(address);
}

const ZelExport exportTable[] = {
    {CGI_EXPORT_OPEN, 1, 0, item(&openCgi)},
    {CGI_EXPORT_TABLE, 2, 0, item(&getGdsfAddr)},
    {CGI_EXPORT_UNLOAD, 3, 0, item(&unloadGdsf)},
    {nullptr, 0, 0, nullptr},
};

// item() erases the signatures, so these checks catch a mismatch the table cannot.
static_assert(std::is_same_v<decltype(&openCgi), CgiOpenCgiProc>);
static_assert(std::is_same_v<decltype(&getGdsfAddr), CgiGetGdsfAddrProc>);
static_assert(std::is_same_v<decltype(&unloadGdsf), CgiUnloadGdsfProc>);

}  // namespace

extern "C" ZEL_API void fltLoadPointers(ZelLibrary* library) {
    if (library == nullptr) return;
    library->lpExports = exportTable;
    // Counts the closing null entry too: 4.
    library->nExports = static_cast<int16_t>(sizeof exportTable / sizeof exportTable[0]);
}
