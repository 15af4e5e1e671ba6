// The record's defaults, and the choice of a profile mode by its number.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "duv/winmem.h"
#include "duv/winprof.h"
#include "duv/winstrs.h"
#include "loadstr.h"
#include "setup.h"

namespace {

// The keys of the filter's own section are listed into a buffer this size.
constexpr size_t kKeyListSize = 4096;
constexpr int32_t kModeValueRead = 13;

// A zero-filled block from memalloc, given back with if_free.
class KeyList {
public:
    KeyList() : keys_(static_cast<char*>(memalloc(kKeyListSize))) {}
    ~KeyList() { if_free(&keys_); }
    KeyList(const KeyList&) = delete;
    KeyList& operator=(const KeyList&) = delete;
    char* data() const { return keys_; }

private:
    char* keys_;
};

// Preferred modes are keys that begin with "*"; keys that begin with "~" are no modes.
bool considered(const char* key, bool preferredPass) {
    if (preferredPass) return key[0] == '*';
    return key[0] != '*' && key[0] != '~';
}

}  // namespace

extern "C" int32_t xUseDefaultSettings(InterpretStructure* setup) {
    setup->szSection[0] = '\0';
    std::snprintf(setup->szDriverMode, sizeof setup->szDriverMode, "%s.0", szIM_Filter);
    LoadString(hInst, zel::kStrFile, setup->szColorTableSource, sizeof setup->szColorTableSource);
    setup->dwImportReserved = 0;
    setup->nColorTableUsed = 0;
    return SetOptions(setup);
}

extern "C" int32_t SetDriverMode(int32_t mode, InterpretStructure* setup) {
    char wanted[ZEL_DRIVER_MODE_LEN];
    std::snprintf(wanted, sizeof wanted, "%s.%d", szIM_Filter, mode);

    KeyList list;
    if (list.data() == nullptr) return 1;
    GetPrivateProfileString(szIM_Filter, nullptr, "", list.data(), kKeyListSize,
                            setup->szProfileFile);
    const char* end = list.data() + kKeyListSize;
    for (const bool preferredPass : {true, false}) {
        for (const char* key = list.data(); key < end && key[0] != '\0';
             key += strnlen(key, end - key) + 1) {
            // A key the record cannot hold as its section name names no mode it can load.
            if (!considered(key, preferredPass) ||
                strnlen(key, end - key) >= sizeof setup->szSection)
                continue;
            char value[kModeValueRead];
            GetPrivateProfileString(szIM_Filter, key, "", value, sizeof value,
                                    setup->szProfileFile);
            if (stricmp(value, wanted) != 0) continue;
            std::memcpy(setup->szSection, key, std::strlen(key) + 1);
            xLoadProfile(setup, 1, 1);
            return 0;
        }
    }
    std::memcpy(setup->szDriverMode, wanted, std::strlen(wanted) + 1);
    return 1;
}
