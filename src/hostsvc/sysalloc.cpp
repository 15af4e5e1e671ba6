/*
 * Forwards zero-filled allocation to the C library.
 */
#include "sysalloc.h"

#include <cstdlib>

namespace zel::sys {

// calloc returns null when count * size overflows.
void* zeroAlloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

}  // namespace zel::sys
