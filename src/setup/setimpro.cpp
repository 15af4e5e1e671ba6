// Setup creation: a setup record filled from the filter's profile, or with the
// defaults when there is no profile.
#include <cstring>
#include <utility>

#include "duv/winmem.h"
#include "duv/winprof.h"
#include "duv/winstrs.h"
#include "duv/zelio.h"
#include "loadstr.h"
#include "setup.h"

namespace {

constexpr char kProfileExtension[] = ".ini";

// Copies text into a field when it fits whole; a cut name would mean another file or section.
template <size_t N>
bool copyWhole(char (&field)[N], const char* text) {
    const size_t length = strnlen(text, N);
    if (length == N) return false;
    std::memcpy(field, text, length + 1);
    return true;
}

// The profile's name: the one the host gave, else the loaded module's base
// name with ".ini". False when it cannot be held by the record.
bool profileName(InterpretStructure* setup, const char* given, const char* modulePath) {
    if (given != nullptr && given[0] != '\0') return copyWhole(setup->szProfileFile, given);
    char base[ZEL_DLLNAME_LEN];
    s_getname(base, modulePath);
    const size_t length = std::strlen(base);
    if (length + sizeof kProfileExtension > sizeof setup->szProfileFile) return false;
    std::memcpy(setup->szProfileFile, base, length);
    std::memcpy(setup->szProfileFile + length, kProfileExtension, sizeof kProfileExtension);
    return true;
}

// The setup record while it is being made: freed unless handed out.
class NewSetup {
public:
    explicit NewSetup(uint32_t size) : handle_(GlobalAlloc(ZEL_GMEM_FLAGS, size)) {
        if (handle_ != 0) record_ = static_cast<InterpretStructure*>(GlobalLock(handle_));
    }
    ~NewSetup() {
        if (handle_ == 0) return;
        GlobalUnlock(handle_);
        GlobalFree(handle_);
    }
    InterpretStructure* record() const { return record_; }
    ZelHandle release() {
        GlobalUnlock(handle_);
        return std::exchange(handle_, 0);
    }

private:
    ZelHandle handle_;
    InterpretStructure* record_ = nullptr;
};

}  // namespace

extern "C" ZelHandle xCreateSetup(ZelWord instance, const char* profile, const char* mode,
                                  ZelWord) {
    hInst = instance;
    strupr(szIM_Filter);

    // The options block never ends before the structure's own options.
    const int32_t options = GetOptionsSize();
    const uint32_t optionsSize = options > static_cast<int32_t>(sizeof(ZelOptions))
                                     ? static_cast<uint32_t>(options)
                                     : sizeof(ZelOptions);
    NewSetup setup(zel::kSetupBaseSize + optionsSize);
    InterpretStructure* record = setup.record();
    if (record == nullptr) return 0;
    record->dwSetupMagic = ZEL_SETUP_MAGIC;

    // The host may have written the module's path without a terminator.
    char modulePath[ZEL_DLLNAME_LEN];
    std::memcpy(modulePath, import_szDLLName, sizeof modulePath);
    modulePath[sizeof modulePath - 1] = '\0';

    if (!profileName(record, profile, modulePath) ||
        GetProfileDirectory(record->szProfileFile, modulePath) != 0) {
        // Without a profile the record carries the defaults; that is no error.
        std::memset(record->szProfileFile, 0, sizeof record->szProfileFile);
        xUseDefaultSettings(record);
        return setup.release();
    }

    if (mode != nullptr && mode[0] != '\0') {
        if (!copyWhole(record->szSection, mode)) return 0;
    } else {
        char key[ZEL_NAME_LEN];
        LoadString(hDLLModule, zel::kStrMode, key, sizeof key);
        GetPrivateProfileString(szIM_Filter, key, "", record->szSection, sizeof record->szSection,
                                record->szProfileFile);
    }
    if (xLoadProfile(record, 1, 1) == 0) return 0;
    return setup.release();
}
