/*
 * The face of a filter module to its loader: the library record, the export
 * table, the one symbol a loader looks up (fltLoadPointers), the signatures of
 * the filter's exports and the filter's identity variables.
 *
 * Output drivers hand out their own export tables the same way.
 */
#ifndef DUV_FILTER_H
#define DUV_FILTER_H

#include "duv/host.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* One entry of an export table; a null name marks an entry to pass over. */
typedef struct ZelExport {
    const char* lpszName;
    uint16_t wOrdinal;
    uint16_t wSpare;
    void* lpItem; /* exported function or variable */
} ZelExport;

ZEL_ASSERT_OFFSET(ZelExport, lpszName, 0, 0);
ZEL_ASSERT_OFFSET(ZelExport, wOrdinal, 4, 8);
ZEL_ASSERT_OFFSET(ZelExport, lpItem, 8, 16);
ZEL_ASSERT_SIZE(ZelExport, 12, 24);

/* What a loader keeps for a loaded library; shared with the library's fltLoadPointers. */
typedef struct ZelLibrary {
    void* hModule;    /* what the dynamic loader returned; set by the loader */
    int16_t nExports; /* set by fltLoadPointers */
    uint16_t wSpare;
    const ZelExport* lpExports; /* set by fltLoadPointers */
} ZelLibrary;

ZEL_ASSERT_OFFSET(ZelLibrary, hModule, 0, 0);
ZEL_ASSERT_OFFSET(ZelLibrary, nExports, 4, 8);
ZEL_ASSERT_OFFSET(ZelLibrary, lpExports, 8, 16);
ZEL_ASSERT_SIZE(ZelLibrary, 12, 24);

#define ZEL_LOAD_POINTERS_SYMBOL "fltLoadPointers"
typedef void (*ZelLoadPointersProc)(ZelLibrary* library);

/* Export names and ordinals of an import filter. */
#define ZEL_EXPORT_IMPORTFILE "ImportFile"            /* 1001 */
#define ZEL_EXPORT_CREATESETUP "CreateSetup"          /* 1002 */
#define ZEL_EXPORT_DESTROYSETUP "DestroySetup"        /* 1003 */
#define ZEL_EXPORT_EDITSETUP "EditSetup"              /* 1004 */
#define ZEL_EXPORT_ESCAPESETUP "EscapeSetup"          /* 1005 */
#define ZEL_EXPORT_VERSION "ZELGetFilterVersion"      /* 1006 */
#define ZEL_EXPORT_GETFILEINFO "GetFileInfo"          /* 1007 */
#define ZEL_EXPORT_DLLNAME "szDLLName"                /* 1008, a 260-byte variable */

#define ZEL_DLLNAME_LEN 260
#define ZEL_FILTER_VERSION 0x07000007u

/* ImportFile(unused, second device string, first device string, input path, record). */
typedef int32_t (*ZelImportFileProc)(ZelWord unused, const char* deviceArg2,
                                     const char* deviceArg1, const char* path,
                                     HostImportRecord* record);
typedef ZelHandle (*ZelCreateSetupProc)(ZelWord instance, const char* profileName,
                                        const char* modeName, ZelWord unused);
typedef int32_t (*ZelDestroySetupProc)(ZelHandle setup);
typedef int32_t (*ZelEditSetupProc)(ZelWord a, ZelWord b, ZelWord c);
/* Code 81: data is the host stream function itself; code 82: data points to a 32-bit value. */
typedef int32_t (*ZelEscapeSetupProc)(ZelHandle setup, int32_t code, int32_t size, void* data,
                                      ZelWord arg4, ZelWord arg5);
typedef uint32_t (*ZelGetFilterVersionProc)(void);
typedef int32_t (*ZelGetFileInfoProc)(const char* path, ZelFileInfo* record,
                                      ZelWord handleOrContext, ZelHostStreamProc function);

/* Escape codes of EscapeSetup. */
#define ZEL_ESCAPE_STREAM_CALLBACK 81
#define ZEL_ESCAPE_HOST_OPTION 82

ZEL_API void fltLoadPointers(ZelLibrary* library);

/*
 * Exported by symbol only: loads into the locked setup record the profile mode
 * whose key in the filter's own section has the value "<filter name>.<mode>"
 * (keys beginning with "*" first, then the others; keys beginning with "~" are
 * not modes). 0 when one was found and loaded; 1 when none was, szDriverMode
 * then holding that text.
 */
ZEL_API int32_t SetDriverMode(int32_t mode, InterpretStructure* setup);

/* The filter's identity, visible by symbol name. */
ZEL_API extern char* szIM_Filter;  /* "ir_duv"; upper-cased in place by setup creation */
ZEL_API extern int16_t IM_FilterVersion;
ZEL_API extern int32_t FileType;
ZEL_API extern int32_t nTitle;     /* string id of the title, 0x1407 */
ZEL_API extern ZelWord hDLLModule;
ZEL_API extern ZelWord hInst;      /* the host's instance value from setup creation */
ZEL_API extern ZelWord hAppAnchorBlock;
ZEL_API extern ZelWord lpCommon;
ZEL_API extern ZelWord lpDlgInterp;
ZEL_API extern char import_szDLLName[ZEL_DLLNAME_LEN]; /* export "szDLLName" */

ZEL_EXTERN_C_END

#endif /* DUV_FILTER_H */
