/** @file
 * Result codes: the result of an import, the number of every error reported
 * to the host (status kind 3) and the translation of driver errors. 0 is
 * success.
 *
 * A driver's pending error (code, detail) becomes the filter's code as the
 * ZEL_ERR_DRIVER_* names say; driver codes 0 and 76 are no error, and any
 * code not named (1 to 19, 27 to 75, 77 to 160, 167, negative ones) is
 * #ZEL_ERR_DRIVER. The status callback's kinds and the phases it is told of
 * follow (host.h has the callback).
 */
#ifndef DUV_RESULTS_H
#define DUV_RESULTS_H

#define ZEL_OK 0                 /**< success */
#define ZEL_ERR_OPEN_INPUT 7     /**< the input cannot be opened (file, memory copy, host stream) */
#define ZEL_ERR_DRIVER_302_269 9 /**< driver error 302 with detail 269 */
#define ZEL_ERR_DRIVER_21_26 12  /**< driver errors 21 to 26 */
#define ZEL_ERR_DRIVER_161_166 13 /**< driver errors 161 to 166 */
#define ZEL_ERR_READ \
    14                            /**< input too short, record unreadable, start record malformed; \
                                     also driver error 302 with any other detail */
#define ZEL_ERR_DRIVER_303 15     /**< driver error 303 */
#define ZEL_ERR_DRIVER_304_305 19 /**< driver errors 304 and 305 */
#define ZEL_ERR_UNDEFINED_COLOUR 22 /**< a colour name that no colour record defines */
#define ZEL_ERR_DRIVER_301 23       /**< driver error 301 */
#define ZEL_ERR_DRIVER_168 25       /**< driver error 168 */
#define ZEL_ERR_DRIVER 26           /**< any other driver error */
#define ZEL_ERR_MEMORY 27           /**< no memory, or no output driver; also driver error 300 */
#define ZEL_ERR_STOPPED 61       /**< the host asked to stop and confirmed; also driver error 901 */
#define ZEL_ERR_DRIVER_20 65     /**< driver error 20 */
#define ZEL_ERR_NOT_DUV (-23)    /**< the input is not a DUV file */
#define ZEL_ERR_NO_VERSION (-24) /**< the first record is not a Version record */

/* Status callback kinds. */
#define ZEL_STATUS_PROGRESS 0 /**< code 0: percent done; codes -1, -3, -4: phases */
#define ZEL_STATUS_MESSAGE 1  /**< a message number; the answer is not used */
#define ZEL_STATUS_QUESTION 2 /**< also the stop confirmation, code 61 */
#define ZEL_STATUS_ERROR 3    /**< an error: code is one of the result codes above */

/* Phases announced with kind 0. */
#define ZEL_PHASE_OPEN_DEVICE (-1) /**< a, b: the progress band */
#define ZEL_PHASE_PRESCAN (-3)     /**< the device is open; the prescan starts */
#define ZEL_PHASE_BODY (-4)        /**< the picture body has begun; the records follow */

#endif /* DUV_RESULTS_H */
