// Compound documents being written: an ordered index of each storage's names
// beside its sibling tree, and the relinking of deep trees when the document
// is closed.
#pragma once

#include <cstdint>

#include "duv/zeldoc.h"

namespace zel::doc {

// The names of the storages of one document, by the parent's entry index.
// The tree of a storage is the plain search tree that insertion builds; the
// index holds the same names in the tree's order and in case-insensitive
// order, so that placing an entry and refusing a duplicate take logarithmic
// time instead of a walk over the siblings. An index that cannot be kept (no
// memory) is dropped and built again from the tree when next needed.
class NameIndex;

// A new, empty index; null without memory.
NameIndex* newNameIndex();
void freeNameIndex(NameIndex* index);

// 1: no entry of the tree under `parent` has `name` in the sense of stricmp;
// 0: one has; -1: the index could not answer (no memory).
int32_t nameFree(NameIndex* index, ZelDocEntry* const* directory, uint32_t count, uint32_t parent,
                 const char* name);

// Links entry `entry` into the tree of `parent` where plain insertion puts
// it: the in-order predecessor's free right link or the successor's free left
// link. An entry whose name the tree already holds byte for byte is not
// linked. False when the index could not answer (no memory).
bool linkEntry(NameIndex* index, ZelDocEntry* const* directory, uint32_t count, uint32_t parent,
               uint32_t entry);

// Forgets the names of `parent`, whose storage is closed.
void dropStorage(NameIndex* index, uint32_t parent);

// The tree order of AddToTree: the longer name is larger; names of one
// length compare byte by byte as signed values. <0, 0 or >0.
int compareInTree(const ZelDocEntry& a, const ZelDocEntry& b);

// Trees deeper than this are relinked when the document is closed.
constexpr uint32_t kMaxTreeDepth = 32;

// Relinks every sibling tree of the directory that is deeper than
// kMaxTreeDepth as a balanced tree in the same order, coloured as a valid
// red-black tree; shallower trees keep their links and colours. False
// without memory (the trees are then left as they are).
bool balanceTrees(ZelDocEntry* directory, uint32_t count);

}  // namespace zel::doc
