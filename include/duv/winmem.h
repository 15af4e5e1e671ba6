/** @file
 * Memory handles: Windows-style movable-memory calls on top of the C library.
 *
 * A handle is the address of a ZelBlockHeader. Header, alignment gap and data
 * area are one allocation; the data area starts at the first multiple of 8 at
 * or after the header's end and is zero-filled. Blocks never move, so locking
 * only reports where the data lies. Hosts allocate the interpret structure with
 * this same layout, so it is fixed:
 *
 *   field        32-bit offset   64-bit offset
 *   dwSize             0               0        size asked for
 *   dwFlags            4               4        flags, stored, never interpreted
 *   dwReserved         8               8        always 0
 *   lpData            12              16        start of the data area
 *   bDataOffset       16              24        header-to-data distance
 *   (spare)        17-19           25-31
 *   header size       20              32
 *
 * One allocation is (size + header size + 14) rounded down to a multiple of 8:
 * size + 34 in 32-bit builds, size + 46 in 64-bit builds.
 *
 * Handles are the caller's: nothing is reference-counted, and a freed handle
 * (or one replaced by GlobalReAlloc) must not be used again. No call locks
 * anything: a block is used by one thread at a time.
 */
#ifndef DUV_WINMEM_H
#define DUV_WINMEM_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/** The header a memory handle addresses. */
typedef struct ZelBlockHeader {
    uint32_t dwSize;     /**< size asked for */
    uint32_t dwFlags;    /**< flags, stored, never interpreted */
    uint32_t dwReserved; /**< always 0 */
    void* lpData;        /**< start of the data area */
    uint8_t bDataOffset; /**< header-to-data distance */
    uint8_t bSpare[3];   /**< spare */
} ZelBlockHeader;

ZEL_ASSERT_OFFSET(ZelBlockHeader, dwSize, 0, 0);
ZEL_ASSERT_OFFSET(ZelBlockHeader, dwFlags, 4, 4);
ZEL_ASSERT_OFFSET(ZelBlockHeader, dwReserved, 8, 8);
ZEL_ASSERT_OFFSET(ZelBlockHeader, lpData, 12, 16);
ZEL_ASSERT_OFFSET(ZelBlockHeader, bDataOffset, 16, 24);
ZEL_ASSERT_SIZE(ZelBlockHeader, 20, 32);

/** The flags that the system itself passes (zero-init | moveable). */
#define ZEL_GMEM_FLAGS 66u

/**
 * A new zero-filled block. On failure a line saying how many bytes were
 * wanted goes to standard output.
 * @param flags stored in the header, not interpreted; pass #ZEL_GMEM_FLAGS
 * @param size bytes of data
 * @return the handle, the caller's to GlobalFree; 0 when memory is exhausted
 */
ZEL_API ZelHandle GlobalAlloc(uint32_t flags, uint32_t size);
/**
 * Where a block's data lies; blocks never move, so there is nothing to pin.
 * @param handle a handle, or 0
 * @return the data address, valid until the block is freed; null for 0
 */
ZEL_API void* GlobalLock(ZelHandle handle);
/**
 * Does nothing: locks are not counted.
 * @param handle a handle
 * @return 0
 */
ZEL_API int32_t GlobalUnlock(ZelHandle handle);
/**
 * Releases a block.
 * @param handle a handle from this family, or 0 (ignored)
 * @return 0
 */
ZEL_API ZelHandle GlobalFree(ZelHandle handle);
/**
 * A block of a new size with the old data: always a new block, the old one
 * freed, so addresses from the old handle are stale afterwards.
 * @param handle the block
 * @param size the new size; a grown block's new bytes are zero
 * @param flags as for GlobalAlloc
 * @return the new handle; 0 when memory is exhausted or handle is 0, the old
 *         handle then still valid and unchanged
 */
ZEL_API ZelHandle GlobalReAlloc(ZelHandle handle, uint32_t size, uint32_t flags);
/**
 * The handle of a block from its data address.
 * @param address an address GlobalLock returned (at least once) for the block
 * @return the handle; 0 for null
 */
ZEL_API ZelHandle GlobalHandle(const void* address);
/**
 * @param handle a handle, or 0
 * @return the size the block was asked with; 0 for handle 0
 */
ZEL_API uint32_t GlobalSize(ZelHandle handle);
/**
 * Nothing to compact.
 * @param requested bytes wanted
 * @return requested, or 65536 when it is 0
 */
ZEL_API uint32_t GlobalCompact(uint32_t requested);
/**
 * A handle over memory the caller already has: locking it yields address,
 * and GlobalFree releases only the header, never the caller's memory.
 * @param address the memory, which stays the caller's
 * @param size its size, as GlobalSize tells it
 * @return the handle, or 0 when memory is exhausted
 */
ZEL_API ZelHandle GlobalPointerToHandle(void* address, uint32_t size);

/**
 * GlobalAlloc and GlobalLock in one.
 * @param size bytes of data
 * @return the data address of a new zero-filled block, the caller's to
 *         zelPtrGlobalFree; null for size 0 or when memory is exhausted
 */
ZEL_API void* zelPtrGlobalAlloc(uint32_t size);
/**
 * Frees the block whose data address this is.
 * @param address from zelPtrGlobalAlloc or zelPtrGlobalReAlloc, or null
 * @return null
 */
ZEL_API void* zelPtrGlobalFree(void* address);
/**
 * zelPtrGlobalAlloc for null, zelPtrGlobalFree for size 0, else GlobalReAlloc
 * by address.
 * @param address the block's data address, or null
 * @param size the new size
 * @param flags as for GlobalAlloc
 * @return the new data address; null when memory is exhausted, the old block
 *         then freed (the caller holds only its address, which this result replaces)
 */
ZEL_API void* zelPtrGlobalReAlloc(void* address, uint32_t size, uint32_t flags);
/**
 * Same as GlobalHandle.
 * @param address a data address
 * @return its handle; 0 for null
 */
ZEL_API ZelHandle zelPtrGlobalHandle(const void* address);

/**
 * Zero-filled block from the C library; release with if_free or free.
 * @param size bytes; 0 gives one byte
 * @return the block, or null when memory is exhausted
 */
ZEL_API void* memalloc(size_t size);
/**
 * Frees *pointer (a void* variable passed by address) and sets it to null; returns 0.
 * @param pointer the address of the variable; null, or a variable holding null, does nothing
 * @return 0
 */
ZEL_API int32_t if_free(void* pointer);

ZEL_EXTERN_C_END

#endif /* DUV_WINMEM_H */
