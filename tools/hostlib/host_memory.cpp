#include "hostlib/host_memory.h"

#include <cstdlib>

namespace duvhost {

HostMemory::HostMemory(uint32_t size) : size_(size) {
    constexpr size_t header = sizeof(ZelBlockHeader);
    // Header, the gap up to a multiple of 8, then the data area.
    block_ = std::calloc(1, header + 8 + size_t{size});
    if (block_ == nullptr) return;
    const auto base = reinterpret_cast<uintptr_t>(block_);
    const uintptr_t gap = (8 - (base + header) % 8) % 8;
    auto* h = static_cast<ZelBlockHeader*>(block_);
    h->dwSize = size;
    h->dwFlags = ZEL_GMEM_FLAGS;
    h->lpData = reinterpret_cast<void*>(base + header + gap);
    h->bDataOffset = static_cast<uint8_t>(header + gap);
    data_ = h->lpData;
    // The back-distance byte in front of the data, as locking leaves it.
    static_cast<uint8_t*>(data_)[-1] = h->bDataOffset;
}

HostMemory::~HostMemory() { std::free(block_); }

}  // namespace duvhost
