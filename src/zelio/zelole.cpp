// Compound documents, reading: the root storage with its tables, storages and
// streams found by name, and the host-stream wrapper of a document stream.
#include <cstring>
#include <utility>

#include "docio.h"
#include "duv/winstrs.h"
#include "zelio/doclist.h"

namespace zel::doc {

// Opens storages and streams inside a compound document by copying the parent's control block and
// looking a name up in the directory. Opening the root loads the DIFAT, the FAT and the mini FAT
// in that order, because each is needed to find the next. Nested storages and streams borrow those
// tables through their copied pointers, so the root handle must outlive them. Directory walks go
// through walkSiblings with a read and a visit callback, while RawAccess holds the handle in plain
// file mode. A document stream is a host stream whose operations ZEL_DocCallback passes on to the
// document handle kept in its record.
ZelHandle copyControlBlock(const ZelIO* parent) {
    const ZelHandle handle = GlobalAlloc(ZEL_GMEM_FLAGS, sizeof(ZelIO));
    if (handle == 0) return 0;
    ZelIO* io = lockIO(handle);
    // The raw copy is what hands the parent's table pointers, mini stream location and search
    // position to the child. The lines below undo what the two must not share.
    std::memcpy(io, parent, sizeof(ZelIO));
    // With this flag at 0, ~ControlBlock leaves the borrowed tables alone.
    io->bOwnsTables = 0;
    io->hDocIO = 0;
    io->hStage = 0;
    io->lDocPos = 0;
    if (isFileStream(io)) {
        io->nPos = 0;
        // A last index of -1 marks the new buffer as empty, so nothing of the parent's buffered
        // data is taken for the child's.
        io->nLast = -1;
        io->nLimit = zel::io::kBufferSize - 1;
        io->lBufStart = 0;
        io->lNextFill = 0;
        io->bDirty = 0;
        // Every handle of a document moves the one C library file: none may
        // trust where it last left it, so each positions it before reading.
        io->bKeepOpen = 1;
        io->lFilePos = -1;
        if (!isWriting(io)) {
            io->hBuffer = GlobalAlloc(ZEL_GMEM_FLAGS, zel::io::kBufferSize);
            if (io->hBuffer == 0) {
                GlobalFree(handle);
                return 0;
            }
            io->lpBuf = static_cast<uint8_t*>(GlobalLock(io->hBuffer));
        }
    }
    return handle;
}

void fileMoved(const ZelIO* io) {
    // The file stream the document was opened on shares the C library file:
    // it positions the file again before its next read.
    if (io->hFileStream == 0 || isWriting(io)) return;
    ZelIO* file = lockIO(io->hFileStream);
    if (file != nullptr) file->lFilePos = -1;
}

void freeControlBlock(ZelHandle handle) {
    ZelIO* io = lockIO(handle);
    if (io == nullptr) return;
    if (ownsBuffer(io) && io->hBuffer != 0) GlobalFree(io->hBuffer);
    GlobalFree(handle);
}

// Needs the control block still allocated, so it must run before freeControlBlock. The freeTable
// calls get the addresses of local copies and cannot reset the fields, which is why these are
// zeroed by hand.
void freeTables(ZelIO* io) {
    zelPtrGlobalFree(io->lpHeader);
    io->lpHeader = 0;
    if_free(&io->lpDirSectors);
    io->dwDirEntries = 0;
    uint32_t** fat = fatOf(io);
    uint32_t** mini = miniFatOf(io);
    uint32_t** difat = as<uint32_t*>(io->lplpDIFAT);
    freeTable(&fat);
    freeTable(&mini);
    freeTable(&difat);
    io->lplpFAT = 0;
    io->lplpMiniFAT = 0;
    io->lplpDIFAT = 0;
}

namespace {

// Restores the fields that a lookup changes on the handle it reads through.
class RawAccess {
public:
    // Lookups address the handle by offsets from sectorOffset, which count from the start of the
    // file and not from the start of an entry, so document mode has to be off while they run.
    explicit RawAccess(ZelIO* io) : io_(io), docMode_(io->bDocMode), order_(io->wByteOrder) {
        io_->bDocMode = 0;
        io_->wByteOrder = 0;  // documents are little-endian
    }
    ~RawAccess() {
        io_->bDocMode = docMode_;
        io_->wByteOrder = order_;
        // The raw reads may have moved the shared C library file. Doing this in the destructor
        // covers the early returns of a lookup as well.
        fileMoved(io_);
    }
    RawAccess(const RawAccess&) = delete;
    RawAccess& operator=(const RawAccess&) = delete;

private:
    ZelIO* io_;
    decltype(ZelIO::bDocMode) docMode_;
    decltype(ZelIO::wByteOrder) order_;
};

bool seekTo(ZelHandle stream, int32_t offset) {
    // A negative offset is refused here, so callers can pass a sectorOffset result straight in.
    // Landing anywhere but on the offset asked for counts as failure too.
    return offset >= 0 && zelSeek(stream, offset, ZEL_SEEK_SET) == offset;
}

// All or nothing: a short read is a failure. A count of 0 succeeds without touching the stream.
bool readLongs(ZelHandle stream, uint32_t* destination, uint32_t count) {
    if (count == 0) return true;
    return zelReadLong(stream, reinterpret_cast<int32_t*>(destination),
                       static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

// Sectors that a stream of `size` bytes can hold after its header sector.
uint32_t sectorsIn(int32_t size) {
    if (size <= ZEL_DOC_SECTOR) return 0;
    // Rounds up, so a partly filled last sector counts: 1025 bytes leave 513 after the header, and
    // (513 + 511) / 512 gives 2.
    return static_cast<uint32_t>((int64_t{size} - ZEL_DOC_SECTOR + ZEL_DOC_SECTOR - 1) /
                                 ZEL_DOC_SECTOR);
}

bool headerAcceptable(const ZelDocHeader& header, const ZelIO* parent) {
    // The code below works with fixed sizes, such as 128 table entries or 4 directory entries per
    // sector, so a header with other shifts or another cutoff is refused here. A document stream
    // cannot serve as the parent either.
    return std::memcmp(header.abSignature, SIGNATURE, sizeof header.abSignature) == 0 &&
           parent->bIsStream == 0 && header.wByteOrder == 0xFFFE && header.wSectorShift == 9 &&
           header.wMiniSectorShift == 6 && header.dwMiniCutoff == ZEL_DOC_MINI_CUTOFF;
}

// Counts that the file cannot hold would size tables far beyond it.
bool countsFit(const ZelDocHeader& header, uint32_t fileSectors) {
    // These limits come before any table is allocated, since the counts are taken from the file
    // and decide the table sizes.
    if (header.dwFATSectors > fileSectors || header.dwMiniFATSectors > fileSectors ||
        header.dwDIFATSectors > fileSectors)
        return false;
    // Every FAT sector must be listed: in the header or in the DIFAT sectors.
    return uint64_t{header.dwFATSectors} <=
           ZEL_DOC_HEADER_DIFAT + uint64_t{header.dwDIFATSectors} * 127;
}

// The context shared by both callbacks of a walk: readEntry uses the handle and the sector list,
// matchEntry compares name and type and leaves its hit in found and entry. The pointers are
// borrowed and must stay valid until the walk ends.
struct Lookup {
    ZelHandle handle;
    const uint32_t* dirSectors;
    const char* name;
    int32_t type;
    uint32_t found;
    ZelDocEntry entry;
};

bool readEntry(void* context, uint32_t index, ZelDocEntry* entry) {
    auto* lookup = static_cast<Lookup*>(context);
    // A sector holds four entries of 128 bytes: index 6 is in the second listed sector at offset
    // 256. The index is not checked here, so it must be below the entry count given to
    // walkSiblings.
    const int32_t offset = sectorOffset(lookup->dirSectors[index / 4], (index % 4) * 128);
    if (!seekTo(lookup->handle, offset)) return false;
    if (zelReadStruct(lookup->handle, kEntryReadFormat, entry, 1) != 1) return false;
    // The name field holds 64 bytes. A longer length makes the entry unreadable before narrowName
    // works on it.
    if (entry->wNameLength > 64) return false;
    narrowName(entry);
    return true;
}

bool matchEntry(void* context, uint32_t index, const ZelDocEntry& entry) {
    auto* lookup = static_cast<Lookup*>(context);
    // The root is recognised by its type alone, so a document opens whatever name the caller
    // gives. Other entries are compared by name without regard to case.
    const bool root = lookup->type == ZEL_DOC_ROOT && entry.bType == ZEL_DOC_ROOT;
    if (!root && stricmp(entry.szName, lookup->name) != 0) return false;
    lookup->found = index;
    lookup->entry = entry;
    return true;
}

// Finds the directory's sectors once for every handle of the document; it
// goes without them when they cannot be kept.
void keepDirectorySectors(ZelIO* io);

// The root storage's part of the open: header copy and tables, read through
// the parent, which stands right after the header record.
bool loadTables(ZelHandle parent, ZelIO* io, const ZelDocHeader& header) {
    auto* copy = static_cast<ZelDocHeader*>(zelPtrGlobalAlloc(sizeof(ZelDocHeader)));
    if (copy == nullptr) return false;
    *copy = header;
    // Stored at once, as the FAT and mini FAT are below: when a later step fails, the caller's
    // ControlBlock frees what the fields already hold.
    store(io->lpHeader, copy);
    // Needed only to locate the FAT sectors. It is freed on return, and lplpDIFAT stays 0.
    const TableOwner difat(GetDIFList(parent, copy, ZEL_DOC_SECTOR));
    if (difat == nullptr) return false;
    uint32_t** fat = GetFATList(parent, difat.get(), copy->dwFATSectors, ZEL_DOC_SECTOR);
    if (fat == nullptr) return false;
    store(io->lplpFAT, fat);
    uint32_t** mini =
        GetMiniFATList(parent, fat, copy->dwFirstMiniFAT, copy->dwMiniFATSectors, ZEL_DOC_SECTOR);
    if (mini == nullptr) return false;
    store(io->lplpMiniFAT, mini);
    return true;
}

ZelHandle openStorage(ZelHandle parent, ZelIO* p, const char* name) {
    if (isWriting(p)) return 0;  // a document being written has no directory on file yet
    // Seeking to the end yields the file size, which later limits the table counts. The header is
    // then read from offset 0.
    const int32_t size = zelSeek(parent, 0, ZEL_SEEK_END);
    if (size < 0 || !seekTo(parent, 0)) return 0;
    ZelDocHeader header;
    std::memset(&header, 0, sizeof header);
    if (zelReadStruct(parent, kHeaderFormat, &header, 1) != 1) return 0;
    if (!headerAcceptable(header, p)) return 0;

    // A parent without a FAT is the plain stream that holds the document, so this open makes the
    // root. Otherwise the parent is a storage whose tables are reused.
    const bool root = p->lplpFAT == 0;
    if (root && !countsFit(header, sectorsIn(size))) return 0;
    ControlBlock storage(copyControlBlock(p));
    if (storage.get() == 0) return 0;
    ZelIO* io = lockIO(storage.get());
    io->bDocMode = 1;
    io->bIsStream = 0;
    io->wByteOrder = 0;
    int32_t type = ZEL_DOC_STORAGE;
    if (root) {
        // Only a file stream shares a C library file that fileMoved has to watch over; a parent of
        // another kind needs no such link.
        io->hFileStream = isFileStream(p) ? parent : 0;
        // Ownership is claimed together with clearing the copied pointers, so a failed load frees
        // only what loadTables stored.
        io->bOwnsTables = 1;
        io->lpHeader = 0;
        io->lplpFAT = 0;
        io->lplpMiniFAT = 0;
        io->lplpDIFAT = 0;
        io->lpDirSectors = nullptr;
        io->dwDirEntries = 0;
        // The search for the root entry starts at index 0. A nested storage keeps the copied value
        // instead, which is the first child of its parent.
        io->dwSearchEntry = 0;
        type = ZEL_DOC_ROOT;
        if (!loadTables(parent, io, header)) return 0;
        keepDirectorySectors(io);
    }
    // Must follow loadTables, because the lookup needs the header and the FAT. On success the
    // search position moves to the children of the entry found.
    if (FindDirEntry(storage.get(), name, type, ZEL_DOC_SECTOR) != 0) return 0;
    return storage.release();
}

}  // namespace

ControlBlock::~ControlBlock() {
    // The handle is 0 after release(), which leaves nothing to free.
    if (handle_ == 0) return;
    ZelIO* io = lockIO(handle_);
    if (io->bOwnsTables) freeTables(io);
    freeControlBlock(handle_);
}

}  // namespace zel::doc

using namespace zel::doc;

extern "C" const uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

extern "C" ZelHandle zelOpenStorage(ZelHandle parent, const char* name) {
    ZelIO* p = lockIO(parent);
    if (p == nullptr) return 0;
    // Stays in force for the whole open, so the parent gets its mode and byte order back on
    // success and on failure alike.
    RawAccess raw(p);
    return openStorage(parent, p, name);
}

extern "C" uint32_t** GetDIFList(ZelHandle file, const ZelDocHeader* header, int32_t sectorSize) {
    if (header == nullptr || sectorSize != ZEL_DOC_SECTOR) return nullptr;
    const uint32_t count = header->dwFATSectors;
    TableOwner cell(newTable(count));
    if (cell == nullptr) return nullptr;
    uint32_t* list = *cell;
    uint32_t done = count < ZEL_DOC_HEADER_DIFAT ? count : ZEL_DOC_HEADER_DIFAT;
    // There is no seek before this read: the stream must stand right behind the header record,
    // where the header's own DIFAT entries begin.
    if (!readLongs(file, list, done)) return nullptr;
    uint32_t sector = header->dwFirstDIFAT;
    // The chain is followed for as many sectors as the header counts, and no
    // further than the entries still missing need.
    for (uint32_t i = 0; i < header->dwDIFATSectors && done < count; ++i) {
        // A DIFAT sector has 127 entries, and its last long links to the next one. With 109
        // entries in the header, 300 FAT sectors are gathered as 109, then 127 (236), then 64.
        const uint32_t part = count - done < 127 ? count - done : 127;
        if (!seekTo(file, sectorOffset(sector)) || !readLongs(file, list + done, part))
            return nullptr;
        done += part;
        // The link at byte 508 is read only while entries are missing, so the last sector's link
        // does not matter.
        if (done < count &&
            (!seekTo(file, sectorOffset(sector, 508)) || !readLongs(file, &sector, 1)))
            return nullptr;
    }
    return done < count ? nullptr : cell.release();
}

extern "C" uint32_t** GetFATList(ZelHandle file, uint32_t** difat, uint32_t count,
                                 int32_t sectorSize) {
    // The limit on count keeps count * 128 entries, and their size in bytes, within 32 bits. The
    // table check keeps the loop inside the DIFAT list.
    if (sectorSize != ZEL_DOC_SECTOR || count > UINT32_MAX / ZEL_DOC_SECTOR ||
        tableEntries(difat) < count)
        return nullptr;
    TableOwner cell(newTable(count * 128));
    if (cell == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // Sectors are stored in list order, so the index into the table is the sector number: the
        // link of sector 200 is entry 72 of the second FAT sector.
        if (!seekTo(file, sectorOffset((*difat)[i])) || !readLongs(file, *cell + i * 128, 128))
            return nullptr;
    }
    return cell.release();
}

extern "C" uint32_t** GetMiniFATList(ZelHandle file, uint32_t** fat, uint32_t first, uint32_t count,
                                     int32_t sectorSize) {
    if (sectorSize != ZEL_DOC_SECTOR || count > UINT32_MAX / ZEL_DOC_SECTOR) return nullptr;
    TableOwner cell(newTable(count * 128));
    if (cell == nullptr) return nullptr;
    const uint32_t entries = tableEntries(fat);
    uint32_t sector = first;
    for (uint32_t i = 0; i < count; ++i) {
        // The bound check comes first because the same number indexes the FAT below. A chain that
        // ends too early fails here, and count limits the walk even when the chain loops.
        if (sector >= entries || !seekTo(file, sectorOffset(sector)) ||
            !readLongs(file, *cell + i * 128, 128))
            return nullptr;
        sector = (*fat)[sector];
    }
    return cell.release();
}

namespace zel::doc {

namespace {

// The directory's sectors in chain order: the document's own list, or one
// found for this walk when it has none; a chain that loops gives none.
class DirectorySectors {
public:
    explicit DirectorySectors(const ZelIO* io) {
        // A borrowed list is not put into owned_, so the destructor leaves the document's copy
        // alone.
        if (io->lpDirSectors != nullptr) {
            list_ = io->lpDirSectors;
            entries_ = io->dwDirEntries;
            return;
        }
        if (io->lpHeader == 0) return;
        uint32_t** fat = fatOf(io);
        const uint32_t first = headerOf(io)->dwFirstDirSector;
        const uint32_t sectors = chainLength(fat, first);
        // UINT32_MAX is the answer for a chain that loops. The last test keeps sectors * 4, the
        // entry count, from wrapping.
        if (sectors == 0 || sectors == UINT32_MAX || sectors > UINT32_MAX / 4) return;
        owned_ = static_cast<uint32_t*>(memalloc(size_t{sectors} * 4));
        if (owned_ == nullptr) return;
        ChainCursor cursor;
        // The cursor is kept between calls so that chainSector can go on from the previous sector
        // instead of starting again at the first.
        for (uint32_t i = 0; i < sectors; ++i) owned_[i] = chainSector(fat, first, i, &cursor);
        list_ = owned_;
        entries_ = sectors * 4;
    }
    ~DirectorySectors() { if_free(&owned_); }
    DirectorySectors(const DirectorySectors&) = delete;
    DirectorySectors& operator=(const DirectorySectors&) = delete;

    uint32_t entries() const { return entries_; }
    const uint32_t* list() const { return list_; }
    // Gives the list found for this walk to the document (null when it is
    // the document's already or none was found).
    uint32_t* release() {
        uint32_t* list = owned_;
        owned_ = nullptr;
        return list;
    }

private:
    const uint32_t* list_ = nullptr;
    uint32_t* owned_ = nullptr;
    uint32_t entries_ = 0;
};

void keepDirectorySectors(ZelIO* io) {
    DirectorySectors found(io);
    const uint32_t entries = found.entries();
    // If no list could be made, the field stays null and later walks find the sectors for
    // themselves.
    io->lpDirSectors = found.release();
    io->dwDirEntries = io->lpDirSectors != nullptr ? entries : 0;
}

// Joins a Lookup for reading with the caller's own visit function, because walkSiblings hands a
// single context to both callbacks.
struct Listing {
    Lookup lookup;
    VisitEntryFn visit;
    void* context;
};

bool readListed(void* context, uint32_t index, ZelDocEntry* entry) {
    return readEntry(&static_cast<Listing*>(context)->lookup, index, entry);
}

bool visitListed(void* context, uint32_t index, const ZelDocEntry& entry) {
    auto* listing = static_cast<Listing*>(context);
    return listing->visit(listing->context, index, entry);
}

}  // namespace

uint32_t directoryEntries(ZelHandle storage) {
    const ZelIO* io = lockIO(storage);
    if (io == nullptr) return 0;
    // Counts slots, four per directory sector, whether or not they are in use. It is 0 when the
    // directory cannot be found.
    return DirectorySectors(io).entries();
}

uint32_t firstChild(ZelHandle storage) {
    const ZelIO* io = lockIO(storage);
    // FindDirEntry left the child index of the opened entry here, which makes it the root to pass
    // to visitSiblings or Directory::visit.
    return io == nullptr ? ZEL_SECT_FREE : io->dwSearchEntry;
}

int32_t visitSiblings(ZelHandle storage, uint32_t root, VisitEntryFn visit, void* context,
                      uint8_t* visited) {
    ZelIO* io = lockIO(storage);
    if (io == nullptr || isWriting(io)) return -1;
    // Lasts until the walk is over, so the caller's visit function also runs with document mode
    // switched off on this handle.
    RawAccess raw(io);
    const DirectorySectors directory(io);
    if (directory.entries() == 0) return -1;
    // Name and type are only placeholders here, since readEntry uses neither.
    Listing listing{{storage, directory.list(), "", 0, ZEL_SECT_FREE, {}}, visit, context};
    return walkSiblings(root, directory.entries(), readListed, visitListed, &listing, visited);
}

Directory::Directory(ZelHandle storage) {
    ZelIO* io = lockIO(storage);
    if (io == nullptr || isWriting(io)) return;
    RawAccess raw(io);
    const DirectorySectors directory(io);
    const uint32_t count = directory.entries();
    if (count == 0 || count > UINT32_MAX / sizeof(ZelDocEntry)) return;
    entries_ = static_cast<ZelDocEntry*>(memalloc(size_t{count} * sizeof(ZelDocEntry)));
    readable_ = static_cast<uint8_t*>(memalloc(count));
    // count_ is still 0 at this point, so visit answers -1, and the destructor frees whichever
    // block was obtained.
    if (entries_ == nullptr || readable_ == nullptr) return;
    Lookup lookup{storage, directory.list(), "", 0, ZEL_SECT_FREE, {}};
    // An unreadable entry is marked and does not fail the whole directory. It matters only if a
    // walk reaches it.
    for (uint32_t i = 0; i < count; ++i) readable_[i] = readEntry(&lookup, i, &entries_[i]) ? 1 : 0;
    count_ = count;
}

Directory::~Directory() {
    if_free(&entries_);
    if_free(&readable_);
}

namespace {

bool readHeld(void* context, uint32_t index, ZelDocEntry* entry) {
    // The index is not checked, so the walk must be limited to the number of entries held.
    const auto* held = static_cast<const std::pair<const ZelDocEntry*, const uint8_t*>*>(context);
    if (held->second[index] == 0) return false;
    *entry = held->first[index];
    return true;
}

}  // namespace

int32_t Directory::visit(uint32_t root, VisitEntryFn visit, void* context, uint8_t* visited) const {
    if (count_ == 0) return -1;
    // walkSiblings hands one context to both callbacks: the read goes to the
    // held entries, the visit to the caller's.
    struct Both {
        std::pair<const ZelDocEntry*, const uint8_t*> held;
        VisitEntryFn visit;
        void* context;
    } both{{entries_, readable_}, visit, context};
    // The lambdas capture nothing, which lets them convert to plain function pointers. What they
    // need travels in both, which lives on the stack for this call only.
    return walkSiblings(
        root, count_,
        [](void* c, uint32_t index, ZelDocEntry* entry) {
            return readHeld(&static_cast<Both*>(c)->held, index, entry);
        },
        [](void* c, uint32_t index, const ZelDocEntry& entry) {
            auto* b = static_cast<Both*>(c);
            return b->visit(b->context, index, entry);
        },
        &both, visited);
}

}  // namespace zel::doc

namespace {

uint64_t sectorsOf(uint32_t size, uint32_t sectorSize) {
    // Adds in 64 bits because a size close to the 32-bit limit would wrap. 4097 bytes in 512-byte
    // sectors give 9, and 0 bytes give 0.
    return (uint64_t{size} + sectorSize - 1) / sectorSize;
}

}  // namespace

extern "C" int32_t GetDirEntry(ZelHandle handle, const char* name, uint32_t* index,
                               ZelDocEntry* entry, int32_t type, int32_t sectorSize) {
    // Cleared before any check, so FindDirEntry can read the entry's start even after a failed
    // lookup.
    if (entry != nullptr) std::memset(entry, 0, sizeof(ZelDocEntry));
    ZelIO* io = lockIO(handle);
    if (io == nullptr || index == nullptr || entry == nullptr || sectorSize != ZEL_DOC_SECTOR ||
        io->lpHeader == 0 || *index == ZEL_SECT_FREE)
        return 1;
    RawAccess raw(io);
    const DirectorySectors directory(io);
    if (directory.entries() == 0) return 1;
    Lookup lookup{handle, directory.list(), name == nullptr ? "" : name, type, ZEL_SECT_FREE, {}};
    // On entry, *index is the root of the sibling tree to search. It and *entry receive the match
    // only on success.
    if (walkSiblings(*index, directory.entries(), readEntry, matchEntry, &lookup) != 0) return 1;
    *index = lookup.found;
    *entry = lookup.entry;
    return 0;
}

extern "C" int32_t FindDirEntry(ZelHandle handle, const char* name, int32_t type,
                                int32_t sectorSize) {
    ZelIO* io = lockIO(handle);
    if (io == nullptr) return 1;
    io->bDocMode = 0;
    uint32_t index = io->dwSearchEntry;
    ZelDocEntry entry;
    int32_t result = GetDirEntry(handle, name, &index, &entry, type, sectorSize);
    uint32_t start = entry.dwStart;
    if (result == 0) {
        // The root's data are the mini stream itself and lie in regular sectors whatever their
        // size. For other entries 4095 bytes mean 64 mini sectors, while 4096 bytes mean 8 regular
        // ones.
        const bool regular = io->bOwnsTables != 0 || entry.dwSize >= ZEL_DOC_MINI_CUTOFF;
        // A storage below the root skips the check, as only the root and streams have a data
        // chain.
        if (io->bOwnsTables != 0 || type == ZEL_DOC_STREAM) {
            // A chain that revisits a sector within the entry's size is
            // damage: every read of the entry then fails, as a read of a
            // chain that leaves the table does.
            const int32_t damaged =
                regular ? chainRevisits(fatOf(io), start, sectorsOf(entry.dwSize, ZEL_DOC_SECTOR))
                        : chainRevisits(miniFatOf(io), start,
                                        sectorsOf(entry.dwSize, ZEL_DOC_MINI_SECTOR));
            // A negative answer means the check itself could not be made, which fails the lookup.
            // Damage, by contrast, still lets the entry open.
            if (damaged < 0) result = 1;
            if (damaged > 0) start = ZEL_SECT_END;
        }
    }
    if (result == 0) {
        // Only the root's handle owns tables, so this is where the mini stream is located. Handles
        // copied from it later inherit both values.
        if (io->bOwnsTables) {
            io->dwMiniStart = start;
            io->dwMiniSize = entry.dwSize;
        }
        // The next lookup through this handle or a copy of it searches among the children of this
        // entry. After a failure the old position stays.
        io->dwSearchEntry = entry.dwChild;
        io->dwEntryStart = start;
        io->dwEntrySize = entry.dwSize;
    }
    io->bDocMode = 1;
    return result;
}

// On success the record takes over the document handle, and DeleteDocIOStruct frees both. When 0
// comes back, the caller still owns the document.
extern "C" ZelHandle CreateDocIOStruct(ZelHandle document) {
    const ZelHandle record = GlobalAlloc(ZEL_GMEM_FLAGS, sizeof(DocIORecord));
    if (record == 0) return 0;
    auto* r = static_cast<DocIORecord*>(GlobalLock(record));
    r->hDocument = document;
    r->entry = ChainCursor{};
    r->mini = ChainCursor{};
    return record;
}

extern "C" void DeleteDocIOStruct(ZelHandle* record) {
    if (record == nullptr || *record == 0) return;
    auto* r = static_cast<DocIORecord*>(GlobalLock(*record));
    if (r->hDocument != 0) freeControlBlock(r->hDocument);
    GlobalFree(*record);
    *record = 0;
}

extern "C" ZelHandle zelOpenStream(ZelHandle storage, const char* name) {
    ZelIO* s = lockIO(storage);
    // The parent has to be an opened storage: a plain file handle, a document stream or a document
    // being written is refused.
    if (s == nullptr || s->bDocMode == 0 || s->bIsStream != 0 || isWriting(s)) return 0;
    ControlBlock document(copyControlBlock(s));
    if (document.get() == 0) return 0;
    ZelIO* io = lockIO(document.get());
    io->bDocMode = 1;
    io->bIsStream = 1;
    io->wByteOrder = 0;
    if (FindDirEntry(document.get(), name, ZEL_DOC_STREAM, ZEL_DOC_SECTOR) != 0) return 0;
    ZelHandle record = CreateDocIOStruct(document.get());
    if (record == 0) return 0;
    // Until this point an early return frees the copied block through ControlBlock. Keeping both
    // owners would free it twice.
    document.release();  // the record owns it now
    io->hDocIO = record;
    // Attached rather than opened: a host open call answers with a 32-bit
    // value, too narrow for the record's handle in 64-bit builds.
    ZelIOSource source;
    std::memset(&source, 0, sizeof source);
    source.lpfnCallback = ZEL_DocCallback;
    source.lpContext = record;
    const ZelHandle stream = zelOpen(nullptr, &source, ZEL_OPEN_ATTACH);
    // No stream exists to send the close operation, so the record and its document are freed here.
    if (stream == 0) DeleteDocIOStruct(&record);
    return stream;
}

// zelClose sends the close operation to ZEL_DocCallback, which closes the document and frees the
// record.
extern "C" void zelCloseStream(ZelHandle stream) { zelClose(stream); }

extern "C" int32_t ZEL_DocCallback(ZelWord record, int32_t operation, ZelWord arg1, ZelWord arg2) {
    // Without a record, an open is answered with 0, which zelOpen takes as declined; other
    // operations fail with -1.
    if (record == 0) return operation == ZEL_HOSTIO_OPEN ? 0 : -1;
    auto* r = static_cast<DocIORecord*>(GlobalLock(record));
    const ZelHandle document = r->hDocument;
    switch (operation) {
    case ZEL_HOSTIO_OPEN: {
        // The record itself; 64-bit builds attach instead (see zelOpenStream)
        // and never rely on this answer beyond its being non-zero.
        const auto answer = static_cast<int32_t>(record);
        // The low 32 bits of a valid handle may all be zero, and 0 would mean declined, so 1 is
        // given instead.
        return answer != 0 ? answer : 1;
    }
    case ZEL_HOSTIO_READ:
        return docRead(document, reinterpret_cast<void*>(arg1), static_cast<int32_t>(arg2));
    case ZEL_HOSTIO_WRITE:
        return docWrite(document, reinterpret_cast<const void*>(arg1), static_cast<int32_t>(arg2));
    case ZEL_HOSTIO_SEEK:
        // The offset is passed by address in arg1 and the origin by value in arg2, so a null arg1
        // has no offset to read.
        if (arg1 == 0) return -1;
        return docSeek(document, *reinterpret_cast<const int32_t*>(arg1),
                       static_cast<int32_t>(arg2));
    case ZEL_HOSTIO_CLOSE: {
        // The document is closed before its record goes. The record handle is invalid afterwards,
        // so close must be the last operation.
        const int32_t result = docClose(document);
        GlobalFree(record);
        return result;
    }
    default: return -1;
    }
}
