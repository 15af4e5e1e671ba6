/** @file
 * Finding library files along the search list, loading them and looking up
 * their exports through their own export tables, and temporary file names.
 *
 * The search list is the directories of LD_LIBRARY_PATH (or /usr/lib), then of
 * PATH (or /bin), then ".", empty entries dropped, order kept. It is read from
 * the environment at each call. FindFilter finds files along it; the filter
 * loads its output driver more strictly (gdsf.h, CGI_DRIVER_FILE).
 *
 * Library records are the caller's: a library loaded twice is opened twice
 * and freed twice. Nothing here keeps state between calls.
 */
#ifndef DUV_SHARELIB_H
#define DUV_SHARELIB_H

#include "duv/filter.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/**
 * 1 when the file was found: name then holds a path that opens it; 0 when not.
 * size is the size of the name buffer. A name that opens as it stands gets "./"
 * in front when it is relative and "./" still fits; a path found along the
 * search list that does not fit the buffer counts as not found there. Only
 * regular files that can be opened for reading are found.
 * @param name the file's name; receives the path found (unchanged when not found)
 * @param size the size of name's buffer
 * @return 1 found, 0 not
 */
ZEL_API int32_t FindFilter(char* name, int16_t size);

/**
 * A search list: consecutive NUL-terminated entries ended by an empty one.
 * @return the list, the caller's to FreePathMem; null when memory is exhausted
 */
ZEL_API char* TokenizePath(void);
/**
 * The entry after entry; the empty entry that ends a list is its own successor.
 * @param entry an entry of a list from TokenizePath
 * @return the next entry
 */
ZEL_API char* NextPathToken(char* entry);
/**
 * Releases a search list.
 * @param list from TokenizePath, or null
 */
ZEL_API void FreePathMem(char* list);

/**
 * Loads a library lazily, calls its fltLoadPointers (a library without one gets
 * an empty export table) and writes name into its "szDLLName" export when it has
 * one: the whole name when it fits the 260 bytes, else an empty text.
 * Null when it cannot be loaded, after printing the loader's reason.
 * @param name the library's path, as the dynamic loader takes it
 * @return a new library record, the caller's to UnxFreeSharedLib; null when
 *         it cannot be loaded or memory is exhausted
 */
ZEL_API ZelLibrary* UnxLoadSharedLib(const char* name);
/**
 * The item exported as name through the library's export table, or null.
 * Never looks at the library's dynamic symbols.
 * @param library from UnxLoadSharedLib
 * @param name the export's name, compared case-sensitively; null finds nothing
 * @return the item's address, valid while the library is loaded; or null
 */
ZEL_API void* UnxGetProcAddr(ZelLibrary* library, const char* name);
/**
 * Unloads the library and frees its record.
 * @param library from UnxLoadSharedLib; not to be used afterwards
 */
ZEL_API void UnxFreeSharedLib(ZelLibrary* library);

/** The size of the buffer that ZELGetTempFileName fills. */
#define ZEL_TEMPNAME_LEN 260

/**
 * Creates a new, empty file for temporary use, readable and writable by its
 * owner only, and puts its full name (at most ZEL_TEMPNAME_LEN bytes with the
 * terminator) into name: 1 when done, 0 when no file could be made, name then
 * unchanged. The directory is the one the utility library's options name, else
 * "/tmp". drive, prefix and unique are accepted and not used. The caller removes
 * the file when done with it.
 * @param drive not used
 * @param prefix not used
 * @param unique not used
 * @param name a buffer of #ZEL_TEMPNAME_LEN bytes; receives the file's path
 * @return 1 done, 0 no file made
 */
ZEL_API int32_t ZELGetTempFileName(char drive, const char* prefix, uint32_t unique, char* name);

/**
 * The utility library, looked for by the dynamic loader at run time; only these
 * three calls are used, to learn the directory for temporary files.
 */
#define ZEL_UT_LIBRARY "libzl_ut.so"
#define ZEL_UT_GLOBAL_OPTION_SET 1   /**< the option set asked for */
#define ZEL_UT_OPTION_TEMPDIR 338487 /**< the option naming the directory for temporary files */
#define ZEL_UT_OPTION_BUFFER 264     /**< bytes asked of UTGlobalAllocFunction */
#define ZEL_UT_OPTION_VALUE_OFFSET 8 /**< the directory's NUL-terminated path starts here */

/**
 * The utility library's UTGetGlobalOptionSet.
 * @param number the set's number
 * @return a non-zero option set, or 0
 */
typedef ZelWord (*ZelUTGetGlobalOptionSetProc)(int32_t number);
/**
 * The utility library's UTGlobalAllocFunction.
 * @param size bytes wanted
 * @return at least size bytes that the C library's free releases, or null
 */
typedef void* (*ZelUTGlobalAllocFunctionProc)(uint32_t size);
/**
 * The utility library's UTGetOption.
 * @param set from UTGetGlobalOptionSet
 * @param option the option's number
 * @param buffer receives the value
 * @param size holds the buffer's size
 * @return 1 when the option's value was placed into buffer; *size holds the buffer's size
 */
typedef int32_t (*ZelUTGetOptionProc)(ZelWord set, int32_t option, void* buffer, uint32_t* size);

ZEL_EXTERN_C_END

#endif /* DUV_SHARELIB_H */
