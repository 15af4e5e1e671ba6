/** @file
 * The face of a filter module to its loader: the library record, the export
 * table, the one symbol a loader looks up (fltLoadPointers), the signatures of
 * the filter's exports and the filter's identity variables.
 *
 * Output drivers hand out their own export tables the same way.
 *
 * Threads: the export table and the identity values are fixed data that any
 * thread may read. An import, a setup call or a file-information query runs
 * to its end on the calling thread and calls the host back on that thread;
 * run one call at a time per module (the module keeps global state such as
 * hInst and szIM_Filter).
 */
#ifndef DUV_FILTER_H
#define DUV_FILTER_H

#include "duv/host.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/** One entry of an export table; a null name marks an entry to pass over. */
typedef struct ZelExport {
    const char* lpszName; /**< the export's name, or null */
    uint16_t wOrdinal;    /**< its ordinal (1001 to 1008 for a filter) */
    uint16_t wSpare;      /**< 0 */
    void* lpItem;         /**< exported function or variable */
} ZelExport;

ZEL_ASSERT_OFFSET(ZelExport, lpszName, 0, 0);
ZEL_ASSERT_OFFSET(ZelExport, wOrdinal, 4, 8);
ZEL_ASSERT_OFFSET(ZelExport, lpItem, 8, 16);
ZEL_ASSERT_SIZE(ZelExport, 12, 24);

/**
 * What a loader keeps for a loaded library; shared with the library's
 * fltLoadPointers. The loader owns the record; the export table it points to
 * is the library's, valid while the library stays loaded.
 */
typedef struct ZelLibrary {
    void* hModule;              /**< what the dynamic loader returned; set by the loader */
    int16_t nExports;           /**< set by fltLoadPointers */
    uint16_t wSpare;            /**< spare */
    const ZelExport* lpExports; /**< set by fltLoadPointers */
} ZelLibrary;

ZEL_ASSERT_OFFSET(ZelLibrary, hModule, 0, 0);
ZEL_ASSERT_OFFSET(ZelLibrary, nExports, 4, 8);
ZEL_ASSERT_OFFSET(ZelLibrary, lpExports, 8, 16);
ZEL_ASSERT_SIZE(ZelLibrary, 12, 24);

/** The one symbol a loader looks up by name in a filter or driver. */
#define ZEL_LOAD_POINTERS_SYMBOL "fltLoadPointers"
/**
 * The type of fltLoadPointers.
 * @param library the loader's record: the call fills its export count and table
 */
typedef void (*ZelLoadPointersProc)(ZelLibrary* library);

/* Export names and ordinals of an import filter. */
#define ZEL_EXPORT_IMPORTFILE "ImportFile"       /**< 1001, a ZelImportFileProc */
#define ZEL_EXPORT_CREATESETUP "CreateSetup"     /**< 1002, a ZelCreateSetupProc */
#define ZEL_EXPORT_DESTROYSETUP "DestroySetup"   /**< 1003, a ZelDestroySetupProc */
#define ZEL_EXPORT_EDITSETUP "EditSetup"         /**< 1004, a ZelEditSetupProc */
#define ZEL_EXPORT_ESCAPESETUP "EscapeSetup"     /**< 1005, a ZelEscapeSetupProc */
#define ZEL_EXPORT_VERSION "ZELGetFilterVersion" /**< 1006, a ZelGetFilterVersionProc */
#define ZEL_EXPORT_GETFILEINFO "GetFileInfo"     /**< 1007, a ZelGetFileInfoProc */
#define ZEL_EXPORT_DLLNAME "szDLLName"           /**< 1008, a 260-byte variable */

/** Size of the "szDLLName" variable, terminator included. */
#define ZEL_DLLNAME_LEN 260
/** What "ZELGetFilterVersion" answers, whatever the release (duv/version.h has that). */
#define ZEL_FILTER_VERSION 0x07000007u

/**
 * "ImportFile": one whole import, from opening the input to releasing the
 * driver. The setup record (or interpret structure) in the import record is
 * the host's; the call fills its working fields and releases everything else
 * it took before it returns. Progress, questions and errors go to the status
 * callback of the record's status block, on the calling thread.
 * @param unused not used; pass 0
 * @param deviceArg2 the second device string, for the driver: its device kind
 *        and options (zlunx2.flt: "svg", "trace,append", ...); at most 159
 *        characters are kept
 * @param deviceArg1 the first device string, for the driver: the output file;
 *        at most 143 characters are kept
 * @param path the DUV input; empty to read the status block's memory copy.
 *        With a host stream function in the setup's options (EscapeSetup
 *        code 81) the path goes to that function's open call
 * @param record the host's import record; word 1 holds the memory handle of
 *        the interpret structure (a setup record from "CreateSetup")
 * @return #ZEL_OK when the whole file was drawn, else the code that ended it
 *         (duv/results.h): #ZEL_ERR_OPEN_INPUT (no record, no interpret
 *         structure, or an input that does not open), #ZEL_ERR_READ,
 *         #ZEL_ERR_NOT_DUV, #ZEL_ERR_NO_VERSION, #ZEL_ERR_UNDEFINED_COLOUR,
 *         #ZEL_ERR_MEMORY (also: no output driver), #ZEL_ERR_STOPPED (the host
 *         stopped it), or a driver error's code (9, 12 to 15, 19, 23, 25, 26,
 *         65). Every failure but a stop has been reported to the status
 *         callback (kind 3) by then.
 */
typedef int32_t (*ZelImportFileProc)(ZelWord unused, const char* deviceArg2, const char* deviceArg1,
                                     const char* path, HostImportRecord* record);
/**
 * "CreateSetup": a new setup record, filled from a mode of the filter's
 * profile, or with the defaults (mode "IR_DUV.0", colours from the drawing)
 * when no profile is found. Stores instance in hInst and upper-cases
 * szIM_Filter in place.
 * @param instance the host's instance value, kept in hInst
 * @param profileName the profile file, or null or empty for the filter's own
 *        (its file name with ".ini", looked for in INIDIR, then as named)
 * @param modeName the mode section to load, or null or empty for the one
 *        the profile's "~Mode" key names
 * @param unused not used; pass 0
 * @return a memory handle of an InterpretStructure with its options block,
 *         owned by the caller until "DestroySetup"; 0 when memory is short, or
 *         when a profile was found but names no mode or the mode has no
 *         "Driver" entry
 */
typedef ZelHandle (*ZelCreateSetupProc)(ZelWord instance, const char* profileName,
                                        const char* modeName, ZelWord unused);
/**
 * "DestroySetup": releases a setup record.
 * @param setup a handle from "CreateSetup"; not to be used afterwards
 * @return 0, or -7 when the handle does not lock (0 included)
 */
typedef int32_t (*ZelDestroySetupProc)(ZelHandle setup);
/**
 * "EditSetup": this filter has nothing to edit.
 * @param a not used
 * @param b not used
 * @param c not used
 * @return 0
 */
typedef int32_t (*ZelEditSetupProc)(ZelWord a, ZelWord b, ZelWord c);
/**
 * "EscapeSetup": changes a setup record's options.
 * Code 81: data is the host stream function itself; code 82: data points to a 32-bit value.
 * @param setup a handle from "CreateSetup"; 0 does nothing
 * @param code #ZEL_ESCAPE_STREAM_CALLBACK or #ZEL_ESCAPE_HOST_OPTION; other
 *        codes go to the filter's own escape hook, which ignores them
 * @param size 4; any other size changes nothing
 * @param data see code
 * @param arg4 passed to the hook
 * @param arg5 passed to the hook
 * @return 0 (also for the codes the hook ignores)
 */
typedef int32_t (*ZelEscapeSetupProc)(ZelHandle setup, int32_t code, int32_t size, void* data,
                                      ZelWord arg4, ZelWord arg5);
/**
 * "ZELGetFilterVersion".
 * @return #ZEL_FILTER_VERSION
 */
typedef uint32_t (*ZelGetFilterVersionProc)(void);
/**
 * "GetFileInfo": what the filter can tell about a file without importing it.
 * The record is cleared but for its size word, and this filter then stores no
 * item, so the host always gets a cleared record.
 * @param path the file; may be empty when a memory handle is given
 * @param record the host's record, its nSize set (at least 4)
 * @param handleOrContext with function: the value for the open call of the
 *        host stream function; without: a memory handle holding the file
 *        (used when path is empty), or 0
 * @param function a host stream function to read through, or null
 * @return 0, whether or not the input opened
 */
typedef int32_t (*ZelGetFileInfoProc)(const char* path, ZelFileInfo* record,
                                      ZelWord handleOrContext, ZelHostStreamProc function);

/* Escape codes of EscapeSetup. */
#define ZEL_ESCAPE_STREAM_CALLBACK 81 /**< data is the host stream function: Options word 0 */
#define ZEL_ESCAPE_HOST_OPTION 82     /**< data points to a 32-bit value: Options word 1 */

/**
 * Hands out the filter's export table: the eight named entries and a ninth
 * without a name.
 * @param library the loader's record: nExports becomes 9 and lpExports the
 *        table; hModule is left as the loader set it
 */
ZEL_API void fltLoadPointers(ZelLibrary* library);

/**
 * Exported by symbol only: loads into the locked setup record the profile mode
 * whose key in the filter's own section has the value "<filter name>.<mode>"
 * (keys beginning with "*" first, then the others; keys beginning with "~" are
 * not modes). The profile is the record's szProfileFile.
 * @param mode the mode number
 * @param setup the locked setup record
 * @return 0 when a mode was found and loaded (into szSection and the tables);
 *         1 when none was, szDriverMode then holding that text, or when memory
 *         for the key list was short
 */
ZEL_API int32_t SetDriverMode(int32_t mode, InterpretStructure* setup);

/* The filter's identity, visible by symbol name. */
ZEL_API extern char* szIM_Filter;        /**< "ir_duv"; upper-cased in place by setup creation */
ZEL_API extern int16_t IM_FilterVersion; /**< 1 */
ZEL_API extern int32_t FileType;         /**< 1 */
ZEL_API extern int32_t nTitle;           /**< string id of the title, 0x1407 */
ZEL_API extern ZelWord hDLLModule;       /**< 0; never set by the filter */
ZEL_API extern ZelWord hInst;            /**< the host's instance value from setup creation */
ZEL_API extern ZelWord hAppAnchorBlock;  /**< 0; not used by the filter */
ZEL_API extern ZelWord lpCommon;         /**< 0; not used by the filter */
ZEL_API extern ZelWord lpDlgInterp;      /**< 0; not used by the filter */
/** Export "szDLLName": the path the filter was loaded from, written by the
 * loader (UnxLoadSharedLib does); setup creation finds the profile by it. */
ZEL_API extern char import_szDLLName[ZEL_DLLNAME_LEN];

ZEL_EXTERN_C_END

#endif /* DUV_FILTER_H */
