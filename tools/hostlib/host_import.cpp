/*
 * Wires up the records for an import call and passes them to the filter's entry point. The import
 * record holds pointers and handles into this same object, so the object must stay in place and
 * outlive the call. Setters change the records directly and their effect lasts across imports
 * until changed again.
 */
#include "hostlib/host_import.h"

#include <cstring>

#include "duv/filter.h"
#include "duv/results.h"
#include "hostlib/filter_module.h"

namespace duvhost {

HostImport::HostImport() : interpret_(sizeof(InterpretStructure)) {
    record_.hInterpret = interpret_.handle();
    record_.lpStatus = &status_;
    script_.attach(status_);
}

void HostImport::useInterpret(ZelHandle handle) {
    if (handle == 0) {  // back to the host's own structure
        record_.hInterpret = interpret_.handle();
        external_ = nullptr;
        return;
    }
    record_.hInterpret = handle;
    // The handle is taken as the address of a block header. Its data pointer is read once, here,
    // so structure() would not follow a later change to it.
    external_ = static_cast<InterpretStructure*>(reinterpret_cast<ZelBlockHeader*>(handle)->lpData);
}

void HostImport::setHostStrings(const char* one, const char* two, const char* three) {
    const char* texts[3] = {one, two, three};
    const char** words[3] = {&record_.lpszString1, &record_.lpszString2, &record_.lpszString3};
    for (int i = 0; i < 3; ++i) {
        if (texts[i] == nullptr) {
            *words[i] = nullptr;
            continue;
        }
        // The text is copied, so the caller's buffer may go once this returns.
        strings_[i] = texts[i];
        *words[i] = strings_[i].c_str();
    }
}

void HostImport::removeCallback() {
    status_.lpfnStatus = nullptr;
    status_.dwContext = 0;
}

void HostImport::setMemoryCopy(const void* data, uint32_t size) {
    memoryCopy_ = std::make_unique<HostMemory>(size);
    // A zero size skips the copy, so data may then be null.
    if (memoryCopy_->data() != nullptr && size != 0) std::memcpy(memoryCopy_->data(), data, size);
    status_.hMemoryCopy = memoryCopy_->handle();
}

int32_t HostImport::importFile(const FilterModule& filter, const char* deviceArg2,
                               const char* deviceArg1, const char* path) {
    const auto import = filter.function<ZelImportFileProc>(ZEL_EXPORT_IMPORTFILE);
    if (import == nullptr) return ZEL_ERR_MEMORY;
    return import(0, deviceArg2, deviceArg1, path, &record_);
}

}  // namespace duvhost
