/** @file
 * Windows-style INI profile files, read and written line by line through the
 * stream library. Nothing is cached: every call opens, scans and closes the file.
 *
 * A section starts at a header line and runs to the next line that begins
 * with "["; several sections may share a name and are visited in file order.
 * An entry is split at its first "="; a comment runs from the first ";" of a
 * line to its end, inside quotes too. Names compare without regard to case.
 * A line holds at most ZEL_PROFILE_LINE_LEN - 1 characters: a longer line reads
 * as its first 255 characters, the rest of it passed over; rewriting a profile
 * keeps such lines whole.
 *
 * The caller owns every buffer it passes. Nothing guards a profile file
 * against another writer: one thread, or process, writes a profile at a time.
 */
#ifndef DUV_WINPROF_H
#define DUV_WINPROF_H

#include "duv/zeltypes.h"

ZEL_EXTERN_C_BEGIN

#define ZEL_PROFILE_LINE_LEN 256     /**< one profile line with its terminator */
#define ZEL_PROFILE_PATH_LEN 260     /**< a profile's path as the writer handles it */
#define ZEL_SHARED_PROFILE "ZEL.INI" /**< the shared profile of GetProfileString and kin */

/**
 * The value of key in section, cut to size - 1 characters, or the default:
 * the number of characters placed. A null key lists the section's keys, each
 * NUL-terminated, with one more NUL after the last; when they do not fit, the
 * list is cut, ends in two NULs and the result is size - 1. A null or empty
 * section, a null default or a size below 1 gives 0 and leaves the buffer alone.
 * One leading and one trailing double quote of a value are dropped.
 * @param section the section's name, found regardless of case
 * @param key the key, found regardless of case, or null to list the keys
 * @param defaultValue what a missing key gives
 * @param buffer receives the value (or the key list), NUL-terminated
 * @param size the buffer's size
 * @param file the profile, looked for as INIopen does; a missing one reads as empty
 * @return the number of characters placed
 */
ZEL_API int32_t GetPrivateProfileString(const char* section, const char* key,
                                        const char* defaultValue, char* buffer, int32_t size,
                                        const char* file);
/**
 * The value as a number (decimal, or hexadecimal after "0x"); the default when
 * it is missing or empty, 0 when it is not a number.
 * @param section the section
 * @param key the key
 * @param defaultValue what a missing or empty value gives
 * @param file the profile
 * @return the number (see StrIsAnInteger)
 */
ZEL_API int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                                     const char* file);
/**
 * Sets key to value in section; a null value deletes the key, a null key the
 * section. The new profile is written completely beside the old one and then
 * takes its place, so a failure leaves the old profile as it was: the result is
 * 0 when the profile holds what was asked (a delete of something that is not
 * there leaves the file untouched) and 1 when it was left unchanged. An entry
 * "key=value" or a header "[section]" longer than a line can hold, a text
 * holding a line break and an empty key are not written. A profile that is
 * there but cannot be read is not replaced.
 * @param section the section; created at the end when missing
 * @param key the key, or null to delete the section
 * @param value the value, or null to delete the key
 * @param file the profile; created when missing
 * @return 0 done, 1 left unchanged
 */
ZEL_API int32_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                          const char* file);

/* The same calls on the shared profile "ZEL.INI". */
/**
 * GetPrivateProfileString on #ZEL_SHARED_PROFILE.
 * @param section the section
 * @param key the key, or null
 * @param defaultValue the default
 * @param buffer receives the value
 * @param size the buffer's size
 * @return the number of characters placed
 */
ZEL_API int32_t GetProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, int32_t size);
/**
 * GetPrivateProfileInt on #ZEL_SHARED_PROFILE.
 * @param section the section
 * @param key the key
 * @param defaultValue the default
 * @return the number
 */
ZEL_API int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue);
/**
 * WritePrivateProfileString on #ZEL_SHARED_PROFILE.
 * @param section the section
 * @param key the key, or null
 * @param value the value, or null
 * @return 0 done, 1 left unchanged
 */
ZEL_API int32_t WriteProfileString(const char* section, const char* key, const char* value);

/**
 * Opens name through the stream library; when that fails and INIDIR is set,
 * INIDIR/name instead. With a size (the name buffer's, 0 for none) that path
 * goes back into name, and a path the buffer cannot hold counts as not found.
 * A stream handle, or 0.
 * @param name the profile's name; with size, receives the path that opened
 * @param size the size of name's buffer, or 0 to leave name alone
 * @param mode a zelOpen mode (zelio.h)
 * @return a stream handle, the caller's to INIclose; 0 when neither opens
 */
ZEL_API ZelHandle INIopen(char* name, int16_t size, int32_t mode);
/**
 * Closes a stream from INIopen.
 * @param stream the stream, or 0
 */
ZEL_API void INIclose(ZelHandle stream);

/**
 * Where a filter's profile lies. name is a ZEL_NAME_LEN-byte buffer; when it is
 * empty it becomes the base name of source followed by ".ini". INIDIR/name is
 * tried first, then name itself: 0 with the path that opened in name, 1 when
 * neither opens (name then holds the bare name). A path that does not fit the
 * buffer is not found. Reads INIDIR.
 * @param name the profile's name, or empty; receives the path
 * @param source the path of the filter (its szDLLName)
 * @return 0 found, 1 not
 */
ZEL_API int32_t GetProfileDirectory(char* name, const char* source);

/**
 * 1 with the number in *value when text gives one (hexadecimal after "0x", else
 * its leading decimal digits, beyond the 32-bit range held at 2147483647), else 0.
 * A sign or a leading blank is not a number.
 * @param text the text
 * @param value receives the number; untouched when there is none
 * @return 1 or 0
 */
ZEL_API int32_t StrIsAnInteger(const char* text, int32_t* value);
/**
 * 1 with the value of the hexadecimal digits after "0x" or "0X" in *value (the
 * last eight count; none gives 0), 0 when text lacks the prefix.
 * @param text the text
 * @param value receives the value
 * @return 1 or 0
 */
ZEL_API int32_t StrIsHexDigit(const char* text, int32_t* value);

/* Flags of stripChars. */
#define ZEL_STRIP_KEEP_BRACKETS 1 /**< keep "[" and "]" */
#define ZEL_STRIP_KEEP_QUOTES 4   /**< keep double quotes */
#define ZEL_STRIP_HEADER 0        /**< how section headers are cleaned */
#define ZEL_STRIP_ENTRY \
    (ZEL_STRIP_KEEP_BRACKETS | ZEL_STRIP_KEEP_QUOTES) /**< how entries are cleaned */

/**
 * Cleans a profile line in place: removes CR and LF, then double quotes (a
 * doubled one stands for one) and "[" and "]" unless flags keep them, cuts the
 * comment and trims blanks. Returns text.
 * @param text the line, changed in place
 * @param flags ZEL_STRIP_ flags
 * @return text
 */
ZEL_API char* stripChars(char* text, int32_t flags);
/**
 * Cuts text at its first ";".
 * @param text changed in place
 * @return text
 */
ZEL_API char* stripComments(char* text);
/**
 * Removes the run of c at the start of text and the one at its end (for the
 * double quote one at most at each end); the end pass keeps the first character.
 * @param text changed in place
 * @param c the character
 * @return text
 */
ZEL_API char* stripLdgTrlg(char* text, char c);

ZEL_EXTERN_C_END

#endif /* DUV_WINPROF_H */
