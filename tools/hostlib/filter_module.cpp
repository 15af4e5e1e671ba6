/*
 * Opens a shared library, has it fill in a library record, and answers name lookups from the
 * export table in that record. Table entries and the pointers found through them are valid only
 * while the FilterModule lives, since its destructor closes the library.
 */
#include "hostlib/filter_module.h"

#include <dlfcn.h>

#include <cstring>

namespace duvhost {

FilterModule::FilterModule(std::string path, void* handle) : path_(std::move(path)) {
    library_.hModule = handle;
}

FilterModule::~FilterModule() {
    if (library_.hModule != nullptr) dlclose(library_.hModule);
}

std::unique_ptr<FilterModule> FilterModule::load(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the module's symbols from resolving references in modules loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) *error = dlerror();
        return nullptr;
    }
    // The object owns the handle from here on, so each early return below also closes the library.
    std::unique_ptr<FilterModule> module(new FilterModule(path, handle));
    auto loadPointers =
        reinterpret_cast<ZelLoadPointersProc>(dlsym(handle, ZEL_LOAD_POINTERS_SYMBOL));
    if (loadPointers == nullptr) {
        if (error != nullptr) *error = path + ": no " ZEL_LOAD_POINTERS_SYMBOL " symbol";
        return nullptr;
    }
    loadPointers(&module->library_);
    // A negative count would turn into a huge size_t in exports().
    if (module->library_.lpExports == nullptr || module->library_.nExports < 0) {
        if (error != nullptr) *error = path + ": " ZEL_LOAD_POINTERS_SYMBOL " gave no export table";
        return nullptr;
    }
    if (auto* dllName = static_cast<char*>(module->find(ZEL_EXPORT_DLLNAME))) {
        std::strncpy(dllName, path.c_str(), ZEL_DLLNAME_LEN - 1);
        // strncpy adds no terminator when the path fills all ZEL_DLLNAME_LEN - 1 characters.
        dllName[ZEL_DLLNAME_LEN - 1] = '\0';
    }
    return module;
}

std::span<const ZelExport> FilterModule::exports() const {
    return {library_.lpExports, static_cast<size_t>(library_.nExports)};
}

void* FilterModule::symbol(const char* name) const { return dlsym(library_.hModule, name); }

void* FilterModule::find(std::string_view name) const {
    for (const ZelExport& entry : exports())
        if (entry.lpszName != nullptr && name == entry.lpszName) return entry.lpItem;
    return nullptr;
}

}  // namespace duvhost
