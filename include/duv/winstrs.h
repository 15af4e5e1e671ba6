/** @file
 * String and number routines that a Windows C library offers and Unix lacks.
 * Case folding uses the C library's toupper/tolower on each byte taken as a
 * signed char value, so in the default locale only ASCII letters change.
 * None of them allocates or keeps state: any thread may call them.
 */
#ifndef DUV_WINSTRS_H
#define DUV_WINSTRS_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* In-place case folding; each returns its argument. */
/**
 * Upper-cases text in place.
 * @param text a NUL-terminated text
 * @return text
 */
ZEL_API char* strupr(char* text);
/**
 * Lower-cases text in place.
 * @param text a NUL-terminated text
 * @return text
 */
ZEL_API char* strlwr(char* text);
/**
 * The same as strlwr.
 * @param text a NUL-terminated text
 * @return text
 */
ZEL_API char* strlower(char* text);

/**
 * Case-insensitive comparison. The sign is the reverse of strcmp: the result is
 * upper(b) - upper(a) at the first difference, so it is positive when a sorts
 * first. Callers only test it for zero.
 * @param a a NUL-terminated text
 * @param b another
 * @return 0 when they are equal but for case
 */
ZEL_API int32_t stricmp(const char* a, const char* b);
/**
 * stricmp over at most count characters; reads nothing past a terminator.
 * @param a a NUL-terminated text
 * @param b another
 * @param count characters to compare; 0 compares none
 * @return 0 when they are equal that far but for case
 */
ZEL_API int32_t strnicmp(const char* a, const char* b, int32_t count);

/**
 * @param x a number
 * @return x when it is above 0.0, else -x
 */
ZEL_API double dabs(double x);
/**
 * Rounds half away from zero; the sum with 0.5 is taken in double precision first.
 * @param x a number within the 32-bit range
 * @return the rounded value
 */
ZEL_API int32_t roundd(double x);
/**
 * The same as roundd.
 * @param x a number within the 32-bit range
 * @return the rounded value
 */
ZEL_API int32_t lroundd(double x);

ZEL_EXTERN_C_END

#endif /* DUV_WINSTRS_H */
