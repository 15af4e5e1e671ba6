// Makes the module's allocations fail on demand (tests linked with duv_objs only).
#pragma once

namespace duvtest {

// The allocation after `skip` further successful ones fails, and so do the
// `count` - 1 after it; then allocations succeed again.
void failAllocations(int skip = 0, int count = 1);
// Every allocation succeeds again.
void stopFailingAllocations();
// Allocations asked for since the last call of resetAllocationCount.
int allocationCount();
void resetAllocationCount();

// Fails allocations for the lifetime of the object.
class AllocationFailure {
public:
    explicit AllocationFailure(int skip = 0, int count = 1) { failAllocations(skip, count); }
    ~AllocationFailure() { stopFailingAllocations(); }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};

}  // namespace duvtest
