// EscapeSetup, EditSetup and DestroySetup of the export table.
#include <cstring>

#include "duv/winmem.h"
#include "setup.h"

namespace {

// The stream callback and the host option travel as 32-bit values.
constexpr int32_t kEscapeValueSize = 4;

// Applies escape 81 or 82 to an options block; returns false for other codes.
bool applyOptionEscape(ZelOptions& options, int32_t code, int32_t size, void* data) {
    if (code == ZEL_ESCAPE_STREAM_CALLBACK) {
        if (size == kEscapeValueSize)
            options.lpfnHostStream = reinterpret_cast<ZelHostStreamProc>(data);
        return true;
    }
    if (code == ZEL_ESCAPE_HOST_OPTION) {
        if (size == kEscapeValueSize && data != nullptr) {
            uint32_t value;
            std::memcpy(&value, data, sizeof value);
            options.dwHostOption = value;
        }
        return true;
    }
    return false;
}

}  // namespace

extern "C" int32_t xEscapeSetup(ZelHandle setup, int32_t code, int32_t size, void* data,
                                ZelWord arg4, ZelWord arg5) {
    if (setup == 0) return 0;
    auto* record = static_cast<InterpretStructure*>(GlobalLock(setup));
    // A record the host made itself keeps its options with the filter's hook.
    const bool ours = record != nullptr && record->dwSetupMagic == ZEL_SETUP_MAGIC;
    ZelOptions hookOptions{};
    if (!ours)
        EscapeSetup(setup, zel::kEscapeGetOptions, sizeof hookOptions, nullptr,
                    reinterpret_cast<ZelWord>(&hookOptions), 0);
    ZelOptions& options = ours ? record->Options : hookOptions;
    int32_t result = 0;
    if (!applyOptionEscape(options, code, size, data))
        result = EscapeSetup(setup, code, size, data, arg4, arg5);
    if (!ours) EscapeSetup(setup, zel::kEscapePutOptions, sizeof hookOptions, &hookOptions, 0, 0);
    GlobalUnlock(setup);
    return result;
}

extern "C" int32_t xEditSetup(ZelWord, ZelWord, ZelWord) { return 0; }

extern "C" int32_t xDestroySetup(ZelHandle setup) {
    if (GlobalLock(setup) == nullptr) return zel::kDestroyCannotLock;
    GlobalUnlock(setup);
    GlobalFree(setup);
    return 0;
}
