// Compound documents: listing what a document holds, for tools that show it.
// The lookups of the stream library find entries by name; these walk them.
// The stream library offers this header to the programs that link it.
#pragma once

#include <cstdint>

#include "duv/zeldoc.h"

namespace zel::doc {

// Called for each entry of a walk; returns true to stop it.
using VisitEntryFn = bool (*)(void* context, uint32_t index, const ZelDocEntry& entry);

// Entries that the directory of the document open at `storage` (a storage
// handle from zelOpenStorage) can hold; 0 when its chain cannot be followed.
uint32_t directoryEntries(ZelHandle storage);

// The entry where the search for a storage's children starts.
uint32_t firstChild(ZelHandle storage);

// Visits the sibling tree at `root` with the rules of walkSiblings, reading
// the entries (names narrowed) through `storage`. `visited` holds
// directoryEntries(storage) bits; sharing it across calls visits every entry
// of the document at most once.
int32_t visitSiblings(ZelHandle storage, uint32_t root, VisitEntryFn visit, void* context,
                      uint8_t* visited);

// The directory of the document open at `storage`, read once into memory in
// its chain's order, for walks over many of its trees: listing a whole
// document costs one pass over the directory instead of one per storage.
class Directory {
public:
    explicit Directory(ZelHandle storage);
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // directoryEntries(storage); 0 when the directory could not be read
    // (or no memory).
    uint32_t entries() const { return count_; }
    // visitSiblings over the entries read; -1 when none could be.
    int32_t visit(uint32_t root, VisitEntryFn visit, void* context, uint8_t* visited) const;

private:
    ZelDocEntry* entries_ = nullptr;
    uint8_t* readable_ = nullptr;  // one byte an entry: 1 read, 0 passed over
    uint32_t count_ = 0;
};

}  // namespace zel::doc
