/*
 * A driver that lacks what the variant says: NO_UNLOAD (no "UnLoadGDSF"),
 * NO_TABLE (no "C_GetGDSFAddr"), NULL_CONTEXT ("C_OpenCGI" gives none).
 * CgiCloseDriver answers 5; the other slots are empty.
 */
#include <stddef.h>

#include "duv/filter.h"
#include "duv/gdsf.h"

/* Through an integer: ISO C has no direct cast from function to object pointer. */
#define ITEM(f) ((void*)(uintptr_t)(f))
#define MAYBE_UNUSED __attribute__((unused))

static ZelLibrary* libraryWord;
static MAYBE_UNUSED CgiContext context = {&libraryWord};
static CgiProc table[CGI_MIN_SLOTS];

static CgiContext* openCgi(ZelWord unused) {
    (void)unused;
#ifdef NULL_CONTEXT
    return NULL;
#else
    return &context;
#endif
}

static int16_t closeDriver(CgiContext* c) {
    (void)c;
    return 5;
}

static MAYBE_UNUSED const CgiProc* getTable(CgiContext* c) {
    (void)c;
    table[CgiSlotCloseDriver] = (CgiProc)closeDriver;
    return table;
}

static MAYBE_UNUSED int16_t unload(ZelLibrary* library) {
    (void)library;
    return 0;
}

static ZelExport exportTable[] = {
    {CGI_EXPORT_OPEN, 1, 0, ITEM(openCgi)},
#ifndef NO_TABLE
    {CGI_EXPORT_TABLE, 2, 0, ITEM(getTable)},
#endif
#ifndef NO_UNLOAD
    {CGI_EXPORT_UNLOAD, 3, 0, ITEM(unload)},
#endif
    {NULL, 0, 0, NULL},
};

ZEL_API void fltLoadPointers(ZelLibrary* library) {
    library->lpExports = exportTable;
    library->nExports = (int16_t)(sizeof exportTable / sizeof exportTable[0]);
}
