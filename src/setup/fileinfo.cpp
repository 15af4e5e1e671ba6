// The file information query.
#include "filter/entries.h"

namespace {
constexpr int32_t kCannotOpenInput = 7;
}

// Inputs cannot be opened yet; the record is left untouched.
extern "C" int32_t GetFileInfo(const char*, ZelFileInfo*, ZelWord, ZelHostStreamProc) {
    return kCannotOpenInput;
}
