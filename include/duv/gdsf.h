/** @file
 * The output driver interface, shared by the filter and every output driver:
 * the driver's three entry points, the operation table (slot numbers and one
 * typed declaration per slot), the records passed to the driver by address and
 * the binding the filter keeps for a loaded driver.
 *
 * A driver is a module like a filter: its fltLoadPointers hands out an export
 * table (filter.h) holding "C_OpenCGI", "C_GetGDSFAddr" and "UnLoadGDSF".
 *   C_OpenCGI(0)          -> the driver context. Its first word addresses a
 *                            writable word; the loader stores the address of
 *                            the driver's library record there.
 *   C_GetGDSFAddr(context) -> the operation table: CGI_MIN_SLOTS or more
 *                            function addresses indexed by slot number.
 *   UnLoadGDSF(library)   -> 0 when the loader may unload the library.
 *
 * Every slot takes the driver context first. Only CgiOpenDevice,
 * CgiCloseDevice and CgiCloseDriver return a value (a 16-bit status, 0 for
 * success); errors are asked for afterwards with CgiInquireError and cleared
 * with CgiAcknowledgeError.
 *
 * Driver records have one byte layout in both builds (they hold no address):
 *   DriverColour     12 bytes  red at 0, green at 4, blue at 8, others 0
 *   DriverCoord       8 bytes  real form: a double; integer form: a signed
 *                              16-bit value in bytes 0-1, bytes 2-7 zero
 *   DriverPoint      16 bytes  x, y as real-form cells
 *   DriverRect       32 bytes  cells x0, y0, x1, y1
 *   DriverIndexCell   4 bytes  a signed 16-bit value, then 16 bits that are 0
 *                              except where a slot gives them a second value
 *   DriverErrorRecord 4 bytes  signed 16-bit code, signed 16-bit detail
 *   DriverFontName   68 bytes  16-bit length (at most 64), 16 bits 0, 64 name
 *                              bytes, zero-padded, unterminated at length 64
 * Records are passed by address; a "[n]" below means an array of n records.
 */
#ifndef DUV_GDSF_H
#define DUV_GDSF_H

#include "duv/filter.h"
#include "duv/host.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/* The default driver file, looked for along the search list. */
#define CGI_DRIVER_FILE "zlunx2.flt"
#define CGI_DRIVER_NAME_LEN 260

/* Export names of a driver's entry points. */
#define CGI_EXPORT_OPEN "C_OpenCGI"
#define CGI_EXPORT_TABLE "C_GetGDSFAddr"
#define CGI_EXPORT_UNLOAD "UnLoadGDSF"

/* The smallest operation table a driver hands out. */
#define CGI_MIN_SLOTS 317

typedef struct DriverColour {
    uint8_t bRed;
    uint8_t bSpare1[3];
    uint8_t bGreen;
    uint8_t bSpare5[3];
    uint8_t bBlue;
    uint8_t bSpare9[3];
} DriverColour;

ZEL_ASSERT_OFFSET(DriverColour, bRed, 0, 0);
ZEL_ASSERT_OFFSET(DriverColour, bGreen, 4, 4);
ZEL_ASSERT_OFFSET(DriverColour, bBlue, 8, 8);
ZEL_ASSERT_SIZE(DriverColour, 12, 12);

typedef union DriverCoord {
    double dValue;    /* real form */
    int16_t nValue;   /* integer form, the other six bytes zero */
    uint8_t bCell[8];
} DriverCoord;

ZEL_ASSERT_SIZE(DriverCoord, 8, 8);

typedef struct DriverPoint {
    double x;
    double y;
} DriverPoint;

ZEL_ASSERT_OFFSET(DriverPoint, y, 8, 8);
ZEL_ASSERT_SIZE(DriverPoint, 16, 16);

typedef struct DriverRect {
    DriverCoord x0;
    DriverCoord y0;
    DriverCoord x1;
    DriverCoord y1;
} DriverRect;

ZEL_ASSERT_OFFSET(DriverRect, y0, 8, 8);
ZEL_ASSERT_OFFSET(DriverRect, x1, 16, 16);
ZEL_ASSERT_OFFSET(DriverRect, y1, 24, 24);
ZEL_ASSERT_SIZE(DriverRect, 32, 32);

typedef struct DriverIndexCell {
    int16_t nValue;
    int16_t nSecond; /* 0, or the vertical alignment of CgiTextAlignment */
} DriverIndexCell;

ZEL_ASSERT_OFFSET(DriverIndexCell, nSecond, 2, 2);
ZEL_ASSERT_SIZE(DriverIndexCell, 4, 4);

typedef struct DriverErrorRecord {
    int16_t nCode;
    int16_t nDetail;
} DriverErrorRecord;

ZEL_ASSERT_OFFSET(DriverErrorRecord, nDetail, 2, 2);
ZEL_ASSERT_SIZE(DriverErrorRecord, 4, 4);

#define CGI_FONT_NAME_MAX 64

typedef struct DriverFontName {
    int16_t nLength;
    int16_t nSpare;
    char szName[CGI_FONT_NAME_MAX];
} DriverFontName;

ZEL_ASSERT_OFFSET(DriverFontName, szName, 4, 4);
ZEL_ASSERT_SIZE(DriverFontName, 68, 68);

/*
 * The driver context as the loader sees it; the driver's own state follows
 * the first word.
 */
typedef struct CgiContext {
    ZelLibrary** lplpLibrary; /* where the loader stores the driver's library record */
} CgiContext;

/* An entry of the operation table; cast to the slot's type before calling. */
typedef void (*CgiProc)(void);

/* The driver's entry points, found in its export table by name. */
typedef CgiContext* (*CgiOpenCgiProc)(ZelWord unused);
typedef const CgiProc* (*CgiGetGdsfAddrProc)(CgiContext* context);
typedef int16_t (*CgiUnloadGdsfProc)(ZelLibrary* library);

/*
 * What the filter keeps for a loaded driver, from loading to unloading; the
 * interpret structure's lpDriver addresses it.
 *   field        32-bit offset   64-bit offset
 *   lpLibrary          0               0
 *   lpContext          4               8
 *   lpTable            8              16
 */
typedef struct DriverBinding {
    ZelLibrary* lpLibrary;
    CgiContext* lpContext;
    const CgiProc* lpTable;
} DriverBinding;

ZEL_ASSERT_OFFSET(DriverBinding, lpContext, 4, 8);
ZEL_ASSERT_OFFSET(DriverBinding, lpTable, 8, 16);
ZEL_ASSERT_SIZE(DriverBinding, 12, 24);

/* Every slot the filter calls: X(slot number, name without the Cgi prefix). */
#define CGI_SLOT_LIST(X)            \
    X(5, BeginPicture)              \
    X(6, BeginPictureBody)          \
    X(7, EndPicture)                \
    X(18, BeginProtectionRegion)    \
    X(19, EndProtectionRegion)      \
    X(29, ModeSelect29)             \
    X(51, ViewportSpecMode)         \
    X(53, ModeSelect53)             \
    X(58, VdcExtent)                \
    X(59, BackgroundColour)         \
    X(60, LineTypeDefinition)       \
    X(65, ModeSelect65)             \
    X(76, AuxiliaryColour)          \
    X(77, Transparency)             \
    X(78, ClipRectangle)            \
    X(79, ClipIndicator)            \
    X(92, ProtectionRegionIndicator) \
    X(96, Polyline)                 \
    X(100, Text)                    \
    X(103, AppendText)              \
    X(105, Polygon)                 \
    X(107, CellArray)               \
    X(109, Rectangle)               \
    X(114, CircularArcCentre)       \
    X(116, Ellipse)                 \
    X(117, EllipticalArc)           \
    X(119, EllipticalArcClose)      \
    X(139, Polybezier)              \
    X(142, RoundedRectangle)        \
    X(143, BeginCellArray)          \
    X(144, EndCellArray)            \
    X(148, LineType)                \
    X(149, LineWidth)               \
    X(150, LineColour)              \
    X(160, TextColour)              \
    X(161, CharacterHeight)         \
    X(162, CharacterOrientation)    \
    X(165, TextAlignment)           \
    X(169, InteriorStyle)           \
    X(170, FillColour)              \
    X(171, HatchIndex)              \
    X(172, PatternIndex)            \
    X(175, EdgeWidth)               \
    X(176, EdgeColour)              \
    X(177, EdgeVisibility)          \
    X(181, ColourTable)             \
    X(191, BeginFigure)             \
    X(192, EndFigure)               \
    X(209, TextFontName)            \
    X(226, TextDecoration)          \
    X(227, TextScript)              \
    X(228, TextShadow)              \
    X(243, LineCap)                 \
    X(244, LineArrow)               \
    X(300, InquireError)            \
    X(301, AcknowledgeError)        \
    X(303, OpenDevice)              \
    X(305, ActivateDevice)          \
    X(306, DeactivateDevice)        \
    X(307, CloseDevice)             \
    X(308, CloseDriver)             \
    X(310, DeviceViewport)          \
    X(316, SetHostStrings)

#define CGI_SLOT_ENUMERATOR_(number, name) CgiSlot##name = number,
enum CgiSlotNumber { CGI_SLOT_LIST(CGI_SLOT_ENUMERATOR_) CgiSlotEnd = CGI_MIN_SLOTS };
#undef CGI_SLOT_ENUMERATOR_

/* Picture. */
typedef void (*CgiBeginPictureProc)(CgiContext* context, const char* title);
typedef void (*CgiBeginPictureBodyProc)(CgiContext* context);
typedef void (*CgiEndPictureProc)(CgiContext* context);

/* Set-up switches, each sent with 1. */
typedef void (*CgiModeSelect29Proc)(CgiContext* context, int16_t value);
typedef void (*CgiModeSelect53Proc)(CgiContext* context, int16_t value);
typedef void (*CgiModeSelect65Proc)(CgiContext* context, int16_t value);

/* Coordinates: mode 1 with millimetres per device unit, other modes with 1.0. */
typedef void (*CgiViewportSpecModeProc)(CgiContext* context, int16_t mode, const double* factor);
typedef void (*CgiVdcExtentProc)(CgiContext* context, const DriverRect* extent);
typedef void (*CgiDeviceViewportProc)(CgiContext* context, const DriverRect* viewport);

/* Control. */
typedef void (*CgiBackgroundColourProc)(CgiContext* context, const DriverColour* colour);
typedef void (*CgiAuxiliaryColourProc)(CgiContext* context, const DriverColour* colour);
typedef void (*CgiTransparencyProc)(CgiContext* context, int16_t on);
typedef void (*CgiClipRectangleProc)(CgiContext* context, const DriverPoint* corners /* [2] */);
typedef void (*CgiClipIndicatorProc)(CgiContext* context, int16_t on);
typedef void (*CgiBeginProtectionRegionProc)(CgiContext* context, const DriverIndexCell* region);
typedef void (*CgiEndProtectionRegionProc)(CgiContext* context);
typedef void (*CgiProtectionRegionIndicatorProc)(CgiContext* context,
                                                 const DriverIndexCell* region,
                                                 const DriverIndexCell* indicator);

/* Primitives. Point counts by value are at most 2047. */
typedef void (*CgiPolylineProc)(CgiContext* context, int16_t count, const DriverPoint* points);
typedef void (*CgiPolygonProc)(CgiContext* context, int16_t count, const DriverPoint* points);
typedef void (*CgiRectangleProc)(CgiContext* context, const DriverPoint* corners /* [2] */);
typedef void (*CgiRoundedRectangleProc)(CgiContext* context, const DriverPoint* corners /* [2] */,
                                        const DriverPoint* radii);
/* vectors [2]: start, end, from the centre */
typedef void (*CgiCircularArcCentreProc)(CgiContext* context, const DriverPoint* centre,
                                         const DriverPoint* vectors, const double* radius);
/* diameters [2]: ends of two conjugate diameters */
typedef void (*CgiEllipseProc)(CgiContext* context, const DriverPoint* centre,
                               const DriverPoint* diameters);
typedef void (*CgiEllipticalArcProc)(CgiContext* context, const DriverPoint* centre,
                                     const DriverPoint* diameters, const DriverPoint* vectors);
typedef void (*CgiEllipticalArcCloseProc)(CgiContext* context, const DriverPoint* centre,
                                          const DriverPoint* diameters,
                                          const DriverPoint* vectors, int16_t closeType);
/* count: points (3k + 1); continuity: 3 */
typedef void (*CgiPolybezierProc)(CgiContext* context, const DriverIndexCell* count,
                                  const DriverPoint* points, const DriverIndexCell* continuity);
typedef void (*CgiBeginFigureProc)(CgiContext* context);
typedef void (*CgiEndFigureProc)(CgiContext* context);
/* final: 1 on the last piece of a text */
typedef void (*CgiTextProc)(CgiContext* context, const DriverPoint* origin, int16_t final,
                            const char* text);
typedef void (*CgiAppendTextProc)(CgiContext* context, int16_t final, const char* text);

/*
 * Cell arrays. corners [3]: first cell corner P, opposite corner Q, end of the
 * first row R; dimensions [2]: cells per row, rows. precision: -bits per cell,
 * or -32768 for one bit per cell with fill colour and auxiliary colour. Rows
 * lie top to bottom, (cells * bits + 7) / 8 bytes each, at a stride rounded up
 * to a multiple of 4 bytes.
 */
typedef void (*CgiBeginCellArrayProc)(CgiContext* context, const DriverPoint* corners,
                                      const DriverIndexCell* dimensions,
                                      const DriverIndexCell* precision, int16_t reserved0,
                                      int16_t packed, const DriverIndexCell* selection,
                                      int16_t reserved1);
typedef void (*CgiCellArrayProc)(CgiContext* context, const DriverPoint* corners,
                                 const DriverIndexCell* dimensions,
                                 const DriverIndexCell* precision, int16_t packed,
                                 const uint8_t* rows);
typedef void (*CgiEndCellArrayProc)(CgiContext* context);

/* Line attributes. Ends are 1 and 2. */
typedef void (*CgiLineTypeDefinitionProc)(CgiContext* context, const DriverIndexCell* lineType,
                                          const double* repeatLength, int32_t count,
                                          const DriverIndexCell* dashes /* [count] */);
typedef void (*CgiLineTypeProc)(CgiContext* context, const DriverIndexCell* lineType);
typedef void (*CgiLineWidthProc)(CgiContext* context, const double* width);
typedef void (*CgiLineColourProc)(CgiContext* context, const DriverColour* colour);
typedef void (*CgiLineCapProc)(CgiContext* context, int16_t end, int16_t cap,
                               const double* widthRatio, const double* lengthRatio);
typedef void (*CgiLineArrowProc)(CgiContext* context, int16_t end, int16_t kind,
                                 const double* widthRatio, const double* lengthRatio);

/* Fill and edge. */
typedef void (*CgiInteriorStyleProc)(CgiContext* context, int16_t style);
typedef void (*CgiFillColourProc)(CgiContext* context, const DriverColour* colour);
typedef void (*CgiHatchIndexProc)(CgiContext* context, const DriverIndexCell* index);
typedef void (*CgiPatternIndexProc)(CgiContext* context, const DriverIndexCell* index);
typedef void (*CgiEdgeWidthProc)(CgiContext* context, const double* width);
typedef void (*CgiEdgeColourProc)(CgiContext* context, const DriverColour* colour);
typedef void (*CgiEdgeVisibilityProc)(CgiContext* context, int16_t on);
typedef void (*CgiColourTableProc)(CgiContext* context, const DriverIndexCell* start,
                                   int16_t count, const DriverColour* entries /* [count] */);

/* Text attributes. vectors [2]: up, base; alignment: horizontal, vertical. */
typedef void (*CgiTextColourProc)(CgiContext* context, const DriverColour* colour);
typedef void (*CgiCharacterHeightProc)(CgiContext* context, const double* height);
typedef void (*CgiCharacterOrientationProc)(CgiContext* context, const DriverPoint* vectors);
typedef void (*CgiTextAlignmentProc)(CgiContext* context, const DriverIndexCell* alignment,
                                     const DriverPoint* continuous);
typedef void (*CgiTextFontNameProc)(CgiContext* context, const DriverFontName* font);
typedef void (*CgiTextDecorationProc)(CgiContext* context, int16_t decoration,
                                      const DriverColour* colour);
typedef void (*CgiTextScriptProc)(CgiContext* context, int16_t script);
typedef void (*CgiTextShadowProc)(CgiContext* context, int16_t on, const DriverColour* colour,
                                  const DriverPoint* offset);

/*
 * Errors: *wanted is how many records the caller provides; the driver fills
 * that many at most and sets *returned. Acknowledging clears the oldest error.
 */
typedef void (*CgiInquireErrorProc)(CgiContext* context, int32_t* wanted, int32_t* returned,
                                    DriverErrorRecord* records);
typedef void (*CgiAcknowledgeErrorProc)(CgiContext* context);

/*
 * Device. CgiOpenDevice gets the two device strings, a reserved 0, the host
 * value of the import record and the host's status block.
 */
typedef int16_t (*CgiOpenDeviceProc)(CgiContext* context, const char* deviceArg1,
                                     const char* deviceArg2, ZelWord reserved,
                                     ZelWord hostValue, HostStatusBlock* status);
typedef void (*CgiActivateDeviceProc)(CgiContext* context, const char* deviceArg1);
typedef void (*CgiDeactivateDeviceProc)(CgiContext* context);
typedef int16_t (*CgiCloseDeviceProc)(CgiContext* context);
typedef int16_t (*CgiCloseDriverProc)(CgiContext* context);
typedef void (*CgiSetHostStringsProc)(CgiContext* context, const char* string1,
                                      const char* string2, const char* string3);

ZEL_EXTERN_C_END

#ifdef __cplusplus
/* CgiSlotProc<CgiSlotPolyline> is CgiPolylineProc, and so on for every slot. */
template <int Slot>
struct CgiSlotTraits;
#define CGI_SLOT_TRAITS_(number, name)           \
    template <>                                  \
    struct CgiSlotTraits<number> {               \
        using Proc = Cgi##name##Proc;            \
        static constexpr const char* kName = "Cgi" #name; \
    };
CGI_SLOT_LIST(CGI_SLOT_TRAITS_)
#undef CGI_SLOT_TRAITS_
template <int Slot>
using CgiSlotProc = typename CgiSlotTraits<Slot>::Proc;
#endif

#endif /* DUV_GDSF_H */
