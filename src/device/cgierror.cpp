// Driver errors: asking for them and mapping them to result codes.

#include "cgicall.h"
#include "device.h"
#include "inquire.h"

namespace {

// Driver codes, compared as unsigned 32-bit values, and what they map to.
struct CodeRange {
    // Both ends are inclusive, so a single code such as 20 has first equal to last.
    uint32_t first;
    uint32_t last;
    int32_t result;
};

// The ranges do not overlap, so their order does not affect the result.
constexpr CodeRange kDriverCodes[] = {
    {0, 0, ZEL_OK},
    {1, 19, ZEL_ERR_DRIVER},
    {20, 20, ZEL_ERR_DRIVER_20},
    {21, 26, ZEL_ERR_DRIVER_21_26},
    {27, 75, ZEL_ERR_DRIVER},
    {76, 76, ZEL_OK},
    {77, 160, ZEL_ERR_DRIVER},
    {161, 166, ZEL_ERR_DRIVER_161_166},
    {167, 167, ZEL_ERR_DRIVER},
    {168, 168, ZEL_ERR_DRIVER_168},
    {300, 300, ZEL_ERR_MEMORY},
    {301, 301, ZEL_ERR_DRIVER_301},
    {302, 302, ZEL_ERR_READ},  // detail 269: see maperror
    {303, 303, ZEL_ERR_DRIVER_303},
    {304, 305, ZEL_ERR_DRIVER_304_305},
    {901, 901, ZEL_ERR_STOPPED},
};

constexpr uint32_t kDetailedCode = 302;
constexpr int32_t kDetail269 = 269;

}  // namespace

int32_t maperror(int32_t code, int32_t detail) {
    // A negative status such as -1 becomes 4294967295, lies in no range and so ends as
    // ZEL_ERR_DRIVER.
    const auto unsignedCode = static_cast<uint32_t>(code);
    // Tested before the table, whose entry for 302 would answer ZEL_ERR_READ whatever the detail.
    if (unsignedCode == kDetailedCode && detail == kDetail269) return ZEL_ERR_DRIVER_302_269;
    for (const CodeRange& range : kDriverCodes)
        if (unsignedCode >= range.first && unsignedCode <= range.last) return range.result;
    // Codes in the gaps between ranges, such as 169 to 299, end here.
    return ZEL_ERR_DRIVER;
}

// Sends no acknowledgement; 0 also comes back for a returned error that maps to ZEL_OK, such as
// 76.
int32_t cgierror(InterpretStructure* structure, DriverErrorRecord* record) {
    return zel::errorReturned(zel::ErrorQuery(structure->lpDriver), record)
               ? maperror(record->nCode, record->nDetail)
               : 0;
}

void set_err(InterpretStructure* structure, int32_t code) { structure->nErrorCode = code; }
