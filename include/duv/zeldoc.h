/** @file
 * Compound documents (structured storage): a file organised as storages and
 * streams. Reading opens the root storage on a stream handle, storages and
 * streams inside it by name; a document stream comes back as an ordinary
 * stream handle, so zelRead, zelSeek and the typed reads work on it unchanged.
 * Writing creates the root storage on a file opened in mode 0x1001, storages
 * and streams inside it, and writes directory, tables and header when the root
 * storage is closed.
 *
 * Sector tables are passed as cells: the address of a variable that holds the
 * address of the array of 32-bit entries, so that the array can grow without
 * the cell changing.
 *
 * The header and directory-entry records have no address fields: both word
 * sizes share one layout.
 *
 * Handles: a storage from zelOpenStorage or zelCreateStorage is the caller's
 * until zelCloseStorage; a stream from zelOpenStream or zelCreateStream until
 * zelCloseStream. Close the streams before their storage, and the root storage
 * before the file stream it was made on (which stays the caller's). Sector
 * tables handed out as cells are the caller's to free with the cell. One
 * document is used by one thread at a time.
 *
 * Most callers need only zelOpenStorage, zelOpenStream, zelCreateStorage,
 * zelCreateStream and the two closes; the rest are the pieces they are built
 * of, exported for tools that take documents apart.
 */
#ifndef DUV_ZELDOC_H
#define DUV_ZELDOC_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* Special sector values. */
#define ZEL_SECT_FREE 0xFFFFFFFFu  /**< free sector; in tree links: no entry */
#define ZEL_SECT_END 0xFFFFFFFEu   /**< end of a chain */
#define ZEL_SECT_FAT 0xFFFFFFFDu   /**< holds part of the FAT */
#define ZEL_SECT_DIFAT 0xFFFFFFFCu /**< holds part of the DIFAT */

#define ZEL_DOC_SECTOR 512       /**< bytes of a sector */
#define ZEL_DOC_MINI_SECTOR 64   /**< bytes of a mini sector */
#define ZEL_DOC_MINI_CUTOFF 4096 /**< streams below this size live in the mini stream */
#define ZEL_DOC_HEADER_DIFAT 109 /**< FAT sector numbers kept in the header */
#define ZEL_DOC_NAME_MAX 30      /**< characters of an entry name we create */

/* Directory entry types. */
#define ZEL_DOC_STORAGE 1 /**< a storage */
#define ZEL_DOC_STREAM 2  /**< a stream */
#define ZEL_DOC_ROOT 5    /**< the root storage */

/**
 * The first 76 bytes of a document, as the record format "8c16c5s10c8l" lays
 * them out in memory: exactly as in the file.
 */
typedef struct ZelDocHeader {
    uint8_t abSignature[8];    /**< SIGNATURE */
    uint8_t abClassId[16];     /**< 0 */
    uint16_t wMinorVersion;    /**< the format's minor version */
    uint16_t wMajorVersion;    /**< its major version (3: 512-byte sectors) */
    uint16_t wByteOrder;       /**< 0xFFFE */
    uint16_t wSectorShift;     /**< 9 */
    uint16_t wMiniSectorShift; /**< 6 */
    uint8_t abReserved[10];    /**< 6 reserved bytes and the directory sector count */
    uint32_t dwFATSectors;     /**< sectors of the FAT */
    uint32_t dwFirstDirSector; /**< first sector of the directory */
    uint32_t dwTransaction;    /**< 0 */
    uint32_t dwMiniCutoff;     /**< 4096 */
    uint32_t dwFirstMiniFAT;   /**< first sector of the MiniFAT */
    uint32_t dwMiniFATSectors; /**< sectors of the MiniFAT */
    uint32_t dwFirstDIFAT;     /**< first DIFAT sector beyond the header, or ZEL_SECT_END */
    uint32_t dwDIFATSectors;   /**< DIFAT sectors beyond the header */
} ZelDocHeader;

ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, wMinorVersion) == 24, "ZelDocHeader.wMinorVersion");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, abReserved) == 34, "ZelDocHeader.abReserved");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, dwFATSectors) == 44, "ZelDocHeader.dwFATSectors");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, dwMiniCutoff) == 56, "ZelDocHeader.dwMiniCutoff");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, dwDIFATSectors) == 72, "ZelDocHeader.dwDIFATSectors");
ZEL_STATIC_ASSERT(sizeof(ZelDocHeader) == 76, "ZelDocHeader size");

/**
 * A directory entry in memory, as the record formats "64C1S2C3L16C1L2D2L2C"
 * (reading) and "64C1S2C3L16C1L2D2L2C2C" (writing) lay it out: 136 bytes, with
 * four zero bytes before the two time fields.
 */
typedef struct ZelDocEntry {
    char szName[64];       /**< UTF-16 in the file; 8-bit and zero-terminated here */
    uint16_t wNameLength;  /**< bytes, terminator included */
    uint8_t bType;         /**< ZEL_DOC_STORAGE, ZEL_DOC_STREAM or ZEL_DOC_ROOT */
    uint8_t bColour;       /**< the tree's colour: 0 red, 1 black */
    uint32_t dwLeft;       /**< left sibling, or ZEL_SECT_FREE */
    uint32_t dwRight;      /**< right sibling, or ZEL_SECT_FREE */
    uint32_t dwChild;      /**< first child of a storage, or ZEL_SECT_FREE */
    uint8_t abClassId[16]; /**< class id */
    uint32_t dwState;      /**< state bits */
    uint32_t dwPad;        /**< four zero bytes of the memory layout */
    uint8_t abCreated[8];  /**< 8-byte reals; bytes keep the layout in 32-bit builds */
    uint8_t abModified[8]; /**< modification time */
    uint32_t dwStart;      /**< first sector (or mini sector) */
    uint32_t dwSize;       /**< size in bytes */
    uint8_t abTail[4];     /**< the file entry's last four bytes */
    uint8_t abPad[4];      /**< padding of the memory layout */
} ZelDocEntry;

ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, wNameLength) == 64, "ZelDocEntry.wNameLength");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, dwLeft) == 68, "ZelDocEntry.dwLeft");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, abClassId) == 80, "ZelDocEntry.abClassId");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, abCreated) == 104, "ZelDocEntry.abCreated");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, dwStart) == 120, "ZelDocEntry.dwStart");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, dwSize) == 124, "ZelDocEntry.dwSize");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, abTail) == 128, "ZelDocEntry.abTail");
ZEL_STATIC_ASSERT(sizeof(ZelDocEntry) == 136, "ZelDocEntry size");

ZEL_API extern const uint8_t SIGNATURE[8]; /**< D0 CF 11 E0 A1 B1 1A E1, a document's first bytes */
ZEL_API extern const uint8_t ROOT_CLASSID[16];    /**< the class id written for the root entry */
ZEL_API extern const uint8_t STORAGE_CLASSID[16]; /**< the class id written for a storage */

/* Reading. */
/**
 * Opens the root storage of a document, or a storage inside one.
 * @param parent a stream handle on the document's file (for the root), or a storage
 * @param name the storage's name, found regardless of case (the root matches any)
 * @return a storage handle, the caller's to zelCloseStorage; 0 when the file
 *         is not a document we read (signature, byte order, 512-byte sectors,
 *         64-byte mini sectors, cutoff 4096), a table cannot be read, the name
 *         is not found, or memory is exhausted
 */
ZEL_API ZelHandle zelOpenStorage(ZelHandle parent, const char* name);
/**
 * Opens a stream of a storage for reading, as an ordinary stream handle.
 * @param storage from zelOpenStorage
 * @param name the stream's name, found regardless of case among the storage's entries
 * @return a stream handle for zelRead, zelSeek and the typed reads, the
 *         caller's to zelCloseStream; 0 when not found or memory is exhausted
 */
ZEL_API ZelHandle zelOpenStream(ZelHandle storage, const char* name);
/**
 * Closes a document stream (the same as zelClose). A stream being written is
 * then moved into the document's sectors.
 * @param stream from zelOpenStream or zelCreateStream; not to be used afterwards
 */
ZEL_API void zelCloseStream(ZelHandle stream);
/**
 * The host stream function (host.h) behind every document stream.
 * @param record the stream's DocIO record (CreateDocIOStruct)
 * @param operation a ZEL_HOSTIO_ operation: open, read, write, seek or close
 * @param arg1 as for that operation
 * @param arg2 as for that operation
 * @return as for that operation; -1 for any other, and for any with record 0
 *         but open (which gives 0)
 */
ZEL_API int32_t ZEL_DocCallback(ZelWord record, int32_t operation, ZelWord arg1, ZelWord arg2);
/**
 * Reads a document stream's bytes from its position on.
 * @param document the stream's document handle
 * @param buffer receives the bytes
 * @param count bytes wanted; no more than remain to the entry's end are read
 * @return bytes read (fewer when the file falls short)
 */
ZEL_API int32_t docRead(ZelHandle document, void* buffer, int32_t count);
/**
 * Moves a document stream's position, kept within 0 and its size.
 * @param document the stream's document handle
 * @param offset bytes from origin; with origin 2 counted back from the end
 * @param origin 0, 1 or 2
 * @return the new position, or -1 for another origin
 */
ZEL_API int32_t docSeek(ZelHandle document, int32_t offset, int32_t origin);
/**
 * The DocIO record that links a document handle to its host stream.
 * @param document the document handle
 * @return a memory handle of the record, or 0 when memory is exhausted
 */
ZEL_API ZelHandle CreateDocIOStruct(ZelHandle document);
/**
 * Frees a DocIO record with its document handle and sets the variable to 0.
 * @param record the address of a variable holding a record, or 0
 */
ZEL_API void DeleteDocIOStruct(ZelHandle* record);

/* The sector of a chain that holds a byte position, and a chain's last sector. */
/**
 * The sector of a chain that holds a byte position.
 * @param start the chain's first sector
 * @param position the byte position in the chain
 * @param size the sector size (512, or 64 in the mini stream)
 * @param table the FAT or MiniFAT cell
 * @return the sector
 */
ZEL_API uint32_t zelGetSect(uint32_t start, uint32_t position, uint32_t size, uint32_t** table);
/**
 * A chain's last sector.
 * @param start the chain's first sector
 * @param table the FAT or MiniFAT cell
 * @return the sector whose entry is ZEL_SECT_END; ZEL_SECT_END for a chain that
 *         loops and so has no last sector
 */
ZEL_API uint32_t zelGetEndSect(uint32_t start, uint32_t** table);

/**
 * Reads the DIFAT: the header's FAT sector numbers, read from the file's
 * position on, and those of the DIFAT sectors.
 * @param file the document's file stream, just after the header record
 * @param header the header record
 * @param sectorSize 512
 * @return a cell, the caller's (free the array, then the cell); null on a short read or no memory
 */
ZEL_API uint32_t** GetDIFList(ZelHandle file, const ZelDocHeader* header, int32_t sectorSize);
/**
 * Reads the FAT.
 * @param file the document's file stream
 * @param difat from GetDIFList
 * @param count FAT sectors
 * @param sectorSize 512
 * @return a cell, the caller's; null on a short read or no memory
 */
ZEL_API uint32_t** GetFATList(ZelHandle file, uint32_t** difat, uint32_t count, int32_t sectorSize);
/**
 * Reads the MiniFAT.
 * @param file the document's file stream
 * @param fat from GetFATList
 * @param first the MiniFAT's first sector
 * @param count its sectors; 0 gives an empty, valid table
 * @param sectorSize 512
 * @return a cell, the caller's; null on a short read or no memory
 */
ZEL_API uint32_t** GetMiniFATList(ZelHandle file, uint32_t** fat, uint32_t first, uint32_t count,
                                  int32_t sectorSize);
/**
 * 0 when found (*index and entry then name and hold it), 1 when not.
 * Searches the sibling tree from *index on (left first), not the children.
 * @param handle a storage handle
 * @param name the name, compared regardless of case
 * @param index where the search starts; receives the entry's index
 * @param entry receives the entry
 * @param type ZEL_DOC_ROOT to match the root whatever its name; else any type
 * @param sectorSize 512
 * @return 0 or 1
 */
ZEL_API int32_t GetDirEntry(ZelHandle handle, const char* name, uint32_t* index, ZelDocEntry* entry,
                            int32_t type, int32_t sectorSize);
/**
 * GetDirEntry from the handle's search entry; when found the handle is set
 * on the entry (its start, its size, its children for the next search).
 * @param handle a storage or document handle
 * @param name the name
 * @param type as for GetDirEntry
 * @param sectorSize 512
 * @return 0 found, 1 not
 */
ZEL_API int32_t FindDirEntry(ZelHandle handle, const char* name, int32_t type, int32_t sectorSize);

/* Writing. */
/**
 * Creates the root storage of a new document, or a storage inside one.
 * @param file for the root: a stream on the file, opened with #ZEL_OPEN_CREATE
 *        and still empty; the caller's, closed after the root storage
 * @param parent 0 for the root, else the parent storage
 * @param name the name, at most #ZEL_DOC_NAME_MAX characters; the root must
 *        be "Root Entry", under which small streams are kept
 * @return a storage handle, the caller's to zelCloseStorage; 0 when memory is exhausted
 */
ZEL_API ZelHandle zelCreateStorage(ZelHandle file, ZelHandle parent, const char* name);
/**
 * Creates a stream in a storage being written, as an ordinary stream handle.
 * @param storage from zelCreateStorage
 * @param name the name, at most #ZEL_DOC_NAME_MAX characters
 * @return a stream handle for zelWrite, zelSeek and the typed writes, the
 *         caller's to zelCloseStream; 0 when memory is exhausted
 */
ZEL_API ZelHandle zelCreateStream(ZelHandle storage, const char* name);
/**
 * Also closes storages opened for reading. 0, or -1 when writing the document failed.
 * Closing the root storage of a document being written writes its directory,
 * tables and header.
 * @param storage the storage; not to be used afterwards
 * @return 0, or -1
 */
ZEL_API int32_t zelCloseStorage(ZelHandle storage);
/**
 * Fills the header record of a document being written.
 * @param file the document's file stream
 * @param kind 1; any other kind leaves the header alone
 */
ZEL_API void zelSetDocHeader(ZelHandle file, int32_t kind);
/**
 * Writes a document stream's bytes at its position.
 * @param document the stream's document handle
 * @param buffer the bytes
 * @param count how many
 * @return bytes taken, or 0 when moving staged bytes to the file failed
 */
ZEL_API int32_t docWrite(ZelHandle document, const void* buffer, int32_t count);
/**
 * Moves a stream's staged bytes to new sectors at the end of the file.
 * @param document the stream's document handle
 * @return bytes moved, a multiple of 512
 */
ZEL_API int32_t zelDocWriteToFAT(ZelHandle document);
/**
 * Moves a small stream's staged bytes into the mini stream.
 * @param document the stream's document handle
 * @return bytes moved, a multiple of 64; 0 without a root entry
 */
ZEL_API int32_t zelDocWriteToMiniFAT(ZelHandle document);
/**
 * Sets a FAT entry, growing the FAT by a sector when index lies beyond it.
 * @param header the header record, whose FAT sector count grows with it
 * @param fat the FAT cell
 * @param index the entry
 * @param value its new value
 * @return 1, or 0 when the table cannot grow
 */
ZEL_API int32_t WriteToFAT(ZelDocHeader* header, uint32_t** fat, uint32_t index, uint32_t value);
/**
 * Links a new entry into its parent storage's tree.
 * parent: the locked control block of the parent storage.
 * @param index the new entry
 * @param parent as above
 */
ZEL_API void AddToTree(uint32_t index, void* parent);
/**
 * Finishes a document stream (closeStream) and frees its handle.
 * @param document the document handle
 * @return closeStream's result, or -1 for a handle that is not a document stream
 */
ZEL_API int32_t docClose(ZelHandle document);
/**
 * Finishes a document stream: a stream being written moves its last bytes
 * into the document.
 * @param document the document handle
 * @return 1
 */
ZEL_API int32_t closeStream(ZelHandle document);

ZEL_EXTERN_C_END

#endif /* DUV_ZELDOC_H */
