// A setup record made by the filter's "CreateSetup" and released with its
// "DestroySetup"; the host hands it to "ImportFile" as the interpret structure.
#pragma once

#include <memory>

#include "duv/filter.h"

namespace duvhost {

class FilterModule;

class SetupRecord {
public:
    // Null when the filter makes no record (no such mode, a mode without
    // "Driver", no memory). `filter` must outlive the record.
    static std::unique_ptr<SetupRecord> create(const FilterModule& filter, const char* profile,
                                               const char* mode, ZelWord instance = 0);
    ~SetupRecord();
    SetupRecord(const SetupRecord&) = delete;
    SetupRecord& operator=(const SetupRecord&) = delete;

    ZelHandle handle() const { return handle_; }
    // The record's data, found through the memory handle's header.
    InterpretStructure* structure() const;
    // "EscapeSetup" on this record: its result, or -1 when the filter has none.
    int32_t escape(int32_t code, int32_t size, void* data);

private:
    SetupRecord(const FilterModule& filter, ZelHandle handle) : filter_(filter), handle_(handle) {}

    const FilterModule& filter_;
    ZelHandle handle_;
};

}  // namespace duvhost
