/*
 * zlunx2.flt, the output driver: one operation table in front of several
 * devices. The device is chosen when the filter opens it:
 *
 *   CgiOpenDevice(context, deviceArg1, deviceArg2, 0, hostValue, status)
 *     deviceArg1  the output file (the filter's first device string)
 *     deviceArg2  "KIND[,OPTION]...": the device kind, then options
 *
 * Kinds:
 *   trace  one text line per call into the output file (README.md gives the
 *          format). The file is emptied when the device opens, unless the
 *          option "append" is given.
 *   null   accepts every call and writes nothing.
 *   svg, pdf, png  the pictures drawn, one page a picture (README.md gives
 *          the meaning of every call); built when cairo is found.
 *
 * Options, in the device string or in the environment variable
 * ZLUNX2_OPTIONS (same syntax, read when the filter opens the driver, before
 * any device; the device string's values win):
 *   open=N          CgiOpenDevice returns status N (the device stays attached
 *                   until CgiCloseDriver, so its trace shows the calls)
 *   close=N         CgiCloseDevice returns status N
 *   closedriver=N   CgiCloseDriver returns status N
 *   unload=N        UnLoadGDSF returns N (non-zero keeps the library loaded)
 *   error=S:N:C[:D] after the Nth call of slot S (a number, or a name such as
 *                   CgiPolyline) leave the error (C, D) pending: returned by
 *                   CgiInquireError, oldest first, until CgiAcknowledgeError
 *                   clears it. Up to ZLUNX2_MAX_RULES rules; they add up.
 *   append          the trace device appends to its file
 *   dpi=N           pixels per inch of the png device (1 to 4800, default 96)
 *   text-as-paths   the svg device draws text as glyph outlines (exact in
 *                   any viewer) instead of <text> elements
 *   width=N         the png picture at most N pixels wide and
 *   height=N        at most N pixels high (1 to 32767), keeping its shape:
 *                   they replace dpi
 *
 * The environment variable ZLUNX2_TRACE names a file to which every call,
 * from C_OpenCGI on, is written in the trace format (appending), whatever the
 * device. A host that writes its own lines to the same file between calls
 * gets one ordered log of both.
 *
 * CgiOpenDevice fails with ZLUNX2_STATUS_NO_DEVICE for an unknown kind or
 * option, or when the device cannot open its file; an unreadable
 * ZLUNX2_OPTIONS makes C_OpenCGI return no context.
 *
 * Calls reach the device in order; a device that fails to write leaves one
 * error (ZLUNX2_ERROR_OUTPUT, 0) pending, and when that happens in
 * CgiCloseDevice, the close answers ZLUNX2_ERROR_OUTPUT as well.
 */
#ifndef ZLUNX2_H
#define ZLUNX2_H

#define ZLUNX2_OPTIONS_ENV "ZLUNX2_OPTIONS"
#define ZLUNX2_TRACE_ENV "ZLUNX2_TRACE"
#define ZLUNX2_MAX_RULES 8
#define ZLUNX2_MAX_PENDING 16
#define ZLUNX2_STATUS_NO_DEVICE 303
#define ZLUNX2_ERROR_OUTPUT 1

#endif /* ZLUNX2_H */
