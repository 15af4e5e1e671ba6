// The one place where the module asks the C library for memory. Tests link a
// replacement of this function that can fail on demand; the module links the
// plain one in sysalloc.cpp.
#pragma once

#include <cstddef>

namespace zel::sys {

// Zero-filled count * size bytes, or null; released with std::free.
void* zeroAlloc(std::size_t count, std::size_t size);

}  // namespace zel::sys
