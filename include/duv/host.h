/** @file
 * What a host framework hands the filter and what the filter calls back:
 * the import record, the status block and its callback, the host stream
 * function, the interpret structure (also the layout of a setup record) and
 * the file-information record.
 *
 * Words of host records are pointer-sized (ZelWord); see zeltypes.h for the
 * two layouts.
 *
 * Every record here is the host's: the filter reads it during the call it is
 * passed to and keeps no pointer to it afterwards. The filter calls the status
 * callback and the host stream function synchronously, on the thread that
 * called it; they must not start another import.
 */
#ifndef DUV_HOST_H
#define DUV_HOST_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/**
 * Status callback: (context, kind, code, a, b, c, block) -> answer.
 *   kind 0 code -1/-3/-4: phase announcements (a, b = progress band for -1)
 *   kind 0 code 0:        progress, a = percent done; non-zero asks to stop
 *   kind 2 code 61:       stop confirmation; non-zero confirms
 *   kind 1/2/3:           message / question / error number, c = severity,
 *                         block = ten argument words
 *
 * A non-zero answer to a progress report asks to stop; the filter then asks
 * for confirmation (kind 2, code 61) and stops with #ZEL_ERR_STOPPED only when
 * that answer is non-zero too. Other answers are not used.
 * @param context word 1 of the status block
 * @param kind #ZEL_STATUS_PROGRESS, #ZEL_STATUS_MESSAGE, #ZEL_STATUS_QUESTION or #ZEL_STATUS_ERROR
 * @param code see above
 * @param a see above
 * @param b see above
 * @param c severity of a message, question or error (0, 1 or 2)
 * @param block ten 32-bit words, or null; valid during the call only
 * @return the host's answer
 */
typedef int32_t (*StatusCallback)(ZelWord context, int32_t kind, int32_t code, int32_t a, int32_t b,
                                  int32_t c, int32_t* block);

/** Operations of a host stream function: (context, arg1, arg2) -> result. */
enum {
    ZEL_HOSTIO_OPEN = 1,  /* (lpData, path, mode)        -> context, 0 declines */
    ZEL_HOSTIO_READ = 2,  /* (context, dest, count)      -> bytes read */
    ZEL_HOSTIO_WRITE = 3, /* (context, source, count)    -> bytes written */
    ZEL_HOSTIO_SEEK = 4,  /* (context, &int32 offset, origin 0/1/2) -> position or -1 */
    ZEL_HOSTIO_CLOSE = 5, /* (context, 0, 0)             -> ignored */
    ZEL_HOSTIO_TEST = 6,  /* (0, path, 0)                -> status */
    ZEL_HOSTIO_DELETE = 7 /* (0, path, 0)                -> status */
};

/**
 * A host stream function: reads, writes and seeks on the host's behalf, so
 * that the filter reads input (and the stream library any stream) the host
 * holds. Set with "EscapeSetup" code 81, or in a ZelIOSource.
 * @param context the context from the open operation (for open: the value
 *        the host gave; for test and delete: 0)
 * @param operation one of the ZEL_HOSTIO_ values
 * @param arg1 see the operation
 * @param arg2 see the operation
 * @return see the operation
 */
typedef int32_t (*ZelHostStreamProc)(ZelWord context, int32_t operation, ZelWord arg1,
                                     ZelWord arg2);

/** The host's status block; words 3 to 5 are not used by the filter. */
typedef struct HostStatusBlock {
    ZelWord dwReserved0;       /**< word 0: not used */
    ZelWord dwContext;         /**< word 1: first argument of every callback */
    StatusCallback lpfnStatus; /**< word 2: null disables all reporting */
    ZelWord dwReserved3;       /**< word 3: not used */
    ZelWord dwReserved4;       /**< word 4: not used */
    ZelWord dwReserved5;       /**< word 5: not used */
    ZelHandle hMemoryCopy; /**< word 6: the input file held in memory (read when the path is empty),
                              or 0 */
} HostStatusBlock;

ZEL_ASSERT_OFFSET(HostStatusBlock, dwContext, 4, 8);
ZEL_ASSERT_OFFSET(HostStatusBlock, lpfnStatus, 8, 16);
ZEL_ASSERT_OFFSET(HostStatusBlock, hMemoryCopy, 24, 48);
ZEL_ASSERT_SIZE(HostStatusBlock, 28, 56);

/** The last argument of ImportFile, filled by the host. */
typedef struct HostImportRecord {
    ZelWord dwReserved0;       /**< word 0: not used */
    ZelHandle hInterpret;      /**< word 1: memory handle of the interpret structure */
    ZelWord dwHostValue;       /**< word 2: handed to the driver's open unchanged */
    const char* lpszString1;   /**< words 3-5: texts for szHostString1..3, or null */
    const char* lpszString2;   /**< word 4: text for szHostString2, or null */
    const char* lpszString3;   /**< word 5: text for szHostString3, or null */
    HostStatusBlock* lpStatus; /**< word 6: the status block; must not be null */
    ZelWord dwStreamContext;   /**< word 7: context for the host stream function */
} HostImportRecord;

ZEL_ASSERT_OFFSET(HostImportRecord, hInterpret, 4, 8);
ZEL_ASSERT_OFFSET(HostImportRecord, dwHostValue, 8, 16);
ZEL_ASSERT_OFFSET(HostImportRecord, lpszString1, 12, 24);
ZEL_ASSERT_OFFSET(HostImportRecord, lpStatus, 24, 48);
ZEL_ASSERT_OFFSET(HostImportRecord, dwStreamContext, 28, 56);
ZEL_ASSERT_SIZE(HostImportRecord, 32, 64);

/** The options block at the end of the interpret structure. */
typedef struct ZelOptions {
    ZelHostStreamProc lpfnHostStream; /**< word 0: escape code 81; non-null: read through it */
    ZelWord dwHostOption;             /**< word 1: escape code 82, kept, not read */
    ZelWord dwSpare[4];               /**< words 2-5: 0 */
} ZelOptions;

ZEL_ASSERT_SIZE(ZelOptions, 24, 48);

/** Setup records start with this value in dwSetupMagic. */
#define ZEL_SETUP_MAGIC ((int32_t)0xFFEEDDCC)

#define ZEL_NAME_LEN 144        /**< names and paths of the interpret structure */
#define ZEL_DEVICE_ARG2_LEN 160 /**< the second device string's field */
#define ZEL_DRIVER_MODE_LEN 16  /**< the driver mode's field */
#define ZEL_MAX_COLORS 256      /**< entries of the profile colour table */
#define ZEL_COLOR_NAME_LEN 17   /**< a colour name's field */
#define ZEL_MAX_FONTS 32        /**< entries of the profile font table */
#define ZEL_FONT_NAME_LEN 65    /**< a font name's field */

/**
 * The interpret structure: one import from start to end, and the layout of a
 * setup record. Offsets (32-bit / 64-bit) are asserted below. The host owns
 * it (a memory handle with the block header of winmem.h); the filter fills
 * the working fields during an import. Texts are NUL-terminated and cut to
 * their field.
 */
typedef struct InterpretStructure {
    int32_t dwSetupMagic;          /**< #ZEL_SETUP_MAGIC in a record made by "CreateSetup" */
    uint32_t dwSpare4;             /**< spare */
    char szFileName[ZEL_NAME_LEN]; /**< path of the DUV input; empty when the host hands it over in
                                      memory */
    char szDriverMode[ZEL_DRIVER_MODE_LEN]; /**< the mode's "Driver" setting, or IR_DUV.0 */
    int32_t nColors;                        /**< colour entries read from the profile */
    int32_t nColorTableUsed; /**< profile colours in force: 0 when the colours come from the drawing
                                ("FILE") */
    uint8_t ColorTable[ZEL_MAX_COLORS][3];               /**< profile colours: red, green, blue */
    char ColorNames[ZEL_MAX_COLORS][ZEL_COLOR_NAME_LEN]; /**< the name of each profile colour */
    int32_t nFonts;                                      /**< font entries read from the profile */
    char FontNames[ZEL_MAX_FONTS][ZEL_FONT_NAME_LEN]; /**< font names of the profile font table */
    char FontMappings[ZEL_MAX_FONTS]
                     [ZEL_FONT_NAME_LEN]; /**< the font each FontNames entry maps to */
    char szDeviceArg1[ZEL_NAME_LEN]; /**< first device string (third argument of ImportFile): the
                                        output */
    char szDeviceArg2[ZEL_DEVICE_ARG2_LEN]; /**< second device string (second argument of
                                               ImportFile): the device kind */
    char szHostString1[ZEL_NAME_LEN]; /**< text of the import record's lpszString1, handed to the
                                         driver */
    char szHostString2[ZEL_NAME_LEN]; /**< text of lpszString2 */
    char szHostString3[ZEL_NAME_LEN]; /**< text of lpszString3 */
    int32_t nErrorCode;               /**< 0 after a confirmed stop; not read by the filter */
    int32_t nPercentDone;             /**< percent of the input read, as reported to the host */
    int32_t nFileSize; /**< size of the input in bytes; -1 when its stream cannot tell */
    int32_t
        nProgressFrom;   /**< 25: lower end of the progress band announced when the device opens */
    int32_t nProgressTo; /**< 75: upper end of that band */
    struct DriverBinding* lpDriver;        /**< the loaded output driver (gdsf.h), or null */
    uint32_t dwSpare10220;                 /**< spare */
    int32_t dwImportReserved;              /**< 0; not read by the filter */
    char szSection[ZEL_NAME_LEN];          /**< profile section of the current mode */
    char szProfileFile[ZEL_NAME_LEN];      /**< path of the profile, or empty when none was found */
    char szColorTableSource[ZEL_NAME_LEN]; /**< the mode's "ColorTableSource"; "FILE" by default */
    uint32_t dwSpare10660;                 /**< spare */
    HostStatusBlock* lpStatus;             /**< the import record's status block */
    int32_t dwStatusReserved;              /**< 0; not read by the filter */
    uint8_t bSpare10672[16];               /**< spare */
    ZelWord dwHostValue;   /**< word 2 of the import record, handed to the driver's open */
    uint32_t dwSpare10692; /**< spare */
    HostImportRecord* lpImportRecord; /**< the import record of the current import */
    ZelOptions Options;               /**< the options block (escape codes 81 and 82) */
} InterpretStructure;

ZEL_ASSERT_OFFSET(InterpretStructure, dwSetupMagic, 0, 0);
ZEL_ASSERT_OFFSET(InterpretStructure, szFileName, 8, 8);
ZEL_ASSERT_OFFSET(InterpretStructure, szDriverMode, 152, 152);
ZEL_ASSERT_OFFSET(InterpretStructure, nColors, 168, 168);
ZEL_ASSERT_OFFSET(InterpretStructure, nColorTableUsed, 172, 172);
ZEL_ASSERT_OFFSET(InterpretStructure, ColorTable, 176, 176);
ZEL_ASSERT_OFFSET(InterpretStructure, ColorNames, 944, 944);
ZEL_ASSERT_OFFSET(InterpretStructure, nFonts, 5296, 5296);
ZEL_ASSERT_OFFSET(InterpretStructure, FontNames, 5300, 5300);
ZEL_ASSERT_OFFSET(InterpretStructure, FontMappings, 7380, 7380);
ZEL_ASSERT_OFFSET(InterpretStructure, szDeviceArg1, 9460, 9460);
ZEL_ASSERT_OFFSET(InterpretStructure, szDeviceArg2, 9604, 9604);
ZEL_ASSERT_OFFSET(InterpretStructure, szHostString1, 9764, 9764);
ZEL_ASSERT_OFFSET(InterpretStructure, szHostString2, 9908, 9908);
ZEL_ASSERT_OFFSET(InterpretStructure, szHostString3, 10052, 10052);
ZEL_ASSERT_OFFSET(InterpretStructure, nErrorCode, 10196, 10196);
ZEL_ASSERT_OFFSET(InterpretStructure, nPercentDone, 10200, 10200);
ZEL_ASSERT_OFFSET(InterpretStructure, nFileSize, 10204, 10204);
ZEL_ASSERT_OFFSET(InterpretStructure, nProgressFrom, 10208, 10208);
ZEL_ASSERT_OFFSET(InterpretStructure, nProgressTo, 10212, 10212);
ZEL_ASSERT_OFFSET(InterpretStructure, lpDriver, 10216, 10216);
ZEL_ASSERT_OFFSET(InterpretStructure, dwImportReserved, 10224, 10228);
ZEL_ASSERT_OFFSET(InterpretStructure, szSection, 10228, 10232);
ZEL_ASSERT_OFFSET(InterpretStructure, szProfileFile, 10372, 10376);
ZEL_ASSERT_OFFSET(InterpretStructure, szColorTableSource, 10516, 10520);
ZEL_ASSERT_OFFSET(InterpretStructure, lpStatus, 10664, 10672);
ZEL_ASSERT_OFFSET(InterpretStructure, dwStatusReserved, 10668, 10680);
ZEL_ASSERT_OFFSET(InterpretStructure, dwHostValue, 10688, 10704);
ZEL_ASSERT_OFFSET(InterpretStructure, lpImportRecord, 10696, 10720);
ZEL_ASSERT_OFFSET(InterpretStructure, Options, 10700, 10728);
ZEL_ASSERT_SIZE(InterpretStructure, 10724, 10776);

/**
 * File-information record, owned by the host. nSize is set by the host and
 * tells how much of the record exists: records of 56 bytes or less have no
 * presence flags. The layout is the same in both builds (60 bytes in use; the
 * 64-bit compiler pads the struct to 64).
 */
typedef struct ZelFileInfo {
    int32_t nSize; /**< the record's size in bytes, set by the host (at least 4); never changed */
    uint32_t dwSpare4;  /**< spare */
    double dItem1;      /**< item 1 */
    int32_t nItem3;     /**< item 3 */
    uint32_t dwSpare20; /**< not written */
    double dItem2;      /**< item 2 */
    int32_t nItem4;     /**< item 4 */
    int32_t nItem5;     /**< item 5 */
    int32_t nItem6;     /**< item 6 */
    int32_t nItem7;     /**< item 7 */
    int32_t nItem8;     /**< item 8 (0 or 1) */
    int32_t nItem9;     /**< item 9 */
    uint32_t dwPresent; /**< bit n-1 set when item n was stored */
} ZelFileInfo;

ZEL_ASSERT_OFFSET(ZelFileInfo, dItem1, 8, 8);
ZEL_ASSERT_OFFSET(ZelFileInfo, nItem3, 16, 16);
ZEL_ASSERT_OFFSET(ZelFileInfo, dItem2, 24, 24);
ZEL_ASSERT_OFFSET(ZelFileInfo, nItem4, 32, 32);
ZEL_ASSERT_OFFSET(ZelFileInfo, nItem9, 52, 52);
ZEL_ASSERT_OFFSET(ZelFileInfo, dwPresent, 56, 56);
ZEL_ASSERT_SIZE(ZelFileInfo, 60, 64);

ZEL_EXTERN_C_END

#endif /* DUV_HOST_H */
