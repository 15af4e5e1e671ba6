/** @file
 * Resources appended to ordinary files, and string tables kept as resources.
 *
 * File layout. Resources sit after whatever the file holds otherwise; every
 * word is 32 bits in the machine's byte order, the same whichever word size
 * wrote the file. A block as zelAddResource appends it:
 *
 *   offset    size  content
 *   0            4  type
 *   4            4  id
 *   8            4  length L of the data
 *   12           4  0 (the place of the data address)
 *   16           L  the data
 *   16 + L       8  signature FF 0F FE EE AA AF F1 FF
 *   24 + L       4  size covered by the trailer: 16 + L
 *
 * A trailer is the signature and its size word; the size bytes before the
 * trailer are its area: blocks (header and data) packed back to back. A file
 * holds resources when its last 12 bytes are a trailer; the 12 bytes before
 * an area may be the trailer of the area before it, and so on back to the
 * file's own content. Loading, listing and removal all follow that chain;
 * zelWriteResource adds its block to the last area instead of adding an area.
 *
 * Malformed chains (a size reaching before the file or into its own trailer,
 * a block running past its area) end the walk where they begin: what lies
 * after them is used, nothing before them is trusted.
 *
 * Everything these calls hand out is the caller's, to release with the free
 * call named; they keep nothing between calls. A file being changed is not
 * guarded against another writer: one writer at a time.
 */
#ifndef DUV_RESMGR_H
#define DUV_RESMGR_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* Resource types. */
#define ZEL_RES_DIALOG 1      /**< "DIALOG" */
#define ZEL_RES_IMAGE 2       /**< "IMAGE" */
#define ZEL_RES_STRINGTABLE 3 /**< "STRINGTABLE": a string table */
#define ZEL_RES_TEXT 4        /**< "TEXT" */

/* Sizes of the on-disk block header and trailer, in both builds. */
#define ZEL_RES_BLOCK_HEADER_SIZE 16 /**< bytes of a block's header in the file */
#define ZEL_RES_TRAILER_SIZE 12      /**< bytes of a trailer */

/**
 * A resource in memory: this header, and for a loaded, created or compiled
 * resource its data in the same allocation right after it. The on-disk block
 * header is always 16 bytes; in memory the data address widens to pointer
 * size, so the header is larger in 64-bit builds:
 *
 *   field      32-bit offset   64-bit offset
 *   lType            0               0
 *   lId              4               4
 *   dwLength         8               8
 *   lpData          12              16
 *   size            16              24
 */
typedef struct ZelResource {
    int32_t lType;     /**< its type, a ZEL_RES_ value or any other */
    int32_t lId;       /**< its id */
    uint32_t dwLength; /**< number of data bytes */
    void* lpData;      /**< start of the data */
} ZelResource;

ZEL_ASSERT_OFFSET(ZelResource, lType, 0, 0);
ZEL_ASSERT_OFFSET(ZelResource, lId, 4, 4);
ZEL_ASSERT_OFFSET(ZelResource, dwLength, 8, 8);
ZEL_ASSERT_OFFSET(ZelResource, lpData, 12, 16);
ZEL_ASSERT_SIZE(ZelResource, 16, 24);

/** One item of a resource list; a list ends with a pair of zeros. */
typedef struct ZelResListItem {
    int32_t lType; /**< the resource's type */
    int32_t lId;   /**< its id */
} ZelResListItem;

ZEL_ASSERT_SIZE(ZelResListItem, 8, 8);

/**
 * Open with the C library's open flags: the path, then "dir/path" along the
 * search list for a relative path. A file descriptor, or -1.
 * @param path the file
 * @param flags as for open(2)
 * @return a descriptor, the caller's to close; -1 when none opens
 */
ZEL_API int zelPathOpen(const char* path, int flags);

/**
 * The resource of that type and id nearest the end of the file, or null.
 * @param path the file, looked for as zelPathOpen does
 * @param type the type
 * @param id the id
 * @return header and data in one allocation, the caller's to zelFreeResource;
 *         null when none is found, the file does not open or memory is exhausted
 */
ZEL_API ZelResource* zelLoadResource(const char* path, int32_t type, int32_t id);
/**
 * Appends a block with its own trailer; the file is created (0644 less the
 * umask) when missing. 0, or 1 when nothing could be added (the file is then
 * left as it was).
 * @param path the file
 * @param resource type, id, length and data of the block
 * @return 0 or 1
 */
ZEL_API int32_t zelAddResource(const char* path, const ZelResource* resource);
/**
 * Like zelAddResource, but the block joins the file's last area when that
 * area is sound, so the trailer count stays the same.
 * @param path the file
 * @param resource the block
 * @return 0, or 1 when nothing could be added
 */
ZEL_API int32_t zelWriteResource(const char* path, const ZelResource* resource);
/**
 * A cleared header with type and id; the caller sets length and data address.
 * @param type the type
 * @param id the id
 * @return the header, the caller's to zelFreeResource (which does not free
 *         the data it was given); null when memory is exhausted
 */
ZEL_API ZelResource* zelCreateResource(int32_t type, int32_t id);
/**
 * The (type, id) pairs of the matching resources in file order, type and id
 * -1 matching any, ended by a zero pair; null when nothing matches.
 * @param path the file
 * @param type the type, or -1
 * @param id the id, or -1
 * @return the list, the caller's to zelFreeResList; null also when the file
 *         does not open or memory is exhausted
 */
ZEL_API ZelResListItem* zelListResource(const char* path, int32_t type, int32_t id);
/**
 * Releases a resource from zelLoadResource, zelCreateResource or zelCompileStringTable.
 * @param resource the resource, or null
 * @return 0
 */
ZEL_API int32_t zelFreeResource(ZelResource* resource);
/**
 * Releases a list from zelListResource.
 * @param list the list, or null
 * @return 0
 */
ZEL_API int32_t zelFreeResList(ZelResListItem* list);
/**
 * Cuts every resource area off the file, leaving its own content. 0 (also
 * for a missing file, which is not created), or 1 when the file cannot be
 * opened or cut.
 * @param path the file
 * @return 0 or 1
 */
ZEL_API int32_t zelRemoveResources(const char* path);

/**
 * "DIALOG" 1, "IMAGE" 2, "TEXT" 4, "STRINGTABLE" 3; case-sensitive, 0 when unknown.
 * @param name a type's name
 * @return its number, or 0
 */
ZEL_API int32_t String2ResType(const char* name);
/**
 * The type's name, or "** Invalid Type **".
 * @param type a type number
 * @return a constant text
 */
ZEL_API const char* ResType2String(int32_t type);

/**
 * String tables: resources of type 3 whose data are entries packed back to
 * back, 32-bit words in the machine's byte order, the same in both builds:
 *
 *   offset  size      field
 *   0       4         lSize: 4 * ((n + 12) / 4 + 1) for a text of n characters,
 *                     negated in the last entry of a stored table
 *   4       4         lNumber
 *   8       4         dwLink: 0 in the stored form
 *   12      lSize-12  the text, NUL-terminated, then padding
 *
 * In memory the link leads to the next entry, 0 in the last one:
 *   - 32-bit builds: the next entry's address.
 *   - 64-bit builds, where an address does not fit: in a loaded table the
 *     distance in bytes to the next entry (its own lSize); in a list built
 *     from ParseString entries ZEL_STRING_LINK_SLOT, the next entry's address
 *     then being stored (unaligned) in the pointer-sized slot at entry + lSize,
 *     which ParseString allocates for it.
 * zelNextStringEntry follows a link in every form; use it to walk a list.
 */
typedef struct ZelStringEntry {
    int32_t lSize;   /**< the entry's size, negated in a stored table's last entry */
    int32_t lNumber; /**< the string's number */
    uint32_t dwLink; /**< the link to the next entry (see above) */
} ZelStringEntry;

ZEL_ASSERT_SIZE(ZelStringEntry, 12, 12);

/** dwLink of a ParseString entry in 64-bit builds: the next entry's address follows the entry. */
#define ZEL_STRING_LINK_SLOT 0xFFFFFFFFu
/** The entry's text. */
#define ZEL_STRING_TEXT(entry) ((char*)(entry) + sizeof(ZelStringEntry))

/**
 * The entry after this one, or null.
 * @param entry an entry of a loaded table or of a ParseString list
 * @return the next entry, or null after the last
 */
ZEL_API ZelStringEntry* zelNextStringEntry(const ZelStringEntry* entry);

/**
 * Compiles the text form ("number|text|" lines) into a type-3 resource with id
 * `number`, ready for zelAddResource; a file that cannot be opened gives a
 * table without entries. Null when memory is exhausted.
 * @param path the text file
 * @param number the table's number, its resource id
 * @return the resource, the caller's to zelFreeResource
 */
ZEL_API ZelResource* zelCompileStringTable(const char* path, int32_t number);
/**
 * One text line, changed in place: a new entry (free it with free or if_free),
 * or null when the line holds no text or memory is exhausted.
 * @param line a "number|text|" line
 * @return the entry
 */
ZEL_API ZelStringEntry* ParseString(char* line);
/**
 * Appends `entry` (from ParseString) to the list; returns the list's first entry.
 * @param list the list's first entry, or null for a new list
 * @param entry the entry, which the list now holds
 * @return the first entry
 */
ZEL_API ZelStringEntry* STAddNode(ZelStringEntry* list, ZelStringEntry* entry);
/**
 * The first entry of table `number`, linked in memory, or null when the table
 * is missing, empty or malformed; *length (when not null) receives the
 * table's data length.
 * @param path the resource file
 * @param number the table's number
 * @param length receives the data length, or null
 * @return the first entry, the caller's to zelFreeStringTable
 */
ZEL_API ZelStringEntry* zelLoadStringTable(const char* path, int32_t number, uint32_t* length);
/**
 * Releases a table from zelLoadStringTable: 1, or 0 (nothing released) when
 * `first` does not begin a loaded string table.
 * @param first the table's first entry
 * @return 1 or 0
 */
ZEL_API int32_t zelFreeStringTable(ZelStringEntry* first);
/**
 * Prints the table: a header on standard error, one line per entry on
 * standard output, the numbers in hexadecimal when `hex` is not 0.
 * @param path the resource file
 * @param number the table's number
 * @param hex non-zero for hexadecimal numbers
 */
ZEL_API void zelListStringTable(const char* path, int32_t number, int16_t hex);
/**
 * Writes the table's text form to "base.S_number" and prints the command
 * that puts it back into a program file.
 * @param path the resource file
 * @param base the text file's base name
 * @param number the table's number
 * @param hex non-zero for hexadecimal numbers
 */
ZEL_API void zelStripStringTable(const char* path, const char* base, int32_t number, int16_t hex);

ZEL_EXTERN_C_END

#endif /* DUV_RESMGR_H */
