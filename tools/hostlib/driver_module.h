// The output driver loaded the way the filter loads it, for code that drives
// it directly: module, context (with the library record stored through its
// first word) and operation table, as one DriverBinding.
#pragma once

#include <memory>
#include <string>

#include "duv/gdsf.h"
#include "hostlib/filter_module.h"

namespace duvhost {

class DriverModule {
public:
    // Loads the driver at `path` and opens a context; null with the reason in *error.
    static std::unique_ptr<DriverModule> load(const std::string& path, std::string* error);
    // Closes the driver and lets it go, unless close() did.
    ~DriverModule();
    DriverModule(const DriverModule&) = delete;
    DriverModule& operator=(const DriverModule&) = delete;

    DriverBinding* binding() { return &binding_; }
    FilterModule& module() { return *module_; }

    template <int Slot, typename... Args>
    auto call(Args... args) {
        return reinterpret_cast<CgiSlotProc<Slot>>(binding_.lpTable[Slot])(binding_.lpContext,
                                                                           args...);
    }

    // CgiCloseDriver then "UnLoadGDSF", as the filter ends; the unload answer.
    int16_t close();

private:
    explicit DriverModule(std::unique_ptr<FilterModule> module);

    std::unique_ptr<FilterModule> module_;
    DriverBinding binding_{};
    bool open_ = false;
};

}  // namespace duvhost
