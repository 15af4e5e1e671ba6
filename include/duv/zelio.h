/** @file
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

/* Copies a file: bytes written minus bytes read (0 when complete). */
ZEL_API int32_t zelCopy(const char* sourcePath, const char* destinationPath);
/* Buffer primitives behind zelRead, zelWrite and zelSeek. */
ZEL_API int32_t FillZelIOBuf(ZelHandle stream);
ZEL_API int32_t FlushZelIO(ZelHandle stream);
/* Seeks a C library file: its new position, or -1. */
ZEL_API int32_t unxSeek(FILE* file, int32_t offset, int32_t origin);
/* The last component of path without its extension, copied to destination. */
ZEL_API char* s_getname(char* destination, const char* path);

/*
 * Typed data. Each stream has a byte order (1 big-endian, else little-endian)
 * and a format of 4-byte reals (1 16.16 fixed point, else IEEE single); both
 * start at 0.
 */
#define ZEL_ORDER_LITTLE 0
#define ZEL_ORDER_BIG 1
#define ZEL_REAL_IEEE 0
#define ZEL_REAL_FIXED 1

ZEL_API int32_t zelSetDataFormat(ZelHandle stream, uint16_t byteOrder, uint16_t realFormat);
ZEL_API int32_t zelGetDataFormat(ZelHandle stream, uint16_t* byteOrder, uint16_t* realFormat);

/* Reads: the item count when all items arrived, else 0 (zelReadChar: zelRead's result). */
ZEL_API int32_t zelReadChar(ZelHandle stream, void* destination, int32_t count);
ZEL_API int32_t zelReadShort(ZelHandle stream, int16_t* destination, int32_t count);
ZEL_API int32_t zelReadLong(ZelHandle stream, int32_t* destination, int32_t count);
ZEL_API int32_t zelReadFloat(ZelHandle stream, float* destination, int32_t count);
ZEL_API int32_t zelReadDouble(ZelHandle stream, double* destination, int32_t count);
/* Writes: the item count, else the result (0 or -1) of the write that failed. */
ZEL_API int32_t zelWriteChar(ZelHandle stream, const void* source, int32_t count);
ZEL_API int32_t zelWriteShort(ZelHandle stream, const int16_t* source, int32_t count);
ZEL_API int32_t zelWriteLong(ZelHandle stream, const int32_t* source, int32_t count);
ZEL_API int32_t zelWriteFloat(ZelHandle stream, const float* source, int32_t count);
ZEL_API int32_t zelWriteDouble(ZelHandle stream, const double* source, int32_t count);

/*
 * Records described by a format string: items of an optional decimal count
 * and a letter (any case): C bytes, S 16-bit, L 32-bit, F 4-byte reals,
 * D 8-byte reals; "{" "}" a group, "(" "|" ")" a union (reading only: laid
 * out, never read), "[" "]" items laid out but not transferred, "P" ignored
 * in reading. The stream side is packed; memory is aligned per item and
 * each record is padded to the record's widest alignment.
 */
ZEL_API int32_t zelReadStruct(ZelHandle stream, const char* format, void* destination,
                              int32_t records);
ZEL_API int32_t zelWriteStruct(ZelHandle stream, const char* format, const void* source,
                               int32_t records);
/* Widest alignment (1, 2, 4 or 8) of a format, or of the group or union it starts with. */
ZEL_API int32_t GetPadWidth(const char* format);
/* Size of the union that format starts with (at its "("); returns where its ")" is. */
ZEL_API const char* GetUnionSize(const char* format, uint32_t* size);

/* Line endings written by zelWriteLine; zelGetLineFormat answers -1 for none found. */
#define ZEL_LINE_CRLF 0
#define ZEL_LINE_CR 1
#define ZEL_LINE_LF 2

/* One line without its ending: its length, or -1 when the stream ended. */
ZEL_API int32_t zelReadLine(ZelHandle stream, char* buffer, int32_t size);
ZEL_API int32_t zelWriteLine(ZelHandle stream, const char* text, int32_t length);
ZEL_API int32_t zelSetLineFormat(ZelHandle stream, int16_t lineFormat);
/* The first line ending from the current position on; the stream is left at offset 0. */
ZEL_API int32_t zelGetLineFormat(ZelHandle stream);

/* The count low-order bytes of value, least (LE) or most (BE) significant first. */
ZEL_API void zelNativeToLE(void* destination, uint32_t value, int32_t count);
ZEL_API void zelNativeToBE(void* destination, uint32_t value, int32_t count);

ZEL_EXTERN_C_END

#endif /* DUV_ZELIO_H */
