/*
 * What a host framework hands the filter and what the filter calls back:
 * the import record, the status block and its callback, the host stream
 * function, the interpret structure (also the layout of a setup record) and
 * the file-information record.
 *
 * Words of host records are pointer-sized (ZelWord); see zeltypes.h for the
 * two layouts.
 */
#ifndef DUV_HOST_H
#define DUV_HOST_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/*
 * Status callback: (context, kind, code, a, b, c, block) -> answer.
 *   kind 0 code -1/-3/-4: phase announcements (a, b = progress band for -1)
 *   kind 0 code 0:        progress, a = percent done; non-zero asks to stop
 *   kind 2 code 61:       stop confirmation; non-zero confirms
 *   kind 1/2/3:           message / question / error number, c = severity,
 *                         block = ten argument words
 */
typedef int32_t (*StatusCallback)(ZelWord context, int32_t kind, int32_t code, int32_t a,
                                  int32_t b, int32_t c, int32_t* block);

/* Operations of a host stream function. */
enum {
    ZEL_HOSTIO_OPEN = 1,   /* (lpData, path, mode)        -> context, 0 declines */
    ZEL_HOSTIO_READ = 2,   /* (context, dest, count)      -> bytes read */
    ZEL_HOSTIO_WRITE = 3,  /* (context, source, count)    -> bytes written */
    ZEL_HOSTIO_SEEK = 4,   /* (context, &int32 offset, origin 0/1/2) -> position or -1 */
    ZEL_HOSTIO_CLOSE = 5,  /* (context, 0, 0)             -> ignored */
    ZEL_HOSTIO_TEST = 6,   /* (0, path, 0)                -> status */
    ZEL_HOSTIO_DELETE = 7  /* (0, path, 0)                -> status */
};

typedef int32_t (*ZelHostStreamProc)(ZelWord context, int32_t operation, ZelWord arg1,
                                     ZelWord arg2);

/* Words 3 to 5 of the status block are not used by the filter. */
typedef struct HostStatusBlock {
    ZelWord dwReserved0;
    ZelWord dwContext;       /* word 1: first argument of every callback */
    StatusCallback lpfnStatus; /* word 2: null disables all reporting */
    ZelWord dwReserved3;
    ZelWord dwReserved4;
    ZelWord dwReserved5;
    ZelHandle hMemoryCopy;   /* word 6: the input file held in memory, or 0 */
} HostStatusBlock;

ZEL_ASSERT_OFFSET(HostStatusBlock, dwContext, 4, 8);
ZEL_ASSERT_OFFSET(HostStatusBlock, lpfnStatus, 8, 16);
ZEL_ASSERT_OFFSET(HostStatusBlock, hMemoryCopy, 24, 48);
ZEL_ASSERT_SIZE(HostStatusBlock, 28, 56);

/* The last argument of ImportFile. */
typedef struct HostImportRecord {
    ZelWord dwReserved0;
    ZelHandle hInterpret;      /* word 1: memory handle of the interpret structure */
    ZelWord dwHostValue;       /* word 2: handed to the driver's open unchanged */
    const char* lpszString1;   /* words 3-5: texts for szHostString1..3, or null */
    const char* lpszString2;
    const char* lpszString3;
    HostStatusBlock* lpStatus; /* word 6 */
    ZelWord dwStreamContext;   /* word 7: context for the host stream function */
} HostImportRecord;

ZEL_ASSERT_OFFSET(HostImportRecord, hInterpret, 4, 8);
ZEL_ASSERT_OFFSET(HostImportRecord, dwHostValue, 8, 16);
ZEL_ASSERT_OFFSET(HostImportRecord, lpszString1, 12, 24);
ZEL_ASSERT_OFFSET(HostImportRecord, lpStatus, 24, 48);
ZEL_ASSERT_OFFSET(HostImportRecord, dwStreamContext, 28, 56);
ZEL_ASSERT_SIZE(HostImportRecord, 32, 64);

/* The options block at the end of the interpret structure. */
typedef struct ZelOptions {
    ZelHostStreamProc lpfnHostStream; /* word 0: escape code 81; non-null: read through it */
    ZelWord dwHostOption;             /* word 1: escape code 82, kept, not read */
    ZelWord dwSpare[4];
} ZelOptions;

ZEL_ASSERT_SIZE(ZelOptions, 24, 48);

/* Setup records start with this value in dwSetupMagic. */
#define ZEL_SETUP_MAGIC ((int32_t)0xFFEEDDCC)

#define ZEL_NAME_LEN 144        /* names and paths of the interpret structure */
#define ZEL_DEVICE_ARG2_LEN 160
#define ZEL_DRIVER_MODE_LEN 16
#define ZEL_MAX_COLORS 256
#define ZEL_COLOR_NAME_LEN 17
#define ZEL_MAX_FONTS 32
#define ZEL_FONT_NAME_LEN 65

/*
 * The interpret structure: one import from start to end, and the layout of a
 * setup record. Offsets (32-bit / 64-bit) are asserted below.
 */
typedef struct InterpretStructure {
    int32_t dwSetupMagic;
    uint32_t dwSpare4;
    char szFileName[ZEL_NAME_LEN];
    char szDriverMode[ZEL_DRIVER_MODE_LEN];
    int32_t nColors;
    int32_t nColorTableUsed;
    uint8_t ColorTable[ZEL_MAX_COLORS][3];
    char ColorNames[ZEL_MAX_COLORS][ZEL_COLOR_NAME_LEN];
    int32_t nFonts;
    char FontNames[ZEL_MAX_FONTS][ZEL_FONT_NAME_LEN];
    char FontMappings[ZEL_MAX_FONTS][ZEL_FONT_NAME_LEN];
    char szDeviceArg1[ZEL_NAME_LEN];
    char szDeviceArg2[ZEL_DEVICE_ARG2_LEN];
    char szHostString1[ZEL_NAME_LEN];
    char szHostString2[ZEL_NAME_LEN];
    char szHostString3[ZEL_NAME_LEN];
    int32_t nErrorCode;
    int32_t nPercentDone;
    int32_t nFileSize;
    int32_t nProgressFrom;
    int32_t nProgressTo;
    struct DriverBinding* lpDriver; /* the loaded output driver (gdsf.h), or null */
    uint32_t dwSpare10220;
    int32_t dwImportReserved;
    char szSection[ZEL_NAME_LEN];
    char szProfileFile[ZEL_NAME_LEN];
    char szColorTableSource[ZEL_NAME_LEN];
    uint32_t dwSpare10660;
    HostStatusBlock* lpStatus;
    int32_t dwStatusReserved;
    uint8_t bSpare10672[16];
    ZelWord dwHostValue;
    uint32_t dwSpare10692;
    HostImportRecord* lpImportRecord;
    ZelOptions Options;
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

/*
 * File-information record, owned by the host. nSize is set by the host and
 * tells how much of the record exists: records of 56 bytes or less have no
 * presence flags. The layout is the same in both builds (60 bytes in use; the
 * 64-bit compiler pads the struct to 64).
 */
typedef struct ZelFileInfo {
    int32_t nSize;
    uint32_t dwSpare4;
    double dItem1;
    int32_t nItem3;
    uint32_t dwSpare20;
    double dItem2;
    int32_t nItem4;
    int32_t nItem5;
    int32_t nItem6;
    int32_t nItem7;
    int32_t nItem8;
    int32_t nItem9;
    uint32_t dwPresent; /* bit n-1 set when item n was stored */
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
