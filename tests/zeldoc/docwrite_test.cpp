// Writing compound documents: the layout of the file, the directory tree,
// refused names, rewrites, large documents and exhausted memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "docfixture.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"

namespace {

using namespace doctest;

constexpr uint32_t kEnd = ZEL_SECT_END;
constexpr uint32_t kFree = ZEL_SECT_FREE;

void putEntry(Bytes& b, size_t at, const char* name, uint8_t type, uint8_t colour, uint32_t left,
              uint32_t right, uint32_t child, const uint8_t* clsid, uint32_t start, uint32_t size,
              bool storageTail) {
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < length; ++i) b[at + 2 * i] = static_cast<uint8_t>(name[i]);
    put16(b, at + 64, static_cast<uint16_t>((length + 1) * 2));
    b[at + 66] = type;
    b[at + 67] = colour;
    put32(b, at + 68, left);
    put32(b, at + 72, right);
    put32(b, at + 76, child);
    if (clsid != nullptr) std::memcpy(&b[at + 80], clsid, 16);
    put32(b, at + 116, start);
    put32(b, at + 120, size);
    if (storageTail) b[at + 126] = b[at + 127] = 0x92;
}

TEST(DocWrite, TenByteStreamHasTheDescribedLayout) {
    TempPath path("ten.doc");
    const Bytes content = pattern(10, 1);
    ASSERT_TRUE(writeDocument(path.str(), {{"Data", content}}));

    // Header, mini stream sector, directory, MiniFAT, two FAT sectors.
    Bytes expected(6 * 512, 0);
    std::memcpy(&expected[0], SIGNATURE, 8);
    put16(expected, 24, 0x3E);
    put16(expected, 26, 3);
    put16(expected, 28, 0xFFFE);
    put16(expected, 30, 9);
    put16(expected, 32, 6);
    put32(expected, 44, 1);  // FAT sectors in the table
    put32(expected, 48, 1);  // first directory sector
    put32(expected, 56, 4096);
    put32(expected, 60, 2);  // first MiniFAT sector
    put32(expected, 64, 1);
    put32(expected, 68, kEnd);  // no DIFAT sectors
    put32(expected, 72, 0);
    put32(expected, 76, 3);  // the DIFAT lists both FAT sectors
    put32(expected, 80, 4);
    std::memcpy(&expected[512], content.data(), content.size());
    const size_t dir = 2 * 512;
    putEntry(expected, dir, "Root Entry", 5, 0, kFree, kFree, 1, ROOT_CLASSID, 0, 64, true);
    putEntry(expected, dir + 128, "Data", 2, 0, kFree, kFree, kFree, nullptr, 0, 10, false);
    const size_t mini = 3 * 512;
    for (size_t i = 0; i < 128; ++i) put32(expected, mini + 4 * i, i == 0 ? kEnd : kFree);
    const size_t fat = 4 * 512;
    const uint32_t fatHead[] = {kEnd, kEnd, kEnd, ZEL_SECT_FAT, ZEL_SECT_FAT};
    for (size_t i = 0; i < 256; ++i) put32(expected, fat + 4 * i, i < 5 ? fatHead[i] : kFree);

    const Bytes written = readFile(path.str());
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(written[i], expected[i])
            << "byte " << i << " (sector " << int(i / 512) - 1 << ", offset " << i % 512 << ")";
}

TEST(DocWrite, StoragesFormTheDescribedTreeAndKeepTheirTails) {
    TempPath path("tree.doc");
    ASSERT_TRUE(writeDocument(path.str(), {{"B", {}}, {"AA", {}}, {"C", {}}, {"s", Bytes{1}}}));
    const Bytes doc = readFile(path.str());
    auto link = [&](uint32_t index, size_t field) {
        return le32(doc, entryOffset(doc, index) + field);
    };
    // Entries in creation order: root 0, B 1, AA 2, C 3, s 4.
    EXPECT_EQ(link(0, 76), 1u);  // B is the root's child
    EXPECT_EQ(link(1, 72), 2u);  // AA, the longer name, right of B
    EXPECT_EQ(link(2, 68), 3u);  // C: right of B, then left of AA
    EXPECT_EQ(link(3, 72), 4u);  // s: right of B, left of AA, right of C
    EXPECT_EQ(link(2, 72), kFree);
    EXPECT_EQ(link(1, 68), kFree);
    for (uint32_t i = 0; i < 5; ++i) {
        const size_t at = entryOffset(doc, i);
        const bool storage = doc[at + 66] != 2;
        EXPECT_EQ(le32(doc, at + 124), storage ? 0x92920000u : 0u) << "entry " << i;
        EXPECT_EQ(doc[at + 67], doc[at + 66] == 1 ? 1 : 0) << "colour of entry " << i;
        if (doc[at + 66] == 1) {
            EXPECT_EQ(std::memcmp(&doc[at + 80], STORAGE_CLASSID, 16), 0);
        }
    }
}

// The directory as written: names narrowed, links and colours.
struct Written {
    std::string name;
    uint8_t colour;
    uint32_t left, right, child;
};

std::vector<Written> directoryOf(const Bytes& doc, uint32_t count) {
    std::vector<Written> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = entryOffset(doc, i);
        std::string name;
        for (size_t k = 0; k + 2 < le16(doc, at + 64); k += 2)
            name += static_cast<char>(doc[at + k]);
        entries.push_back(
            {name, doc[at + 67], le32(doc, at + 68), le32(doc, at + 72), le32(doc, at + 76)});
    }
    return entries;
}

// The tree order: the longer name is larger, then the bytes as signed values.
bool treeLess(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
}

// Depth of the tree at `top`, its entries in order, and whether its colours
// are a red-black colouring (0 red, 1 black; no red below red, every path
// as many black entries).
struct Shape {
    uint32_t depth = 0;
    std::vector<std::string> order;
    bool redBlack = true;
};

Shape shapeOf(const std::vector<Written>& d, uint32_t top) {
    Shape shape;
    int blackHeight = -1;
    std::function<void(uint32_t, uint32_t, int, bool)> walk = [&](uint32_t at, uint32_t level,
                                                                  int blacks, bool redAbove) {
        if (at == kFree) {
            if (blackHeight < 0) blackHeight = blacks;
            shape.redBlack = shape.redBlack && blacks == blackHeight;
            return;
        }
        const bool red = d[at].colour == 0;
        shape.redBlack = shape.redBlack && !(red && redAbove);
        shape.depth = std::max(shape.depth, level);
        walk(d[at].left, level + 1, blacks + (red ? 0 : 1), red);
        shape.order.push_back(d[at].name);
        walk(d[at].right, level + 1, blacks + (red ? 0 : 1), red);
    };
    walk(top, 1, 0, false);
    return shape;
}

// Names in a shuffled order build a tree of logarithmic depth, which keeps
// the links of plain insertion (a model of it here) and the colours of
// creation.
TEST(DocWrite, ShallowTreesKeepTheLinksOfPlainInsertion) {
    TempPath path("shallow.doc");
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("n" + std::to_string(i * 7919 % 100003));
    std::shuffle(names.begin(), names.end(), random);
    std::vector<Item> items;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 10 == 0)
            items.push_back({names[i], std::nullopt});
        else
            items.push_back({names[i], Bytes{1}});
    }
    ASSERT_TRUE(writeDocument(path.str(), items));
    const auto count = static_cast<uint32_t>(names.size() + 1);
    const std::vector<Written> d = directoryOf(readFile(path.str()), count);

    std::vector<Written> model(count, Written{"", 0, kFree, kFree, kFree});
    model[0].child = names.empty() ? kFree : 1;
    for (uint32_t i = 2; i < count; ++i) {
        for (uint32_t at = 1;;) {
            uint32_t& link =
                treeLess(names[i - 1], names[at - 1]) ? model[at].left : model[at].right;
            if (link == kFree) {
                link = i;
                break;
            }
            at = link;
        }
    }
    ASSERT_LE(shapeOf(model, 1).depth, 32u);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].left, model[i].left);
        EXPECT_EQ(d[i].right, model[i].right);
        EXPECT_EQ(d[i].colour, i != 0 && (i - 1) % 10 == 0 ? 1 : 0) << "storages black";
    }
    EXPECT_EQ(d[0].child, 1u);
}

// Names created in order build chains; those longer than 32 entries are
// relinked as balanced red-black trees in the same order, and every entry
// stays where a reader finds it.
TEST(DocWrite, DeepTreesAreRelinkedBalancedAndRedBlack) {
    TempPath path("deep.doc");
    std::vector<Item> items;
    std::vector<std::string> rootNames;
    for (int i = 0; i < 40; ++i) {
        rootNames.push_back("s" + std::to_string(100 + i));
        items.push_back({rootNames.back(), std::nullopt});
    }
    std::vector<std::string> wide;
    for (int i = 0; i < 1000; ++i) {
        wide.push_back("w" + std::to_string(1000 + i));
        items.push_back({"s100/" + wide.back(), pattern(static_cast<size_t>(i % 70), i)});
    }
    std::vector<std::string> chain;  // 32 entries: deep, but not too deep
    for (int i = 0; i < 32; ++i) {
        chain.push_back("c" + std::to_string(10 + i));
        items.push_back({"s101/" + chain.back(), Bytes{2}});
    }
    ASSERT_TRUE(writeDocument(path.str(), items));
    const std::vector<Written> d =
        directoryOf(readFile(path.str()), static_cast<uint32_t>(items.size() + 1));

    const Shape top = shapeOf(d, d[0].child);
    EXPECT_EQ(top.depth, 6u);  // 40 entries: five full levels and part of a sixth
    EXPECT_EQ(top.order, rootNames);
    EXPECT_TRUE(top.redBlack);
    EXPECT_EQ(d[d[0].child].colour, 1) << "a black top";

    const Shape inner = shapeOf(d, d[1].child);
    EXPECT_EQ(inner.depth, 10u);
    EXPECT_EQ(inner.order, wide);
    EXPECT_TRUE(inner.redBlack);

    // The chain of 32 keeps its links: each entry right of the one before.
    uint32_t at = d[2].child;
    for (const std::string& name : chain) {
        ASSERT_NE(at, kFree);
        EXPECT_EQ(d[at].name, name);
        EXPECT_EQ(d[at].left, kFree);
        at = d[at].right;
    }
    EXPECT_EQ(at, kFree);

    for (int i = 0; i < 1000; i += 37) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readStream(path.str(), "s100/" + wide[static_cast<size_t>(i)]),
                  pattern(static_cast<size_t>(i % 70), i));
    }
    EXPECT_EQ(readStream(path.str(), "s101/c41"), Bytes{2});
}

TEST(DocWrite, StreamSizesDecideBetweenMiniAndRegularSectors) {
    TempPath path("sizes.doc");
    ASSERT_TRUE(writeDocument(path.str(), {{"Five", pattern(5000, 2)},
                                           {"Exact", pattern(4096, 3)},
                                           {"One", pattern(100, 4)},
                                           {"Two", pattern(100, 5)}}));
    const Bytes doc = readFile(path.str());
    // Five: eight sectors when its 4096th byte came, two more at close.
    const size_t five = entryOffset(doc, 1);
    EXPECT_EQ(le32(doc, five + 116), 0u);
    EXPECT_EQ(le32(doc, five + 120), 5000u);
    const size_t lastOfFive = 10 * 512;  // sector 9, the tenth
    for (size_t i = 5000 - 9 * 512; i < 512; ++i) ASSERT_EQ(doc[lastOfFive + i], 0) << i;
    // Exact: regular sectors 10 to 17.
    const size_t exact = entryOffset(doc, 2);
    EXPECT_EQ(le32(doc, exact + 116), 10u);
    EXPECT_EQ(le32(doc, exact + 120), 4096u);
    // The mini stream starts when a small stream first closes: after Exact.
    const size_t root = entryOffset(doc, 0);
    EXPECT_EQ(le32(doc, root + 116), 18u);
    EXPECT_EQ(le32(doc, root + 120), 4u * 64);
    EXPECT_EQ(le32(doc, entryOffset(doc, 3) + 116), 0u);  // mini sectors 0 and 1
    EXPECT_EQ(le32(doc, entryOffset(doc, 4) + 116), 2u);  // 2 and 3, same container
    const Bytes two = pattern(100, 5);
    EXPECT_EQ(std::memcmp(&doc[19 * 512 + 128], two.data(), 100), 0);
    for (const char* name : {"Five", "Exact", "One", "Two"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readStream(path.str(), name).has_value());
    }
    EXPECT_EQ(*readStream(path.str(), "Five"), pattern(5000, 2));
    EXPECT_EQ(*readStream(path.str(), "Exact"), pattern(4096, 3));
}

TEST(DocWrite, EmptyStreamKeepsNoSectorAndReservesTheMiniStream) {
    TempPath path("empty.doc");
    ASSERT_TRUE(writeDocument(path.str(), {{"Nothing", Bytes{}}}));
    const Bytes doc = readFile(path.str());
    EXPECT_EQ(le32(doc, entryOffset(doc, 1) + 116), kFree);
    EXPECT_EQ(le32(doc, entryOffset(doc, 1) + 120), 0u);
    EXPECT_EQ(le32(doc, entryOffset(doc, 0) + 116), 0u);
    EXPECT_EQ(le32(doc, entryOffset(doc, 0) + 120), 0u);
    EXPECT_EQ(*readStream(path.str(), "Nothing"), Bytes{});
}

TEST(DocWrite, RewritesAfterSeekingBackLandInPlace) {
    TempPath path("rewrite.doc");
    const ZelHandle file = zelOpen(path.c_str(), nullptr, ZEL_OPEN_CREATE);
    ASSERT_NE(file, 0u);
    const ZelHandle root = zelCreateStorage(file, 0, "Root Entry");
    const ZelHandle big = zelCreateStream(root, "Big");
    const ZelHandle small = zelCreateStream(root, "Small");
    ASSERT_NE(big, 0u);
    ASSERT_NE(small, 0u);
    Bytes expected = pattern(9000, 6);
    ASSERT_EQ(zelWrite(big, expected.data(), 9000), 9000);
    // Into bytes already moved to the file, across a sector boundary...
    EXPECT_EQ(zelSeek(big, 510, ZEL_SEEK_SET), 510);
    ASSERT_EQ(zelWrite(big, "ABCDEF", 6), 6);
    std::memcpy(&expected[510], "ABCDEF", 6);
    // ...and into the staged part, before its end.
    EXPECT_EQ(zelSeek(big, 8500, ZEL_SEEK_SET), 8500);
    ASSERT_EQ(zelWrite(big, "xyz", 3), 3);
    std::memcpy(&expected[8500], "xyz", 3);
    // A seek beyond the end stops at the end.
    EXPECT_EQ(zelSeek(big, 20000, ZEL_SEEK_SET), 9000);
    Bytes small100 = pattern(100, 7);
    ASSERT_EQ(zelWrite(small, small100.data(), 100), 100);
    EXPECT_EQ(zelSeek(small, 10, ZEL_SEEK_SET), 10);
    ASSERT_EQ(zelWrite(small, "!", 1), 1);
    small100[10] = '!';
    // A stream being written is not read back before the document is closed.
    char probe[4];
    EXPECT_EQ(zelRead(small, probe, 4), 0);
    zelClose(small);
    zelClose(big);
    ASSERT_EQ(zelCloseStorage(root), 0);
    ASSERT_EQ(zelClose(file), 0);
    EXPECT_EQ(*readStream(path.str(), "Big"), expected);
    EXPECT_EQ(*readStream(path.str(), "Small"), small100);
}

TEST(DocWrite, RefusesNamesTheDocumentCannotHold) {
    TempPath path("names.doc");
    const ZelHandle file = zelOpen(path.c_str(), nullptr, ZEL_OPEN_CREATE);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(zelCreateStorage(file, 0, "Root"), 0u);  // the root's name is fixed
    const ZelHandle root = zelCreateStorage(file, 0, "Root Entry");
    ASSERT_NE(root, 0u);
    EXPECT_EQ(zelCreateStorage(file, 0, "Root Entry"), 0u);  // one document per file
    const ZelHandle first = zelCreateStream(root, "Data");
    ASSERT_NE(first, 0u);
    const ZelHandle inner = zelCreateStorage(file, root, "Inner");
    ASSERT_NE(inner, 0u);
    const struct {
        const char* name;
        bool storage;
    } refused[] = {
        {"Data", false},       {"DATA", true},
        {"inner", false},      {"", false},
        {nullptr, true},       {"a/b", false},
        {"back\\slash", true}, {"0123456789012345678901234567890", false},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name == nullptr ? "(null)" : r.name);
        if (r.storage)
            EXPECT_EQ(zelCreateStorage(file, root, r.name), 0u);
        else
            EXPECT_EQ(zelCreateStream(root, r.name), 0u);
    }
    // Thirty characters fit; the same name in another storage is another entry.
    const ZelHandle longest = zelCreateStream(root, "012345678901234567890123456789");
    EXPECT_NE(longest, 0u);
    const ZelHandle again = zelCreateStream(inner, "Data");
    EXPECT_NE(again, 0u);
    EXPECT_EQ(zelCreateStream(first, "x"), 0u);  // a stream holds no entries
    zelClose(again);
    zelClose(longest);
    zelClose(first);
    EXPECT_EQ(zelCloseStorage(inner), 0);
    EXPECT_EQ(zelCloseStorage(root), 0);
    EXPECT_EQ(zelClose(file), 0);
    ASSERT_TRUE(readStream(path.str(), "Inner/Data").has_value());
    ASSERT_TRUE(readStream(path.str(), "012345678901234567890123456789").has_value());
}

TEST(DocWrite, ManyEntriesInManyDirectorySectors) {
    TempPath path("many.doc");
    std::vector<Item> items;
    for (int s = 0; s < 5; ++s) {
        const std::string storage = "S" + std::to_string(s);
        items.push_back({storage, {}});
        for (int i = 0; i < 60; ++i)
            items.push_back({storage + "/n" + std::to_string(i), pattern(i * 7, s * 100 + i)});
    }
    ASSERT_TRUE(writeDocument(path.str(), items));
    for (const Item& item : items) {
        if (!item.content) continue;
        SCOPED_TRACE(item.path);
        const auto got = readStream(path.str(), item.path);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, *item.content);
    }
}

TEST(DocWrite, LargeDocumentGetsDifatSectorsAndReadsBack) {
    TempPath path("large.doc");
    // 8 MB: more FAT sectors than the header can list.
    const Bytes content = pattern(8 << 20, 8);
    ASSERT_TRUE(writeDocument(path.str(), {{"Big", content}, {"Tail", pattern(300, 9)}}));
    const Bytes doc = readFile(path.str());
    EXPECT_GT(le32(doc, 44), 109u);
    EXPECT_EQ(le32(doc, 72), 1u);
    const uint32_t difat = le32(doc, 68);
    EXPECT_EQ(le32(doc, (size_t{difat} + 1) * 512 + 508), kFree);  // the chain's end
    EXPECT_EQ(*readStream(path.str(), "Big"), content);
    EXPECT_EQ(*readStream(path.str(), "Tail"), pattern(300, 9));
}

// Each allocation of a whole write, made to fail in turn: every failure ends
// with a result, and the sanitizer build sees nothing leak.
TEST(DocWrite, EveryAllocationFailureEndsCleanly) {
    TempPath path("nomem.doc");
    const std::vector<Item> items = {{"A", {}}, {"A/x", pattern(5000, 10)}, {"y", pattern(10, 11)}};
    duvtest::resetAllocationCount();
    ASSERT_TRUE(writeDocument(path.str(), items));
    const int total = duvtest::allocationCount();
    ASSERT_GT(total, 5);
    for (int skip = 0; skip < total; ++skip) {
        SCOPED_TRACE(skip);
        bool ok;
        {
            duvtest::AllocationFailure failure(skip);
            ok = writeDocument(path.str(), items);
        }
        // A write that reports success despite the failure wrote it all.
        if (ok) {
            EXPECT_EQ(readStream(path.str(), "A/x"), pattern(5000, 10));
        }
    }
}

}  // namespace
