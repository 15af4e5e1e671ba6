// Compound documents: sector tables, chain walks and the sibling-tree walk,
// all bounded by what the tables and the directory can hold.
#pragma once

#include <cstdint>
#include <memory>

#include "duv/winmem.h"
#include "duv/zeldoc.h"
#include "zelio/doclist.h"

namespace zel::doc {

// Number of 32-bit entries of the array that a table cell holds: the block
// size, so a chain can be checked against a table that grew while writing.
uint32_t tableEntries(uint32_t** table);

// A remembered place on one chain: the sector at chain position `index`.
// Walks that go forward start from it instead of the chain's start, which keeps
// sequential reads and appends linear.
struct ChainCursor {
    uint32_t start = ZEL_SECT_END;  // the chain the cursor belongs to
    uint32_t index = 0;
    uint32_t sector = ZEL_SECT_END;  // ZEL_SECT_END: nothing remembered
};

// The sector at chain position `steps` from `start`, or ZEL_SECT_END when the
// chain ends, leaves the table or is longer than the table could hold.
uint32_t chainSector(uint32_t** table, uint32_t start, uint32_t steps, ChainCursor* cursor);

// Length of the chain from `start` (0 when start is no sector), or
// UINT32_MAX when it leaves the table or loops.
uint32_t chainLength(uint32_t** table, uint32_t start);

// How the first `sectors` sectors of the chain from `start` (what an entry of
// that size needs) stand: 1 when the walk comes back to a sector it passed, so
// that read along it would give bytes that belong elsewhere (such a chain
// never ends), 0 when they are distinct or the chain ends sooner (a read stops
// where it ends), -1 without memory for the check. A chain that goes on past
// them is not judged: writers in use link chains on, and no read goes there.
int32_t chainRevisits(uint32_t** table, uint32_t start, uint64_t sectors);

// Grows a table whose logical size is *sectors sectors by one sector of free
// entries. The array itself grows in larger steps (its spare entries are free
// as well), so many one-sector growths cost linear time. False: no memory.
bool growTable(uint32_t** table, uint32_t* sectors);

// Ensures a table of *sectors sectors has an entry `index`, growing it one
// sector at a time as the format's writer does.
bool reserveEntry(uint32_t** table, uint32_t* sectors, uint32_t index);

// New table cell with room for `entries` entries set to free; null: no memory.
uint32_t** newTable(uint32_t entries);
void freeTable(uint32_t*** table);

// Owns a table cell until release().
struct TableFree {
    void operator()(uint32_t** table) const { freeTable(&table); }
};
using TableOwner = std::unique_ptr<uint32_t*, TableFree>;

// Narrows a UTF-16 name in place to 8 bits (low bytes), zero-terminated.
void narrowName(ZelDocEntry* entry);
// Widens an 8-bit name in place to UTF-16 little-endian and sets the length.
void widenName(ZelDocEntry* entry);

// Visits the sibling tree that starts at `root`: each entry, then its left
// subtree, then its right one. Entries at or beyond `entryCount` and entries
// already visited are passed over, so damaged links neither loop nor leave
// the directory. `read` fills an entry (false: unreadable, passed over);
// `visit` returns true to stop. `visited` is a bitmap of entryCount bits that
// a caller walking several trees shares between them; null: the walk keeps
// its own. Returns 0 when visit stopped the walk, 1 when the walk ended, -1
// without memory for its bookkeeping.
using ReadEntryFn = bool (*)(void* context, uint32_t index, ZelDocEntry* entry);
int32_t walkSiblings(uint32_t root, uint32_t entryCount, ReadEntryFn read, VisitEntryFn visit,
                     void* context, uint8_t* visited = nullptr);

}  // namespace zel::doc
