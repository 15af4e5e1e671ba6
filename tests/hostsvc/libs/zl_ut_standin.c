/*
 * A stand-in for the utility library, for tests only: answers the three calls
 * that temporary names use. What it answers comes from the environment:
 *   ZL_UT_TEMPDIR  the temporary directory it reports (unset: no such option)
 *   ZL_UT_FAIL     "set" (no option set), "alloc" (no buffer), "option" (the
 *                  option call fails), "result2" (it returns 2), "unterminated"
 *                  (the value fills its buffer without a terminator)
 * zl_ut_standin_log records the arguments of the last calls.
 */
#include <stdlib.h>
#include <string.h>

#include "duv/sharelib.h"

typedef struct StandinLog {
    int32_t setNumber;
    uint32_t allocSize;
    int32_t option;
    uint32_t sizeIn;
    int32_t calls;
} StandinLog;

ZEL_API StandinLog zl_ut_standin_log;

#define STANDIN_SET ((ZelWord)0x5E7)

static int failing(const char* what) {
    const char* mode = getenv("ZL_UT_FAIL");
    return mode != NULL && strcmp(mode, what) == 0;
}

ZEL_API ZelWord UTGetGlobalOptionSet(int32_t number) {
    zl_ut_standin_log.setNumber = number;
    ++zl_ut_standin_log.calls;
    return number == 1 && !failing("set") ? STANDIN_SET : 0;
}

ZEL_API void* UTGlobalAllocFunction(uint32_t size) {
    zl_ut_standin_log.allocSize = size;
    return failing("alloc") ? NULL : malloc(size);
}

ZEL_API int32_t UTGetOption(ZelWord set, int32_t option, void* buffer, uint32_t* size) {
    const char* directory = getenv("ZL_UT_TEMPDIR");
    char* bytes = (char*)buffer;
    size_t room;
    zl_ut_standin_log.option = option;
    zl_ut_standin_log.sizeIn = *size;
    if (set != STANDIN_SET || option != ZEL_UT_OPTION_TEMPDIR || directory == NULL ||
        failing("option") || *size <= ZEL_UT_OPTION_VALUE_OFFSET)
        return 0;
    room = *size - ZEL_UT_OPTION_VALUE_OFFSET;
    memset(bytes, 0x7F, ZEL_UT_OPTION_VALUE_OFFSET); /* a header the caller must not read */
    if (failing("unterminated")) {
        memset(bytes + ZEL_UT_OPTION_VALUE_OFFSET, 'u', room);
        return 1;
    }
    if (strlen(directory) >= room) return 0;
    strcpy(bytes + ZEL_UT_OPTION_VALUE_OFFSET, directory);
    *size = (uint32_t)(ZEL_UT_OPTION_VALUE_OFFSET + strlen(directory) + 1);
    return failing("result2") ? 2 : 1;
}

/* The calls match what the caller expects of them. */
static const ZelUTGetGlobalOptionSetProc checkSet = UTGetGlobalOptionSet;
static const ZelUTGlobalAllocFunctionProc checkAlloc = UTGlobalAllocFunction;
static const ZelUTGetOptionProc checkOption = UTGetOption;
ZEL_API const void* zl_ut_standin_checks[3] = {&checkSet, &checkAlloc, &checkOption};
