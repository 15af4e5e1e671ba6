// The import entry.
#include "filter/entries.h"

namespace {
constexpr int32_t kNoDriver = 27;
}

// The interpreter and its output driver are not built yet: every import fails
// as if no driver could be loaded, and touches nothing.
extern "C" int32_t ImportFile(ZelWord, const char*, const char*, const char*, HostImportRecord*) {
    return kNoDriver;
}
