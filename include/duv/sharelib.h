/*
 * Finding library files along the search list, loading them and looking up
 * their exports through their own export tables, and temporary file names.
 *
 * The search list is the directories of LD_LIBRARY_PATH (or /usr/lib), then of
 * PATH (or /bin), then ".", empty entries dropped, order kept.
 */
#ifndef DUV_SHARELIB_H
#define DUV_SHARELIB_H

#include "duv/filter.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* 1 when the file was found: name then holds a path that opens it; 0 when not. */
ZEL_API int32_t FindFilter(char* name, int16_t size);

/* A search list: consecutive NUL-terminated entries ended by an empty one. */
ZEL_API char* TokenizePath(void);
ZEL_API char* NextPathToken(char* entry);
ZEL_API void FreePathMem(char* list);

ZEL_API ZelLibrary* UnxLoadSharedLib(const char* name);
ZEL_API void* UnxGetProcAddr(ZelLibrary* library, const char* name);
ZEL_API void UnxFreeSharedLib(ZelLibrary* library);

ZEL_EXTERN_C_END

#endif /* DUV_SHARELIB_H */
