/** @file
 * String and number routines that a Windows C library offers and Unix lacks.
 * Case folding uses the C library's toupper/tolower on each byte taken as a
 * signed char value, so in the default locale only ASCII letters change.
 */
#ifndef DUV_WINSTRS_H
#define DUV_WINSTRS_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* In-place case folding; each returns its argument. */
ZEL_API char* strupr(char* text);
ZEL_API char* strlwr(char* text);
ZEL_API char* strlower(char* text);

/*
 * Case-insensitive comparison. The sign is the reverse of strcmp: the result is
 * upper(b) - upper(a) at the first difference, so it is positive when a sorts
 * first. Callers only test it for zero.
 */
ZEL_API int32_t stricmp(const char* a, const char* b);
ZEL_API int32_t strnicmp(const char* a, const char* b, int32_t count);

ZEL_API double dabs(double x);
/* Rounds half away from zero; the sum with 0.5 is taken in double precision first. */
ZEL_API int32_t roundd(double x);
ZEL_API int32_t lroundd(double x);

ZEL_EXTERN_C_END

#endif /* DUV_WINSTRS_H */
