// What a host hands the filter for one import: the import record, the status
// block with a scripted callback, and the interpret structure as a memory
// handle of its own.
#pragma once

#include <memory>
#include <string>

#include "duv/host.h"
#include "hostlib/host_memory.h"
#include "hostlib/status_script.h"

namespace duvhost {

class FilterModule;

class HostImport {
public:
    // A zeroed interpret structure linked from word 1, the status block from
    // word 6 with the script as its callback.
    HostImport();
    HostImport(const HostImport&) = delete;
    HostImport& operator=(const HostImport&) = delete;

    bool ok() const { return interpret_.data() != nullptr; }
    InterpretStructure* structure() const {
        return external_ != nullptr ? external_
                                    : static_cast<InterpretStructure*>(interpret_.data());
    }
    // Another block of the memory-handle layout as the interpret structure
    // (a setup record); the caller keeps it alive for the imports. 0 goes
    // back to the host's own structure.
    void useInterpret(ZelHandle handle);
    HostImportRecord& record() { return record_; }
    HostStatusBlock& statusBlock() { return status_; }
    StatusScript& script() { return script_; }

    // Words 3 to 5; a null text leaves its word null.
    void setHostStrings(const char* one, const char* two, const char* three);
    void setHostValue(ZelWord value) { record_.dwHostValue = value; }
    // No callback at all: word 2 of the status block is 0.
    void removeCallback();
    // The input held in memory (word 6 of the status block).
    void setMemoryCopy(const void* data, uint32_t size);

    // Calls the module's "ImportFile" with these records; 27 when it has none.
    int32_t importFile(const FilterModule& filter, const char* deviceArg2, const char* deviceArg1,
                       const char* path);

private:
    HostMemory interpret_;
    InterpretStructure* external_ = nullptr;
    std::unique_ptr<HostMemory> memoryCopy_;
    HostStatusBlock status_{};
    HostImportRecord record_{};
    StatusScript script_;
    std::string strings_[3];
};

}  // namespace duvhost
