// Loading libraries and finding their exports through their own export tables.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cblock.h"
#include "duv/sharelib.h"
#include "sysalloc.h"

extern "C" ZelLibrary* UnxLoadSharedLib(const char* name) {
    // A null name would hand back the program itself.
    if (name == nullptr) return nullptr;
    zel::CBlock<ZelLibrary> library(
        static_cast<ZelLibrary*>(zel::sys::zeroAlloc(1, sizeof(ZelLibrary))));
    if (library == nullptr) return nullptr;

    library->hModule = dlopen(name, RTLD_LAZY);
    if (library->hModule == nullptr) {
        const char* reason = dlerror();
        std::printf("(ZEL) Shared Lib Error occurred while loading [%s]: %s\n", name,
                    reason != nullptr ? reason : "");
        return nullptr;
    }

    dlerror();
    auto loadPointers =
        reinterpret_cast<ZelLoadPointersProc>(dlsym(library->hModule, ZEL_LOAD_POINTERS_SYMBOL));
    if (loadPointers != nullptr) loadPointers(library.get());
    // A table that is missing or has a count below 1 is no table.
    if (library->lpExports == nullptr || library->nExports < 1) {
        library->lpExports = nullptr;
        library->nExports = 0;
    }

    if (auto* dllName = static_cast<char*>(UnxGetProcAddr(library.get(), ZEL_EXPORT_DLLNAME))) {
        // A name that does not fit is not cut into another, wrong path.
        const size_t length = std::strlen(name);
        if (length < ZEL_DLLNAME_LEN)
            std::memcpy(dllName, name, length + 1);
        else
            dllName[0] = '\0';
    }
    return library.release();
}

extern "C" void* UnxGetProcAddr(ZelLibrary* library, const char* name) {
    if (name == nullptr || library == nullptr || library->lpExports == nullptr) return nullptr;
    for (int16_t i = 0; i < library->nExports; ++i) {
        const ZelExport& entry = library->lpExports[i];
        if (entry.lpszName != nullptr && std::strcmp(entry.lpszName, name) == 0)
            return entry.lpItem;
    }
    return nullptr;
}

extern "C" void UnxFreeSharedLib(ZelLibrary* library) {
    if (library == nullptr) return;
    if (library->hModule != nullptr) dlclose(library->hModule);
    std::free(library);
}
