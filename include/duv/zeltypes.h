/** @file
 * Basic types shared by the filter, its hosts and its output drivers.
 *
 * Every record that crosses the module boundary is declared once under
 * include/duv/. Two layouts exist:
 *   - 32-bit builds: the historical byte offsets hold exactly; each record
 *     asserts its size and every field offset.
 *   - 64-bit builds: fields that hold an address, a handle or a host-record
 *     word widen to the pointer size; the other fields keep their width and
 *     natural alignment decides the rest. The 64-bit offsets are asserted too.
 *
 * The headers compile as C99 and as C++.
 *
 * Memory and threads, for every header: a call that hands out memory or a
 * handle says who releases it; nothing is reference-counted. The module keeps
 * no locks: calls on different objects may run on different threads, but an
 * object (a handle, a stream, a setup record, an import) is used by one
 * thread at a time, and a call that names global state (hInst, the
 * environment, a profile file) says so.
 */
#ifndef DUV_ZELTYPES_H
#define DUV_ZELTYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZEL_EXTERN_C_BEGIN extern "C" {
#define ZEL_EXTERN_C_END }
#else
/** Opens the C linkage of a header's declarations in C++; nothing in C. */
#define ZEL_EXTERN_C_BEGIN
/** Closes what ZEL_EXTERN_C_BEGIN opened. */
#define ZEL_EXTERN_C_END
#endif

#if defined(__GNUC__) || defined(__clang__)
/** Marks a name that the module exports by symbol. */
#define ZEL_API __attribute__((visibility("default")))
#else
/** Marks a name that the module exports by symbol. */
#define ZEL_API
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
/** 1 in 32-bit builds (the historical layout), 0 in 64-bit ones. */
#define ZEL_WORD32 1
#else
/** 1 in 32-bit builds (the historical layout), 0 in 64-bit ones. */
#define ZEL_WORD32 0
#endif

/** A memory handle: the address of a block header (see winmem.h); 0 is no handle. */
typedef uintptr_t ZelHandle;

/** One word of a host record: wide enough for a value or an address. */
typedef uintptr_t ZelWord;

/* Compile-time checks usable from C99 and C++. */
#define ZEL_CONCAT_(a, b) a##b
/** Pastes a and b together after expanding them. */
#define ZEL_CONCAT(a, b) ZEL_CONCAT_(a, b)
#if defined(__cplusplus)
/** Fails the compilation with msg unless cond holds. */
#define ZEL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZEL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/** Fails the compilation with msg unless cond holds. */
#define ZEL_STATIC_ASSERT(cond, msg) \
    typedef char ZEL_CONCAT(zel_static_assert_, __COUNTER__)[(cond) ? 1 : -1]
#endif

/** Asserts a field's offset in both layouts: off32 in 32-bit builds, off64 otherwise. */
#define ZEL_ASSERT_OFFSET(type, field, off32, off64) \
    ZEL_STATIC_ASSERT(offsetof(type, field) == (ZEL_WORD32 ? (off32) : (off64)), \
                      #type "." #field " offset")
/** Asserts a record's size in both layouts: size32 in 32-bit builds, size64 otherwise. */
#define ZEL_ASSERT_SIZE(type, size32, size64) \
    ZEL_STATIC_ASSERT(sizeof(type) == (ZEL_WORD32 ? (size32) : (size64)), #type " size")

#endif /* DUV_ZELTYPES_H */
