// Pointer-style layer over memory handles: callers keep the locked address only.
#include "duv/winmem.h"

extern "C" void* zelPtrGlobalAlloc(uint32_t size) {
    if (size == 0) return nullptr;
    const ZelHandle handle = GlobalAlloc(ZEL_GMEM_FLAGS, size);
    return handle == 0 ? nullptr : GlobalLock(handle);
}

extern "C" void* zelPtrGlobalFree(void* address) {
    if (address == nullptr) return nullptr;
    const ZelHandle handle = GlobalHandle(address);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return nullptr;
}

extern "C" void* zelPtrGlobalReAlloc(void* address, uint32_t size, uint32_t flags) {
    if (address == nullptr) return zelPtrGlobalAlloc(size);
    if (size == 0) return zelPtrGlobalFree(address);
    const ZelHandle handle = GlobalHandle(address);
    GlobalUnlock(handle);
    const ZelHandle fresh = GlobalReAlloc(handle, size, flags);
    if (fresh == 0) {
        // The caller keeps only the address, which is lost with this result:
        // release the old block rather than leak it.
        GlobalFree(handle);
        return nullptr;
    }
    return GlobalLock(fresh);
}

extern "C" ZelHandle zelPtrGlobalHandle(const void* address) { return GlobalHandle(address); }
