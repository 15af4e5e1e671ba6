// Reading compound documents: lookups, reads and seeks in document streams,
// the header checks, and damaged documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "docfixture.h"
#include "duv/winmem.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"

namespace {

using namespace doctest;

// A document with nested storages and streams on both sides of the cutoff.
class DocRead : public testing::Test {
protected:
    static void SetUpTestSuite() {
        path_ = new TempPath("read.doc");
        ASSERT_TRUE(writeDocument(path_->str(), items()));
    }
    static void TearDownTestSuite() {
        delete path_;
        path_ = nullptr;
    }
    static std::vector<Item> items() {
        return {{"Data", pattern(100, 1)},
                {"Mini", pattern(4095, 2)},
                {"Cutoff", pattern(4096, 3)},
                {"Large", pattern(300000, 4)},
                {"Empty", Bytes{}},
                {"Outer", {}},
                {"Outer/Inner", {}},
                {"Outer/Inner/Leaf", pattern(777, 5)},
                {"Outer/Child", pattern(64, 6)}};
    }
    static const std::string& path() { return path_->str(); }
    static TempPath* path_;
};
TempPath* DocRead::path_ = nullptr;

TEST_F(DocRead, EveryStreamReadsBack) {
    for (const Item& item : items()) {
        if (!item.content) continue;
        SCOPED_TRACE(item.path);
        const auto got = readStream(path(), item.path);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, *item.content);
    }
}

TEST_F(DocRead, NamesAreFoundRegardlessOfCaseAndOnlyInTheirStorage) {
    EXPECT_EQ(readStream(path(), "DATA"), pattern(100, 1));
    EXPECT_EQ(readStream(path(), "outer/inner/LEAF"), pattern(777, 5));
    EXPECT_FALSE(readStream(path(), "Leaf").has_value());  // lives in a child storage
    EXPECT_FALSE(readStream(path(), "Outer/Data").has_value());
    EXPECT_FALSE(readStream(path(), "Missing").has_value());
}

TEST_F(DocRead, ReadsStopAtTheEndAndSeeksStayInside) {
    OpenDoc doc(path());
    ASSERT_NE(doc.root(), 0u);
    const ZelHandle s = zelOpenStream(doc.root(), "Data");
    ASSERT_NE(s, 0u);
    uint8_t buffer[200];
    EXPECT_EQ(zelRead(s, buffer, 200), 100);
    EXPECT_EQ(zelRead(s, buffer, 200), 0);
    EXPECT_EQ(zelSeek(s, 10, ZEL_SEEK_END), 90);
    EXPECT_EQ(zelRead(s, buffer, 200), 10);
    EXPECT_EQ(std::memcmp(buffer, pattern(100, 1).data() + 90, 10), 0);
    EXPECT_EQ(zelSeek(s, -10, ZEL_SEEK_END), 100);
    EXPECT_EQ(zelSeek(s, -500, ZEL_SEEK_CUR), 0);
    EXPECT_EQ(zelSeek(s, 1000, ZEL_SEEK_SET), 100);
    EXPECT_EQ(zelSeek(s, 5, 3), -1);
    EXPECT_EQ(zelSeek(s, 30, ZEL_SEEK_SET), 30);
    EXPECT_EQ(zelSeek(s, 0, ZEL_SEEK_CUR), 30);
    // The typed reads work on a document stream as on any stream.
    int32_t longs[2];
    EXPECT_EQ(zelReadLong(s, longs, 2), 2);
    const Bytes data = pattern(100, 1);
    EXPECT_EQ(static_cast<uint32_t>(longs[0]), le32(data, 30));
    EXPECT_EQ(zelSeek(s, 98, ZEL_SEEK_SET), 98);
    EXPECT_EQ(zelReadLong(s, longs, 1), 0);  // only two bytes left
    zelCloseStream(s);
}

TEST_F(DocRead, RegularStreamsReadAcrossSectorsFromAnyPosition) {
    OpenDoc doc(path());
    const ZelHandle s = zelOpenStream(doc.root(), "Large");
    ASSERT_NE(s, 0u);
    const Bytes large = pattern(300000, 4);
    for (int32_t at : {0, 511, 512, 4095, 150001, 299990, 1234}) {
        SCOPED_TRACE(at);
        uint8_t buffer[1500];
        ASSERT_EQ(zelSeek(s, at, ZEL_SEEK_SET), at);
        const int32_t want = std::min<int32_t>(1500, 300000 - at);
        ASSERT_EQ(zelRead(s, buffer, 1500), want);
        EXPECT_EQ(std::memcmp(buffer, large.data() + at, static_cast<size_t>(want)), 0);
    }
    zelCloseStream(s);
}

TEST_F(DocRead, HandlesOfOneDocumentKeepTheirOwnPositions) {
    OpenDoc doc(path());
    const ZelHandle a = zelOpenStream(doc.root(), "Large");
    const ZelHandle b = zelOpenStream(doc.root(), "Large");
    const ZelHandle outer = zelOpenStorage(doc.root(), "Outer");
    ASSERT_NE(outer, 0u);
    const ZelHandle child = zelOpenStream(outer, "Child");
    const ZelHandle mini = zelOpenStream(doc.root(), "Mini");
    ASSERT_TRUE(a != 0 && b != 0 && child != 0 && mini != 0);
    const Bytes large = pattern(300000, 4);
    const Bytes small = pattern(4095, 2);
    Bytes fromA, fromB, fromMini;
    uint8_t buffer[777];
    for (int round = 0; round < 200; ++round) {
        int32_t got = zelRead(a, buffer, 777);
        fromA.insert(fromA.end(), buffer, buffer + got);
        got = zelRead(mini, buffer, 33);
        fromMini.insert(fromMini.end(), buffer, buffer + got);
        got = zelRead(b, buffer, 500);
        fromB.insert(fromB.end(), buffer, buffer + got);
        EXPECT_EQ(drain(child).size() + 0, round == 0 ? 64u : 0u);
    }
    EXPECT_EQ(fromA, Bytes(large.begin(), large.begin() + 777 * 200));
    EXPECT_EQ(fromB, Bytes(large.begin(), large.begin() + 500 * 200));
    EXPECT_EQ(fromMini, small);
    zelCloseStream(mini);
    zelCloseStream(child);
    zelCloseStorage(outer);
    zelCloseStream(b);
    zelCloseStream(a);
}

TEST_F(DocRead, StoragesAndStreamsRefuseWhatTheyCannotBe) {
    OpenDoc doc(path());
    const ZelHandle s = zelOpenStream(doc.root(), "Data");
    ASSERT_NE(s, 0u);
    EXPECT_EQ(zelOpenStorage(s, "x"), 0u);             // the stream's bytes are no document
    EXPECT_EQ(zelOpenStream(doc.file(), "Data"), 0u);  // not a storage
    EXPECT_EQ(zelOpenStream(0, "Data"), 0u);
    EXPECT_EQ(zelOpenStorage(0, "Root Entry"), 0u);
    // Writing a stream that was opened for reading changes nothing.
    EXPECT_EQ(zelWrite(s, "zz", 2), 0);
    // Only storages are closed as storages; the stream stays usable.
    EXPECT_EQ(zelCloseStorage(s), -1);
    EXPECT_EQ(zelCloseStorage(doc.file()), -1);
    EXPECT_EQ(zelCloseStorage(0), -1);
    EXPECT_EQ(zelSeek(s, 0, ZEL_SEEK_SET), 0);
    EXPECT_EQ(drain(s), pattern(100, 1));
    zelCloseStream(s);
    EXPECT_EQ(readStream(path(), "Data"), pattern(100, 1));
}

TEST_F(DocRead, DocumentHeldInMemoryReadsLikeAFile) {
    Bytes bytes = readFile(path());
    bytes.push_back(0xFF);  // a memory stream's data end at its terminator
    const ZelHandle block = GlobalAlloc(ZEL_GMEM_FLAGS, static_cast<uint32_t>(bytes.size()));
    void* data = GlobalLock(block);
    std::memcpy(data, bytes.data(), bytes.size());
    ZelIOSource source{};
    source.lpData = reinterpret_cast<ZelWord>(&data);
    source.dwSize = static_cast<uint32_t>(bytes.size());
    const ZelHandle mem = zelOpen(nullptr, &source, ZEL_OPEN_READ);
    ASSERT_NE(mem, 0u);
    const ZelHandle root = zelOpenStorage(mem, "Root Entry");
    ASSERT_NE(root, 0u);
    const ZelHandle outer = zelOpenStorage(root, "Outer");
    const ZelHandle inner = zelOpenStorage(outer, "Inner");
    const ZelHandle leaf = zelOpenStream(inner, "Leaf");
    const ZelHandle large = zelOpenStream(root, "Large");
    ASSERT_TRUE(outer != 0 && inner != 0 && leaf != 0 && large != 0);
    EXPECT_EQ(drain(leaf), pattern(777, 5));
    EXPECT_EQ(drain(large, 4096), pattern(300000, 4));
    zelCloseStream(large);
    zelCloseStream(leaf);
    EXPECT_EQ(zelCloseStorage(inner), 0);
    EXPECT_EQ(zelCloseStorage(outer), 0);
    EXPECT_EQ(zelCloseStorage(root), 0);
    zelClose(mem);
    GlobalFree(block);
}

TEST_F(DocRead, RootStorageReadsTheMiniStream) {
    OpenDoc doc(path());
    const Bytes raw = readFile(path());
    const uint32_t miniSize = le32(raw, entryOffset(raw, 0) + 120);
    ASSERT_GT(miniSize, 0u);
    ASSERT_LT(miniSize, 4096u * 4);
    Bytes got(miniSize + 10);
    EXPECT_EQ(zelSeek(doc.root(), 0, ZEL_SEEK_SET), 0);
    EXPECT_EQ(zelRead(doc.root(), got.data(), static_cast<int32_t>(got.size())),
              static_cast<int32_t>(miniSize));
    // The first small stream written, Data, starts the mini stream.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 100), pattern(100, 1));
}

// The directory's sectors are found once, when the document opens: a
// storage opened inside it, at any depth, takes its handle, its buffer and
// the search's marks and stack, and no list of the directory's sectors, so a
// path n storages deep does not walk the directory's chain n times.
TEST_F(DocRead, StoragesShareTheDirectoryFoundWhenTheDocumentOpened) {
    OpenDoc doc(path());
    ASSERT_NE(doc.root(), 0u);
    duvtest::resetAllocationCount();
    const ZelHandle outer = zelOpenStorage(doc.root(), "Outer");
    ASSERT_NE(outer, 0u);
    EXPECT_EQ(duvtest::allocationCount(), 4);
    duvtest::resetAllocationCount();
    const ZelHandle inner = zelOpenStorage(outer, "Inner");
    ASSERT_NE(inner, 0u);
    EXPECT_EQ(duvtest::allocationCount(), 4);
    const ZelHandle leaf = zelOpenStream(inner, "Leaf");
    ASSERT_NE(leaf, 0u);
    EXPECT_EQ(drain(leaf), pattern(777, 5));
    zelCloseStream(leaf);
    zelCloseStorage(inner);
    zelCloseStorage(outer);
}

TEST_F(DocRead, EveryAllocationFailureEndsCleanly) {
    duvtest::resetAllocationCount();
    ASSERT_EQ(readStream(path(), "Outer/Inner/Leaf"), pattern(777, 5));
    const int total = duvtest::allocationCount();
    for (int skip = 0; skip < total; ++skip) {
        SCOPED_TRACE(skip);
        std::optional<Bytes> got;
        {
            duvtest::AllocationFailure failure(skip);
            got = readStream(path(), "Outer/Inner/Leaf");
        }
        if (got) {
            EXPECT_EQ(*got, pattern(777, 5));
        }
    }
}

// Damaged copies of one small document.
// Damage to one stream's chains: the read ends with the bytes that arrived,
// of which `intact` are the stream's own, and never more than `most`.
struct ChainCase {
    const char* what;
    size_t at;
    uint32_t value;
    size_t intact;
    size_t most;
};

class DocDamage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeDocument(original_.str(), {{"a", pattern(100, 11)},
                                                    {"b", pattern(5000, 12)},
                                                    {"s", {}},
                                                    {"s/c", pattern(700, 13)},
                                                    {"s/d", pattern(10, 14)}}));
        good_ = readFile(original_.str());
    }
    // Entry offsets: root 0, a 1, b 2, s 3, c 4, d 5.
    size_t entry(uint32_t index) const { return entryOffset(good_, index); }
    void save(const Bytes& bytes) { writeFile(damaged_.str(), bytes); }
    bool opens() { return OpenDoc(damaged_.str()).root() != 0; }
    std::optional<Bytes> read(const std::string& name) { return readStream(damaged_.str(), name); }
    // Each case damages one word of the good document, then reads `stream`,
    // whose first bytes must be those of `expected`.
    template <size_t N>
    void expectChainsHeld(const ChainCase (&cases)[N], const std::string& stream,
                          const Bytes& expected) {
        for (const ChainCase& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes bad = good_;
            put32(bad, c.at, c.value);
            save(bad);
            const auto got = read(stream);
            ASSERT_TRUE(got.has_value());
            EXPECT_GE(got->size(), c.intact);
            EXPECT_LE(got->size(), c.most);
            EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + c.intact, got->begin()));
        }
    }

    TempPath original_{"good.doc"};
    TempPath damaged_{"damaged.doc"};
    Bytes good_;
};

TEST_F(DocDamage, HeaderChecksRefuseTheDocument) {
    const struct {
        const char* what;
        size_t at;
        int width;
        uint32_t value;
    } cases[] = {
        {"signature", 0, 1, 0xD1},
        {"byte order mark", 28, 2, 0xFEFF},
        {"4096-byte sectors", 30, 2, 12},
        {"sector shift 8", 30, 2, 8},
        {"mini sector shift", 32, 2, 7},
        {"mini stream cutoff", 56, 4, 8192},
        {"FAT sectors beyond the file", 44, 4, 0x7FFFFFFF},
        {"MiniFAT sectors beyond the file", 64, 4, 0x00100000},
        {"DIFAT sectors beyond the file", 72, 4, 0x7FFFFFFF},
        {"FAT sectors the DIFAT cannot list", 44, 4, 110},
        {"no FAT", 44, 4, 0},
        {"FAT sector outside the file", 76, 4, 0x00FFFFFF},
        {"directory outside the FAT", 48, 4, 100000},
        {"MiniFAT chain outside the FAT", 60, 4, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good_;
        if (c.width == 1) bad[c.at] = static_cast<uint8_t>(c.value);
        if (c.width == 2) put16(bad, c.at, static_cast<uint16_t>(c.value));
        if (c.width == 4) put32(bad, c.at, c.value);
        save(bad);
        EXPECT_FALSE(opens());
    }
    Bytes truncated(good_.begin(), good_.begin() + 300);
    save(truncated);
    EXPECT_FALSE(opens());
    save(Bytes{});
    EXPECT_FALSE(opens());
}

TEST_F(DocDamage, NamesAreComparedByTheirLowBytes) {
    // Entry 4 is "c": the high byte of its character is not part of the name.
    Bytes other = good_;
    other[entry(4) + 1] = 0x01;
    save(other);
    EXPECT_EQ(read("s/c"), pattern(700, 13));
    EXPECT_EQ(read("S/C"), pattern(700, 13));
}

TEST_F(DocDamage, NoMiniFATStillOpens) {
    Bytes bad = good_;
    put32(bad, 60, ZEL_SECT_END);
    put32(bad, 64, 0);
    save(bad);
    EXPECT_TRUE(opens());
    EXPECT_EQ(read("b"), pattern(5000, 12));
    // Small streams have nowhere to live: they read as empty.
    EXPECT_EQ(read("a"), Bytes{});
}

TEST_F(DocDamage, SiblingAndChildCyclesEndTheSearch) {
    Bytes bad = good_;
    // a and b point at each other, and the storage s holds itself.
    put32(bad, entry(1) + 68, 2);
    put32(bad, entry(2) + 68, 1);
    put32(bad, entry(3) + 76, 3);
    save(bad);
    ASSERT_TRUE(opens());
    EXPECT_FALSE(read("missing").has_value());
    EXPECT_EQ(read("b"), pattern(5000, 12));
    EXPECT_FALSE(read("s/c").has_value());
    EXPECT_FALSE(read("s/s/s/s/s/missing").has_value());
}

TEST_F(DocDamage, LinksBeyondTheDirectoryAreNotFollowed) {
    Bytes bad = good_;
    for (uint32_t i = 0; i < 6; ++i) {
        put32(bad, entry(i) + 68, 0x00FFFFFF - i);
        put32(bad, entry(i) + 72, 0x7FFFFFF0);
    }
    save(bad);
    ASSERT_TRUE(opens());
    EXPECT_FALSE(read("b").has_value());
    // A name length beyond the field hides the entry and what hangs below it
    // (b is a's right sibling, s is b's).
    bad = good_;
    put16(bad, entry(2) + 64, 66);
    save(bad);
    EXPECT_FALSE(read("b").has_value());
    EXPECT_FALSE(read("s/c").has_value());
    EXPECT_EQ(read("a"), pattern(100, 11));
}

TEST_F(DocDamage, LoopingAndWanderingChainsEndTheRead) {
    const uint32_t b = le32(good_, entry(2) + 116);
    const size_t fat = (size_t{le32(good_, 76)} + 1) * 512;
    const ChainCase cases[] = {
        {"FAT beyond the table", fat + 4 * (b + 1), 0x10000000, 1024, 1024},
        {"start beyond the table", entry(2) + 116, 0x10000000, 0, 0},
        {"size beyond the file", entry(2) + 120, 0x7FFFFFFF, 5000, 5120},
        {"huge size", entry(2) + 120, 0xFFFFFFFF, 5000, 5120},
    };
    expectChainsHeld(cases, "b", pattern(5000, 12));
}

TEST_F(DocDamage, MiniChainsStayInsideTheMiniStream) {
    const size_t miniFat = (size_t{le32(good_, 60)} + 1) * 512;
    const uint32_t a = le32(good_, entry(1) + 116);
    const ChainCase cases[] = {
        {"mini sector beyond the mini stream", miniFat + 4 * a, 100, 64, 64},
        {"start beyond the MiniFAT", entry(1) + 116, 0x00FFFFFF, 0, 0},
        // Writers in use link the mini stream's chain on past its size.
        {"mini stream size too small", entry(0) + 120, 64, 64, 64},
        {"mini stream start beyond the table", entry(0) + 116, 0x00FFFFFF, 0, 0},
    };
    expectChainsHeld(cases, "a", pattern(100, 11));
}

// A chain that comes back to a sector it passed within the stream's size
// would read other bytes as the stream's: the stream opens, and every read of
// it fails with no byte given. A chain that goes on past the size, as writers
// in use leave them, still reads.
TEST_F(DocDamage, ChainsThatRevisitASectorFailEveryRead) {
    const size_t fat = (size_t{le32(good_, 76)} + 1) * 512;
    const size_t miniFat = (size_t{le32(good_, 60)} + 1) * 512;
    const uint32_t b = le32(good_, entry(2) + 116);     // 5000 bytes: 10 sectors
    const uint32_t a = le32(good_, entry(1) + 116);     // 100 bytes: 2 mini sectors
    const uint32_t c = le32(good_, entry(4) + 116);     // 700 bytes: 11 mini sectors
    const uint32_t d = le32(good_, entry(5) + 116);     // another mini stream
    const uint32_t mini = le32(good_, entry(0) + 116);  // the mini stream's own chain
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        const char* stream;
        int32_t reads;  // what the first read gives
    } cases[] = {
        {"FAT loop back to the start", fat + 4 * (b + 3), b, "b", -1},
        {"FAT self loop", fat + 4 * b, b, "b", -1},
        {"FAT loop past the size", fat + 4 * (b + 9), b + 5, "b", 5000},
        {"FAT chain runs on", fat + 4 * (b + 9), mini, "b", 5000},
        {"MiniFAT loop", miniFat + 4 * (c + 3), c, "s/c", -1},
        {"MiniFAT self loop", miniFat + 4 * a, a, "a", -1},
        {"MiniFAT loop past the size", miniFat + 4 * (a + 1), a, "a", 100},
        {"MiniFAT chain runs on", miniFat + 4 * (a + 1), d, "a", 100},
        {"mini stream's own chain loops", fat + 4 * mini, mini, "s/d", -1},
    };
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage.what);
        Bytes bad = good_;
        put32(bad, damage.at, damage.value);
        save(bad);
        OpenDoc doc(damaged_.str());
        ASSERT_NE(doc.root(), 0);
        ZelHandle storage = doc.root();
        const std::string path = damage.stream;
        const bool nested = path.find('/') != std::string::npos;
        if (nested) storage = zelOpenStorage(doc.root(), path.substr(0, path.find('/')).c_str());
        ASSERT_NE(storage, 0);
        const ZelHandle stream = zelOpenStream(storage, path.substr(path.find('/') + 1).c_str());
        ASSERT_NE(stream, 0);
        std::vector<uint8_t> buffer(6000);
        const int32_t got = zelRead(stream, buffer.data(), static_cast<int32_t>(buffer.size()));
        EXPECT_EQ(got, damage.reads);
        if (damage.reads < 0) {
            EXPECT_EQ(zelRead(stream, buffer.data(), 1), -1);
        }
        zelCloseStream(stream);
        if (nested) zelCloseStorage(storage);
    }
    // The damage is the chain's alone: the other streams still read.
    Bytes bad = good_;
    put32(bad, fat + 4 * (b + 3), b);
    save(bad);
    EXPECT_EQ(read("a"), pattern(100, 11));
    EXPECT_EQ(read("s/c"), pattern(700, 13));
}

TEST_F(DocDamage, DirectoryChainLoopFailsTheLookup) {
    Bytes bad = good_;
    const size_t fat = (size_t{le32(good_, 76)} + 1) * 512;
    const uint32_t dir = le32(good_, 48);
    put32(bad, fat + 4 * dir, dir);
    save(bad);
    EXPECT_FALSE(opens());
}

}  // namespace
