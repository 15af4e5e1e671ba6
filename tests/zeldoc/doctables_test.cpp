// Sector tables, chain walks and the sibling-tree walk, on damaged input too.
#include "doctables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "alloc_control.h"

namespace {

using zel::doc::ChainCursor;

constexpr uint32_t E = ZEL_SECT_END;
// Marks a table entry that belongs to no chain. The sibling walk tests reuse it as the value of a
// missing link.
constexpr uint32_t F = ZEL_SECT_FREE;

// A table cell made from a list of entries, released at the end of the test.
class Table {
public:
    // Lets a test write its table in braces; empty braces also come here, since the class has no
    // default constructor, and give a table with no entries.
    explicit Table(std::initializer_list<uint32_t> entries)
        : Table(std::vector<uint32_t>(entries)) {}
    explicit Table(const std::vector<uint32_t>& entries)
        : cell_(zel::doc::newTable(static_cast<uint32_t>(entries.size()))) {
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!entries.empty()) std::memcpy(*cell_, entries.data(), entries.size() * 4);
    }
    ~Table() { zel::doc::freeTable(&cell_); }
    uint32_t** cell() { return cell_; }
    uint32_t operator[](uint32_t i) const { return (*cell_)[i]; }

private:
    // Points to the pointer to the entries, so growth can replace the array while the cell stays
    // the same. Entries are therefore read through the cell and not through a saved array pointer.
    uint32_t** cell_;
};

TEST(DocTables, NewTableIsFreeAndEmptyTableIsValid) {
    Table empty{};
    ASSERT_NE(empty.cell(), nullptr);
    EXPECT_EQ(zel::doc::tableEntries(empty.cell()), 0u);
    // Even sector 0 lies outside a table of no entries, so the lookup ends at once.
    EXPECT_EQ(zelGetSect(0, 0, 512, empty.cell()), E);
    uint32_t** cell = zel::doc::newTable(128);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(zel::doc::tableEntries(cell), 128u);
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ((*cell)[i], F);
    zel::doc::freeTable(&cell);
    EXPECT_EQ(cell, nullptr);
}

TEST(DocTables, GetSectFollowsTheChain) {
    //          0  1  2  3  4  5
    Table fat{3, E, 5, 1, F, 0};
    // The chain from 2 runs 2, 5, 0, 3, 1 and then ends. Position divided by size gives the number
    // of links to follow: 511 / 512 stays on 2, 1536 / 512 is three links and gives 3, and 2560 /
    // 512 is five links and runs off the end. Starting at the free sector 4, or at 9 outside the
    // six entries, also gives the end mark.
    struct Case {
        uint32_t start, position, size, expected;
    };
    const Case cases[] = {
        {2, 0, 512, 2},    {2, 511, 512, 2},  {2, 512, 512, 5},  {2, 1024, 512, 0},
        {2, 1536, 512, 3}, {2, 2048, 512, 1}, {2, 2560, 512, E}, {2, 64 * 3, 64, 3},
        {4, 512, 512, E},  {9, 0, 512, E},    {E, 0, 512, E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " @" << c.position << "/" << c.size);
        EXPECT_EQ(zelGetSect(c.start, c.position, c.size, fat.cell()), c.expected);
    }
    EXPECT_EQ(zelGetEndSect(2, fat.cell()), 1u);
    EXPECT_EQ(zelGetEndSect(1, fat.cell()), 1u);
}

TEST(DocTables, WalksEndOnLoopsAndOnSectorsOutsideTheTable) {
    Table loop{1, 2, 0};  // 0 -> 1 -> 2 -> 0 ...
    EXPECT_EQ(zelGetSect(0, 512 * 2, 512, loop.cell()), 2u);
    // Three entries allow at most indexes 0 to 2 in a chain without repeats, so index 3 proves a
    // loop.
    EXPECT_EQ(zelGetSect(0, 512 * 3, 512, loop.cell()), E);  // longer than the table
    EXPECT_EQ(zelGetSect(0, 0x7FFFFFC0, 64, loop.cell()), E);
    EXPECT_EQ(zel::doc::chainLength(loop.cell(), 0), UINT32_MAX);
    EXPECT_EQ(zelGetEndSect(0, loop.cell()), E);  // a loop has no last sector to link onto
    // The last argument counts sectors, the start included: 0, 1, 2 are all different, while four
    // from 1 are 1, 2, 0, 1.
    EXPECT_EQ(zel::doc::chainRevisits(loop.cell(), 0, 3), 0);
    EXPECT_EQ(zel::doc::chainRevisits(loop.cell(), 1, 4), 1);

    Table wild{1, 0x40000000u, E};  // sector 1 points far outside
    EXPECT_EQ(zelGetSect(0, 1024, 512, wild.cell()), E);
    // A link outside the table ends the chain as the end mark does, so sectors 0 and 1 still
    // count.
    EXPECT_EQ(zel::doc::chainLength(wild.cell(), 0), 2u);
    EXPECT_EQ(zelGetEndSect(0, wild.cell()), 1u);
    EXPECT_EQ(zel::doc::chainRevisits(wild.cell(), 0, 100), 0);  // it ends sooner
    EXPECT_EQ(zel::doc::chainLength(wild.cell(), 2), 1u);
    EXPECT_EQ(zel::doc::chainLength(wild.cell(), E), 0u);
    // A start outside the table is an error, unlike the end mark above, which is an empty chain of
    // length 0.
    EXPECT_EQ(zel::doc::chainLength(wild.cell(), 77), UINT32_MAX);
}

TEST(DocTables, CursorContinuesForwardAndRestartsBackward) {
    std::vector<uint32_t> entries(1000);
    // One chain through the odd sectors, upwards, and one through the even ones.
    for (uint32_t i = 0; i < 1000; ++i) entries[i] = i + 2 < 1000 ? i + 2 : E;
    Table fat(entries);
    ChainCursor cursor;
    // Index n of the chain from sector 1 is sector 2n + 1, so index 10 is 21 and index 11 is 23.
    EXPECT_EQ(zel::doc::chainSector(fat.cell(), 1, 10, &cursor), 21u);
    EXPECT_EQ(cursor.index, 10u);
    EXPECT_EQ(zel::doc::chainSector(fat.cell(), 1, 11, &cursor), 23u);
    EXPECT_EQ(zel::doc::chainSector(fat.cell(), 1, 3, &cursor), 7u);   // backwards: from the start
    EXPECT_EQ(zel::doc::chainSector(fat.cell(), 0, 3, &cursor), 6u);   // another chain
    // The even chain has 500 sectors, so its last index is 499.
    EXPECT_EQ(zel::doc::chainSector(fat.cell(), 0, 600, &cursor), E);  // past its end
    EXPECT_EQ(cursor.start, 0u);
    EXPECT_EQ(cursor.index, 3u);  // a failed walk leaves the cursor where it was
}

TEST(DocTables, GrowingKeepsEntriesAndAddsFreeSectors) {
    uint32_t** cell = zel::doc::newTable(128);
    ASSERT_NE(cell, nullptr);
    // Counts the table in sectors of 128 entries. It is passed by address, and each successful
    // growth adds one.
    uint32_t sectors = 1;
    (*cell)[5] = 9;
    for (uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(zel::doc::growTable(cell, &sectors));
    EXPECT_EQ(sectors, 41u);
    // At least, not exactly: the table may hold spare room beyond the counted sectors, and the
    // loop below expects that room to be free too.
    EXPECT_GE(zel::doc::tableEntries(cell), 41u * 128);
    EXPECT_EQ((*cell)[5], 9u);
    for (uint32_t i = 128; i < zel::doc::tableEntries(cell); ++i) ASSERT_EQ((*cell)[i], F);
    // Entry 5248 is the first one past 41 sectors and forces a 42nd; entry 5375 is the last one of
    // that sector and needs no more.
    ASSERT_TRUE(zel::doc::reserveEntry(cell, &sectors, 41 * 128));
    EXPECT_EQ(sectors, 42u);
    ASSERT_TRUE(zel::doc::reserveEntry(cell, &sectors, 41 * 128 + 127));
    EXPECT_EQ(sectors, 42u);
    {
        // A growth beyond the spare room that finds no memory keeps the table.
        const uint32_t before = zel::doc::tableEntries(cell);
        // Claiming the whole capacity as used leaves no spare room, so the next growth has to
        // allocate.
        uint32_t tight = before / 128;
        duvtest::AllocationFailure failure;
        EXPECT_FALSE(zel::doc::growTable(cell, &tight));
        EXPECT_EQ(tight, before / 128);
        EXPECT_EQ((*cell)[5], 9u);
    }
    zel::doc::freeTable(&cell);
}

TEST(DocTables, WriteToFATGrowsOneSectorAtATime) {
    ZelDocHeader header{};
    uint32_t** fat = zel::doc::newTable(128);
    ASSERT_NE(fat, nullptr);
    header.dwFATSectors = 1;
    // Entry 127 is the last of the first sector, so the count stays at 1; entry 128 then opens the
    // second.
    EXPECT_EQ(WriteToFAT(&header, fat, 127, E), 1);
    EXPECT_EQ(header.dwFATSectors, 1u);
    EXPECT_EQ(WriteToFAT(&header, fat, 128, ZEL_SECT_FAT), 1);
    EXPECT_EQ(header.dwFATSectors, 2u);
    EXPECT_EQ((*fat)[127], E);
    EXPECT_EQ((*fat)[128], ZEL_SECT_FAT);
    EXPECT_EQ((*fat)[129], F);
    zel::doc::freeTable(&fat);
}

TEST(DocNames, NarrowingKeepsLowBytesAndEnds) {
    // The length is in bytes, two for each unit, and normally includes the terminator: eight
    // letters give (8 + 1) * 2 = 18.
    struct Case {
        std::u16string name;
        uint16_t length;
        std::string expected;
    };
    const Case cases[] = {
        {u"Workbook", 18, "Workbook"},
        {u"\x0105x", 6, "\x05x"},  // high bytes are dropped
        {u"abcdef", 6, "abc"},     // the length decides, not the terminator
        {u"", 0, ""},
        {std::u16string(32, u'z'), 64, std::string(32, 'z')},  // no terminator at all
    };
    for (const Case& c : cases) {
        ZelDocEntry entry{};
        for (size_t i = 0; i < c.name.size() && i < 32; ++i) {
            entry.szName[2 * i] = static_cast<char>(c.name[i] & 0xFF);
            entry.szName[2 * i + 1] = static_cast<char>(c.name[i] >> 8);
        }
        entry.wNameLength = c.length;
        zel::doc::narrowName(&entry);
        // Reading the name as a C string also checks that it is terminated, even when all 32 units
        // were in use.
        EXPECT_EQ(std::string(entry.szName), c.expected);
    }
}

TEST(DocNames, WideningGivesUtf16AndTheByteLength) {
    ZelDocEntry entry{};
    std::strcpy(entry.szName, "Root Entry");
    zel::doc::widenName(&entry);
    EXPECT_EQ(entry.wNameLength, 22);
    // Ten characters take 20 bytes, and four zero bytes follow. The embedded zeros would stop a
    // string comparison, hence memcmp.
    const char expected[] = "R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0\0\0\0\0";
    EXPECT_EQ(std::memcmp(entry.szName, expected, 24), 0);

    ZelDocEntry longest{};
    std::memset(longest.szName, 'q', 30);
    zel::doc::widenName(&longest);
    // Thirty characters and the terminator make 31 units, or 62 bytes; the last letter is at 58
    // and the terminator at 60.
    EXPECT_EQ(longest.wNameLength, 62);
    EXPECT_EQ(longest.szName[58], 'q');
    EXPECT_EQ(longest.szName[60], 0);
    EXPECT_EQ(longest.bType, 0);  // nothing spills past the name field
}

// A directory in memory for the sibling walk.
struct Directory {
    std::map<uint32_t, ZelDocEntry> entries;
    std::vector<uint32_t> order;
    // The default matches no entry used here, so a walk runs to its end unless a test sets it.
    uint32_t stopAt = UINT32_MAX;
    int reads = 0;

    void add(uint32_t index, const char* name, uint32_t left, uint32_t right) {
        ZelDocEntry e{};
        std::strcpy(e.szName, name);
        e.dwLeft = left;
        e.dwRight = right;
        e.dwChild = F;
        entries[index] = e;
    }
    // Counts failed reads as well; an index that was not added plays the unreadable entry.
    static bool read(void* context, uint32_t index, ZelDocEntry* entry) {
        auto* d = static_cast<Directory*>(context);
        ++d->reads;
        auto it = d->entries.find(index);
        if (it == d->entries.end()) return false;
        *entry = it->second;
        return true;
    }
    // Returning true stops the walk. The index is recorded first, so the entry that stops it is in
    // the order too.
    static bool visit(void* context, uint32_t index, const ZelDocEntry&) {
        auto* d = static_cast<Directory*>(context);
        d->order.push_back(index);
        return index == d->stopAt;
    }
    // Gives 1 when the walk ran to its end, 0 when a visit stopped it and -1 when memory ran out.
    // The object itself is the context for both callbacks.
    int32_t walk(uint32_t root, uint32_t count) {
        return zel::doc::walkSiblings(root, count, read, visit, this);
    }
};

TEST(SiblingWalk, VisitsEachEntryLeftSideFirst) {
    Directory d;
    //        1
    //      2   3
    //     4 5    6
    d.add(1, "b", 2, 3);
    d.add(2, "a", 4, 5);
    d.add(3, "c", F, 6);
    d.add(4, "x", F, F);
    d.add(5, "y", F, F);
    d.add(6, "z", F, F);
    EXPECT_EQ(d.walk(1, 8), 1);
    EXPECT_EQ(d.order, (std::vector<uint32_t>{1, 2, 4, 5, 3, 6}));
    d.order.clear();
    d.stopAt = 5;
    EXPECT_EQ(d.walk(1, 8), 0);
    EXPECT_EQ(d.order, (std::vector<uint32_t>{1, 2, 4, 5}));
}

TEST(SiblingWalk, DamagedLinksNeitherLoopNorLeaveTheDirectory) {
    Directory d;
    d.add(0, "r", 1, 1);    // both links to the same entry
    d.add(1, "s", 0, 2);    // back to the root
    d.add(2, "t", 2, 900);  // to itself and far outside
    EXPECT_EQ(d.walk(0, 4), 1);
    EXPECT_EQ(d.order, (std::vector<uint32_t>{0, 1, 2}));
    // One read for each entry reached: repeated links and 900, which is not below the count of 4,
    // are dropped before reading.
    EXPECT_EQ(d.reads, 3);
    d.order.clear();
    EXPECT_EQ(d.walk(900, 4), 1);  // a root outside the directory: empty tree
    EXPECT_TRUE(d.order.empty());
    EXPECT_EQ(d.walk(F, 4), 1);
}

TEST(SiblingWalk, UnreadableEntriesHideTheirSubtree) {
    Directory d;
    d.add(0, "r", 1, 3);
    d.add(2, "under", F, F);  // only reachable through the missing entry 1
    d.add(3, "s", F, F);
    // Entry 1 is within the count but cannot be read. The walk skips it, goes on to 3 and still
    // reports a full run.
    EXPECT_EQ(d.walk(0, 4), 1);
    EXPECT_EQ(d.order, (std::vector<uint32_t>{0, 3}));
}

TEST(SiblingWalk, DeepDegenerateTreeNeedsNoRecursion) {
    Directory d;
    const uint32_t count = 50000;
    // Each entry is the left link of the one before, so the tree is 50000 levels deep.
    for (uint32_t i = 0; i < count; ++i) d.add(i, "n", i + 1 < count ? i + 1 : F, F);
    EXPECT_EQ(d.walk(0, count), 1);
    EXPECT_EQ(d.order.size(), count);
}

TEST(SiblingWalk, NoMemoryForBookkeepingIsReported) {
    Directory d;
    d.add(0, "r", F, F);
    // Set up after the entry is added, because filling the map allocates as well.
    duvtest::AllocationFailure failure;
    EXPECT_EQ(d.walk(0, 4), -1);
}

}  // namespace
