/** @file
 * Buffered streams over files, memory blocks and host stream functions.
 * A stream handle is a memory handle of the stream's control block; callers
 * never see its fields.
 *
 * A handle from zelOpen is the caller's until zelClose, which also closes a
 * file the stream opened (not one handed over with #ZEL_OPEN_ATTACH) and
 * never frees a memory block: that stays the caller's. A stream is used by
 * one thread at a time; different streams are independent.
 */
#ifndef DUV_ZELIO_H
#define DUV_ZELIO_H

#include <stdio.h>

#include "duv/host.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/**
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
    ZelWord lpData;                 /**< memory: address of the variable holding the locked block;
                                       host: the value given to the open call */
    uint32_t dwSize;                /**< memory: block size; shortened in place by zelOpen */
    uint32_t dwGrowBy;              /**< memory: growth increment */
    FILE* lpFile;                   /**< mode -1 without a host function: the caller's open file */
    ZelHostStreamProc lpfnCallback; /**< host: the host stream function */
    ZelWord lpContext;              /**< mode -1 with a host function: a context already open */
} ZelIOSource;

ZEL_ASSERT_OFFSET(ZelIOSource, dwSize, 4, 8);
ZEL_ASSERT_OFFSET(ZelIOSource, dwGrowBy, 8, 12);
ZEL_ASSERT_OFFSET(ZelIOSource, lpFile, 12, 16);
ZEL_ASSERT_OFFSET(ZelIOSource, lpfnCallback, 16, 24);
ZEL_ASSERT_OFFSET(ZelIOSource, lpContext, 20, 32);
ZEL_ASSERT_SIZE(ZelIOSource, 24, 40);

/* Open modes. */
#define ZEL_OPEN_READ 0x0000   /**< read ("r") */
#define ZEL_OPEN_WRITE 0x0001  /**< write, the file emptied ("w+") */
#define ZEL_OPEN_UPDATE 0x0002 /**< read and write, the file kept ("r+") */
#define ZEL_OPEN_EMPTY 0x1000  /**< start empty: a file emptied, a memory block without data */
#define ZEL_OPEN_CREATE 0x1001 /**< create or empty, read and write */
#define ZEL_OPEN_DELETE 0x0200 /**< alone: delete the named file, no handle */
#define ZEL_OPEN_TEST 0x4000   /**< alone: test that the file can be read, no handle */
#define ZEL_OPEN_ATTACH (-1)   /**< the descriptor's open file or host context */

/* Seek origins. */
#define ZEL_SEEK_SET 0 /**< from the start */
#define ZEL_SEEK_CUR 1 /**< from the position; offset 0 asks for the position, with no I/O */
#define ZEL_SEEK_END 2 /**< from the end */

/**
 * Opens a stream: a file by path ("stdin" and "stdout" are the process's), a
 * memory block or a host stream function described by source, or, with
 * #ZEL_OPEN_ATTACH, a file or host context already open. A host function
 * that declines its open call (result 0) falls back to the path.
 * @param path the file, or null or empty for a memory source
 * @param source null for a plain path; else cleared, with the words of its kind set
 * @param mode ZEL_OPEN_ flags; #ZEL_OPEN_TEST and #ZEL_OPEN_DELETE alone make no handle
 * @return a stream handle, or 0 (file not found, no memory, no path and no
 *         source). #ZEL_OPEN_TEST: the host function's answer, else a value
 *         other than 0 and -1 when the file opens for reading and -1 when
 *         not. #ZEL_OPEN_DELETE: the host function's answer, else 1 when the
 *         file was removed and 0 when not
 */
ZEL_API ZelHandle zelOpen(const char* path, ZelIOSource* source, int32_t mode);
/**
 * Writes out what is buffered and closes the stream. A memory stream open for
 * writing ends its data with one byte 0xFF; its block's final address is in
 * the variable the source named (GlobalHandle gives its handle).
 * @param stream the stream; not to be used afterwards
 * @return 0; -1 for handle 0, or when the last write-out, the file's close
 *         or a memory stream's end byte failed
 */
ZEL_API int32_t zelClose(ZelHandle stream);
/**
 * Reads bytes from the position on.
 * @param stream the stream, or 0
 * @param buffer receives them
 * @param count bytes wanted
 * @return bytes read, fewer at the end of the data (down to 0); -1 on an I/O
 *         error, even when some bytes were copied; 0 for handle 0
 */
ZEL_API int32_t zelRead(ZelHandle stream, void* buffer, int32_t count);
/**
 * Writes bytes at the position; a memory block grows by its dwGrowBy as needed.
 * @param stream the stream, or 0
 * @param buffer the bytes
 * @param count how many
 * @return bytes written; -1 on an I/O error or when a memory block cannot
 *         grow; 0 for handle 0, or when the stream already failed and its buffer is full
 */
ZEL_API int32_t zelWrite(ZelHandle stream, const void* buffer, int32_t count);
/**
 * Moves the position. A stream not open for writing cannot seek past its end.
 * @param stream the stream, or 0
 * @param offset bytes from origin
 * @param origin ZEL_SEEK_SET, ZEL_SEEK_CUR or ZEL_SEEK_END
 * @return the new position; -1 for handle 0, a bad origin, a position before
 *         the start or past the end, or an I/O error
 */
ZEL_API int32_t zelSeek(ZelHandle stream, int32_t offset, int32_t origin);

/**
 * Copies a file: bytes written minus bytes read (0 when complete).
 * @param sourcePath the file copied
 * @param destinationPath the copy, created or emptied
 * @return 0 when complete; negative when the destination fell short or did not open
 */
ZEL_API int32_t zelCopy(const char* sourcePath, const char* destinationPath);
/* Buffer primitives behind zelRead, zelWrite and zelSeek. */
/**
 * Refills a file stream's buffer from where it ends, writing out first what is buffered.
 * @param stream the stream
 * @return bytes loaded; 0 for a memory stream or at the end of the file; -1 on an error
 */
ZEL_API int32_t FillZelIOBuf(ZelHandle stream);
/**
 * Writes out a file stream's buffer, or grows a memory stream's block.
 * @param stream the stream
 * @return bytes written; 0 when there was nothing to write; 1 when a memory
 *         block grew; -1 on an error
 */
ZEL_API int32_t FlushZelIO(ZelHandle stream);
/**
 * Seeks a C library file: its new position, or -1.
 * @param file the file
 * @param offset bytes from origin
 * @param origin 0, 1 or 2 as for fseek
 * @return the new position, or -1
 */
ZEL_API int32_t unxSeek(FILE* file, int32_t offset, int32_t origin);
/**
 * The last component of path without its extension, copied to destination.
 * The component follows the last backslash, else the last slash, else the last colon.
 * @param destination large enough for the path
 * @param path the path
 * @return destination
 */
ZEL_API char* s_getname(char* destination, const char* path);

/**
 * Typed data. Each stream has a byte order (1 big-endian, else little-endian)
 * and a format of 4-byte reals (1 16.16 fixed point, else IEEE single); both
 * start at 0.
 */
#define ZEL_ORDER_LITTLE 0 /**< little-endian typed data */
#define ZEL_ORDER_BIG 1    /**< big-endian typed data */
#define ZEL_REAL_IEEE 0    /**< 4-byte reals are IEEE singles */
#define ZEL_REAL_FIXED 1   /**< 4-byte reals are 16.16 fixed point */

/**
 * Sets the stream's byte order and real format.
 * @param stream the stream
 * @param byteOrder ZEL_ORDER_LITTLE or ZEL_ORDER_BIG
 * @param realFormat ZEL_REAL_IEEE or ZEL_REAL_FIXED
 * @return 0
 */
ZEL_API int32_t zelSetDataFormat(ZelHandle stream, uint16_t byteOrder, uint16_t realFormat);
/**
 * @param stream the stream
 * @param byteOrder receives its byte order
 * @param realFormat receives its real format
 * @return 0
 */
ZEL_API int32_t zelGetDataFormat(ZelHandle stream, uint16_t* byteOrder, uint16_t* realFormat);

/* Reads: the item count when all items arrived, else 0 (zelReadChar: zelRead's result). */
/**
 * Reads bytes.
 * @param stream the stream
 * @param destination receives them
 * @param count how many
 * @return zelRead's result
 */
ZEL_API int32_t zelReadChar(ZelHandle stream, void* destination, int32_t count);
/**
 * Reads 16-bit integers in the stream's byte order.
 * @param stream the stream
 * @param destination receives them
 * @param count how many
 * @return count when all arrived, else 0
 */
ZEL_API int32_t zelReadShort(ZelHandle stream, int16_t* destination, int32_t count);
/**
 * Reads 32-bit integers in the stream's byte order.
 * @param stream the stream
 * @param destination receives them
 * @param count how many
 * @return count when all arrived, else 0
 */
ZEL_API int32_t zelReadLong(ZelHandle stream, int32_t* destination, int32_t count);
/**
 * Reads 4-byte reals in the stream's byte order and real format.
 * @param stream the stream
 * @param destination receives them
 * @param count how many
 * @return count when all arrived, else 0
 */
ZEL_API int32_t zelReadFloat(ZelHandle stream, float* destination, int32_t count);
/**
 * Reads 8-byte IEEE reals in the stream's byte order.
 * @param stream the stream
 * @param destination receives them
 * @param count how many
 * @return count when all arrived, else 0
 */
ZEL_API int32_t zelReadDouble(ZelHandle stream, double* destination, int32_t count);
/* Writes: the item count, else the result (0 or -1) of the write that failed. */
/**
 * Writes bytes.
 * @param stream the stream
 * @param source the bytes
 * @param count how many
 * @return zelWrite's result
 */
ZEL_API int32_t zelWriteChar(ZelHandle stream, const void* source, int32_t count);
/**
 * Writes 16-bit integers in the stream's byte order.
 * @param stream the stream
 * @param source the items
 * @param count how many
 * @return count, else the result (0 or -1) of the write that failed
 */
ZEL_API int32_t zelWriteShort(ZelHandle stream, const int16_t* source, int32_t count);
/**
 * Writes 32-bit integers in the stream's byte order.
 * @param stream the stream
 * @param source the items
 * @param count how many
 * @return count, else the result (0 or -1) of the write that failed
 */
ZEL_API int32_t zelWriteLong(ZelHandle stream, const int32_t* source, int32_t count);
/**
 * Writes 4-byte reals in the stream's byte order and real format.
 * @param stream the stream
 * @param source the items
 * @param count how many
 * @return count, else the result (0 or -1) of the write that failed
 */
ZEL_API int32_t zelWriteFloat(ZelHandle stream, const float* source, int32_t count);
/**
 * Writes 8-byte IEEE reals in the stream's byte order.
 * @param stream the stream
 * @param source the items
 * @param count how many
 * @return count, else the result (0 or -1) of the write that failed
 */
ZEL_API int32_t zelWriteDouble(ZelHandle stream, const double* source, int32_t count);

/**
 * Records described by a format string: items of an optional decimal count
 * and a letter (any case): C bytes, S 16-bit, L 32-bit, F 4-byte reals,
 * D 8-byte reals; "{" "}" a group, "(" "|" ")" a union (reading only: laid
 * out, never read), "[" "]" items laid out but not transferred, "P" ignored
 * in reading. The stream side is packed; memory is aligned per item and
 * each record is padded to the record's widest alignment.
 * @param stream the stream
 * @param format the record's format
 * @param destination receives records laid out in memory
 * @param records how many
 * @return records read; 0 when the format holds a character outside the
 *         language, or the failing item's result (0, or -1 from a byte item)
 */
ZEL_API int32_t zelReadStruct(ZelHandle stream, const char* format, void* destination,
                              int32_t records);
/**
 * Writes records laid out in memory as zelReadStruct reads them.
 * @param stream the stream
 * @param format the record's format; "(" and "P" are not accepted
 * @param source the records
 * @param records how many
 * @return records written; 0 for a format character writing does not
 *         accept, or the failing item's result
 */
ZEL_API int32_t zelWriteStruct(ZelHandle stream, const char* format, const void* source,
                               int32_t records);
/**
 * Widest alignment (1, 2, 4 or 8) of a format, or of the group or union it starts with.
 * @param format a whole format, or the text from a "{" or "(" on
 * @return 1, 2, 4 or 8
 */
ZEL_API int32_t GetPadWidth(const char* format);
/**
 * Size of the union that format starts with (at its "("); returns where its ")" is.
 * @param format the text from the union's "(" on
 * @param size receives the union's size
 * @return where its ")" is, or the end of the text
 */
ZEL_API const char* GetUnionSize(const char* format, uint32_t* size);

/* Line endings written by zelWriteLine; zelGetLineFormat answers -1 for none found. */
#define ZEL_LINE_CRLF 0 /**< CR LF */
#define ZEL_LINE_CR 1   /**< CR */
#define ZEL_LINE_LF 2   /**< LF, what file and memory streams start with */

/**
 * One line without its ending: its length, or -1 when the stream ended.
 * Any of the three endings ends a line. A line longer than size - 1 comes
 * in pieces: the rest is what the next call returns.
 * @param stream the stream
 * @param buffer receives the line, NUL-terminated
 * @param size the buffer's size
 * @return the line's length; -1 at the end of the stream, also after a last
 *         line without an ending (the buffer then holds it)
 */
ZEL_API int32_t zelReadLine(ZelHandle stream, char* buffer, int32_t size);
/**
 * Writes text and the stream's line ending.
 * @param stream the stream
 * @param text the text
 * @param length its length
 * @return the result of writing the text, or the failing result of writing the ending
 */
ZEL_API int32_t zelWriteLine(ZelHandle stream, const char* text, int32_t length);
/**
 * Sets the line ending zelWriteLine writes.
 * @param stream the stream
 * @param lineFormat ZEL_LINE_CRLF, ZEL_LINE_CR or ZEL_LINE_LF
 * @return 0
 */
ZEL_API int32_t zelSetLineFormat(ZelHandle stream, int16_t lineFormat);
/**
 * The first line ending from the current position on; the stream is left at offset 0.
 * @param stream the stream
 * @return ZEL_LINE_CRLF, ZEL_LINE_CR, ZEL_LINE_LF, or -1 when none was found
 */
ZEL_API int32_t zelGetLineFormat(ZelHandle stream);

/**
 * The count low-order bytes of value, least significant first.
 * @param destination receives count bytes
 * @param value the value
 * @param count 1 to 4
 */
ZEL_API void zelNativeToLE(void* destination, uint32_t value, int32_t count);
/**
 * The count low-order bytes of value, most significant first.
 * @param destination receives count bytes
 * @param value the value
 * @param count 1 to 4
 */
ZEL_API void zelNativeToBE(void* destination, uint32_t value, int32_t count);

ZEL_EXTERN_C_END

#endif /* DUV_ZELIO_H */
