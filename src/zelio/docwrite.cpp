// Compound documents, writing: the root storage and the entries inside it,
// and the bytes of document streams, staged and moved to the file.
#include <cstring>
#include <initializer_list>

#include "docio.h"
#include "duv/winstrs.h"

using namespace zel::doc;

extern "C" const uint8_t ROOT_CLASSID[16] = {0x70, 0xAE, 0x7B, 0xEA, 0x3B, 0xFB, 0xCD, 0x11,
                                             0xA9, 0x03, 0x00, 0xAA, 0x00, 0x51, 0x0E, 0xA3};
extern "C" const uint8_t STORAGE_CLASSID[16] = {0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

namespace zel::doc {

bool validEntryName(const char* name) {
    if (name == nullptr || name[0] == 0) return false;
    const size_t length = strnlen(name, ZEL_DOC_NAME_MAX + 1);
    if (length > ZEL_DOC_NAME_MAX) return false;
    // Characters that the format keeps out of names.
    return std::strpbrk(name, "/\\:!") == nullptr;
}

}  // namespace zel::doc

namespace {

const uint8_t kZeros[ZEL_DOC_SECTOR] = {};

int32_t position(ZelHandle file) { return zelSeek(file, 0, ZEL_SEEK_CUR); }

// The sector that starts at the file's current position, or ZEL_SECT_END when
// the position is not on a sector boundary past the header.
uint32_t sectorHere(ZelHandle file) {
    const int32_t at = position(file);
    if (at < ZEL_DOC_SECTOR || at % ZEL_DOC_SECTOR != 0) return ZEL_SECT_END;
    return static_cast<uint32_t>(at / ZEL_DOC_SECTOR - 1);
}

bool setFAT(const ZelIO* io, uint32_t index, uint32_t value) {
    return WriteToFAT(headerOf(io), fatOf(io), index, value) == 1;
}

// Makes room in the directory array for one more entry; false: no memory.
bool roomForEntry(const ZelIO* io) {
    DocState* state = stateOf(io);
    if (state->dwEntryCount < state->dwEntryRoom) return true;
    if (state->dwEntryRoom > UINT32_MAX / 2 / sizeof(ZelDocEntry)) return false;
    const uint32_t room = state->dwEntryRoom * 2;
    auto* grown = static_cast<ZelDocEntry*>(zelPtrGlobalAlloc(room * sizeof(ZelDocEntry)));
    if (grown == nullptr) return false;
    ZelDocEntry** directory = directoryOf(io);
    std::memcpy(grown, *directory, state->dwEntryCount * sizeof(ZelDocEntry));
    zelPtrGlobalFree(*directory);
    *directory = grown;
    state->dwEntryRoom = room;
    return true;
}

struct Duplicate {
    const ZelDocEntry* directory;
    const char* name;
};

bool readMemoryEntry(void* context, uint32_t index, ZelDocEntry* entry) {
    *entry = static_cast<Duplicate*>(context)->directory[index];
    return true;
}

bool sameName(void* context, uint32_t, const ZelDocEntry& entry) {
    return stricmp(entry.szName, static_cast<Duplicate*>(context)->name) == 0;
}

// Readers find names without regard to case, so a storage may hold a name
// only once in that sense. The storage's name index answers; without one the
// tree is walked. Also false without memory for the walk.
bool nameIsFree(const ZelIO* parent, const char* name) {
    const DocState* state = stateOf(parent);
    const int32_t free = nameFree(state->names, directoryOf(parent), state->dwEntryCount,
                                  parent->dwEntryIndex, name);
    if (free >= 0) return free == 1;
    const ZelDocEntry* directory = *directoryOf(parent);
    Duplicate search{directory, name};
    return walkSiblings(directory[parent->dwEntryIndex].dwChild, state->dwEntryCount,
                        readMemoryEntry, sameName, &search) == 1;
}

// Links entry `index` into the tree at `owner` by walking down from its top,
// as AddToTree does when no name index can place it.
void linkByWalk(ZelDocEntry* directory, uint32_t count, ZelDocEntry& owner, uint32_t index) {
    if (owner.dwChild == ZEL_SECT_FREE) {
        owner.dwChild = index;
        return;
    }
    const ZelDocEntry& added = directory[index];
    uint32_t current = owner.dwChild;
    // Each step goes one level down; the tree holds at most count entries.
    for (uint32_t steps = 0; current < count && steps < count; ++steps) {
        ZelDocEntry& here = directory[current];
        const int order = compareInTree(added, here);
        if (order == 0) return;  // the same name: no direction to take
        uint32_t& link = order > 0 ? here.dwRight : here.dwLeft;
        if (link == ZEL_SECT_FREE) {
            link = index;
            return;
        }
        current = link;
    }
}

// Appends an entry (room was made before) and returns its index.
uint32_t addEntry(const ZelIO* io, const char* name, uint8_t type) {
    DocState* state = stateOf(io);
    const uint32_t index = state->dwEntryCount++;
    ZelDocEntry& entry = (*directoryOf(io))[index];
    std::memset(&entry, 0, sizeof entry);
    std::strncpy(entry.szName, name, ZEL_DOC_NAME_MAX);
    entry.wNameLength = static_cast<uint16_t>((std::strlen(entry.szName) + 1) * 2);
    entry.bType = type;
    entry.bColour = type == ZEL_DOC_STORAGE ? 1 : 0;
    entry.dwLeft = entry.dwRight = entry.dwChild = ZEL_SECT_FREE;
    if (type == ZEL_DOC_ROOT) std::memcpy(entry.abClassId, ROOT_CLASSID, 16);
    if (type == ZEL_DOC_STORAGE) std::memcpy(entry.abClassId, STORAGE_CLASSID, 16);
    entry.dwStart = ZEL_SECT_FREE;
    entry.dwSize = 0;
    if (type != ZEL_DOC_STREAM) entry.abTail[2] = entry.abTail[3] = 0x92;
    return index;
}

// The tables of a new document, kept in the file stream's control block.
bool startDocument(ZelHandle file, ZelIO* f) {
    if (f->lpHeader == 0) {
        void* header = zelPtrGlobalAlloc(sizeof(ZelDocHeader));
        if (header == nullptr) return false;
        store(f->lpHeader, header);
    }
    zelSetDocHeader(file, 1);
    ZelDocHeader* header = headerOf(f);
    TableOwner fat(newTable(128));
    TableOwner mini(newTable(128));
    DirectoryOwner directory(static_cast<ZelDocEntry**>(zelPtrGlobalAlloc(sizeof(ZelDocEntry*))));
    PtrBlock<DocState> state(static_cast<DocState*>(zelPtrGlobalAlloc(sizeof(DocState))));
    if (directory)
        *directory = static_cast<ZelDocEntry*>(zelPtrGlobalAlloc(4 * sizeof(ZelDocEntry)));
    if (!fat || !mini || !directory || *directory == nullptr || !state) {
        zelPtrGlobalFree(f->lpHeader);
        f->lpHeader = 0;
        return false;
    }
    header->dwFATSectors = 1;
    header->dwMiniFATSectors = 1;
    // Without an index the trees are walked: slower, but the same document.
    *state = DocState{0, 4, 0, ZEL_SECT_FREE, ChainCursor{}, newNameIndex()};
    store(f->lplpFAT, fat.release());
    store(f->lplpMiniFAT, mini.release());
    store(f->lplpDirectory, directory.release());
    store(f->lpEntryCount, state.release());
    return true;
}

}  // namespace

void zel::doc::releaseDocument(ZelIO* root) {
    ZelIO* file = lockIO(root->hFileStream);
    uint32_t** fat = fatOf(root);
    uint32_t** mini = miniFatOf(root);
    uint32_t** difat = as<uint32_t*>(root->lplpDIFAT);
    freeTable(&fat);
    freeTable(&mini);
    freeTable(&difat);
    ZelDocEntry** directory = directoryOf(root);
    if (directory != nullptr) zelPtrGlobalFree(*directory);
    zelPtrGlobalFree(directory);
    if (root->lpEntryCount != 0) freeNameIndex(stateOf(root)->names);
    zelPtrGlobalFree(root->lpEntryCount);
    zelPtrGlobalFree(root->lpHeader);
    for (ZelIO* io : {root, file}) {
        if (io == nullptr) continue;
        io->lpHeader = 0;
        io->lplpFAT = 0;
        io->lplpMiniFAT = 0;
        io->lplpDIFAT = 0;
        io->lplpDirectory = 0;
        io->lpEntryCount = 0;
    }
}

extern "C" void zelSetDocHeader(ZelHandle file, int32_t kind) {
    ZelIO* f = lockIO(file);
    if (f == nullptr || kind != 1 || f->lpHeader == 0) return;
    ZelDocHeader* h = headerOf(f);
    std::memset(h, 0, sizeof *h);
    std::memcpy(h->abSignature, SIGNATURE, sizeof h->abSignature);
    h->wMinorVersion = 0x3E;
    h->wMajorVersion = 3;
    h->wByteOrder = 0xFFFE;
    h->wSectorShift = 9;
    h->wMiniSectorShift = 6;
    h->dwFirstDirSector = ZEL_SECT_FREE;
    h->dwMiniCutoff = ZEL_DOC_MINI_CUTOFF;
    h->dwFirstMiniFAT = ZEL_SECT_FREE;
    h->dwFirstDIFAT = ZEL_SECT_END;
}

extern "C" void AddToTree(uint32_t index, void* parentBlock) {
    const auto* parent = static_cast<const ZelIO*>(parentBlock);
    if (parent == nullptr || !isWriting(parent)) return;
    const DocState* state = stateOf(parent);
    const uint32_t count = state->dwEntryCount;
    if (index >= count || parent->dwEntryIndex >= count) return;
    if (linkEntry(state->names, directoryOf(parent), count, parent->dwEntryIndex, index)) return;
    ZelDocEntry* directory = *directoryOf(parent);
    linkByWalk(directory, count, directory[parent->dwEntryIndex], index);
}

extern "C" ZelHandle zelCreateStorage(ZelHandle file, ZelHandle parent, const char* name) {
    if (!validEntryName(name)) return 0;
    const bool root = parent == 0;
    ZelIO* source = nullptr;
    if (root) {
        // The mini stream is found by this name, and a file carries one
        // document, which starts at its beginning.
        if (std::strcmp(name, kRootName) != 0) return 0;
        source = lockIO(file);
        if (source == nullptr || source->lplpFAT != 0 || source->bDocMode != 0 ||
            position(file) != 0)
            return 0;
        if (!startDocument(file, source)) return 0;
    } else {
        source = lockIO(parent);
        if (source == nullptr || !isWriting(source) || source->bIsStream != 0 ||
            !nameIsFree(source, name))
            return 0;
    }
    ControlBlock block(roomForEntry(source) ? copyControlBlock(source) : 0);
    ZelIO* io = lockIO(block.get());
    if (io != nullptr && root) io->hFileStream = file;
    if (io == nullptr || (root && zelWrite(file, kZeros, ZEL_DOC_SECTOR) != ZEL_DOC_SECTOR)) {
        if (root) releaseDocument(source);
        return 0;
    }
    const ZelHandle handle = block.release();
    io->bOwnsTables = root ? 1 : 0;
    io->bIsStream = 0;
    io->bDocMode = 1;  // reads go to the document code, which refuses them
    io->dwEntryIndex = addEntry(io, name, root ? ZEL_DOC_ROOT : ZEL_DOC_STORAGE);
    io->dwEntryStart = ZEL_SECT_FREE;
    io->dwEntrySize = 0;
    io->dwSearchEntry = ZEL_SECT_FREE;
    if (!root) AddToTree(io->dwEntryIndex, source);
    return handle;
}

extern "C" ZelHandle zelCreateStream(ZelHandle storage, const char* name) {
    ZelIO* s = lockIO(storage);
    if (s == nullptr || !isWriting(s) || s->bIsStream != 0 || !validEntryName(name) ||
        !nameIsFree(s, name) || !roomForEntry(s))
        return 0;
    ControlBlock document(copyControlBlock(s));
    if (document.get() == 0) return 0;
    ZelIO* io = lockIO(document.get());
    MemoryHandle stage(GlobalAlloc(ZEL_GMEM_FLAGS, sizeof(StageRecord)));
    PtrBlock<uint8_t> buffer(static_cast<uint8_t*>(zelPtrGlobalAlloc(kStageSize)));
    MemoryHandle record(CreateDocIOStruct(document.get()));
    if (stage.get() == 0 || !buffer || record.get() == 0) return 0;
    auto* st = static_cast<StageRecord*>(GlobalLock(stage.get()));
    *st = StageRecord{buffer.get(), ZEL_SECT_FREE, 0, ChainCursor{}};
    io->hStage = stage.get();
    io->hDocIO = record.get();
    // Attached rather than opened: see zelOpenStream.
    ZelIOSource source;
    std::memset(&source, 0, sizeof source);
    source.lpfnCallback = ZEL_DocCallback;
    source.lpContext = record.get();
    const ZelHandle stream = zelOpen(nullptr, &source, ZEL_OPEN_ATTACH);
    if (stream == 0) {
        io->hStage = 0;
        io->hDocIO = 0;
        return 0;
    }
    stage.release();
    buffer.release();
    record.release();
    document.release();
    io->nPos = 0;
    io->nLast = -1;
    io->nLimit = kStageSize;
    io->lBufStart = 0;
    io->lNextFill = 0;
    io->bOwnsTables = 0;
    io->bIsStream = 1;
    io->bDocMode = 1;
    io->lDocPos = 0;
    io->dwEntryIndex = addEntry(io, name, ZEL_DOC_STREAM);
    AddToTree(io->dwEntryIndex, s);
    io->dwEntryStart = ZEL_SECT_FREE;
    io->dwEntrySize = 0;
    return stream;
}

extern "C" int32_t docWrite(ZelHandle document, const void* buffer, int32_t count) {
    ZelIO* io = lockIO(document);
    if (io == nullptr || io->hStage == 0 || buffer == nullptr || count <= 0) return 0;
    auto* stage = static_cast<StageRecord*>(GlobalLock(io->hStage));
    const ZelHandle file = io->hFileStream;
    ZelDocEntry& entry = (*directoryOf(io))[io->dwEntryIndex];
    const auto* from = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const int32_t remaining = count - done;
        int32_t n;
        if (io->lDocPos < io->lBufStart) {
            // Bytes already moved to the entry's sectors are rewritten in place.
            const uint32_t sector =
                chainSector(fatOf(io), io->dwEntryStart,
                            static_cast<uint32_t>(io->lDocPos) / ZEL_DOC_SECTOR, &stage->rewrite);
            const int32_t within = io->lDocPos % ZEL_DOC_SECTOR;
            n = ZEL_DOC_SECTOR - within < remaining ? ZEL_DOC_SECTOR - within : remaining;
            const int32_t back = position(file);
            const int32_t at = sectorOffset(sector, static_cast<uint32_t>(within));
            if (sector == ZEL_SECT_END || at < 0 || back < 0) break;
            FlushZelIO(file);
            const bool written =
                zelSeek(file, at, ZEL_SEEK_SET) == at && zelWrite(file, from + done, n) == n;
            FlushZelIO(file);
            zelSeek(file, back, ZEL_SEEK_SET);
            if (!written) break;
            io->lDocPos += n;
        } else {
            uint8_t* staging = stage->lpBuffer;
            io->nPos = io->lDocPos - io->lBufStart;
            n = io->nLimit - io->nPos < remaining ? io->nLimit - io->nPos : remaining;
            std::memcpy(staging + io->nPos, from + done, static_cast<size_t>(n));
            io->lDocPos += n;
            io->nPos += n;
            if (io->nPos >= io->nLimit) {
                if (zelDocWriteToFAT(document) != kStageSize) return 0;
            }
        }
        if (entry.dwSize < static_cast<uint32_t>(io->lDocPos))
            entry.dwSize = static_cast<uint32_t>(io->lDocPos);
        if (io->nLast < io->nPos) io->nLast = io->nPos;
        done += n;
        if (io->dwEntrySize < static_cast<uint32_t>(io->lDocPos))
            io->dwEntrySize = static_cast<uint32_t>(io->lDocPos);
        io->bDirty = 1;
    }
    return done;
}

extern "C" int32_t zelDocWriteToFAT(ZelHandle document) {
    ZelIO* io = lockIO(document);
    if (io == nullptr || io->hStage == 0) return 0;
    auto* stage = static_cast<StageRecord*>(GlobalLock(io->hStage));
    const ZelHandle file = io->hFileStream;
    ZelDocEntry& entry = (*directoryOf(io))[io->dwEntryIndex];
    uint32_t** fat = fatOf(io);
    int32_t moved = 0;
    for (int32_t piece = 0; piece < io->nPos; piece += ZEL_DOC_SECTOR) {
        const uint32_t s = sectorHere(file);
        if (s == ZEL_SECT_END || !reserveEntry(fat, &headerOf(io)->dwFATSectors, s)) return moved;
        if (zelWrite(file, stage->lpBuffer + piece, ZEL_DOC_SECTOR) != ZEL_DOC_SECTOR) return moved;
        // The chain's last sector is remembered, not searched for: appending
        // stays linear in the stream's length.
        if (entry.dwStart == ZEL_SECT_FREE) {
            entry.dwStart = s;
            io->dwEntryStart = s;
        } else {
            (*fat)[stage->dwLastSector] = s;
        }
        (*fat)[s] = ZEL_SECT_END;
        stage->dwLastSector = s;
        ++stage->dwSectors;
        moved += ZEL_DOC_SECTOR;
    }
    std::memset(stage->lpBuffer, 0, kStageSize);
    io->nPos = 0;
    io->nLast = 0;
    io->lBufStart = static_cast<int32_t>(stage->dwSectors * ZEL_DOC_SECTOR);
    return moved;
}

namespace {

// Reserves the sector at the file's end, links it after `last` (or makes it a
// chain of its own when last is ZEL_SECT_FREE) and fills it with zero bytes.
uint32_t reserveAtEnd(const ZelIO* io, ZelHandle file, uint32_t last) {
    const int32_t end = zelSeek(file, 0, ZEL_SEEK_END);
    if (end < ZEL_DOC_SECTOR || end % ZEL_DOC_SECTOR != 0) return ZEL_SECT_END;
    const auto s = static_cast<uint32_t>(end / ZEL_DOC_SECTOR - 1);
    if (!setFAT(io, s, ZEL_SECT_END)) return ZEL_SECT_END;
    if (last != ZEL_SECT_FREE) (*fatOf(io))[last] = s;
    if (zelWrite(file, kZeros, ZEL_DOC_SECTOR) != ZEL_DOC_SECTOR) return ZEL_SECT_END;
    return s;
}

ZelDocEntry* rootEntry(const ZelIO* io) {
    ZelDocEntry* directory = *directoryOf(io);
    const uint32_t count = stateOf(io)->dwEntryCount;
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(directory[i].szName, kRootName) == 0) return &directory[i];
    return nullptr;
}

// The root's first container sector, made at the end of the file when the
// first small stream is written; mini sector 0 is then the first free one.
bool startMiniStream(ZelIO* io, ZelDocEntry* root, uint32_t* m, uint32_t* c) {
    const ZelHandle file = io->hFileStream;
    const int32_t at = position(file);
    const uint32_t s = sectorHere(file);
    if (s == ZEL_SECT_END || !setFAT(io, s, ZEL_SECT_END)) return false;
    root->dwStart = s;
    if (zelWrite(file, kZeros, ZEL_DOC_SECTOR) != ZEL_DOC_SECTOR) return false;
    FlushZelIO(file);
    if (zelSeek(file, at, ZEL_SEEK_SET) != at) return false;
    *m = 0;
    *c = s;
    stateOf(io)->dwMiniTail = s;
    return true;
}

// Stands at the first free mini sector of the container, giving the container
// a sector more at the end of the file when it is full.
bool seekToFreeMiniSector(ZelIO* io, ZelDocEntry* root, uint32_t* m, uint32_t* c) {
    const ZelHandle file = io->hFileStream;
    ZelDocHeader* header = headerOf(io);
    DocState* state = stateOf(io);
    // Mini sectors are given out in order and never reused, so the first
    // free one is the count of those given out.
    *m = state->dwMiniUsed;
    if (*m >= header->dwMiniFATSectors * 128u &&
        !growTable(miniFatOf(io), &header->dwMiniFATSectors))
        return false;
    *c = chainSector(fatOf(io), root->dwStart, *m / 8, &state->mini);
    if (*c == ZEL_SECT_END) {
        *c = reserveAtEnd(io, file, state->dwMiniTail);
        if (*c == ZEL_SECT_END) return false;
        state->dwMiniTail = *c;
    }
    FlushZelIO(file);
    const int32_t at = sectorOffset(*c, (*m % 8) * ZEL_DOC_MINI_SECTOR);
    return at >= 0 && zelSeek(file, at, ZEL_SEEK_SET) == at;
}

// Makes the sector the next mini sector lands in part of the container: new
// space past it is chained on, and another stream's sector is left for the
// end of the file. `c` is the container's last sector.
bool claimContainerSector(ZelIO* io, uint32_t* c) {
    const ZelHandle file = io->hFileStream;
    ZelDocHeader* header = headerOf(io);
    uint32_t** fat = fatOf(io);
    auto chainOn = [&](uint32_t t) {
        (*fat)[*c] = t;
        (*fat)[t] = ZEL_SECT_END;
        *c = t;
        stateOf(io)->dwMiniTail = t;
    };
    const int32_t at = position(file);
    auto t = static_cast<uint32_t>(at / ZEL_DOC_SECTOR - 1);
    if (at < ZEL_DOC_SECTOR || !reserveEntry(fat, &header->dwFATSectors, t)) return false;
    if ((*fat)[t] == ZEL_SECT_FREE) {
        // Past the container, into new space at the end of the file.
        chainOn(t);
    } else if (t != *c) {
        // Into another's sectors: go on at the end of the file.
        const int32_t end = zelSeek(file, 0, ZEL_SEEK_END);
        if (end < ZEL_DOC_SECTOR) return false;
        t = static_cast<uint32_t>(end / ZEL_DOC_SECTOR - 1);
        if (!reserveEntry(fat, &header->dwFATSectors, t)) return false;
        if ((*fat)[t] == ZEL_SECT_FREE) chainOn(t);
    }
    return true;
}

// Writes one mini sector of the staged bytes as mini sector `m` and chains it
// onto the stream's mini chain, whose last sector is `lastMini`.
bool writeMiniSector(ZelIO* io, const uint8_t* bytes, ZelDocEntry* root, uint32_t m,
                     uint32_t lastMini) {
    ZelDocHeader* header = headerOf(io);
    uint32_t** mini = miniFatOf(io);
    if (!reserveEntry(mini, &header->dwMiniFATSectors, m) ||
        zelWrite(io->hFileStream, bytes, ZEL_DOC_MINI_SECTOR) != ZEL_DOC_MINI_SECTOR)
        return false;
    ZelDocEntry& entry = (*directoryOf(io))[io->dwEntryIndex];
    if (entry.dwStart == ZEL_SECT_FREE) {
        entry.dwStart = m;
        io->dwEntryStart = m;
    } else {
        (*mini)[lastMini] = m;
    }
    (*mini)[m] = ZEL_SECT_END;
    root->dwSize += ZEL_DOC_MINI_SECTOR;
    stateOf(io)->dwMiniUsed = m + 1;
    return true;
}

}  // namespace

extern "C" int32_t zelDocWriteToMiniFAT(ZelHandle document) {
    ZelIO* io = lockIO(document);
    if (io == nullptr || io->hStage == 0) return 0;
    auto* stage = static_cast<StageRecord*>(GlobalLock(io->hStage));
    const ZelHandle file = io->hFileStream;
    ZelDocEntry* root = rootEntry(io);
    if (root == nullptr) return 0;
    uint32_t m = 0, c = 0;  // the first free mini sector, the container's sector
    const bool placed = root->dwStart == ZEL_SECT_FREE ? startMiniStream(io, root, &m, &c)
                                                       : seekToFreeMiniSector(io, root, &m, &c);
    if (!placed) return 0;

    int32_t moved = 0;
    uint32_t lastMini = ZEL_SECT_FREE;
    for (int32_t piece = 0; piece < io->nPos; piece += ZEL_DOC_MINI_SECTOR) {
        if (!claimContainerSector(io, &c) ||
            !writeMiniSector(io, stage->lpBuffer + piece, root, m, lastMini))
            return moved;
        lastMini = m++;
        moved += ZEL_DOC_MINI_SECTOR;
    }
    std::memset(stage->lpBuffer, 0, kStageSize);
    io->nPos = 0;
    // The container ends on a whole sector.
    const int32_t at = position(file);
    if (at % ZEL_DOC_SECTOR != 0 && zelWrite(file, kZeros, ZEL_DOC_SECTOR - at % ZEL_DOC_SECTOR) !=
                                        ZEL_DOC_SECTOR - at % ZEL_DOC_SECTOR)
        return moved;
    FlushZelIO(file);
    zelSeek(file, 0, ZEL_SEEK_END);
    return moved;
}
