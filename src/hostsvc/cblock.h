// Owner of a block from the C library's allocator (zel::sys::zeroAlloc, strdup,
// a foreign library's malloc): freed with std::free on every path.
#pragma once

#include <cstdlib>
#include <memory>

namespace zel {

struct CFree {
    void operator()(void* block) const { std::free(block); }
};

template <typename T>
using CBlock = std::unique_ptr<T, CFree>;

}  // namespace zel
