// Compound documents: reading a document stream's bytes through the sector
// chains of its entry.
#include "docio.h"

using namespace zel::doc;

namespace {

// Where the next read stands; remembered in the DocIO record when the handle
// has one, so that reading a stream from start to end stays linear.
struct Cursors {
    ChainCursor entryLocal;
    ChainCursor miniLocal;
    ChainCursor* entry = &entryLocal;
    ChainCursor* mini = &miniLocal;
};

// One piece of the stream that lies contiguously in the file.
struct Piece {
    int32_t offset;  // file offset, -1: the chain ends or leaves the file
    int32_t count;
};

Piece regularPiece(const ZelIO* io, Cursors& c, int32_t position, int32_t remaining) {
    uint32_t** fat = fatOf(io);
    const uint32_t index = static_cast<uint32_t>(position) / ZEL_DOC_SECTOR;
    uint32_t sector = chainSector(fat, io->dwEntryStart, index, c.entry);
    if (sector == ZEL_SECT_END) return {-1, 0};
    const int32_t within = position % ZEL_DOC_SECTOR;
    int64_t count = ZEL_DOC_SECTOR - within;
    // Sectors that follow one another in the file are read in one go.
    const uint32_t entries = tableEntries(fat);
    uint32_t steps = 0;
    while (count < remaining && sector + 1 < entries && (*fat)[sector] == sector + 1) {
        ++sector;
        ++steps;
        count += ZEL_DOC_SECTOR;
    }
    if (steps != 0) *c.entry = ChainCursor{io->dwEntryStart, index + steps, sector};
    if (count > remaining) count = remaining;
    const int32_t offset = sectorOffset(sector - steps, static_cast<uint32_t>(within));
    if (offset < 0 || offset + count > INT32_MAX) return {-1, 0};
    return {offset, static_cast<int32_t>(count)};
}

Piece miniPiece(const ZelIO* io, Cursors& c, int32_t position, int32_t remaining) {
    const uint32_t miniSector =
        chainSector(miniFatOf(io), io->dwEntryStart,
                    static_cast<uint32_t>(position) / ZEL_DOC_MINI_SECTOR, c.entry);
    if (miniSector == ZEL_SECT_END) return {-1, 0};
    const int32_t within = position % ZEL_DOC_MINI_SECTOR;
    int32_t count = ZEL_DOC_MINI_SECTOR - within;
    if (count > remaining) count = remaining;
    const uint64_t inMini = uint64_t{miniSector} * ZEL_DOC_MINI_SECTOR + within;
    // The mini sector must lie inside the mini stream that the root describes.
    if (inMini + count > io->dwMiniSize) return {-1, 0};
    const uint32_t container = chainSector(fatOf(io), io->dwMiniStart,
                                           static_cast<uint32_t>(inMini / ZEL_DOC_SECTOR), c.mini);
    if (container == ZEL_SECT_END) return {-1, 0};
    return {sectorOffset(container, static_cast<uint32_t>(inMini % ZEL_DOC_SECTOR)), count};
}

}  // namespace

extern "C" int32_t docRead(ZelHandle document, void* buffer, int32_t count) {
    ZelIO* io = lockIO(document);
    if (io == nullptr) return 0;
    if (io->lpHeader == 0) return -1;  // in document mode, but of no document
    // A stream being written has its newest bytes only in its staging buffer.
    if (buffer == nullptr || count <= 0 || isWriting(io)) return 0;
    io->bDocMode = 0;
    const int32_t size = entrySize(io);
    if (io->lDocPos < 0) io->lDocPos = 0;
    if (io->lDocPos >= size)
        count = 0;
    else if (count > size - io->lDocPos)
        count = size - io->lDocPos;

    Cursors cursors;
    if (io->hDocIO != 0) {
        auto* record = static_cast<DocIORecord*>(GlobalLock(io->hDocIO));
        cursors.entry = &record->entry;
        cursors.mini = &record->mini;
    }
    // The root's own entry is the mini stream, which lives in regular sectors
    // whatever its size.
    const bool regular = io->dwEntrySize >= ZEL_DOC_MINI_CUTOFF || io->bOwnsTables != 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    bool failed = false;  // the entry's bytes could not all be reached
    while (done < count) {
        const Piece piece = regular ? regularPiece(io, cursors, io->lDocPos, count - done)
                                    : miniPiece(io, cursors, io->lDocPos, count - done);
        if (piece.offset < 0 || zelSeek(document, piece.offset, ZEL_SEEK_SET) != piece.offset) {
            failed = true;
            break;
        }
        const int32_t got = zelRead(document, out + done, piece.count);
        if (got > 0) {
            done += got;
            io->lDocPos += got;
        }
        if (got < piece.count) {
            failed = true;
            break;
        }
    }
    io->bDocMode = 1;
    fileMoved(io);
    // The bytes that arrived count; a read that got none of them is an
    // error, never the end of the entry, so that no reader takes a damaged
    // or unreadable stream for a shorter one.
    return done == 0 && failed ? -1 : done;
}
