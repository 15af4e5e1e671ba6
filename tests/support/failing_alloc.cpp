// Test replacement of the module's allocation seam.
#include <cstdlib>

#include "alloc_control.h"
#include "sysalloc.h"

namespace {
// The allocator counts every request, failed ones included, and returns null for a chosen run of
// them before it goes back to calloc.
int skipBeforeFailure = -1;  // -1: never fail
int failuresLeft = 0;
int allocations = 0;
}  // namespace

namespace duvtest {

void failAllocations(int skip, int count) {
    skipBeforeFailure = skip;
    failuresLeft = count;
}

void stopFailingAllocations() {
    skipBeforeFailure = -1;
    failuresLeft = 0;
}

int allocationCount() { return allocations; }
void resetAllocationCount() { allocations = 0; }

}  // namespace duvtest

namespace zel::sys {

void* zeroAlloc(std::size_t count, std::size_t size) {
    ++allocations;
    // With skip 1 and count 2, the first request succeeds, the second and third fail, and the
    // fourth succeeds again.
    if (skipBeforeFailure == 0 && failuresLeft > 0) {
        if (--failuresLeft == 0) skipBeforeFailure = -1;
        return nullptr;
    }
    if (skipBeforeFailure > 0) --skipBeforeFailure;
    return std::calloc(count, size);
}

}  // namespace zel::sys
