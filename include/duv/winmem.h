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
 */
#ifndef DUV_WINMEM_H
#define DUV_WINMEM_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelBlockHeader {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwReserved;
    void* lpData;
    uint8_t bDataOffset;
    uint8_t bSpare[3];
} ZelBlockHeader;

ZEL_ASSERT_OFFSET(ZelBlockHeader, dwSize, 0, 0);
ZEL_ASSERT_OFFSET(ZelBlockHeader, dwFlags, 4, 4);
ZEL_ASSERT_OFFSET(ZelBlockHeader, dwReserved, 8, 8);
ZEL_ASSERT_OFFSET(ZelBlockHeader, lpData, 12, 16);
ZEL_ASSERT_OFFSET(ZelBlockHeader, bDataOffset, 16, 24);
ZEL_ASSERT_SIZE(ZelBlockHeader, 20, 32);

/* The flags that the system itself passes (zero-init | moveable). */
#define ZEL_GMEM_FLAGS 66u

ZEL_API ZelHandle GlobalAlloc(uint32_t flags, uint32_t size);
ZEL_API void* GlobalLock(ZelHandle handle);
ZEL_API int32_t GlobalUnlock(ZelHandle handle);
ZEL_API ZelHandle GlobalFree(ZelHandle handle);
ZEL_API ZelHandle GlobalReAlloc(ZelHandle handle, uint32_t size, uint32_t flags);
ZEL_API ZelHandle GlobalHandle(const void* address);
ZEL_API uint32_t GlobalSize(ZelHandle handle);
ZEL_API uint32_t GlobalCompact(uint32_t requested);
ZEL_API ZelHandle GlobalPointerToHandle(void* address, uint32_t size);

ZEL_API void* zelPtrGlobalAlloc(uint32_t size);
ZEL_API void* zelPtrGlobalFree(void* address);
ZEL_API void* zelPtrGlobalReAlloc(void* address, uint32_t size, uint32_t flags);
ZEL_API ZelHandle zelPtrGlobalHandle(const void* address);

/* Zero-filled block from the C library; release with if_free or free. */
ZEL_API void* memalloc(size_t size);
/* Frees *pointer (a void* variable passed by address) and sets it to null; returns 0. */
ZEL_API int32_t if_free(void* pointer);

ZEL_EXTERN_C_END

#endif /* DUV_WINMEM_H */
