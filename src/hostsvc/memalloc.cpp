// The interpreter's small allocations: zero-filled C library blocks.
#include <cstdlib>

#include "duv/winmem.h"
#include "sysalloc.h"

// A request for 0 bytes asks for 1 instead.
extern "C" void* memalloc(size_t size) { return zel::sys::zeroAlloc(1, size == 0 ? 1 : size); }

// Takes the address of the caller's pointer variable, not the block, and nulls that variable, so a
// repeated call frees nothing.
extern "C" int32_t if_free(void* pointer) {
    auto** variable = static_cast<void**>(pointer);
    if (variable != nullptr && *variable != nullptr) {
        std::free(*variable);
        *variable = nullptr;
    }
    return 0;
}
