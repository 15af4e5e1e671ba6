/*
 * Buffered streams over files, memory blocks and host stream functions.
 * A stream handle is a memory handle of the stream's control block; callers
 * never see its fields.
 */
#ifndef DUV_ZELIO_H
#define DUV_ZELIO_H

#include <stdio.h>

#include "duv/host.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/*
 * What zelOpen opens when it is not a plain path. Callers clear all of it and
 * set only the words their kind of source uses.
 *
 *   field          32-bit offset   64-bit offset
 *   lpData               0               0
 *   dwSize               4               8
 *   dwGrowBy             8              12
 *   lpFile              12              16
 *   lpfnCallback        16              24
 *   lpContext           20              32
 *   size                24              40
 */
typedef struct ZelIOSource {
    ZelWord lpData;      /* memory: address of the variable holding the locked block;
                            host: the value given to the open call */
    uint32_t dwSize;     /* memory: block size; shortened in place by zelOpen */
    uint32_t dwGrowBy;   /* memory: growth increment */
    FILE* lpFile;        /* mode -1 without a host function: the caller's open file */
    ZelHostStreamProc lpfnCallback; /* host: the host stream function */
    ZelWord lpContext;   /* mode -1 with a host function: a context already open */
} ZelIOSource;

ZEL_ASSERT_OFFSET(ZelIOSource, dwSize, 4, 8);
ZEL_ASSERT_OFFSET(ZelIOSource, dwGrowBy, 8, 12);
ZEL_ASSERT_OFFSET(ZelIOSource, lpFile, 12, 16);
ZEL_ASSERT_OFFSET(ZelIOSource, lpfnCallback, 16, 24);
ZEL_ASSERT_OFFSET(ZelIOSource, lpContext, 20, 32);
ZEL_ASSERT_SIZE(ZelIOSource, 24, 40);

/* Open modes. */
#define ZEL_OPEN_READ 0x0000
#define ZEL_OPEN_WRITE 0x0001
#define ZEL_OPEN_UPDATE 0x0002
#define ZEL_OPEN_EMPTY 0x1000
#define ZEL_OPEN_CREATE 0x1001 /* create or empty, read and write */
#define ZEL_OPEN_DELETE 0x0200 /* alone: delete the named file, no handle */
#define ZEL_OPEN_TEST 0x4000   /* alone: test that the file can be read, no handle */
#define ZEL_OPEN_ATTACH (-1)   /* the descriptor's open file or host context */

/* Seek origins. */
#define ZEL_SEEK_SET 0
#define ZEL_SEEK_CUR 1
#define ZEL_SEEK_END 2

ZEL_API ZelHandle zelOpen(const char* path, ZelIOSource* source, int32_t mode);
ZEL_API int32_t zelClose(ZelHandle stream);
ZEL_API int32_t zelRead(ZelHandle stream, void* buffer, int32_t count);
ZEL_API int32_t zelWrite(ZelHandle stream, const void* buffer, int32_t count);
ZEL_API int32_t zelSeek(ZelHandle stream, int32_t offset, int32_t origin);

ZEL_EXTERN_C_END

#endif /* DUV_ZELIO_H */
