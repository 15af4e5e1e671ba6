/*
 * Brings a driver up in a fixed order: load the module, open a context, store the library record
 * through it, then fetch the operation table. Shutdown runs in reverse, and the module stays
 * loaded until both closing calls have returned.
 */
#include "hostlib/driver_module.h"

namespace duvhost {

DriverModule::DriverModule(std::unique_ptr<FilterModule> module) : module_(std::move(module)) {}

std::unique_ptr<DriverModule> DriverModule::load(const std::string& path, std::string* error) {
    auto module = FilterModule::load(path, error);
    if (module == nullptr) return nullptr;
    const auto openCgi = module->function<CgiOpenCgiProc>(CGI_EXPORT_OPEN);
    const auto getTable = module->function<CgiGetGdsfAddrProc>(CGI_EXPORT_TABLE);
    if (openCgi == nullptr || getTable == nullptr) {
        if (error != nullptr) *error = path + ": no " CGI_EXPORT_OPEN " or " CGI_EXPORT_TABLE;
        return nullptr;
    }
    std::unique_ptr<DriverModule> driver(new DriverModule(std::move(module)));
    CgiContext* context = openCgi(0);
    if (context == nullptr || context->lplpLibrary == nullptr) {
        if (error != nullptr) *error = path + ": " CGI_EXPORT_OPEN " gave no context";
        return nullptr;
    }
    *context->lplpLibrary = driver->module_->record();
    driver->binding_ = {driver->module_->record(), context, getTable(context)};
    // Set only once the binding is complete, so destroying a half-built driver on the error return
    // above never calls through an empty table.
    driver->open_ = true;
    return driver;
}

int16_t DriverModule::close() {
    if (!open_) return 0;
    // Cleared first, so the destructor's call after an explicit close returns 0 without closing
    // twice.
    open_ = false;
    call<CgiSlotCloseDriver>();
    const auto unload = module_->function<CgiUnloadGdsfProc>(CGI_EXPORT_UNLOAD);
    return unload != nullptr ? unload(binding_.lpLibrary) : 0;
}

DriverModule::~DriverModule() { close(); }

}  // namespace duvhost
