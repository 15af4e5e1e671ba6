// Compound documents: what the reader and the writer share about the control
// blocks of storages and document streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "docindex.h"
#include "doctables.h"
#include "duv/winmem.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"
#include "iocb.h"

namespace zel::doc {

constexpr int32_t kStageSize = 4096;
constexpr char kHeaderFormat[] = "8c16c5s10c8l";
constexpr char kEntryReadFormat[] = "64C1S2C3L16C1L2D2L2C";
constexpr char kEntryWriteFormat[] = "64C1S2C3L16C1L2D2L2C2C";
constexpr char kRootName[] = "Root Entry";

inline ZelIO* lockIO(ZelHandle handle) {
    return handle == 0 ? nullptr : static_cast<ZelIO*>(GlobalLock(handle));
}

// The control block's address fields hold tables and records of this code;
// these keep the casts in one place.
template <class T, class Field>
T* as(Field field) {
    return reinterpret_cast<T*>(field);
}
template <class Field, class T>
void store(Field& field, T* value) {
    field = reinterpret_cast<Field>(value);
}

inline ZelDocHeader* headerOf(const ZelIO* io) { return as<ZelDocHeader>(io->lpHeader); }
inline uint32_t** fatOf(const ZelIO* io) { return as<uint32_t*>(io->lplpFAT); }
inline uint32_t** miniFatOf(const ZelIO* io) { return as<uint32_t*>(io->lplpMiniFAT); }

// Frees the header copy, the directory's sectors and the tables that a read
// storage owns, and forgets them.
void freeTables(ZelIO* io);

// What the `DocIO` record holds: the document handle first, then where the
// last read stood on the entry's chain and on the mini stream's chain.
struct DocIORecord {
    ZelHandle hDocument;
    ChainCursor entry;
    ChainCursor mini;
};

// The staging record of a document stream being written: the buffer first,
// then the last sector of the entry's chain and where the last rewrite stood.
struct StageRecord {
    uint8_t* lpBuffer;
    uint32_t dwLastSector;  // ZEL_SECT_FREE: no sector yet
    uint32_t dwSectors;     // length of the entry's chain
    ChainCursor rewrite;
};

// The document being written, behind `lpEntryCount`: the entry count first,
// then the directory's room, the mini stream's end and the storages' names.
struct DocState {
    uint32_t dwEntryCount;
    uint32_t dwEntryRoom;  // entries the directory array holds
    uint32_t dwMiniUsed;   // mini sectors given out
    uint32_t dwMiniTail;   // last sector of the mini stream's chain
    ChainCursor mini;      // on the mini stream's chain
    NameIndex* names;      // null: the trees are walked instead
};

inline DocState* stateOf(const ZelIO* io) { return as<DocState>(io->lpEntryCount); }
inline ZelDocEntry** directoryOf(const ZelIO* io) { return as<ZelDocEntry*>(io->lplpDirectory); }

// A handle made while writing a document (the directory lives in memory).
inline bool isWriting(const ZelIO* io) { return io->lplpDirectory != 0; }

// A stream over a file, as opposed to a memory block or a host function.
inline bool isFileStream(const ZelIO* io) { return io->lpfnCallback == 0 && io->lNextFill != -1; }

// Handles read from a file stream get a buffer of their own, so that reading
// through one never disturbs another.
inline bool ownsBuffer(const ZelIO* io) { return isFileStream(io) && !isWriting(io); }

// File offset of a sector, or -1 when it is not a place a stream can reach.
inline int32_t sectorOffset(uint32_t sector, uint32_t within = 0) {
    const uint64_t offset = (uint64_t{sector} + 1) * ZEL_DOC_SECTOR + within;
    return offset <= INT32_MAX ? static_cast<int32_t>(offset) : -1;
}

// The size of the open entry as a stream position.
inline int32_t entrySize(const ZelIO* io) {
    return io->dwEntrySize > INT32_MAX ? INT32_MAX : static_cast<int32_t>(io->dwEntrySize);
}

// A new control block copied from `parent`; for file streams with a buffer of
// its own and an empty buffer state. It shares the parent's tables and owns
// none (bOwnsTables 0). 0: no memory.
ZelHandle copyControlBlock(const ZelIO* parent);
// After reading through a handle of a document opened on a file stream.
void fileMoved(const ZelIO* io);
// Frees a handle made by copyControlBlock, with its own buffer.
void freeControlBlock(ZelHandle handle);

// Owns a handle made by copyControlBlock until release(): frees it with its
// own buffer and the tables it owns.
class ControlBlock {
public:
    explicit ControlBlock(ZelHandle handle) : handle_(handle) {}
    ~ControlBlock();
    ControlBlock(const ControlBlock&) = delete;
    ControlBlock& operator=(const ControlBlock&) = delete;

    ZelHandle get() const { return handle_; }
    ZelHandle release() { return std::exchange(handle_, 0); }

private:
    ZelHandle handle_;
};

// Owns a memory handle until release().
class MemoryHandle {
public:
    explicit MemoryHandle(ZelHandle handle) : handle_(handle) {}
    ~MemoryHandle() {
        if (handle_ != 0) GlobalFree(handle_);
    }
    MemoryHandle(const MemoryHandle&) = delete;
    MemoryHandle& operator=(const MemoryHandle&) = delete;

    ZelHandle get() const { return handle_; }
    ZelHandle release() { return std::exchange(handle_, 0); }

private:
    ZelHandle handle_;
};

// Owns a block of zelPtrGlobalAlloc until release().
struct PtrFree {
    void operator()(void* block) const { zelPtrGlobalFree(block); }
};
template <class T>
using PtrBlock = std::unique_ptr<T, PtrFree>;

// Owns a directory cell and the entries it points to.
struct DirectoryFree {
    void operator()(ZelDocEntry** cell) const {
        zelPtrGlobalFree(*cell);
        zelPtrGlobalFree(cell);
    }
};
using DirectoryOwner = std::unique_ptr<ZelDocEntry*, DirectoryFree>;

// Frees the tables of a document being written and clears them from the file
// stream that carried them.
void releaseDocument(ZelIO* root);

// Checks an entry name that the writer is asked to create.
bool validEntryName(const char* name);

}  // namespace zel::doc
