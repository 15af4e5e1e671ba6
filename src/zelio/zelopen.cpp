// zelOpen: a stream handle over a path, an open file, a memory block or a host stream.
#include <climits>
#include <cstring>

#include "iocb.h"
#include "sysio.h"

namespace {

bool hasPath(const char* path) { return path != nullptr && path[0] != '\0'; }

bool hasHostFunction(const ZelIOSource* source) {
    return source != nullptr && source->lpfnCallback != nullptr;
}

// The C library mode for a path, or null for a mode that selects none
// (low byte set but neither write nor update, without start-empty).
const char* fileMode(int32_t mode) {
    const char* chosen = nullptr;
    if ((mode & 0xFF) == 0)
        chosen = "r";
    else if (mode & ZEL_OPEN_UPDATE)
        chosen = "r+";
    else if (mode & ZEL_OPEN_WRITE)
        chosen = "w+";
    if (mode & ZEL_OPEN_EMPTY) chosen = "w+";
    return chosen;
}

int32_t testFile(const char* path, const ZelIOSource* source) {
    if (hasHostFunction(source))
        return source->lpfnCallback(0, ZEL_HOSTIO_TEST, reinterpret_cast<ZelWord>(path), 0);
    if (!hasPath(path)) return -1;
    std::FILE* file = zel::sys::fileOpen(path, "r");
    if (file == nullptr) return -1;
    zel::sys::fileClose(file);
    return 1;
}

int32_t deleteFile(const char* path, const ZelIOSource* source) {
    if (hasHostFunction(source))
        return source->lpfnCallback(0, ZEL_HOSTIO_DELETE, reinterpret_cast<ZelWord>(path), 0);
    if (!hasPath(path)) return 0;
    return zel::sys::fileRemove(path) == 0 ? 1 : 0;
}

// Frees a half-made control block; nothing of it reaches the caller.
ZelHandle failOpen(ZelHandle handle) {
    GlobalFree(handle);
    return 0;
}

// A buffered stream over file: its own 12288-byte buffer, first fill from
// offset 0 whatever position the file had.
bool attachFile(ZelIO* io, std::FILE* file) {
    const ZelHandle buffer = GlobalAlloc(ZEL_GMEM_FLAGS, zel::io::kBufferSize);
    if (buffer == 0) return false;
    io->hBuffer = buffer;
    io->lpBuf = static_cast<uint8_t*>(GlobalLock(buffer));
    io->lpFile = file;
    io->nPos = 0;
    io->nLast = -1;
    io->nLimit = zel::io::kBufferSize - 1;
    io->lBufStart = 0;
    io->lNextFill = 0;
    // A file that cannot tell its position (a pipe, a terminal) is read and
    // written in order from where it stands, which counts as offset 0.
    const long position = zel::sys::fileTell(file);
    io->bSequential = position < 0;
    io->lFilePos = position < 0 ? 0 : (position <= INT32_MAX ? static_cast<int32_t>(position) : -1);
    return true;
}

// The data of a memory block end before its trailing zero bytes and the one
// byte before them (the terminator that closing a written stream leaves).
bool attachMemory(ZelIO* io, ZelIOSource* source, int32_t mode) {
    if (source == nullptr || source->lpData == 0) return false;
    auto** variable = reinterpret_cast<void**>(source->lpData);
    auto* block = static_cast<uint8_t*>(*variable);
    if (block == nullptr) return false;
    const ZelHandle handle = GlobalHandle(block);
    // Never look past the block, whatever size the caller names.
    uint32_t size = source->dwSize;
    if (size > GlobalSize(handle)) size = GlobalSize(handle);
    if (size > static_cast<uint32_t>(INT32_MAX) ||
        source->dwGrowBy > static_cast<uint32_t>(INT32_MAX))
        return false;
    io->hBuffer = handle;
    io->lplpBlock = variable;
    io->lpBuf = block;
    if (mode & ZEL_OPEN_EMPTY) {
        io->nLast = -1;
        io->nLimit = static_cast<int32_t>(size) - 1;
    } else {
        while (size != 0 && block[size - 1] == 0) --size;
        // An empty or all-zero block holds no data and no terminator.
        if (size != 0) --size;
        source->dwSize = size;
        io->nLast = io->nLimit = static_cast<int32_t>(size) - 1;
    }
    io->nGrowBy = static_cast<int32_t>(source->dwGrowBy);
    io->nPos = 0;
    io->lBufStart = 0;
    io->lNextFill = zel::io::kMemoryStream;
    io->lpFile = nullptr;
    return true;
}

}  // namespace

extern "C" ZelHandle zelOpen(const char* path, ZelIOSource* source, int32_t mode) {
    // Test and delete make no handle: their status comes back in its place.
    if (mode == ZEL_OPEN_TEST) return static_cast<ZelHandle>(intptr_t{testFile(path, source)});
    if (mode == ZEL_OPEN_DELETE) return static_cast<ZelHandle>(intptr_t{deleteFile(path, source)});

    const ZelHandle handle = GlobalAlloc(ZEL_GMEM_FLAGS, sizeof(ZelIO));
    if (handle == 0) return 0;
    ZelIO* io = static_cast<ZelIO*>(GlobalLock(handle));
    io->dwMode = mode;

    if (mode == ZEL_OPEN_ATTACH) {
        io->bKeepOpen = 1;
        if (source == nullptr) return failOpen(handle);
        if (source->lpfnCallback != nullptr) {
            io->lpfnCallback = source->lpfnCallback;
            io->lpContext = source->lpContext;
            return handle;
        }
        if (source->lpFile == nullptr || !attachFile(io, source->lpFile)) return failOpen(handle);
    } else {
        if (hasHostFunction(source)) {
            const int32_t context = source->lpfnCallback(
                source->lpData, ZEL_HOSTIO_OPEN, reinterpret_cast<ZelWord>(path),
                static_cast<ZelWord>(static_cast<intptr_t>(mode)));
            if (context != 0) {
                io->lpfnCallback = source->lpfnCallback;
                io->lpContext = static_cast<ZelWord>(static_cast<intptr_t>(context));
                return handle;
            }
            // Declined: the path is opened as if no host function had been
            // given; its lpData names no memory block, so without a path
            // there is nothing to open.
            if (!hasPath(path)) return failOpen(handle);
        }
        if (hasPath(path)) {
            io->bByName = 1;
            const char* cmode = fileMode(mode);
            if (cmode == nullptr) return failOpen(handle);
            std::FILE* file = nullptr;
            bool owned = false;
            if (std::strcmp(path, "stdin") == 0) {
                file = stdin;
            } else if (std::strcmp(path, "stdout") == 0) {
                file = stdout;
            } else {
                file = zel::sys::fileOpen(path, cmode);
                owned = true;
            }
            if (file == nullptr) return failOpen(handle);
            if (!attachFile(io, file)) {
                if (owned) zel::sys::fileClose(file);
                return failOpen(handle);
            }
        } else if (!attachMemory(io, source, mode)) {
            return failOpen(handle);
        }
    }

    io->nError = 0;
    io->wLineFormat = 2;
    if (zel::io::isMemory(io))
        io->lLength = io->nLast;
    else
        zel::io::measureLength(io);
    return handle;
}
