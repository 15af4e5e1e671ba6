// Finding, loading and binding the output driver, and letting it go.
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cgicall.h"
#include "device.h"
#include "duv/sharelib.h"
#include "duv/winmem.h"

namespace {

// Puts the absolute folder of the object that holds this code (the filter
// module, or a program built with its objects) into folder; false when it
// cannot be told. The loader may know the object by the relative name it was
// opened with, which means nothing once the working directory has changed, so
// the folder comes from the loader's own record of where it found the object.
bool moduleFolder(char (&folder)[PATH_MAX + 1]) {
    Dl_info info;
    void* extra = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&OpenGDSF), &info, &extra, RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr || extra == nullptr)
        return false;
    if (info.dli_fname[0] == '/') {
        const char* slash = std::strrchr(info.dli_fname, '/');
        const size_t length =
            slash == info.dli_fname ? 1 : static_cast<size_t>(slash - info.dli_fname);
        if (length >= sizeof folder) return false;
        std::memcpy(folder, info.dli_fname, length);
        folder[length] = '\0';
        return true;
    }
    // The object is open already: asking again by its name, or for the program,
    // gives its handle, and the link maps say whether it is really this one.
    for (const char* asked : {info.dli_fname, static_cast<const char*>(nullptr)}) {
        void* handle = dlopen(asked, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr) continue;
        link_map* map = nullptr;
        const bool same = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map == extra &&
                          dlinfo(handle, RTLD_DI_ORIGIN, folder) == 0 && folder[0] == '/';
        dlclose(handle);
        if (same) return true;
    }
    return false;
}

// Puts folder/zlunx2.flt into name when folder is absolute and the driver is
// there.
bool driverIn(const char* folder, char (&name)[CGI_DRIVER_NAME_LEN]) {
    if (folder[0] != '/') return false;
    const int length = std::snprintf(name, sizeof name, "%s/%s", folder, CGI_DRIVER_FILE);
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) return false;
    return FindFilter(name, static_cast<int16_t>(sizeof name)) != 0;
}

// Finds the default driver and loads it by its absolute path. Only absolute
// entries of the search list count, and the filter's own folder takes the
// place of ".": a library planted in the working directory, or reachable
// through an empty, relative or "." entry, is never loaded.
ZelLibrary* loadDefaultDriver() {
    char name[CGI_DRIVER_NAME_LEN];
    bool found = false;
    {
        std::unique_ptr<char, decltype(&FreePathMem)> list(TokenizePath(), FreePathMem);
        if (list == nullptr) return nullptr;
        for (char* entry = list.get(); !found && *entry != '\0'; entry = NextPathToken(entry))
            found = driverIn(entry, name);
    }
    char own[PATH_MAX + 1];
    if (!found) found = moduleFolder(own) && driverIn(own, name);
    if (!found) {
        std::fprintf(stderr, "error: unable to find filter: %s\n", CGI_DRIVER_FILE);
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
