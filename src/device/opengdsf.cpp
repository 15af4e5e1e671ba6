// Finding, loading and binding the output driver, and letting it go.
#include <cstdio>
#include <cstring>

#include "cgicall.h"
#include "device.h"
#include "duv/sharelib.h"
#include "duv/winmem.h"

namespace {

// Finds the default driver along the search list and loads it.
ZelLibrary* loadDefaultDriver() {
    char name[CGI_DRIVER_NAME_LEN] = CGI_DRIVER_FILE;
    if (FindFilter(name, static_cast<int16_t>(sizeof name)) == 0) {
        std::fprintf(stderr, "error: unable to find filter: %s\n", name);
        return nullptr;
    }
    return UnxLoadSharedLib(name);
}

template <typename Proc>
Proc entry(ZelLibrary* library, const char* name) {
    return reinterpret_cast<Proc>(UnxGetProcAddr(library, name));
}

// The context, table and binding of a loaded driver; null when the driver
// lacks an entry point or gives no context.
DriverBinding* bind(ZelLibrary* library) {
    const auto openCgi = entry<CgiOpenCgiProc>(library, CGI_EXPORT_OPEN);
    const auto getTable = entry<CgiGetGdsfAddrProc>(library, CGI_EXPORT_TABLE);
    if (openCgi == nullptr || getTable == nullptr) return nullptr;
    CgiContext* context = openCgi(0);
    if (context == nullptr || context->lplpLibrary == nullptr) return nullptr;
    *context->lplpLibrary = library;
    const CgiProc* table = getTable(context);
    if (table == nullptr) return nullptr;

    auto* binding = static_cast<DriverBinding*>(memalloc(sizeof(DriverBinding)));
    if (binding == nullptr) return nullptr;
    binding->lpLibrary = library;
    binding->lpContext = context;
    binding->lpTable = table;
    return binding;
}

}  // namespace

DriverBinding* OpenGDSF(ZelLibrary* library) {
    const bool ours = library == nullptr;
    if (ours) library = loadDefaultDriver();
    if (library == nullptr) return nullptr;
    DriverBinding* binding = bind(library);
    if (binding == nullptr && ours) UnxFreeSharedLib(library);
    return binding;
}

int32_t CloseGDSF(DriverBinding* binding) {
    if (binding == nullptr) return 0;
    const int16_t status = zel::cgi<CgiSlotCloseDriver>(binding);
    ZelLibrary* library = binding->lpLibrary;
    // A driver without "UnLoadGDSF" has nothing to keep: it is unloaded.
    const auto unload = entry<CgiUnloadGdsfProc>(library, CGI_EXPORT_UNLOAD);
    // A driver that stays loaded still gives back its library record.
    if (unload != nullptr && unload(library) != 0) library->hModule = nullptr;
    UnxFreeSharedLib(library);
    if_free(&binding);
    return status;
}
