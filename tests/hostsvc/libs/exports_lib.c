/*
 * Small libraries for the loader tests. Built three ways:
 *   plain            an export table with a nameless entry, a duplicate and "szDLLName"
 *   NO_LOAD_POINTERS no fltLoadPointers at all; the same names exist only as symbols
 *   NEGATIVE_COUNT   fltLoadPointers hands out a table with a negative count
 */
#include "duv/filter.h"

static int alpha(void) { return 1; }
static int nameless(void) { return 2; }
static int beta(void) { return 3; }
static int secondAlpha(void) { return 4; }

/* Visible by symbol only, so tests can see what a loader did without the table. */
ZEL_API char testlib_dllname[ZEL_DLLNAME_LEN];
ZEL_API void* testlib_seen_handle;
ZEL_API int Alpha(void) { return alpha(); }

#ifndef NO_LOAD_POINTERS
/* Through an integer: ISO C has no direct cast from function to object pointer. */
#define ITEM(f) ((void*)(uintptr_t)(f))

static const ZelExport table[] = {
    {"Alpha", 1, 0, ITEM(alpha)},       {0, 2, 0, ITEM(nameless)},
    {"Beta", 3, 0, ITEM(beta)},         {"szDLLName", 4, 0, (void*)testlib_dllname},
    {"Alpha", 5, 0, ITEM(secondAlpha)},
};

ZEL_API void fltLoadPointers(ZelLibrary* library) {
    testlib_seen_handle = library->hModule;
    library->lpExports = table;
#ifdef NEGATIVE_COUNT
    library->nExports = -1;
#else
    library->nExports = (int16_t)(sizeof table / sizeof table[0]);
#endif
}
#else
ZEL_API char szDLLName[ZEL_DLLNAME_LEN];
ZEL_API int Beta(void) { return beta() + nameless() + secondAlpha(); }
#endif
