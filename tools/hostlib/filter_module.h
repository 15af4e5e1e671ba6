// Loads a filter or driver module the way a host framework does: the dynamic
// loader, fltLoadPointers, then lookups by name in the export table.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "duv/filter.h"

namespace duvhost {

class FilterModule {
public:
    // Opens the module at `path`; on failure returns null and says why in *error.
    // Writes `path` into the module's "szDLLName" export when it has one.
    static std::unique_ptr<FilterModule> load(const std::string& path, std::string* error);

    ~FilterModule();
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    const ZelLibrary& library() const { return library_; }
    // The library record itself, for handing to code that keeps it (a driver binding).
    ZelLibrary* record() { return &library_; }
    // The entries that the export count announces.
    std::span<const ZelExport> exports() const;
    // The exported item called `name`, or null; entries without a name are passed over.
    void* find(std::string_view name) const;

    // A name the module exports by symbol (its support functions), or null.
    void* symbol(const char* name) const;

    template <typename Proc>
    Proc function(std::string_view name) const {
        return reinterpret_cast<Proc>(find(name));
    }

    const std::string& path() const { return path_; }

private:
    FilterModule(std::string path, void* handle);

    std::string path_;
    ZelLibrary library_{};
};

}  // namespace duvhost
