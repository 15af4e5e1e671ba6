/*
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
 */
#ifndef DUV_ZELDOC_H
#define DUV_ZELDOC_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* Special sector values. */
#define ZEL_SECT_FREE 0xFFFFFFFFu   /* free sector; in tree links: no entry */
#define ZEL_SECT_END 0xFFFFFFFEu    /* end of a chain */
#define ZEL_SECT_FAT 0xFFFFFFFDu    /* holds part of the FAT */
#define ZEL_SECT_DIFAT 0xFFFFFFFCu  /* holds part of the DIFAT */

#define ZEL_DOC_SECTOR 512
#define ZEL_DOC_MINI_SECTOR 64
#define ZEL_DOC_MINI_CUTOFF 4096
#define ZEL_DOC_HEADER_DIFAT 109    /* FAT sector numbers kept in the header */
#define ZEL_DOC_NAME_MAX 30         /* characters of an entry name we create */

/* Directory entry types. */
#define ZEL_DOC_STORAGE 1
#define ZEL_DOC_STREAM 2
#define ZEL_DOC_ROOT 5

/*
 * The first 76 bytes of a document, as the record format "8c16c5s10c8l" lays
 * them out in memory: exactly as in the file.
 */
typedef struct ZelDocHeader {
    uint8_t abSignature[8];
    uint8_t abClassId[16];
    uint16_t wMinorVersion;
    uint16_t wMajorVersion;
    uint16_t wByteOrder;      /* 0xFFFE */
    uint16_t wSectorShift;    /* 9 */
    uint16_t wMiniSectorShift; /* 6 */
    uint8_t abReserved[10];   /* 6 reserved bytes and the directory sector count */
    uint32_t dwFATSectors;
    uint32_t dwFirstDirSector;
    uint32_t dwTransaction;
    uint32_t dwMiniCutoff;    /* 4096 */
    uint32_t dwFirstMiniFAT;
    uint32_t dwMiniFATSectors;
    uint32_t dwFirstDIFAT;
    uint32_t dwDIFATSectors;
} ZelDocHeader;

ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, wMinorVersion) == 24, "ZelDocHeader.wMinorVersion");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, abReserved) == 34, "ZelDocHeader.abReserved");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, dwFATSectors) == 44, "ZelDocHeader.dwFATSectors");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, dwMiniCutoff) == 56, "ZelDocHeader.dwMiniCutoff");
ZEL_STATIC_ASSERT(offsetof(ZelDocHeader, dwDIFATSectors) == 72, "ZelDocHeader.dwDIFATSectors");
ZEL_STATIC_ASSERT(sizeof(ZelDocHeader) == 76, "ZelDocHeader size");

/*
 * A directory entry in memory, as the record formats "64C1S2C3L16C1L2D2L2C"
 * (reading) and "64C1S2C3L16C1L2D2L2C2C" (writing) lay it out: 136 bytes, with
 * four zero bytes before the two time fields.
 */
typedef struct ZelDocEntry {
    char szName[64];          /* UTF-16 in the file; 8-bit and zero-terminated here */
    uint16_t wNameLength;     /* bytes, terminator included */
    uint8_t bType;
    uint8_t bColour;
    uint32_t dwLeft;
    uint32_t dwRight;
    uint32_t dwChild;
    uint8_t abClassId[16];
    uint32_t dwState;
    uint32_t dwPad;
    uint8_t abCreated[8];     /* 8-byte reals; bytes keep the layout in 32-bit builds */
    uint8_t abModified[8];
    uint32_t dwStart;
    uint32_t dwSize;
    uint8_t abTail[4];        /* the file entry's last four bytes */
    uint8_t abPad[4];
} ZelDocEntry;

ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, wNameLength) == 64, "ZelDocEntry.wNameLength");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, dwLeft) == 68, "ZelDocEntry.dwLeft");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, abClassId) == 80, "ZelDocEntry.abClassId");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, abCreated) == 104, "ZelDocEntry.abCreated");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, dwStart) == 120, "ZelDocEntry.dwStart");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, dwSize) == 124, "ZelDocEntry.dwSize");
ZEL_STATIC_ASSERT(offsetof(ZelDocEntry, abTail) == 128, "ZelDocEntry.abTail");
ZEL_STATIC_ASSERT(sizeof(ZelDocEntry) == 136, "ZelDocEntry size");

ZEL_API extern const uint8_t SIGNATURE[8];
ZEL_API extern const uint8_t ROOT_CLASSID[16];
ZEL_API extern const uint8_t STORAGE_CLASSID[16];

/* Reading. */
ZEL_API ZelHandle zelOpenStorage(ZelHandle parent, const char* name);
ZEL_API ZelHandle zelOpenStream(ZelHandle storage, const char* name);
ZEL_API void zelCloseStream(ZelHandle stream);
ZEL_API int32_t ZEL_DocCallback(ZelWord record, int32_t operation, ZelWord arg1, ZelWord arg2);
ZEL_API int32_t docRead(ZelHandle document, void* buffer, int32_t count);
ZEL_API int32_t docSeek(ZelHandle document, int32_t offset, int32_t origin);
ZEL_API ZelHandle CreateDocIOStruct(ZelHandle document);
ZEL_API void DeleteDocIOStruct(ZelHandle* record);

/*
 * The sector of a chain that holds a byte position, and a chain's last sector
 * (ZEL_SECT_END for a chain that loops and so has none).
 */
ZEL_API uint32_t zelGetSect(uint32_t start, uint32_t position, uint32_t size, uint32_t** table);
ZEL_API uint32_t zelGetEndSect(uint32_t start, uint32_t** table);

ZEL_API uint32_t** GetDIFList(ZelHandle file, const ZelDocHeader* header, int32_t sectorSize);
ZEL_API uint32_t** GetFATList(ZelHandle file, uint32_t** difat, uint32_t count,
                              int32_t sectorSize);
ZEL_API uint32_t** GetMiniFATList(ZelHandle file, uint32_t** fat, uint32_t first,
                                  uint32_t count, int32_t sectorSize);
/* 0 when found (*index and entry then name and hold it), 1 when not. */
ZEL_API int32_t GetDirEntry(ZelHandle handle, const char* name, uint32_t* index,
                            ZelDocEntry* entry, int32_t type, int32_t sectorSize);
ZEL_API int32_t FindDirEntry(ZelHandle handle, const char* name, int32_t type,
                             int32_t sectorSize);

/* Writing. */
ZEL_API ZelHandle zelCreateStorage(ZelHandle file, ZelHandle parent, const char* name);
ZEL_API ZelHandle zelCreateStream(ZelHandle storage, const char* name);
/* Also closes storages opened for reading. 0, or -1 when writing the document failed. */
ZEL_API int32_t zelCloseStorage(ZelHandle storage);
ZEL_API void zelSetDocHeader(ZelHandle file, int32_t kind);
ZEL_API int32_t docWrite(ZelHandle document, const void* buffer, int32_t count);
ZEL_API int32_t zelDocWriteToFAT(ZelHandle document);
ZEL_API int32_t zelDocWriteToMiniFAT(ZelHandle document);
ZEL_API int32_t WriteToFAT(ZelDocHeader* header, uint32_t** fat, uint32_t index, uint32_t value);
/* parent: the locked control block of the parent storage. */
ZEL_API void AddToTree(uint32_t index, void* parent);
ZEL_API int32_t docClose(ZelHandle document);
ZEL_API int32_t closeStream(ZelHandle document);

ZEL_EXTERN_C_END

#endif /* DUV_ZELDOC_H */
