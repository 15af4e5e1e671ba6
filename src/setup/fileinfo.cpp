// The file information query: opens the input in the form the host gives,
// clears the host's record and hands both to the filter's information hook.
#include <cstring>

#include "duv/winmem.h"
#include "duv/zelio.h"
#include "setup.h"

namespace {

constexpr size_t kSizeWord = sizeof(int32_t);

bool hasText(const char* path) { return path != nullptr && path[0] != '\0'; }

// The input, read-only: through the host's stream function when there is one,
// else from the host's memory handle when no path is given, else from the path.
class InfoInput {
public:
    ~InfoInput() {
        if (stream_ != 0) zelClose(stream_);
        if (memory_ != 0) GlobalUnlock(memory_);
    }

    ZelHandle open(const char* path, ZelWord handleOrContext, ZelHostStreamProc function) {
        ZelIOSource source{};
        if (function != nullptr) {
            source.lpData = handleOrContext;
            source.lpfnCallback = function;
            stream_ = zelOpen(path, &source, ZEL_OPEN_READ);
        } else if (handleOrContext != 0 && !hasText(path)) {
            const ZelHandle memory = handleOrContext;
            locked_ = GlobalLock(memory);
            source.lpData = reinterpret_cast<ZelWord>(&locked_);
            source.dwSize = GlobalSize(memory);
            stream_ = zelOpen(nullptr, &source, ZEL_OPEN_READ);
            if (stream_ != 0)
                memory_ = memory;
            else
                GlobalUnlock(memory);
        } else {
            stream_ = zelOpen(path, nullptr, ZEL_OPEN_READ);
        }
        return stream_;
    }

private:
    ZelHandle stream_ = 0;
    ZelHandle memory_ = 0;  // the host's, only locked here
    void* locked_ = nullptr;
};

}  // namespace

extern "C" int32_t GetFileInfo(const char* path, ZelFileInfo* record, ZelWord handleOrContext,
                               ZelHostStreamProc function) {
    // A record whose size word cannot even hold itself is not cleared.
    const int32_t size = record != nullptr ? record->nSize : 0;
    if (size >= zel::kInfoFlagsEnd) record->dwPresent = 0;
    InfoInput input;
    const ZelHandle stream = input.open(path, handleOrContext, function);
    if (size > static_cast<int32_t>(kSizeWord))
        std::memset(reinterpret_cast<char*>(record) + kSizeWord, 0, size - kSizeWord);
    int32_t work = 0;
    return iGetFileInfo(stream, record, &work);
}
