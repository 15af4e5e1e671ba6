/*
 * Ties the life of a filter-made setup record to a C++ object, looking up the filter's exported
 * function anew for each call into it.
 */
#include "hostlib/setup_record.h"

#include "duv/winmem.h"
#include "hostlib/filter_module.h"

namespace duvhost {

std::unique_ptr<SetupRecord> SetupRecord::create(const FilterModule& filter, const char* profile,
                                                 const char* mode, ZelWord instance) {
    const auto create = filter.function<ZelCreateSetupProc>(ZEL_EXPORT_CREATESETUP);
    if (create == nullptr) return nullptr;
    const ZelHandle handle = create(instance, profile, mode, 0);
    // No object is built around a zero handle, so the destructor and structure() can use handle_
    // without a test.
    if (handle == 0) return nullptr;
    return std::unique_ptr<SetupRecord>(new SetupRecord(filter, handle));
}

SetupRecord::~SetupRecord() {
    if (const auto destroy = filter_.function<ZelDestroySetupProc>(ZEL_EXPORT_DESTROYSETUP))
        destroy(handle_);
}

InterpretStructure* SetupRecord::structure() const {
    // The handle is itself the address of the block's header, whose lpData points at the data.
    return static_cast<InterpretStructure*>(reinterpret_cast<ZelBlockHeader*>(handle_)->lpData);
}

int32_t SetupRecord::escape(int32_t code, int32_t size, void* data) {
    const auto escape = filter_.function<ZelEscapeSetupProc>(ZEL_EXPORT_ESCAPESETUP);
    return escape != nullptr ? escape(handle_, code, size, data, 0, 0) : -1;
}

}  // namespace duvhost
