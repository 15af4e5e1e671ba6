// The control block behind a stream handle, and what the stream files share.
// Callers of the stream library never see these fields.
#pragma once

#include <cstdint>
#include <cstdio>

#include "duv/host.h"
#include "duv/winmem.h"
#include "duv/zelio.h"

// A stream handle is a memory handle of this block (allocated zero-filled, so
// every field not set by zelOpen starts at 0).
struct ZelIO {
    std::FILE* lpFile;               // file streams: the C library file; 0 otherwise
    ZelHandle hBuffer;               // file: the handle's own buffer; memory: the caller's block
    void** lplpBlock;                // memory: the caller's variable holding the block's address
    int32_t nPos;                    // buffer index of the next byte to read or write
    int32_t nLast;                   // index of the last valid byte; -1 when empty
    int32_t nLimit;                  // index of the last usable byte
    int32_t lBufStart;               // stream offset of buffer byte 0
    int32_t lNextFill;               // file: offset of the next fill; -1 marks a memory stream
    int32_t bDirty;                  // the buffer holds bytes not yet in the file
    int32_t nGrowBy;                 // memory: growth beyond one byte when a write reaches the end
    int32_t lLength;                 // file: its size; memory: index of the last data byte at open
    ZelHandle hStage;                // compound documents being written: the staging buffer
    ZelHostStreamProc lpfnCallback;  // host streams: the host stream function
    ZelWord lpContext;               // host streams: first argument of every host call
    int32_t dwMode;                  // the open mode given to zelOpen
    int32_t bKeepOpen;               // the file belongs to the caller (mode -1)
    int32_t nError;                  // 0, or -1 once an operation has failed
    uint16_t wByteOrder;             // typed data: 1 big-endian, else little-endian
    uint16_t wRealFormat;            // 4-byte reals: 1 16.16 fixed point, else IEEE single
    uint16_t wLineFormat;            // zelWriteLine: 0 CR LF, 1 CR, 2 LF
    void* lpHeader;                  // compound documents: the document header
    int32_t bByName;                 // opened by path ("stdin" and "stdout" included)
    int32_t lDocPos;                 // compound documents: position in the document stream
    int32_t bOwnsTables;             // compound documents: the root storage owns header and tables
    int32_t bDocMode;                // compound documents: zelRead and zelSeek go to the entry
    int32_t bIsStream;               // compound documents: 1 stream, 0 storage
    void* lplpFAT;                   // compound documents: sector allocation table
    void* lplpMiniFAT;               // compound documents: mini-sector allocation table
    uint32_t dwMiniStart;            // compound documents: first sector of the mini stream
    uint32_t dwMiniSize;             // compound documents: size of the mini stream
    uint32_t dwEntryStart;           // compound documents: first sector of the open entry
    uint32_t dwEntrySize;            // compound documents: size of the open entry
    uint32_t dwSearchEntry;          // compound documents: where name searches start
    ZelHandle hDocIO;                // compound documents: link to the host-stream wrapper
    void* lplpDIFAT;                 // compound documents: table of allocation-table sectors
    void* lpEntryCount;              // compound documents being written: number of entries
    uint32_t dwEntryIndex;           // compound documents being written: own directory entry
    void* lplpDirectory;             // compound documents being written: the directory
    ZelHandle hFileStream;           // compound documents being written: the file's stream

    // Kept by the stream library itself.
    uint8_t* lpBuf;       // where the buffer's bytes are (file buffer or block)
    int32_t lFilePos;     // file: where the C library file stands, -1 unknown
    int32_t bSequential;  // file: cannot seek (pipe, terminal): read and write in order
    // Compound documents read: the directory's sectors in chain order, made
    // when the root storage opens and shared, like the tables, by every
    // handle of the document; null when they are found afresh each time.
    uint32_t* lpDirSectors;
    uint32_t dwDirEntries;  // four per sector
};

namespace zel::io {

constexpr int32_t kBufferSize = 12288;
constexpr int32_t kMemoryStream = -1;  // lNextFill of a memory stream

// Blocks never move, so the control block is where its header says. zelOpen
// locks once with GlobalLock; the operations take the address from there.
inline ZelIO* lockIO(ZelHandle stream) {
    return static_cast<ZelIO*>(reinterpret_cast<const ZelBlockHeader*>(stream)->lpData);
}

inline bool isMemory(const ZelIO* io) { return io->lNextFill == kMemoryStream; }
inline bool isHost(const ZelIO* io) { return io->lpfnCallback != nullptr; }
inline bool openForWriting(const ZelIO* io) { return (io->dwMode & 0x0003) != 0; }

inline int32_t callHost(const ZelIO* io, int32_t operation, ZelWord arg1, ZelWord arg2) {
    return io->lpfnCallback(io->lpContext, operation, arg1, arg2);
}

// Positions the file at offset: 0, or -1. Before a read, a file known to
// stand there already is not asked (a sequential reader of a pipe never
// seeks); always (before writes) and the caller's own files are positioned
// every time. A file that cannot seek succeeds only where it stands.
int32_t positionFile(ZelIO* io, int32_t offset, bool always);
// Reads up to size bytes at lNextFill into destination: count, or -1.
int32_t readFileAt(ZelIO* io, void* destination, int32_t size);
// Measures lLength: the file's size, the position kept.
void measureLength(ZelIO* io);
// Reallocates a memory stream's block to size bytes and tells the caller's
// variable where it is now; false (nothing changed) when that fails.
bool growBlock(ZelIO* io, int64_t size);

// The compound-document reader answers zelRead and zelSeek for handles with
// bDocMode set (docRead and docSeek); null routes make them fail with -1.
struct DocModeRoutes {
    int32_t (*read)(ZelHandle stream, void* buffer, int32_t count);
    int32_t (*seek)(ZelHandle stream, int32_t offset, int32_t origin);
};
extern DocModeRoutes docModeRoutes;

}  // namespace zel::io
