// Memory handles: a header and its data area in one zero-filled allocation.
#include "duv/winmem.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sysalloc.h"

namespace {

constexpr uint64_t kHeaderSize = sizeof(ZelBlockHeader);
// Header, the largest alignment gap and slack, as the shared layout fixes it:
// 34 bytes with the 20-byte header.
constexpr uint64_t kOverhead = kHeaderSize + 14;

ZelBlockHeader* header(ZelHandle handle) { return reinterpret_cast<ZelBlockHeader*>(handle); }

}  // namespace

extern "C" ZelHandle GlobalAlloc(uint32_t flags, uint32_t size) {
    const uint64_t total = (uint64_t{size} + kOverhead) & ~uint64_t{7};
    // A total that the address space cannot express fails like exhausted memory.
    void* block =
        total <= SIZE_MAX ? zel::sys::zeroAlloc(static_cast<size_t>(total / 8), 8) : nullptr;
    if (block == nullptr) {
        std::printf(
            "GlobalAlloc function failed due to insufficient memory: needs %llu bytes "
            "memory!!\n",
            static_cast<unsigned long long>(total));
        return 0;
    }
    // zeroAlloc has cleared the whole allocation, header and gap included.
    const auto base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t gap = (8 - (base + kHeaderSize) % 8) % 8;
    auto* h = static_cast<ZelBlockHeader*>(block);
    h->dwSize = size;
    h->dwFlags = flags;
    h->dwReserved = 0;
    h->lpData = reinterpret_cast<void*>(base + kHeaderSize + gap);
    h->bDataOffset = static_cast<uint8_t>(kHeaderSize + gap);
    return base;
}

extern "C" void* GlobalLock(ZelHandle handle) {
    if (handle == 0) return nullptr;
    ZelBlockHeader* h = header(handle);
    const uintptr_t distance = reinterpret_cast<uintptr_t>(h->lpData) - handle;
    if (distance <= 255)
        reinterpret_cast<uint8_t*>(handle)[h->bDataOffset - 1] = static_cast<uint8_t>(distance);
    return h->lpData;
}

extern "C" int32_t GlobalUnlock(ZelHandle /*handle*/) { return 0; }

extern "C" ZelHandle GlobalFree(ZelHandle handle) {
    std::free(header(handle));
    return 0;
}

extern "C" ZelHandle GlobalReAlloc(ZelHandle handle, uint32_t size, uint32_t flags) {
    if (handle == 0) return 0;
    const ZelHandle fresh = GlobalAlloc(flags, size);
    if (fresh == 0) return 0;
    const ZelBlockHeader* old = header(handle);
    std::memcpy(header(fresh)->lpData, old->lpData, std::min(old->dwSize, size));
    GlobalFree(handle);
    return fresh;
}

extern "C" ZelHandle GlobalHandle(const void* address) {
    if (address == nullptr) return 0;
    const auto* data = static_cast<const uint8_t*>(address);
    return reinterpret_cast<uintptr_t>(data) - data[-1];
}

extern "C" uint32_t GlobalSize(ZelHandle handle) {
    return handle == 0 ? 0 : header(handle)->dwSize;
}

extern "C" uint32_t GlobalCompact(uint32_t requested) {
    return requested == 0 ? 65536u : requested;
}

extern "C" ZelHandle GlobalPointerToHandle(void* address, uint32_t size) {
    auto* h = static_cast<ZelBlockHeader*>(zel::sys::zeroAlloc(1, sizeof(ZelBlockHeader)));
    if (h == nullptr) return 0;
    h->dwSize = size;
    h->dwReserved = 0;
    h->lpData = address;
    // Points the back-distance byte into the header's own spare bytes, so
    // locking never writes the caller's memory.
    h->bDataOffset = static_cast<uint8_t>(kHeaderSize);
    return reinterpret_cast<uintptr_t>(h);
}
