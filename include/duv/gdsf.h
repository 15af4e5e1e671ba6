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
 *
 * Ownership: every record and text the filter passes lives for the call only;
 * a driver that keeps one copies it. The context and the operation table are
 * the driver's, valid from C_OpenCGI until the driver's CgiCloseDriver and
 * UnLoadGDSF. The filter calls one driver context from one thread at a time,
 * in the order its records give; a null slot is passed over. A slot not named
 * here is never called by this filter. The README of zlunx2.flt says what
 * each call draws there.
 *
 * In C++, CgiSlotProc<CgiSlotPolyline> is CgiPolylineProc, and so on for every
 * slot, and CgiSlotTraits<N>::kName is the slot's name.
 */
#ifndef DUV_GDSF_H
#define DUV_GDSF_H

#include "duv/filter.h"
#include "duv/host.h"
#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

/**
 * The default driver file. The filter loads it by an absolute path only: from
 * the first absolute entry of LD_LIBRARY_PATH, then of PATH, that holds it,
 * else from the folder of the filter module itself; never from the current
 * directory or through an empty, relative or "." entry.
 */
#define CGI_DRIVER_FILE "zlunx2.flt"
/** The buffer the driver's path is looked up in, terminator included. */
#define CGI_DRIVER_NAME_LEN 260

/* Export names of a driver's entry points. */
#define CGI_EXPORT_OPEN "C_OpenCGI"      /**< a CgiOpenCgiProc */
#define CGI_EXPORT_TABLE "C_GetGDSFAddr" /**< a CgiGetGdsfAddrProc */
#define CGI_EXPORT_UNLOAD "UnLoadGDSF"   /**< a CgiUnloadGdsfProc */

/** The smallest operation table a driver hands out: slots 0 to 316. */
#define CGI_MIN_SLOTS 317

/** A colour: red, green and blue, 0 to 255, each in a 32-bit cell. */
typedef struct DriverColour {
    uint8_t bRed;       /**< red */
    uint8_t bSpare1[3]; /**< 0 */
    uint8_t bGreen;     /**< green */
    uint8_t bSpare5[3]; /**< 0 */
    uint8_t bBlue;      /**< blue */
    uint8_t bSpare9[3]; /**< 0 */
} DriverColour;

ZEL_ASSERT_OFFSET(DriverColour, bRed, 0, 0);
ZEL_ASSERT_OFFSET(DriverColour, bGreen, 4, 4);
ZEL_ASSERT_OFFSET(DriverColour, bBlue, 8, 8);
ZEL_ASSERT_SIZE(DriverColour, 12, 12);

/** One coordinate cell, in the real or the integer form as the call says. */
typedef union DriverCoord {
    double dValue;    /**< real form */
    int16_t nValue;   /**< integer form, the other six bytes zero */
    uint8_t bCell[8]; /**< the cell's bytes */
} DriverCoord;

ZEL_ASSERT_SIZE(DriverCoord, 8, 8);

/** A point, or a vector, in VDC (device) units. */
typedef struct DriverPoint {
    double x; /**< x, growing to the right */
    double y; /**< y */
} DriverPoint;

ZEL_ASSERT_OFFSET(DriverPoint, y, 8, 8);
ZEL_ASSERT_SIZE(DriverPoint, 16, 16);

/** A rectangle by two corners: the extent of CgiVdcExtent and CgiDeviceViewport. */
typedef struct DriverRect {
    DriverCoord x0; /**< first corner, x */
    DriverCoord y0; /**< first corner, y */
    DriverCoord x1; /**< second corner, x */
    DriverCoord y1; /**< second corner, y */
} DriverRect;

ZEL_ASSERT_OFFSET(DriverRect, y0, 8, 8);
ZEL_ASSERT_OFFSET(DriverRect, x1, 16, 16);
ZEL_ASSERT_OFFSET(DriverRect, y1, 24, 24);
ZEL_ASSERT_SIZE(DriverRect, 32, 32);

/** A 16-bit index or count in a 32-bit cell. */
typedef struct DriverIndexCell {
    int16_t nValue;  /**< the value */
    int16_t nSecond; /**< 0, or the vertical alignment of CgiTextAlignment */
} DriverIndexCell;

ZEL_ASSERT_OFFSET(DriverIndexCell, nSecond, 2, 2);
ZEL_ASSERT_SIZE(DriverIndexCell, 4, 4);

/** A pending driver error, as CgiInquireError hands it out (results.h maps it). */
typedef struct DriverErrorRecord {
    int16_t nCode;   /**< the driver's error code; 0 and 76 are no error */
    int16_t nDetail; /**< detail; only code 302 looks at it (269 or other) */
} DriverErrorRecord;

ZEL_ASSERT_OFFSET(DriverErrorRecord, nDetail, 2, 2);
ZEL_ASSERT_SIZE(DriverErrorRecord, 4, 4);

/** The longest font name a DriverFontName holds. */
#define CGI_FONT_NAME_MAX 64

/** A font name: "[FAMILY] WEIGHT STYLE", not terminated when it fills szName. */
typedef struct DriverFontName {
    int16_t nLength;                /**< bytes of the name, at most CGI_FONT_NAME_MAX */
    int16_t nSpare;                 /**< 0 */
    char szName[CGI_FONT_NAME_MAX]; /**< the name, zero-padded */
} DriverFontName;

ZEL_ASSERT_OFFSET(DriverFontName, szName, 4, 4);
ZEL_ASSERT_SIZE(DriverFontName, 68, 68);

/**
 * The driver context as the loader sees it; the driver's own state follows
 * the first word.
 */
typedef struct CgiContext {
    ZelLibrary** lplpLibrary; /**< where the loader stores the driver's library record */
} CgiContext;

/** An entry of the operation table; cast to the slot's type before calling. */
typedef void (*CgiProc)(void);

/* The driver's entry points, found in its export table by name. */
/**
 * "C_OpenCGI": a new driver context, once per import.
 * @param unused no value (0)
 * @return the context, the driver's until CgiCloseDriver; null when the
 *         driver cannot start (the import then ends with #ZEL_ERR_MEMORY)
 */
typedef CgiContext* (*CgiOpenCgiProc)(ZelWord unused);
/**
 * "C_GetGDSFAddr": the operation table.
 * @param context from C_OpenCGI
 * @return CGI_MIN_SLOTS or more entries indexed by slot number, null where a
 *         slot does nothing; the driver's, valid while it is loaded
 */
typedef const CgiProc* (*CgiGetGdsfAddrProc)(CgiContext* context);
/**
 * "UnLoadGDSF": asked after CgiCloseDriver.
 * @param library the driver's library record
 * @return 0 when the loader may unload the library; anything else keeps it loaded
 */
typedef int16_t (*CgiUnloadGdsfProc)(ZelLibrary* library);

/**
 * What the filter keeps for a loaded driver, from loading to unloading; the
 * interpret structure's lpDriver addresses it.
 *   field        32-bit offset   64-bit offset
 *   lpLibrary          0               0
 *   lpContext          4               8
 *   lpTable            8              16
 */
typedef struct DriverBinding {
    ZelLibrary* lpLibrary;  /**< the driver's library record */
    CgiContext* lpContext;  /**< from C_OpenCGI: the first argument of every slot */
    const CgiProc* lpTable; /**< from C_GetGDSFAddr */
} DriverBinding;

ZEL_ASSERT_OFFSET(DriverBinding, lpContext, 4, 8);
ZEL_ASSERT_OFFSET(DriverBinding, lpTable, 8, 16);
ZEL_ASSERT_SIZE(DriverBinding, 12, 24);

/**
 * Every slot the filter calls: X(slot number, name without the Cgi prefix).
 * Slot N's type is the Cgi<name>Proc below.
 */
#define CGI_SLOT_LIST(X) \
    X(5, BeginPicture) \
    X(6, BeginPictureBody) \
    X(7, EndPicture) \
    X(18, BeginProtectionRegion) \
    X(19, EndProtectionRegion) \
    X(29, ModeSelect29) \
    X(51, ViewportSpecMode) \
    X(53, ModeSelect53) \
    X(58, VdcExtent) \
    X(59, BackgroundColour) \
    X(60, LineTypeDefinition) \
    X(65, ModeSelect65) \
    X(76, AuxiliaryColour) \
    X(77, Transparency) \
    X(78, ClipRectangle) \
    X(79, ClipIndicator) \
    X(92, ProtectionRegionIndicator) \
    X(96, Polyline) \
    X(100, Text) \
    X(103, AppendText) \
    X(105, Polygon) \
    X(107, CellArray) \
    X(109, Rectangle) \
    X(114, CircularArcCentre) \
    X(116, Ellipse) \
    X(117, EllipticalArc) \
    X(119, EllipticalArcClose) \
    X(139, Polybezier) \
    X(142, RoundedRectangle) \
    X(143, BeginCellArray) \
    X(144, EndCellArray) \
    X(148, LineType) \
    X(149, LineWidth) \
    X(150, LineColour) \
    X(160, TextColour) \
    X(161, CharacterHeight) \
    X(162, CharacterOrientation) \
    X(165, TextAlignment) \
    X(169, InteriorStyle) \
    X(170, FillColour) \
    X(171, HatchIndex) \
    X(172, PatternIndex) \
    X(175, EdgeWidth) \
    X(176, EdgeColour) \
    X(177, EdgeVisibility) \
    X(181, ColourTable) \
    X(191, BeginFigure) \
    X(192, EndFigure) \
    X(209, TextFontName) \
    X(226, TextDecoration) \
    X(227, TextScript) \
    X(228, TextShadow) \
    X(243, LineCap) \
    X(244, LineArrow) \
    X(300, InquireError) \
    X(301, AcknowledgeError) \
    X(303, OpenDevice) \
    X(305, ActivateDevice) \
    X(306, DeactivateDevice) \
    X(307, CloseDevice) \
    X(308, CloseDriver) \
    X(310, DeviceViewport) \
    X(316, SetHostStrings)

#define CGI_SLOT_ENUMERATOR_(number, name) CgiSlot##name = number,
/** The slot numbers: CgiSlotPolyline is 96, and so on for every slot of CGI_SLOT_LIST; CgiSlotEnd
 * is CGI_MIN_SLOTS. */
enum CgiSlotNumber { CGI_SLOT_LIST(CGI_SLOT_ENUMERATOR_) CgiSlotEnd = CGI_MIN_SLOTS };
#undef CGI_SLOT_ENUMERATOR_

/* Picture. */
/**
 * Begins a picture.
 * @param context the driver context
 * @param title its title
 */
typedef void (*CgiBeginPictureProc)(CgiContext* context, const char* title);
/**
 * Begins the picture's body: its attributes and primitives follow.
 * @param context the driver context
 */
typedef void (*CgiBeginPictureBodyProc)(CgiContext* context);
/**
 * Ends the picture.
 * @param context the driver context
 */
typedef void (*CgiEndPictureProc)(CgiContext* context);

/* Set-up switches, each sent with 1 before the picture. */
/**
 * Set-up switch 29.
 * @param context the driver context
 * @param value 1
 */
typedef void (*CgiModeSelect29Proc)(CgiContext* context, int16_t value);
/**
 * Set-up switch 53.
 * @param context the driver context
 * @param value 1
 */
typedef void (*CgiModeSelect53Proc)(CgiContext* context, int16_t value);
/**
 * Set-up switch 65.
 * @param context the driver context
 * @param value 1
 */
typedef void (*CgiModeSelect65Proc)(CgiContext* context, int16_t value);

/* Coordinates: mode 1 with millimetres per device unit, other modes with 1.0. */
/**
 * How device viewport units are measured.
 * @param context the driver context
 * @param mode 1 metric, with factor in millimetres per device unit; 0 fractions of a page; 2 points
 * @param factor the factor; 1.0 for modes other than 1
 */
typedef void (*CgiViewportSpecModeProc)(CgiContext* context, int16_t mode, const double* factor);
/**
 * The picture's extent in VDC units, real form: (0, height) to (width, 0).
 * @param context the driver context
 * @param extent the extent
 */
typedef void (*CgiVdcExtentProc)(CgiContext* context, const DriverRect* extent);
/**
 * Where the extent goes on the device, real form.
 * @param context the driver context
 * @param viewport the viewport
 */
typedef void (*CgiDeviceViewportProc)(CgiContext* context, const DriverRect* viewport);

/* Control. */
/**
 * The page's colour.
 * @param context the driver context
 * @param colour the colour
 */
typedef void (*CgiBackgroundColourProc)(CgiContext* context, const DriverColour* colour);
/**
 * The colour of pattern and hatch gaps and of 1-bit cells set to 1.
 * @param context the driver context
 * @param colour the colour
 */
typedef void (*CgiAuxiliaryColourProc)(CgiContext* context, const DriverColour* colour);
/**
 * Transparency: when on, gaps and text boxes are not painted.
 * @param context the driver context
 * @param on 1 on, 0 off
 */
typedef void (*CgiTransparencyProc)(CgiContext* context, int16_t on);
/**
 * The clip rectangle.
 * @param context the driver context
 * @param corners [2] two corners
 */
typedef void (*CgiClipRectangleProc)(CgiContext* context, const DriverPoint* corners /* [2] */);
/**
 * Switches clipping to the clip rectangle.
 * @param context the driver context
 * @param on 1 on, 0 off
 */
typedef void (*CgiClipIndicatorProc)(CgiContext* context, int16_t on);
/**
 * The primitives up to CgiEndProtectionRegion form a region, not drawn.
 * @param context the driver context
 * @param region the region number, 1 to 8
 */
typedef void (*CgiBeginProtectionRegionProc)(CgiContext* context, const DriverIndexCell* region);
/**
 * Ends the region begun.
 * @param context the driver context
 */
typedef void (*CgiEndProtectionRegionProc)(CgiContext* context);
/**
 * Limits drawing by a region.
 * @param context the driver context
 * @param region the region number
 * @param indicator 2 only inside, 3 only outside, 1 off
 */
typedef void (*CgiProtectionRegionIndicatorProc)(CgiContext* context, const DriverIndexCell* region,
                                                 const DriverIndexCell* indicator);

/* Primitives. Point counts by value are at most 2047. */
/**
 * A polyline: open, in the line attributes.
 * @param context the driver context
 * @param count the number of points, at most 2047
 * @param points [count] the points
 */
typedef void (*CgiPolylineProc)(CgiContext* context, int16_t count, const DriverPoint* points);
/**
 * A polygon: closed and filled, in the fill and edge attributes.
 * @param context the driver context
 * @param count the number of points, at most 2047
 * @param points [count] the points
 */
typedef void (*CgiPolygonProc)(CgiContext* context, int16_t count, const DriverPoint* points);
/**
 * A rectangle, filled.
 * @param context the driver context
 * @param corners [2] two opposite corners
 */
typedef void (*CgiRectangleProc)(CgiContext* context, const DriverPoint* corners /* [2] */);
/**
 * A rectangle with rounded corners, filled.
 * @param context the driver context
 * @param corners [2] two opposite corners
 * @param radii the corner radii in x and y
 */
typedef void (*CgiRoundedRectangleProc)(CgiContext* context, const DriverPoint* corners /* [2] */,
                                        const DriverPoint* radii);
/* vectors [2]: start, end, from the centre */
/**
 * An open circular arc, counter-clockwise in VDC.
 * @param context the driver context
 * @param centre the centre
 * @param vectors [2] start and end vectors from the centre
 * @param radius the radius
 */
typedef void (*CgiCircularArcCentreProc)(CgiContext* context, const DriverPoint* centre,
                                         const DriverPoint* vectors, const double* radius);
/* diameters [2]: ends of two conjugate diameters */
/**
 * An ellipse, filled.
 * @param context the driver context
 * @param centre the centre
 * @param diameters [2] the ends of two conjugate diameters
 */
typedef void (*CgiEllipseProc)(CgiContext* context, const DriverPoint* centre,
                               const DriverPoint* diameters);
/**
 * An open elliptical arc.
 * @param context the driver context
 * @param centre the centre
 * @param diameters [2] the ends of two conjugate diameters
 * @param vectors [2] start and end vectors from the centre
 */
typedef void (*CgiEllipticalArcProc)(CgiContext* context, const DriverPoint* centre,
                                     const DriverPoint* diameters, const DriverPoint* vectors);
/**
 * A closed elliptical arc, filled.
 * @param context the driver context
 * @param centre the centre
 * @param diameters [2] the ends of two conjugate diameters
 * @param vectors [2] start and end vectors from the centre
 * @param closeType 0 a pie (through the centre), 1 a chord
 */
typedef void (*CgiEllipticalArcCloseProc)(CgiContext* context, const DriverPoint* centre,
                                          const DriverPoint* diameters, const DriverPoint* vectors,
                                          int16_t closeType);
/* count: points (3k + 1); continuity: 3 */
/**
 * Bezier curves.
 * @param context the driver context
 * @param count the number of points, 3k + 1
 * @param points [count] start, then two control points and an end per curve
 * @param continuity 3: one curve of 3k + 1 points (1: separate curves of four)
 */
typedef void (*CgiPolybezierProc)(CgiContext* context, const DriverIndexCell* count,
                                  const DriverPoint* points, const DriverIndexCell* continuity);
/**
 * Everything up to CgiEndFigure is one path, closed and filled once.
 * @param context the driver context
 */
typedef void (*CgiBeginFigureProc)(CgiContext* context);
/**
 * Ends the figure and draws it.
 * @param context the driver context
 */
typedef void (*CgiEndFigureProc)(CgiContext* context);
/* final: 1 on the last piece of a text */
/**
 * A text at a point.
 * @param context the driver context
 * @param origin where it starts
 * @param final 1 on the last piece of a text, 0 when CgiAppendText follows
 * @param text its characters, NUL-terminated, Windows-1252
 */
typedef void (*CgiTextProc)(CgiContext* context, const DriverPoint* origin, int16_t final,
                            const char* text);
/**
 * More of the text begun.
 * @param context the driver context
 * @param final 1 on the last piece
 * @param text the characters, NUL-terminated
 */
typedef void (*CgiAppendTextProc)(CgiContext* context, int16_t final, const char* text);

/*
 * Cell arrays. corners [3]: first cell corner P, opposite corner Q, end of the
 * first row R; dimensions [2]: cells per row, rows. precision: -bits per cell,
 * or -32768 for one bit per cell with fill colour and auxiliary colour. Rows
 * lie top to bottom, (cells * bits + 7) / 8 bytes each, at a stride rounded up
 * to a multiple of 4 bytes.
 */
/**
 * Begins a cell array that CgiCellArray calls fill.
 * @param context the driver context
 * @param corners [3] first cell corner P, opposite corner Q, end of the first row R
 * @param dimensions [2] cells per row, rows
 * @param precision -bits per cell (1, 2, 4, 8: colour table indices; 24: blue,
 *        green, red; 32: a pad byte, then those), or -32768 for one bit a
 *        cell, 0 in the fill colour and 1 in the auxiliary colour
 * @param reserved0 0
 * @param packed 1 for packed rows
 * @param selection the colour selection
 * @param reserved1 0
 */
typedef void (*CgiBeginCellArrayProc)(CgiContext* context, const DriverPoint* corners,
                                      const DriverIndexCell* dimensions,
                                      const DriverIndexCell* precision, int16_t reserved0,
                                      int16_t packed, const DriverIndexCell* selection,
                                      int16_t reserved1);
/**
 * One band of cells of the cell array.
 * @param context the driver context
 * @param corners [3] P, Q, R of this band
 * @param dimensions [2] cells per row, rows
 * @param precision -bits per cell, or -32768
 * @param packed 1 for packed rows
 * @param rows the rows, top to bottom, (cells * bits + 7) / 8 bytes each, at a
 *        stride rounded up to a multiple of 4 bytes
 */
typedef void (*CgiCellArrayProc)(CgiContext* context, const DriverPoint* corners,
                                 const DriverIndexCell* dimensions,
                                 const DriverIndexCell* precision, int16_t packed,
                                 const uint8_t* rows);
/**
 * Ends the cell array.
 * @param context the driver context
 */
typedef void (*CgiEndCellArrayProc)(CgiContext* context);

/* Line attributes. Ends are 1 and 2. */

/** CgiLineCap: the shape of one end of a line. */
enum CgiLineCapCode {
    CgiCapRound = 0,    /**< round */
    CgiCapSquare = 1,   /**< projecting square */
    CgiCapButt = 2,     /**< the filter's default */
    CgiCapRoundToo = 3, /**< drawn as CgiCapRound */
    CgiCapArrow = 4     /**< the arrowhead set by CgiLineArrow */
};

/** CgiLineArrow: the arrowhead of an end whose cap is CgiCapArrow. */
enum CgiArrowKind {
    CgiArrowNone = 0,   /**< sent for every end that is not an arrowhead */
    CgiArrowFilled = 1, /**< a filled triangle */
    CgiArrowBarbed = 2, /**< a filled head with its back swept in toward the tip */
    CgiArrowOpen = 3    /**< two strokes */
};

/**
 * Defines a dash pattern as a line type.
 * @param context the driver context
 * @param lineType the type it defines
 * @param repeatLength the pattern's length in VDC units
 * @param count the number of dash elements
 * @param dashes [count] dash and gap lengths, shared out over the repeat length
 */
typedef void (*CgiLineTypeDefinitionProc)(CgiContext* context, const DriverIndexCell* lineType,
                                          const double* repeatLength, int32_t count,
                                          const DriverIndexCell* dashes /* [count] */);
/**
 * The line type: 1 solid, 2 dash, 3 dot, 4 dash-dot, 5 dash-dot-dot, or a defined one.
 * @param context the driver context
 * @param lineType the type
 */
typedef void (*CgiLineTypeProc)(CgiContext* context, const DriverIndexCell* lineType);
/**
 * The line width in VDC units; 0 a hairline.
 * @param context the driver context
 * @param width the width
 */
typedef void (*CgiLineWidthProc)(CgiContext* context, const double* width);
/**
 * The line colour.
 * @param context the driver context
 * @param colour the colour
 */
typedef void (*CgiLineColourProc)(CgiContext* context, const DriverColour* colour);
/**
 * The cap of one end of lines.
 * @param context the driver context
 * @param end 1 the start, 2 the end
 * @param cap 0 round, 1 square, 2 butt, 3 round, 4 arrowhead
 * @param widthRatio the arrowhead's width over the line width
 * @param lengthRatio its length over its width
 */
typedef void (*CgiLineCapProc)(CgiContext* context, int16_t end, int16_t cap,
                               const double* widthRatio, const double* lengthRatio);
/**
 * The arrowhead of one end, drawn with cap 4.
 * @param context the driver context
 * @param end 1 the start, 2 the end
 * @param kind 0 none, 1 filled triangle, 2 barbed, 3 open
 * @param widthRatio the head's width over the line width
 * @param lengthRatio its length over its width
 */
typedef void (*CgiLineArrowProc)(CgiContext* context, int16_t end, int16_t kind,
                                 const double* widthRatio, const double* lengthRatio);

/* Fill and edge. */

/** CgiInteriorStyle: how an area is filled. */
enum CgiInteriorStyleCode {
    CgiInteriorHollow = 0,  /**< no interior: the boundary in the fill colour */
    CgiInteriorSolid = 1,   /**< solid */
    CgiInteriorPattern = 2, /**< the pattern of CgiPatternIndex */
    CgiInteriorHatch = 3,   /**< the hatch of CgiHatchIndex */
    CgiInteriorEmpty = 4    /**< nothing but the edge */
};

/** CgiHatchIndex: the lines of a hatch; -n is hatch n at half the spacing. */
enum CgiHatchIndexCode {
    CgiHatchHorizontal = 1,   /**< horizontal */
    CgiHatchVertical = 2,     /**< vertical */
    CgiHatchRising = 3,       /**< rising to the right */
    CgiHatchFalling = 4,      /**< falling to the right */
    CgiHatchCross = 5,        /**< horizontal and vertical */
    CgiHatchDiagonalCross = 6 /**< diagonal cross */
};

/**
 * How areas are filled.
 * @param context the driver context
 * @param style 0 hollow, 1 solid, 2 pattern, 3 hatch, 4 empty
 */
typedef void (*CgiInteriorStyleProc)(CgiContext* context, int16_t style);
/**
 * The fill colour.
 * @param context the driver context
 * @param colour the colour
 */
typedef void (*CgiFillColourProc)(CgiContext* context, const DriverColour* colour);
/**
 * The hatch of style 3.
 * @param context the driver context
 * @param index 1 to 6; -n for hatch n at half the spacing
 */
typedef void (*CgiHatchIndexProc)(CgiContext* context, const DriverIndexCell* index);
/**
 * The pattern of style 2.
 * @param context the driver context
 * @param index 1 to 6
 */
typedef void (*CgiPatternIndexProc)(CgiContext* context, const DriverIndexCell* index);
/**
 * The width of area edges in VDC units.
 * @param context the driver context
 * @param width the width
 */
typedef void (*CgiEdgeWidthProc)(CgiContext* context, const double* width);
/**
 * The colour of area edges.
 * @param context the driver context
 * @param colour the colour
 */
typedef void (*CgiEdgeColourProc)(CgiContext* context, const DriverColour* colour);
/**
 * Whether area edges are drawn.
 * @param context the driver context
 * @param on 1 on, 0 off
 */
typedef void (*CgiEdgeVisibilityProc)(CgiContext* context, int16_t on);
/**
 * Sets entries of the colour table that indexed cells use.
 * @param context the driver context
 * @param start the first entry
 * @param count the number of entries
 * @param entries [count] the colours
 */
typedef void (*CgiColourTableProc)(CgiContext* context, const DriverIndexCell* start, int16_t count,
                                   const DriverColour* entries /* [count] */);

/* Text attributes. vectors [2]: up, base; alignment: horizontal, vertical. */
/**
 * The text colour.
 * @param context the driver context
 * @param colour the colour
 */
typedef void (*CgiTextColourProc)(CgiContext* context, const DriverColour* colour);
/**
 * The character height (cap height) in VDC units.
 * @param context the driver context
 * @param height the height
 */
typedef void (*CgiCharacterHeightProc)(CgiContext* context, const double* height);
/**
 * The direction of text.
 * @param context the driver context
 * @param vectors [2] the up and the base vector
 */
typedef void (*CgiCharacterOrientationProc)(CgiContext* context, const DriverPoint* vectors);
/**
 * The text alignment.
 * @param context the driver context
 * @param alignment horizontal in nValue (1 left, 2 centre, 3 right), vertical in nSecond (4 base
 * line, 1 top, 2 cap, 3 half, 5 bottom)
 * @param continuous continuous alignment values, not used
 */
typedef void (*CgiTextAlignmentProc)(CgiContext* context, const DriverIndexCell* alignment,
                                     const DriverPoint* continuous);
/**
 * The text font.
 * @param context the driver context
 * @param font the font name
 */
typedef void (*CgiTextFontNameProc)(CgiContext* context, const DriverFontName* font);
/**
 * The text decoration.
 * @param context the driver context
 * @param decoration bits: 1 underline, 2 second underline, 4 line through, 8 outlines
 * @param colour the colour of the lines
 */
typedef void (*CgiTextDecorationProc)(CgiContext* context, int16_t decoration,
                                      const DriverColour* colour);
/**
 * Superscript or subscript.
 * @param context the driver context
 * @param script 0 normal, 1 superscript, 2 subscript
 */
typedef void (*CgiTextScriptProc)(CgiContext* context, int16_t script);
/**
 * The text shadow.
 * @param context the driver context
 * @param on 1 on, 0 off
 * @param colour the shadow's colour
 * @param offset its offset as a VDC vector
 */
typedef void (*CgiTextShadowProc)(CgiContext* context, int16_t on, const DriverColour* colour,
                                  const DriverPoint* offset);

/*
 * Errors: *wanted is how many records the caller provides; the driver fills
 * that many at most and sets *returned. Acknowledging clears the oldest error.
 */
/**
 * Hands out pending errors, oldest first, without clearing them.
 * @param context the driver context
 * @param wanted how many records the caller provides
 * @param returned receives how many were filled: 0 when none is pending
 * @param records [*wanted] the records
 */
typedef void (*CgiInquireErrorProc)(CgiContext* context, int32_t* wanted, int32_t* returned,
                                    DriverErrorRecord* records);
/**
 * Clears the oldest pending error.
 * @param context the driver context
 */
typedef void (*CgiAcknowledgeErrorProc)(CgiContext* context);

/*
 * Device. CgiOpenDevice gets the two device strings, a reserved 0, the host
 * value of the import record and the host's status block.
 */
/**
 * Opens the output device.
 * @param context the driver context
 * @param deviceArg1 the first device string: the output
 * @param deviceArg2 the second: the device kind and options
 * @param reserved 0
 * @param hostValue the import record's dwHostValue
 * @param status the host's status block
 * @return 0 when the device is open; else a driver code, which the filter maps (results.h): 303,
 * for one, is #ZEL_ERR_DRIVER_303
 */
typedef int16_t (*CgiOpenDeviceProc)(CgiContext* context, const char* deviceArg1,
                                     const char* deviceArg2, ZelWord reserved, ZelWord hostValue,
                                     HostStatusBlock* status);
/**
 * Makes the open device the one drawn on.
 * @param context the driver context
 * @param deviceArg1 the first device string
 */
typedef void (*CgiActivateDeviceProc)(CgiContext* context, const char* deviceArg1);
/**
 * Ends drawing on the device.
 * @param context the driver context
 */
typedef void (*CgiDeactivateDeviceProc)(CgiContext* context);
/**
 * Closes the device and finishes its output.
 * @param context the driver context
 * @return 0 when the output is complete; else a driver code the filter maps
 */
typedef int16_t (*CgiCloseDeviceProc)(CgiContext* context);
/**
 * The filter's last slot call: the context may end here.
 * @param context the driver context
 * @return 0, or a status the filter hands back from its unload
 */
typedef int16_t (*CgiCloseDriverProc)(CgiContext* context);
/**
 * The import record's three texts, before the device opens.
 * @param context the driver context
 * @param string1 szHostString1
 * @param string2 szHostString2
 * @param string3 szHostString3
 */
typedef void (*CgiSetHostStringsProc)(CgiContext* context, const char* string1, const char* string2,
                                      const char* string3);

ZEL_EXTERN_C_END

#ifdef __cplusplus
/* CgiSlotProc<CgiSlotPolyline> is CgiPolylineProc, and so on for every slot. */
template <int Slot>
struct CgiSlotTraits;
#define CGI_SLOT_TRAITS_(number, name) \
    template <> \
    struct CgiSlotTraits<number> { \
        using Proc = Cgi##name##Proc; \
        static constexpr const char* kName = "Cgi" #name; \
    };
CGI_SLOT_LIST(CGI_SLOT_TRAITS_)
#undef CGI_SLOT_TRAITS_
template <int Slot>
using CgiSlotProc = typename CgiSlotTraits<Slot>::Proc;
#endif

#endif /* DUV_GDSF_H */
