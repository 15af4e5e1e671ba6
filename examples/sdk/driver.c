/*
 * A minimal output driver: writes a plain-text outline of the picture, one
 * line for each thing drawn, and counts the calls it gets.
 *
 * The filter loads its driver by the file name zlunx2.flt, so this one is
 * built under that name into a folder of its own; put that folder first in
 * LD_LIBRARY_PATH (as an absolute path) and the filter loads it in place of
 * ours. The device strings are those of any driver: the first is the output
 * file, the second (the device kind) is accepted whatever it says.
 *
 * The outline is written straight into the file the host names, which may be
 * a descriptor it holds (/dev/fd/N, a pipe too): committing the output whole,
 * or keeping what was there when the import fails, is the host's part, as
 * duvconvert does it. A write that fails is the device's error, reported at
 * close, so the import does not end in success.
 */
#define _POSIX_C_SOURCE 200809L /* setenv, getopt, mkstemp, fdopen */

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "duv/filter.h"
#include "duv/gdsf.h"

/* A driver error code of our own; the filter reports it as
 * ZEL_ERR_DRIVER_21_26 (12). */
#define OUTLINE_ERROR_WRITE 21

/* The driver context: the loader's word first, our own state after it. */
typedef struct Outline {
    CgiContext head;     /* head.lplpLibrary points at library */
    ZelLibrary* library; /* stored by the loader */
    FILE* file;          /* the outline being written, or null */
    char* path;          /* the output file the host named */
    DriverErrorRecord pending;
    int hasPending;
    long calls; /* every call of a slot, the device's own included */
    long shapes;
    long texts;
} Outline;

static Outline* from(CgiContext* context) {
    return (Outline*)context; /* head is the first member */
}

/* Writes one outline line; a failed write leaves one error pending, which
 * the filter asks for after the call. */
static void line(Outline* outline, const char* format, ...) {
    ++outline->calls;
    if (outline->file == NULL) return;
    va_list args;
    va_start(args, format);
    const int written = vfprintf(outline->file, format, args);
    va_end(args);
    if ((written < 0 || fputc('\n', outline->file) == EOF) && !outline->hasPending) {
        outline->pending.nCode = OUTLINE_ERROR_WRITE;
        outline->pending.nDetail = 0;
        outline->hasPending = 1;
    }
}

static void discard(Outline* outline) {
    if (outline->file != NULL) fclose(outline->file);
    free(outline->path);
    outline->file = NULL;
    outline->path = NULL;
}

/* Device. */

static int16_t openDevice(CgiContext* context, const char* output, const char* kind,
                          ZelWord reserved, ZelWord hostValue, HostStatusBlock* status) {
    Outline* outline = from(context);
    (void)kind;
    (void)reserved;
    (void)hostValue;
    (void)status;
    ++outline->calls;
    discard(outline);
    const size_t length = strlen(output);
    outline->path = malloc(length + 1);
    if (outline->path == NULL) return 300; /* no memory: the filter reports ZEL_ERR_MEMORY */
    memcpy(outline->path, output, length + 1);
    if ((outline->file = fopen(output, "w")) == NULL) {
        discard(outline);
        return 303; /* the filter reports ZEL_ERR_DRIVER_303 */
    }
    line(outline, "outline of %s", output);
    return 0;
}

static void activateDevice(CgiContext* context, const char* output) {
    (void)output;
    ++from(context)->calls;
}

static void deactivateDevice(CgiContext* context) { ++from(context)->calls; }

static int16_t closeDevice(CgiContext* context) {
    Outline* outline = from(context);
    if (outline->file == NULL) return 0;
    line(outline, "%ld shapes, %ld texts, %ld calls", outline->shapes, outline->texts,
         outline->calls + 1);
    const int failed = ferror(outline->file) | fclose(outline->file);
    outline->file = NULL;
    discard(outline);
    return failed ? 303 : 0;
}

/* The filter's last call: the context ends here. */
static int16_t closeDriver(CgiContext* context) {
    Outline* outline = from(context);
    discard(outline);
    free(outline);
    return 0;
}

/* Errors: at most one pending. */

static void inquireError(CgiContext* context, int32_t* wanted, int32_t* returned,
                         DriverErrorRecord* records) {
    Outline* outline = from(context);
    ++outline->calls;
    *returned = 0;
    if (outline->hasPending && *wanted > 0) {
        records[0] = outline->pending;
        *returned = 1;
    }
}

static void acknowledgeError(CgiContext* context) {
    Outline* outline = from(context);
    ++outline->calls;
    outline->hasPending = 0;
}

/* Picture. */

static void beginPicture(CgiContext* context, const char* title) {
    line(from(context), "picture \"%s\"", title != NULL ? title : "");
}

static void beginPictureBody(CgiContext* context) { ++from(context)->calls; }

static void endPicture(CgiContext* context) { line(from(context), "end of picture"); }

static void vdcExtent(CgiContext* context, const DriverRect* extent) {
    line(from(context), "extent %g %g %g %g", extent->x0.dValue, extent->y0.dValue,
         extent->x1.dValue, extent->y1.dValue);
}

/* Primitives. */

static void shape(Outline* outline, const char* name, int count, const DriverPoint* points) {
    ++outline->shapes;
    if (count > 0)
        line(outline, "%s %d points from %g %g", name, count, points[0].x, points[0].y);
    else
        line(outline, "%s", name);
}

static void polyline(CgiContext* context, int16_t count, const DriverPoint* points) {
    shape(from(context), "polyline", count, points);
}

static void polygon(CgiContext* context, int16_t count, const DriverPoint* points) {
    shape(from(context), "polygon", count, points);
}

static void rectangle(CgiContext* context, const DriverPoint* corners) {
    shape(from(context), "rectangle", 2, corners);
}

static void roundedRectangle(CgiContext* context, const DriverPoint* corners,
                             const DriverPoint* radii) {
    (void)radii;
    shape(from(context), "rounded rectangle", 2, corners);
}

static void ellipse(CgiContext* context, const DriverPoint* centre, const DriverPoint* diameters) {
    (void)diameters;
    shape(from(context), "ellipse", 1, centre);
}

static void ellipticalArc(CgiContext* context, const DriverPoint* centre,
                          const DriverPoint* diameters, const DriverPoint* vectors) {
    (void)diameters;
    (void)vectors;
    shape(from(context), "arc", 1, centre);
}

static void ellipticalArcClose(CgiContext* context, const DriverPoint* centre,
                               const DriverPoint* diameters, const DriverPoint* vectors,
                               int16_t closeType) {
    (void)diameters;
    (void)vectors;
    shape(from(context), closeType == 0 ? "pie" : "chord", 1, centre);
}

static void polybezier(CgiContext* context, const DriverIndexCell* count, const DriverPoint* points,
                       const DriverIndexCell* continuity) {
    (void)continuity;
    shape(from(context), "bezier", count->nValue, points);
}

static void cellArray(CgiContext* context, const DriverPoint* corners,
                      const DriverIndexCell* dimensions, const DriverIndexCell* precision,
                      int16_t packed, const uint8_t* rows) {
    (void)corners;
    (void)precision;
    (void)packed;
    (void)rows;
    Outline* outline = from(context);
    ++outline->shapes;
    line(outline, "bitmap %d x %d", dimensions[0].nValue, dimensions[1].nValue);
}

static void text(CgiContext* context, const DriverPoint* origin, int16_t final,
                 const char* characters) {
    Outline* outline = from(context);
    (void) final;
    ++outline->texts;
    line(outline, "text at %g %g \"%s\"", origin->x, origin->y, characters);
}

static void appendText(CgiContext* context, int16_t final, const char* characters) {
    (void) final;
    line(from(context), "  more text \"%s\"", characters);
}

static void textFontName(CgiContext* context, const DriverFontName* font) {
    line(from(context), "font \"%.*s\"", font->nLength, font->szName);
}

/* Slots that take only the context and draw nothing: counted. */
static void counted(CgiContext* context) { ++from(context)->calls; }

/* The operation table, the same for every context. The filter calls each
 * slot with the type gdsf.h declares for it, and passes over a null slot. */
static const CgiProc table[CGI_MIN_SLOTS] = {
    [CgiSlotBeginPicture] = (CgiProc)beginPicture,
    [CgiSlotBeginPictureBody] = (CgiProc)beginPictureBody,
    [CgiSlotEndPicture] = (CgiProc)endPicture,
    [CgiSlotVdcExtent] = (CgiProc)vdcExtent,
    [CgiSlotEndProtectionRegion] = (CgiProc)counted,
    [CgiSlotPolyline] = (CgiProc)polyline,
    [CgiSlotPolygon] = (CgiProc)polygon,
    [CgiSlotRectangle] = (CgiProc)rectangle,
    [CgiSlotRoundedRectangle] = (CgiProc)roundedRectangle,
    [CgiSlotEllipse] = (CgiProc)ellipse,
    [CgiSlotEllipticalArc] = (CgiProc)ellipticalArc,
    [CgiSlotEllipticalArcClose] = (CgiProc)ellipticalArcClose,
    [CgiSlotPolybezier] = (CgiProc)polybezier,
    [CgiSlotBeginFigure] = (CgiProc)counted,
    [CgiSlotEndFigure] = (CgiProc)counted,
    [CgiSlotCellArray] = (CgiProc)cellArray,
    [CgiSlotEndCellArray] = (CgiProc)counted,
    [CgiSlotText] = (CgiProc)text,
    [CgiSlotAppendText] = (CgiProc)appendText,
    [CgiSlotTextFontName] = (CgiProc)textFontName,
    [CgiSlotInquireError] = (CgiProc)inquireError,
    [CgiSlotAcknowledgeError] = (CgiProc)acknowledgeError,
    [CgiSlotOpenDevice] = (CgiProc)openDevice,
    [CgiSlotActivateDevice] = (CgiProc)activateDevice,
    [CgiSlotDeactivateDevice] = (CgiProc)deactivateDevice,
    [CgiSlotCloseDevice] = (CgiProc)closeDevice,
    [CgiSlotCloseDriver] = (CgiProc)closeDriver,
};

static const CgiProc* getGdsfAddr(CgiContext* context) {
    (void)context;
    return table;
}

/* Entry points. */

static CgiContext* openCgi(ZelWord unused) {
    (void)unused;
    Outline* outline = calloc(1, sizeof *outline);
    if (outline == NULL) return NULL;
    outline->head.lplpLibrary = &outline->library;
    return &outline->head;
}

/* Called after CgiCloseDriver: nothing of ours is left, the library may go. */
static int16_t unloadGdsf(ZelLibrary* library) {
    (void)library;
    return 0;
}

/* An export table holds functions as object pointers, which POSIX allows
 * (dlsym works the same way); -Wpedantic says so for each entry. */
static const ZelExport exports[] = {
    {CGI_EXPORT_OPEN, 1, 0, (void*)openCgi},
    {CGI_EXPORT_TABLE, 2, 0, (void*)getGdsfAddr},
    {CGI_EXPORT_UNLOAD, 3, 0, (void*)unloadGdsf},
};

/* The one symbol the loader looks up by name. */
ZEL_API void fltLoadPointers(ZelLibrary* library) {
    library->lpExports = exports;
    library->nExports = (int16_t)(sizeof exports / sizeof exports[0]);
}
