// Compound documents being written: the name index of each storage and the
// relinking of deep sibling trees at close.
#include "docindex.h"

#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "duv/winstrs.h"

namespace zel::doc {

int compareInTree(const ZelDocEntry& a, const ZelDocEntry& b) {
    if (a.wNameLength != b.wNameLength) return a.wNameLength > b.wNameLength ? 1 : -1;
    for (size_t i = 0; i < sizeof a.szName; ++i) {
        const auto x = static_cast<signed char>(a.szName[i]);
        const auto y = static_cast<signed char>(b.szName[i]);
        if (x != y) return x > y ? 1 : -1;
        if (x == 0) break;
    }
    return 0;
}

// Entries are held by their index into the directory; the index kProbe
// stands for the name being looked up.
class NameIndex {
public:
    static constexpr uint32_t kProbe = ZEL_SECT_FREE - 1;

    struct TreeLess {
        const NameIndex* index;
        bool operator()(uint32_t a, uint32_t b) const {
            return compareInTree(index->entry(a), index->entry(b)) < 0;
        }
    };
    // stricmp's order: equal exactly when stricmp finds the names equal.
    struct FoldLess {
        const NameIndex* index;
        bool operator()(uint32_t a, uint32_t b) const {
            return stricmp(index->entry(a).szName, index->entry(b).szName) > 0;
        }
    };
    struct Names {
        explicit Names(const NameIndex* index) : tree(TreeLess{index}), folded(FoldLess{index}) {}
        std::set<uint32_t, TreeLess> tree;
        std::set<uint32_t, FoldLess> folded;
    };

    // The names of `parent`, built from its tree when the index holds none;
    // null without memory or when the tree is no proper tree.
    Names* names(ZelDocEntry* const* directory, uint32_t count, uint32_t parent);
    void drop(uint32_t parent) { storages_.erase(parent); }
    void setProbe(const char* name);

private:
    const ZelDocEntry& entry(uint32_t i) const { return i == kProbe ? probe_ : (*directory_)[i]; }
    bool fill(Names* names, uint32_t count, uint32_t root);

    ZelDocEntry* const* directory_ = nullptr;
    uint32_t count_ = 0;
    ZelDocEntry probe_{};
    std::unordered_map<uint32_t, Names> storages_;
};

void NameIndex::setProbe(const char* name) {
    std::memset(&probe_, 0, sizeof probe_);
    std::strncpy(probe_.szName, name, ZEL_DOC_NAME_MAX);
    probe_.wNameLength = static_cast<uint16_t>((std::strlen(probe_.szName) + 1) * 2);
}

// Every entry of the tree at `root`, each once; false when a link leaves the
// directory's entries or reaches an entry twice.
bool NameIndex::fill(Names* names, uint32_t count, uint32_t root) {
    std::vector<uint32_t> pending{root};
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at >= count || !names->tree.insert(at).second) return false;
        names->folded.insert(at);
        const ZelDocEntry& e = (*directory_)[at];
        if (e.dwLeft != ZEL_SECT_FREE) pending.push_back(e.dwLeft);
        if (e.dwRight != ZEL_SECT_FREE) pending.push_back(e.dwRight);
    }
    return true;
}

NameIndex::Names* NameIndex::names(ZelDocEntry* const* directory, uint32_t count, uint32_t parent) {
    directory_ = directory;
    count_ = count;
    if (parent >= count) return nullptr;
    try {
        auto found = storages_.find(parent);
        if (found != storages_.end()) return &found->second;
        Names* made = &storages_.emplace(parent, Names(this)).first->second;
        const uint32_t child = (*directory)[parent].dwChild;
        if (child != ZEL_SECT_FREE && !fill(made, count, child)) {
            storages_.erase(parent);
            return nullptr;
        }
        return made;
    } catch (const std::bad_alloc&) {
        storages_.erase(parent);
        return nullptr;
    }
}

NameIndex* newNameIndex() { return new (std::nothrow) NameIndex; }

void freeNameIndex(NameIndex* index) { delete index; }

int32_t nameFree(NameIndex* index, ZelDocEntry* const* directory, uint32_t count, uint32_t parent,
                 const char* name) {
    if (index == nullptr) return -1;
    NameIndex::Names* names = index->names(directory, count, parent);
    if (names == nullptr) return -1;
    index->setProbe(name);
    return names->folded.count(NameIndex::kProbe) == 0 ? 1 : 0;
}

bool linkEntry(NameIndex* index, ZelDocEntry* const* directory, uint32_t count, uint32_t parent,
               uint32_t entry) {
    if (index == nullptr || entry >= count) return false;
    NameIndex::Names* names = index->names(directory, count, parent);
    if (names == nullptr) return false;
    ZelDocEntry* d = *directory;
    uint32_t* link = &d[parent].dwChild;
    if (*link != ZEL_SECT_FREE) {
        // A plain search tree hangs a new name from its neighbour in order:
        // the predecessor when its right link is free, else the successor,
        // whose left link then is.
        const auto next = names->tree.lower_bound(entry);
        if (next != names->tree.end() && compareInTree(d[*next], d[entry]) == 0) return true;
        link = nullptr;
        if (next != names->tree.begin() && d[*std::prev(next)].dwRight == ZEL_SECT_FREE)
            link = &d[*std::prev(next)].dwRight;
        else if (next != names->tree.end() && d[*next].dwLeft == ZEL_SECT_FREE)
            link = &d[*next].dwLeft;
        if (link == nullptr) {
            // Out of step with the tree: built again when next needed.
            index->drop(parent);
            return false;
        }
    }
    try {
        names->tree.insert(entry);
        names->folded.insert(entry);
    } catch (const std::bad_alloc&) {
        index->drop(parent);
        return false;
    }
    *link = entry;
    return true;
}

void dropStorage(NameIndex* index, uint32_t parent) {
    if (index != nullptr) index->drop(parent);
}

namespace {

constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

// The entries of the tree at `root` in order, and its depth in entries.
// False when a link leaves the directory or reaches an entry seen before
// (in this tree or another): such a tree is left as it is.
bool inOrder(const ZelDocEntry* directory, uint32_t count, uint32_t root,
             std::vector<uint8_t>& seen, std::vector<uint32_t>* order, uint32_t* depth) {
    struct Step {
        uint32_t entry;
        uint32_t depth;
    };
    std::vector<Step> path;
    *depth = 0;
    uint32_t at = root;
    uint32_t level = 1;
    for (;;) {
        while (at != ZEL_SECT_FREE) {
            if (at >= count || seen[at] != 0) return false;
            seen[at] = 1;
            if (level > *depth) *depth = level;
            path.push_back({at, level});
            at = directory[at].dwLeft;
            ++level;
        }
        if (path.empty()) return true;
        const Step step = path.back();
        path.pop_back();
        order->push_back(step.entry);
        at = directory[step.entry].dwRight;
        level = step.depth + 1;
    }
}

// Links order[lo, hi) as a balanced tree and returns its root. Both halves of
// every subtree differ by at most one entry, so every free link lies at depth
// `full` or one below; the entries below the full levels are coloured red,
// all others black, which makes every path hold `full` black entries.
uint32_t relink(ZelDocEntry* directory, const std::vector<uint32_t>& order, size_t lo, size_t hi,
                uint32_t level, uint32_t full) {
    if (lo >= hi) return ZEL_SECT_FREE;
    const size_t middle = lo + (hi - lo) / 2;
    ZelDocEntry& e = directory[order[middle]];
    e.dwLeft = relink(directory, order, lo, middle, level + 1, full);
    e.dwRight = relink(directory, order, middle + 1, hi, level + 1, full);
    e.bColour = level >= full ? kRed : kBlack;
    return order[middle];
}

}  // namespace

bool balanceTrees(ZelDocEntry* directory, uint32_t count) {
    try {
        std::vector<uint8_t> seen(count);
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i < count; ++i) {
            ZelDocEntry& owner = directory[i];
            if (owner.bType != ZEL_DOC_ROOT && owner.bType != ZEL_DOC_STORAGE) continue;
            order.clear();
            uint32_t depth = 0;
            if (!inOrder(directory, count, owner.dwChild, seen, &order, &depth) ||
                depth <= kMaxTreeDepth)
                continue;
            // Levels 0 to full - 1 of a balanced tree of n entries are full.
            uint32_t full = 0;
            while ((uint64_t{1} << (full + 1)) - 1 <= order.size()) ++full;
            owner.dwChild = relink(directory, order, 0, order.size(), 0, full);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zel::doc
