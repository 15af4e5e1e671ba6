// Sector tables and the walks along them. Every walk is bounded by the size
// of its table or of the directory, so a damaged document cannot make one
// loop or leave its table.
#include "doctables.h"

#include <cstring>

namespace zel::doc {

namespace {

// Keeps chains of sectors as arrays in which entry n holds the number of the sector after n, and
// walks sibling trees of directory entries. A table is a cell that points to such an array; a
// number outside the array ends a chain. Growing swaps the array and keeps the cell, so callers
// hold the cell and fetch the array again after anything that may grow it. Walks take their limit
// from tableEntries, while growTable and reserveEntry keep the caller's count of sectors in use
// beside that capacity.
constexpr uint32_t kEntriesPerSector = ZEL_DOC_SECTOR / 4;

uint32_t* newArray(uint32_t entries) {
    if (entries == 0) return nullptr;
    // The byte count below is a 32-bit product and would wrap for larger tables.
    if (entries > UINT32_MAX / 4) return nullptr;
    auto* array = static_cast<uint32_t*>(zelPtrGlobalAlloc(entries * 4));
    // Unused entries read 0xFFFFFFFF, which no table is large enough to hold as an index, so a
    // walk that reaches one stops.
    if (array != nullptr) std::memset(array, 0xFF, size_t{entries} * 4);
    return array;
}

// The sibling walk's pending entries: a stack that grows as the tree needs.
class PendingStack {
public:
    ~PendingStack() { if_free(&items_); }
    bool push(uint32_t value) {
        if (size_ == capacity_) {
            const uint32_t grown = capacity_ == 0 ? 32 : capacity_ * 2;
            auto* bigger = static_cast<uint32_t*>(memalloc(size_t{grown} * 4));
            // The old block is still in place here, so a failed push loses nothing already queued.
            if (bigger == nullptr) return false;
            if (size_ != 0) std::memcpy(bigger, items_, size_t{size_} * 4);
            if_free(&items_);
            items_ = bigger;
            capacity_ = grown;
        }
        items_[size_++] = value;
        return true;
    }
    bool empty() const { return size_ == 0; }
    // Needs a non-empty stack; the caller tests empty() first.
    uint32_t pop() { return items_[--size_]; }

private:
    uint32_t* items_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace

// Derived from the size of the memory block, so it counts the room growTable allocated ahead as
// well as the sectors in use.
uint32_t tableEntries(uint32_t** table) {
    if (table == nullptr || *table == nullptr) return 0;
    return GlobalSize(zelPtrGlobalHandle(*table)) / 4;
}

// Links lead only forwards, so the cursor helps only for the same start and an index not past the
// target: from index 5, step 8 follows three links, while step 4 begins again at the start. A
// failed lookup leaves the cursor as it was.
uint32_t chainSector(uint32_t** table, uint32_t start, uint32_t steps, ChainCursor* cursor) {
    const uint32_t entries = tableEntries(table);
    // A chain holds each sector once, so it cannot be longer than its table.
    if (steps >= entries) return ZEL_SECT_END;
    uint32_t sector = start;
    uint32_t index = 0;
    if (cursor != nullptr && cursor->start == start && cursor->sector != ZEL_SECT_END &&
        cursor->index <= steps) {
        sector = cursor->sector;
        index = cursor->index;
    }
    // Also covers a remembered sector, which is checked against the table's present size before it
    // is used as an index.
    if (sector >= entries) return ZEL_SECT_END;
    const uint32_t* array = *table;
    for (; index < steps; ++index) {
        const uint32_t next = array[sector];
        if (next >= entries) return ZEL_SECT_END;
        sector = next;
    }
    if (cursor != nullptr) *cursor = ChainCursor{start, steps, sector};
    return sector;
}

// Counts sectors: 3 -> 4 -> end gives 2. An end or free marker as start is an empty chain, 0; any
// other start outside the table gives UINT32_MAX, as a loop does.
uint32_t chainLength(uint32_t** table, uint32_t start) {
    const uint32_t entries = tableEntries(table);
    if (start >= entries) return start == ZEL_SECT_END || start == ZEL_SECT_FREE ? 0 : UINT32_MAX;
    const uint32_t* array = *table;
    uint32_t length = 1;
    for (uint32_t sector = start;; ++length) {
        const uint32_t next = array[sector];
        // Any value outside the table ends the chain; only a loop is fatal.
        if (next >= entries) return length;
        // As many sectors as the table has entries are counted and yet another link is valid, so
        // some sector must have come twice.
        if (length >= entries) return UINT32_MAX;
        sector = next;
    }
}

// Looks only at the first `sectors` steps: for the loop 2 -> 3 -> 2 it returns 0 with two steps
// and 1 with three. A chain that ends early gives 0; -1 means no memory.
int32_t chainRevisits(uint32_t** table, uint32_t start, uint64_t sectors) {
    const uint32_t entries = tableEntries(table);
    if (sectors == 0 || start >= entries) return 0;
    auto* seen = static_cast<uint8_t*>(memalloc((size_t{entries} + 7) / 8));
    if (seen == nullptr) return -1;
    int32_t revisits = 0;
    uint32_t sector = start;
    for (uint64_t i = 0; i < sectors && sector < entries; ++i) {
        // One bit per sector: sector 10 is bit 2 of byte 1.
        const uint8_t bit = static_cast<uint8_t>(1u << (sector % 8));
        if ((seen[sector / 8] & bit) != 0) {
            revisits = 1;
            break;
        }
        seen[sector / 8] |= bit;
        sector = (*table)[sector];
    }
    if_free(&seen);
    return revisits;
}

// Adds one sector's worth of entries to the count in use. Capacity doubles when it runs out, so
// most calls only raise the count. On failure both table and count are unchanged.
bool growTable(uint32_t** table, uint32_t* sectors) {
    if (*sectors >= UINT32_MAX / ZEL_DOC_SECTOR) return false;
    const uint32_t needed = (*sectors + 1) * kEntriesPerSector;
    const uint32_t capacity = tableEntries(table);
    if (needed > capacity) {
        // Past this limit the doubled size would be refused by newArray, so only what is needed is
        // requested.
        uint32_t grown = capacity > UINT32_MAX / 8 ? needed : capacity * 2;
        if (grown < needed) grown = needed;
        uint32_t* array = newArray(grown);
        if (array == nullptr) return false;
        if (capacity != 0) std::memcpy(array, *table, size_t{capacity} * 4);
        zelPtrGlobalFree(*table);
        *table = array;
    }
    ++*sectors;
    return true;
}

bool reserveEntry(uint32_t** table, uint32_t* sectors, uint32_t index) {
    // An index equal to kEntriesPerSector needs a second sector, hence <=. The 64-bit product
    // cannot wrap. Sectors added before a failure stay counted.
    while (uint64_t{*sectors} * kEntriesPerSector <= index)
        if (!growTable(table, sectors)) return false;
    return true;
}

uint32_t** newTable(uint32_t entries) {
    auto** cell = static_cast<uint32_t**>(zelPtrGlobalAlloc(sizeof(uint32_t*)));
    if (cell == nullptr) return nullptr;
    if (entries != 0) {
        *cell = newArray(entries);
        if (*cell == nullptr) {
            zelPtrGlobalFree(cell);
            return nullptr;
        }
    }
    return cell;
}

void freeTable(uint32_t*** table) {
    if (*table == nullptr) return;
    // The array goes first, since only the cell knows its address.
    zelPtrGlobalFree(**table);
    zelPtrGlobalFree(*table);
    *table = nullptr;
}

void narrowName(ZelDocEntry* entry) {
    const uint32_t length = entry->wNameLength < 64 ? entry->wNameLength : 64;
    const uint32_t characters = length / 2;
    // Keeps the first byte of each two-byte character. Working upwards in place is sound because
    // the source 2 * i is never behind the target i.
    for (uint32_t i = 0; i < characters; ++i) entry->szName[i] = entry->szName[2 * i];
    // The byte after the narrowed name lies inside the 64-byte field: a name of
    // 32 characters without a terminator still ends here.
    std::memset(entry->szName + characters, 0, sizeof entry->szName - characters);
}

void widenName(ZelDocEntry* entry) {
    const size_t length = strnlen(entry->szName, ZEL_DOC_NAME_MAX);
    // Runs from the terminator down, since going upwards would overwrite characters not yet moved.
    // For "Ab" the terminator goes to bytes 4 and 5, then b to 2 and 3; the stored length becomes
    // 6.
    for (size_t i = length + 1; i-- > 0;) {
        entry->szName[2 * i] = entry->szName[i];
        entry->szName[2 * i + 1] = 0;
    }
    // One more zero character after the terminator, when it fits.
    if (2 * length + 3 < sizeof entry->szName) {
        entry->szName[2 * length + 2] = 0;
        entry->szName[2 * length + 3] = 0;
    }
    entry->wNameLength = static_cast<uint16_t>((length + 1) * 2);
}

// Visits an entry, then its left subtree, then its right. Returns 0 when `visit` stops the walk, 1
// when it runs out of entries, -1 without memory. A caller's `visited` bitmap needs one bit per
// entry and keeps its marks, so later walks sharing it skip those entries.
int32_t walkSiblings(uint32_t root, uint32_t entryCount, ReadEntryFn read, VisitEntryFn visit,
                     void* context, uint8_t* visited) {
    if (root >= entryCount) return 1;
    uint8_t* own = nullptr;
    if (visited == nullptr) {
        own = static_cast<uint8_t*>(memalloc((size_t{entryCount} + 7) / 8));
        if (own == nullptr) return -1;
        visited = own;
    }
    // Entries are marked when they are queued, so each is queued once and the
    // stack never holds more than the directory's entries.
    auto take = [visited, entryCount](uint32_t index) {
        // The range test also turns away the marker of an absent link.
        if (index >= entryCount || (visited[index / 8] & (1u << (index % 8))) != 0) return false;
        visited[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
        return true;
    };
    int32_t result = 1;
    {
        PendingStack pending;
        if (!take(root)) {
            if_free(&own);
            return 1;
        }
        if (!pending.push(root)) result = -1;
        while (result == 1 && !pending.empty()) {
            const uint32_t index = pending.pop();
            ZelDocEntry entry;
            std::memset(&entry, 0, sizeof entry);
            // An unreadable entry is skipped along with whatever hangs below it.
            if (!read(context, index, &entry)) continue;
            if (visit(context, index, entry)) {
                result = 0;
                break;
            }
            // Right first, so that the left subtree is searched first.
            if (take(entry.dwRight) && !pending.push(entry.dwRight)) result = -1;
            if (result == 1 && take(entry.dwLeft) && !pending.push(entry.dwLeft)) result = -1;
        }
    }
    if_free(&own);
    return result;
}

}  // namespace zel::doc

extern "C" uint32_t zelGetSect(uint32_t start, uint32_t position, uint32_t size, uint32_t** table) {
    if (size == 0) return ZEL_SECT_END;
    // Without a cursor each call walks from the start. With size 512, position 1300 lies two links
    // along.
    return zel::doc::chainSector(table, start, position / size, nullptr);
}

extern "C" uint32_t zelGetEndSect(uint32_t start, uint32_t** table) {
    const uint32_t entries = zel::doc::tableEntries(table);
    // A start outside the table has no chain to follow and is handed back unchanged.
    if (start >= entries) return start;
    const uint32_t* array = *table;
    uint32_t sector = start;
    for (uint32_t steps = 0; steps < entries; ++steps) {
        const uint32_t next = array[sector];
        if (next >= entries) return sector;
        sector = next;
    }
    return ZEL_SECT_END;  // it loops: there is no last sector to link onto
}

extern "C" int32_t WriteToFAT(ZelDocHeader* header, uint32_t** fat, uint32_t index,
                              uint32_t value) {
    // May replace the array, so `*fat` is read only afterwards; on failure no value is written.
    if (!zel::doc::reserveEntry(fat, &header->dwFATSectors, index)) return 0;
    (*fat)[index] = value;
    return 1;
}
