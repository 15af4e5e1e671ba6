// The filter's built-in string table, used for profile keys and the title.
#pragma once

#include <cstdint>

#include "duv/zeltypes.h"

namespace zel {

// Ids of the built-in strings that the setup and profile code look up.
enum StringId : int16_t {
    kStrDefaults = 0,
    kStrMode = 1,
    kStrHeader = 2,
    kStrDefaultMode = 3,
    kStrDriver = 4,
    kStrColorTableSource = 5,
    kStrDefaultFileSpec = 6,
    kStrFont = 7,
    kStrColor = 8,
    kStrFile = 9,
    kStrProfile = 10,
    kStrTitle = 0x1407,
    kStrNotDefined = -1,
};

}  // namespace zel

// Copies the text of string `id` (low 16 bits, signed) into buffer when it fits
// with its terminator; returns its length, or 0 for an id not in the table
// (whose buffer then receives "Not Defined").
extern "C" int32_t LoadString(ZelWord instance, int32_t id, char* buffer, int32_t size);
