// Compound documents: closing document streams and storages; closing the
// root storage of a new document writes its directory, tables and header.
#include <cstring>

#include "docio.h"

using namespace zel::doc;

namespace {

// Table entries as the file holds them: little-endian, whatever the host.
bool writeEntries(ZelHandle file, const uint32_t* entries, uint32_t count) {
    uint8_t bytes[ZEL_DOC_SECTOR];
    while (count != 0) {
        const uint32_t part = count < ZEL_DOC_SECTOR / 4 ? count : ZEL_DOC_SECTOR / 4;
        for (uint32_t i = 0; i < part; ++i) {
            const uint32_t v = entries[i];
            bytes[4 * i] = static_cast<uint8_t>(v);
            bytes[4 * i + 1] = static_cast<uint8_t>(v >> 8);
            bytes[4 * i + 2] = static_cast<uint8_t>(v >> 16);
            bytes[4 * i + 3] = static_cast<uint8_t>(v >> 24);
        }
        const auto size = static_cast<int32_t>(part * 4);
        if (zelWrite(file, bytes, size) != size) return false;
        entries += part;
        count -= part;
    }
    return true;
}

bool writeFill(ZelHandle file, uint8_t value, uint64_t count) {
    uint8_t bytes[ZEL_DOC_SECTOR];
    std::memset(bytes, value, sizeof bytes);
    while (count != 0) {
        const auto part = static_cast<int32_t>(count < sizeof bytes ? count : sizeof bytes);
        if (zelWrite(file, bytes, part) != part) return false;
        count -= static_cast<uint64_t>(part);
    }
    return true;
}

uint32_t sectorHere(ZelHandle file) {
    const int32_t at = zelSeek(file, 0, ZEL_SEEK_CUR);
    if (at < ZEL_DOC_SECTOR || at % ZEL_DOC_SECTOR != 0) return ZEL_SECT_END;
    return static_cast<uint32_t>(at / ZEL_DOC_SECTOR - 1);
}

// Appends sector s to a chain whose last sector is *last (ZEL_SECT_FREE: the
// chain starts at s, stored in *first) and ends the chain there.
bool chainOn(ZelIO* io, uint32_t* first, uint32_t* last, uint32_t s) {
    if (*last == ZEL_SECT_FREE)
        *first = s;
    else
        (*fatOf(io))[*last] = s;
    *last = s;
    return WriteToFAT(headerOf(io), fatOf(io), s, ZEL_SECT_END) == 1;
}

bool writeDirectory(ZelIO* io, ZelHandle file) {
    ZelDocHeader* header = headerOf(io);
    ZelDocEntry* directory = *directoryOf(io);
    const uint32_t count = stateOf(io)->dwEntryCount;
    uint32_t last = ZEL_SECT_FREE;
    for (uint32_t group = 0; group < count; group += 4) {
        const uint32_t s = sectorHere(file);
        if (s == ZEL_SECT_END) return false;
        for (uint32_t i = group; i < group + 4; ++i) {
            if (i < count) {
                widenName(&directory[i]);
                if (zelWriteStruct(file, kEntryWriteFormat, &directory[i], 1) != 1) return false;
            } else if (!writeFill(file, 0, 128)) {
                return false;
            }
        }
        if (!chainOn(io, &header->dwFirstDirSector, &last, s)) return false;
    }
    return true;
}

bool writeMiniFAT(ZelIO* io, ZelHandle file) {
    ZelDocHeader* header = headerOf(io);
    const uint32_t sectors = header->dwMiniFATSectors == 0 ? 1 : header->dwMiniFATSectors;
    const uint32_t* entries = *miniFatOf(io);
    uint32_t last = ZEL_SECT_FREE;
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint32_t s = sectorHere(file);
        if (s == ZEL_SECT_END) return false;
        if (!writeEntries(file, entries + i * 128, 128)) return false;
        if (!chainOn(io, &header->dwFirstMiniFAT, &last, s)) return false;
    }
    return true;
}

// DIFAT sectors needed to list `total` FAT sectors beyond the header's 109.
uint32_t difatSectors(uint32_t total) {
    return total <= ZEL_DOC_HEADER_DIFAT ? 0 : (total - ZEL_DOC_HEADER_DIFAT) / 127 + 1;
}

bool writeAllocation(ZelIO* io, ZelHandle file) {
    ZelDocHeader* header = headerOf(io);
    const uint32_t n = header->dwFATSectors;
    uint32_t total = n + n / 128 + 1;
    uint32_t d = difatSectors(total);
    if (d != 0) {
        total += 1 + d / 128;
        if (difatSectors(total) > d) d = difatSectors(total);
    }
    const uint32_t first = sectorHere(file);
    if (first == ZEL_SECT_END) return false;
    // The written FAT must also describe its own sectors and the DIFAT's; for
    // very large documents the count above falls short, so it grows until the
    // table covers every sector of the file.
    while (uint64_t{first} + total + d > uint64_t{total} * 128) {
        ++total;
        d = difatSectors(total);
    }
    const uint64_t listed = ZEL_DOC_HEADER_DIFAT + uint64_t{d} * 128;
    if (listed > UINT32_MAX / 4) return false;
    uint32_t** difat = newTable(static_cast<uint32_t>(listed));
    if (difat == nullptr) return false;
    store(io->lplpDIFAT, difat);
    uint32_t* list = *difat;
    uint32_t s = first;
    for (uint32_t i = 0; i < total; ++i, ++s) {
        list[i] = s;
        if (WriteToFAT(header, fatOf(io), s, ZEL_SECT_FAT) != 1) return false;
    }
    const uint32_t firstDifat = s;
    for (uint32_t k = 0; k < d; ++k, ++s)
        if (WriteToFAT(header, fatOf(io), s, ZEL_SECT_DIFAT) != 1) return false;

    const uint32_t inMemory = header->dwFATSectors;
    if (!writeEntries(file, *fatOf(io), inMemory * 128)) return false;
    if (total > inMemory && !writeFill(file, 0xFF, uint64_t{total - inMemory} * ZEL_DOC_SECTOR))
        return false;
    for (uint32_t k = 0; k < d; ++k) {
        if (!writeEntries(file, list + ZEL_DOC_HEADER_DIFAT + 127 * k, 127)) return false;
        const uint32_t next = k + 1 < d ? firstDifat + k + 1 : ZEL_SECT_FREE;
        if (!writeEntries(file, &next, 1)) return false;
    }
    if (d != 0) {
        header->dwFirstDIFAT = firstDifat;
        header->dwDIFATSectors = d;
    }
    if (FlushZelIO(file) < 0 || zelSeek(file, 0, ZEL_SEEK_SET) != 0) return false;
    if (zelWriteStruct(file, kHeaderFormat, header, 1) != 1) return false;
    if (!writeEntries(file, list, total < ZEL_DOC_HEADER_DIFAT ? total : ZEL_DOC_HEADER_DIFAT))
        return false;
    return FlushZelIO(file) >= 0;
}

}  // namespace

extern "C" int32_t closeStream(ZelHandle document) {
    ZelIO* io = lockIO(document);
    if (io == nullptr) return 1;
    if (io->hStage == 0) {
        // Only read: its own buffer goes with it.
        if (ownsBuffer(io) && io->hBuffer != 0) GlobalFree(io->hBuffer);
        io->hBuffer = 0;
        return 1;
    }
    auto* stage = static_cast<StageRecord*>(GlobalLock(io->hStage));
    // The staged data end where the stream does, also when the last write
    // went back into them: everything from there on is cleared and the rest
    // is moved.
    int64_t end = int64_t{io->dwEntrySize} - io->lBufStart;
    if (end < 0) end = 0;
    if (end > kStageSize) end = kStageSize;
    io->nPos = static_cast<int32_t>(end);
    std::memset(stage->lpBuffer + end, 0, static_cast<size_t>(kStageSize - end));
    const ZelDocEntry& entry = (*directoryOf(io))[io->dwEntryIndex];
    if (entry.dwSize <= headerOf(io)->dwMiniCutoff)
        zelDocWriteToMiniFAT(document);
    else
        zelDocWriteToFAT(document);
    zelPtrGlobalFree(stage->lpBuffer);
    GlobalFree(io->hStage);
    io->hStage = 0;
    io->hDocIO = 0;
    return 1;
}

extern "C" int32_t docClose(ZelHandle document) {
    ZelIO* io = lockIO(document);
    if (io == nullptr || io->bIsStream == 0) return -1;
    const int32_t result = closeStream(document);
    GlobalFree(document);
    return result;
}

extern "C" int32_t zelCloseStorage(ZelHandle storage) {
    ZelIO* io = lockIO(storage);
    // Only storage handles: a stream or a plain file stream is not freed here.
    if (io == nullptr || io->bIsStream != 0 || io->bDocMode == 0) return -1;
    int32_t result = 0;
    if (!isWriting(io)) {
        if (ownsBuffer(io) && io->hBuffer != 0) GlobalFree(io->hBuffer);
        if (io->bOwnsTables) freeTables(io);
    } else if (io->bOwnsTables) {
        const ZelHandle file = io->hFileStream;
        // Trees too deep for readers that walk them recursively are relinked
        // before the directory is written.
        if (!balanceTrees(*directoryOf(io), stateOf(io)->dwEntryCount) ||
            !writeDirectory(io, file) || !writeMiniFAT(io, file) || !writeAllocation(io, file))
            result = -1;
        releaseDocument(io);
    } else {
        // Nothing more is created in a closed storage.
        dropStorage(stateOf(io)->names, io->dwEntryIndex);
    }
    GlobalFree(storage);
    return result;
}
