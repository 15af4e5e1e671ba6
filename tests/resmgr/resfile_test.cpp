/*
 * Compares whole resource files byte by byte with images built by header(), block() and trailer().
 * An area is one or more blocks closed by a trailer whose size leads back to the first of them, so
 * reading starts at the end of the file and steps backwards from trailer to trailer.
 * zelAddResource makes a new area, zelWriteResource extends the last one if it is sound, and
 * zelRemoveResources cuts areas off again. Later tests feed in broken chains and run writers in
 * child processes under a size limit or a kill, so that the parent can inspect what is left on
 * disk.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "alloc_control.h"
#include "duv/resmgr.h"
#include "hostsvc/scratch.h"
#include "res_bytes.h"
#include "resfile.h"

namespace {

using duvtest::readFile;
using duvtest::writeFile;
using restest::block;
using restest::dataOf;
using restest::header;
using restest::listed;
using restest::Pairs;
using restest::resourceOver;
using restest::ResourcePtr;
using restest::trailer;

// These 23 bytes do not end in a trailer, so a backward walk stops on reaching them. A trailer
// right behind them that claims 24 bytes would point one byte before the file.
const std::string kOwn = "the file's own content\n";

// GoogleTest builds a new fixture object for each test, so no test meets the files of another.
// Failed ASSERT checks inside put() leave put() alone; the calling test runs on.
class ResourceFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    std::string file(const std::string& name = "res.bin") const { return dir / name; }

    // Adds resource (type, id) over `data` with zelAddResource, or with
    // zelWriteResource when `join` is set.
    void put(const std::string& path, int32_t type, int32_t id, const std::string& data,
             bool join = false) {
        // The header only borrows `data`, and its owner releases the header when put() returns.
        // The bytes must therefore be in the file by then.
        const ResourcePtr resource = resourceOver(type, id, data);
        ASSERT_NE(resource, nullptr);
        const int32_t result = join ? zelWriteResource(path.c_str(), resource.get())
                                    : zelAddResource(path.c_str(), resource.get());
        ASSERT_EQ(result, 0);
    }

    // The data of the loaded resource, or "<none>".
    static std::string loaded(const std::string& path, int32_t type, int32_t id) {
        const ResourcePtr resource(zelLoadResource(path.c_str(), type, id));
        if (!resource) return "<none>";
        EXPECT_EQ(resource->lType, type);
        EXPECT_EQ(resource->lId, id);
        // The data starts right behind the header, which is what lets a caller find one from the
        // other.
        EXPECT_EQ(resource->lpData, resource.get() + 1);
        return dataOf(*resource);
    }

    duvtest::ScratchDir dir;
};

TEST(ResTypes, NamesAndNumbers) {
    EXPECT_EQ(String2ResType("DIALOG"), 1);
    EXPECT_EQ(String2ResType("IMAGE"), 2);
    EXPECT_EQ(String2ResType("STRINGTABLE"), 3);
    EXPECT_EQ(String2ResType("TEXT"), 4);
    EXPECT_EQ(String2ResType("stringtable"), 0);  // names are case-sensitive
    EXPECT_EQ(String2ResType("TEXTS"), 0);
    EXPECT_EQ(String2ResType(""), 0);
    EXPECT_EQ(String2ResType(nullptr), 0);
    EXPECT_STREQ(ResType2String(1), "DIALOG");
    EXPECT_STREQ(ResType2String(2), "IMAGE");
    EXPECT_STREQ(ResType2String(3), "STRINGTABLE");
    EXPECT_STREQ(ResType2String(4), "TEXT");
    for (int32_t type : {0, 5, -1})
        EXPECT_STREQ(ResType2String(type), "** Invalid Type **") << type;
}

// A new resource holds no data yet: length 0 and a null pointer are a matching pair, and the
// caller fills in both together, as resourceOver does.
TEST(CreateResource, ClearedHeaderWithTypeAndId) {
    const ResourcePtr resource(zelCreateResource(4, -9));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->lType, 4);
    EXPECT_EQ(resource->lId, -9);
    EXPECT_EQ(resource->dwLength, 0u);
    EXPECT_EQ(resource->lpData, nullptr);
    // Makes the next allocation fail while it is in scope, so creation has to report null instead
    // of writing to a header it did not get.
    const duvtest::AllocationFailure failure;
    EXPECT_EQ(zelCreateResource(4, 1), nullptr);
}

// No resources is a normal state and not an error: loading and listing give null, while removal
// reports success and leaves the bytes alone.
TEST_F(ResourceFile, WithoutResourcesNothingLoadsOrLists) {
    writeFile(file(), kOwn);
    EXPECT_EQ(zelLoadResource(file().c_str(), 4, 1), nullptr);
    EXPECT_EQ(zelListResource(file().c_str(), -1, -1), nullptr);
    EXPECT_EQ(zelRemoveResources(file().c_str()), 0);
    EXPECT_EQ(readFile(file()), kOwn);
    // An empty file, and one shorter than a trailer.
    for (const std::string& content : {std::string(), std::string("short")}) {
        // A trailer takes 12 bytes, 8 of key and 4 of size. Looking for one in these 0 or 5 bytes
        // must not seek to before the start of the file.
        writeFile(file(), content);
        EXPECT_EQ(zelLoadResource(file().c_str(), 4, 1), nullptr);
        EXPECT_EQ(zelListResource(file().c_str(), -1, -1), nullptr);
    }
}

TEST_F(ResourceFile, MissingFileLoadsNothingAndIsNotCreatedByRemoval) {
    const std::string missing = file("missing.bin");
    EXPECT_EQ(zelLoadResource(missing.c_str(), 4, 1), nullptr);
    EXPECT_EQ(zelListResource(missing.c_str(), -1, -1), nullptr);
    // Removal from a missing file counts as done and returns 0. The access() check then shows that
    // opening it for the removal did not create it.
    EXPECT_EQ(zelRemoveResources(missing.c_str()), 0);
    EXPECT_NE(::access(missing.c_str(), F_OK), 0);
    EXPECT_EQ(zelLoadResource(nullptr, 4, 1), nullptr);
    EXPECT_EQ(zelLoadResource("", 4, 1), nullptr);
}

TEST_F(ResourceFile, AddAppendsHeaderDataAndTrailer) {
    writeFile(file(), kOwn);
    // The data may lie anywhere: the header is written from the fields.
    put(file(), 4, 7, "hello");
    EXPECT_EQ(readFile(file()), kOwn + block(4, 7, "hello"));
    // Spells the layout out once, so that block() itself is checked. The size 21 is 16 bytes of
    // header plus 5 of data; the 12 bytes of the trailer are not counted.
    EXPECT_EQ(readFile(file()).substr(kOwn.size()),
              header(4, 7, 5) + "hello" + restest::kKey + restest::word(21));
    // A missing file is created holding only the block.
    put(file("new.bin"), 2, 1, "xy");
    EXPECT_EQ(readFile(file("new.bin")), block(2, 1, "xy"));
}

TEST_F(ResourceFile, AddRefusesWhatCannotBeWritten) {
    writeFile(file(), kOwn);
    EXPECT_EQ(zelAddResource(file().c_str(), nullptr), 1);
    // The fields are type, id, length and data in that order. Trusting the length 3 here would
    // read through a null pointer.
    ZelResource noData{4, 1, 3, nullptr};  // a length without data
    EXPECT_EQ(zelAddResource(file().c_str(), &noData), 1);
    EXPECT_EQ(zelWriteResource(file().c_str(), &noData), 1);
    EXPECT_EQ(readFile(file()), kOwn);
    // Length and pointer agree here, unlike in noData, so what stands in the way is the path: a
    // missing directory, then a directory in place of a file.
    ZelResource empty{4, 1, 0, nullptr};
    EXPECT_EQ(zelAddResource(file("dir-missing/x").c_str(), &empty), 1);
    EXPECT_EQ(zelAddResource(dir.path().c_str(), &empty), 1);  // a directory
}

TEST_F(ResourceFile, EachOfThreeAddedResourcesLoads) {
    writeFile(file(), kOwn);
    put(file(), 4, 1, "first");
    // The length is passed because the data begins with a zero byte; from the literal alone the
    // string would be empty.
    put(file(), 2, 2, std::string("\0\1\2\3", 4));
    put(file(), 3, 1, "third, of another type");
    EXPECT_EQ(loaded(file(), 4, 1), "first");
    EXPECT_EQ(loaded(file(), 2, 2), std::string("\0\1\2\3", 4));
    EXPECT_EQ(loaded(file(), 3, 1), "third, of another type");
    // The walk reaches the file's own content without finding these.
    EXPECT_EQ(loaded(file(), 4, 2), "<none>");
    EXPECT_EQ(loaded(file(), 1, 1), "<none>");
}

// Areas are walked from the end of the file, but the blocks inside an area run forwards. After the
// joined write the last area holds "new" and then "newest", so the search must keep the last match
// within an area and may not stop at the first.
TEST_F(ResourceFile, SameTypeAndIdLoadsTheOneAddedLast) {
    put(file(), 4, 1, "old");
    put(file(), 4, 2, "other");
    put(file(), 4, 1, "new");
    EXPECT_EQ(loaded(file(), 4, 1), "new");
    put(file(), 4, 1, "newest", true);  // in the same area as "new"
    EXPECT_EQ(loaded(file(), 4, 1), "newest");
}

// Even without data lpData is not null: it points just past the header, so callers can use pointer
// and length in the same way for any size.
TEST_F(ResourceFile, ZeroLengthLoadsAsAHeaderWhoseDataFollowsIt) {
    put(file(), 1, 3, "");
    const ResourcePtr resource(zelLoadResource(file().c_str(), 1, 3));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->dwLength, 0u);
    EXPECT_EQ(resource->lpData, reinterpret_cast<char*>(resource.get()) + sizeof(ZelResource));
}

// The chain is read from its end, yet the list comes out in file order. The value -1 for type or
// id matches everything, and a filter that matches nothing gives null, not a list holding just the
// terminator.
TEST_F(ResourceFile, ListingFollowsTheWholeChainInFileOrder) {
    writeFile(file(), kOwn);
    put(file(), 4, 1, "a");
    EXPECT_EQ(listed(file()), (Pairs{{4, 1}}));
    {
        // One pair and the terminating zero pair.
        const restest::ListPtr list(zelListResource(file().c_str(), -1, -1));
        ASSERT_NE(list, nullptr);
        // pairsOf() and other readers of the list get no count and stop at this zero pair; without
        // it they would run off the end of the block.
        EXPECT_EQ(list.get()[1].lType, 0);
        EXPECT_EQ(list.get()[1].lId, 0);
    }
    put(file(), 2, 5, "b");
    put(file(), 4, 5, "c", true);  // joins the area of (2, 5)
    put(file(), 3, 1, "d");
    EXPECT_EQ(listed(file()), (Pairs{{4, 1}, {2, 5}, {4, 5}, {3, 1}}));
    EXPECT_EQ(listed(file(), 4, -1), (Pairs{{4, 1}, {4, 5}}));
    EXPECT_EQ(listed(file(), -1, 5), (Pairs{{2, 5}, {4, 5}}));
    EXPECT_EQ(listed(file(), 2, 5), (Pairs{{2, 5}}));
    EXPECT_EQ(zelListResource(file().c_str(), 1, -1), nullptr);
    EXPECT_EQ(zelListResource(file().c_str(), 4, 9), nullptr);
}

// Three areas are built here: (4, 1) alone, (2, 2) joined by (3, 3), and (1, 4) without data. One
// call has to go through them all, and the second call shows that repeating it does no harm.
TEST_F(ResourceFile, RemovalCutsEveryAreaBackToTheOwnContent) {
    writeFile(file(), kOwn);
    put(file(), 4, 1, "a");
    put(file(), 2, 2, "bb");
    put(file(), 3, 3, "ccc", true);
    put(file(), 1, 4, "");
    EXPECT_EQ(zelRemoveResources(file().c_str()), 0);
    EXPECT_EQ(readFile(file()), kOwn);
    EXPECT_EQ(zelRemoveResources(file().c_str()), 0);
    EXPECT_EQ(readFile(file()), kOwn);
    // A file that is only resources becomes empty.
    put(file("only.bin"), 4, 1, "a");
    put(file("only.bin"), 4, 2, "b");
    EXPECT_EQ(zelRemoveResources(file("only.bin").c_str()), 0);
    EXPECT_EQ(readFile(file("only.bin")), "");
    EXPECT_EQ(zelRemoveResources(dir.path().c_str()), 1);  // a directory is no resource file
}

// Joining puts the new block where the last trailer stood and writes a larger trailer behind it.
// The size becomes 16 + 3 + 16 + 4 = 39, which covers both blocks, while the first area keeps its
// own trailer.
TEST_F(ResourceFile, WriteResourceJoinsTheLastAreaAndEveryResourceStillLoads) {
    writeFile(file(), kOwn);
    put(file(), 4, 1, "aa");
    put(file(), 2, 2, "bbb");
    put(file(), 3, 3, "cccc", true);
    EXPECT_EQ(readFile(file()), kOwn + block(4, 1, "aa") + header(2, 2, 3) + "bbb" +
                                    header(3, 3, 4) + "cccc" + trailer(16 + 3 + 16 + 4));
    EXPECT_EQ(loaded(file(), 4, 1), "aa");
    EXPECT_EQ(loaded(file(), 2, 2), "bbb");
    EXPECT_EQ(loaded(file(), 3, 3), "cccc");
    // Adding starts a third area and the write after it joins that one, not the older joined area.
    // This checks that a walk can cross areas of one and of several blocks.
    put(file(), 1, 4, "d");
    put(file(), 1, 5, "e", true);
    EXPECT_EQ(listed(file()), (Pairs{{4, 1}, {2, 2}, {3, 3}, {1, 4}, {1, 5}}));
    for (auto [type, id, data] :
         {std::tuple{4, 1, "aa"}, {2, 2, "bbb"}, {3, 3, "cccc"}, {1, 4, "d"}, {1, 5, "e"}})
        EXPECT_EQ(loaded(file(), type, id), data);
}

// With no area to join, a block must still get a trailer of its own, or nothing could find it from
// the end of the file.
TEST_F(ResourceFile, WriteResourceWithoutATrailerAppendsLikeAdd) {
    writeFile(file(), kOwn);
    put(file(), 4, 1, "x", true);
    EXPECT_EQ(readFile(file()), kOwn + block(4, 1, "x"));
    put(file("new.bin"), 4, 1, "x", true);
    EXPECT_EQ(readFile(file("new.bin")), block(4, 1, "x"));
}

// The size 21 covers the 16-byte header, 2 bytes of data and 3 stray bytes, which are too few for
// another header. A block joined behind them would be out of reach of a forward walk, so the old
// bytes stay and a new area follows.
TEST_F(ResourceFile, WriteResourceAfterAnUnsoundAreaGivesTheBlockItsOwnTrailer) {
    // A trailer whose area holds a block and three stray bytes.
    const std::string unsound = kOwn + header(4, 1, 2) + "aa" + "???" + trailer(16 + 2 + 3);
    writeFile(file(), unsound);
    put(file(), 4, 2, "b", true);
    EXPECT_EQ(readFile(file()), unsound + block(4, 2, "b"));
    EXPECT_EQ(loaded(file(), 4, 2), "b");
}

// The umask 0 case is the telling one: a creation mode of 0666 would also give 0644 under 022, but
// not under 0.
TEST_F(ResourceFile, CreatedFilesGet0644LessTheUmask) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0644}}) {
        // The umask belongs to the whole process. It is put back before the asserts below, which
        // could leave the test early.
        const mode_t old = ::umask(c.umask);
        // The mode is applied when a file is created, so every case needs new names. The umask is
        // printed in decimal: 18, 63 and 0.
        const std::string added = file("added" + std::to_string(c.umask));
        const std::string written = file("written" + std::to_string(c.umask));
        put(added, 4, 1, "a");
        put(written, 4, 1, "a", true);
        ::umask(old);
        for (const std::string& path : {added, written}) {
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, c.mode) << path;
        }
    }
}

// PATH names no usable directory here, so a hit can only come through LD_LIBRARY_PATH, and its
// missing first directory shows that the search goes on after a failure.
TEST_F(ResourceFile, PathOpenLooksAlongTheSearchListForRelativeNames) {
    put(file(), 4, 1, "found");
    const duvtest::EnvVar libraries("LD_LIBRARY_PATH", "/nonexistent-dir:" + dir.path());
    const duvtest::EnvVar programs("PATH", "/nonexistent-dir");
    const int fd = zelPathOpen("res.bin", O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Loading and listing take the same search, so a bare name is enough for them too.
    EXPECT_EQ(loaded("res.bin", 4, 1), "found");
    EXPECT_EQ(listed("res.bin"), (Pairs{{4, 1}}));
    // An absolute name is one file only, and an empty name none.
    EXPECT_EQ(zelPathOpen("/res.bin", O_RDONLY), -1);
    EXPECT_EQ(zelPathOpen("", O_RDONLY), -1);
    EXPECT_EQ(zelPathOpen(nullptr, O_RDONLY), -1);
    EXPECT_EQ(zelPathOpen("no-such-file.bin", O_RDONLY), -1);
    // Writing never searches: the name is created where it stands.
    {
        const duvtest::WorkingDir cwd(dir / "");
        ASSERT_EQ(::mkdir("sub", 0755), 0);
        const duvtest::WorkingDir sub(dir / "sub");
        // A search would find the res.bin one directory up and add to that. The checks below show
        // a new file in sub and the older one without (4, 2).
        put("res.bin", 4, 2, "here");
    }
    EXPECT_EQ(readFile(dir / "sub/res.bin"), block(4, 2, "here"));
    EXPECT_EQ(loaded(file(), 4, 2), "<none>");
}

// One allocation fails per case, after `skip` others have succeeded. With 0 there is no search
// list at all; with 1 the path in /nonexistent-a is lost and the next directory still has the
// file; with 2 the path that would have matched is lost.
TEST_F(ResourceFile, PathOpenSkipsCandidatesWithoutMemory) {
    put(file(), 4, 1, "found");
    const duvtest::EnvVar libraries("LD_LIBRARY_PATH", "/nonexistent-a:" + dir.path());
    const duvtest::EnvVar programs("PATH", "/nonexistent-b");
    // Allocations: the search list, then one path per candidate.
    struct Case {
        int skip;
        bool found;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}}) {
        duvtest::AllocationFailure failure(c.skip);
        const int fd = zelPathOpen("res.bin", O_RDONLY);
        EXPECT_EQ(fd >= 0, c.found) << "skip " << c.skip;
        if (fd >= 0) ::close(fd);
    }
}

// Each call has a scope of its own, so it meets a fresh failure. The load after both scopes shows
// that the failures left the file usable.
TEST_F(ResourceFile, LoadingAndListingFailCleanlyWithoutMemory) {
    put(file(), 4, 1, "a");
    put(file(), 4, 2, "b");
    {
        const duvtest::AllocationFailure failure;
        EXPECT_EQ(zelLoadResource(file().c_str(), 4, 1), nullptr);
    }
    {
        const duvtest::AllocationFailure failure;
        EXPECT_EQ(zelListResource(file().c_str(), -1, -1), nullptr);
    }
    EXPECT_EQ(loaded(file(), 4, 1), "a");
}

// If a FIFO were opened in the blocking way, this test would hang rather than report a failure. A
// directory is refused as well.
TEST_F(ResourceFile, OnlyRegularFilesAreRead) {
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer.
    EXPECT_EQ(zelLoadResource(file("fifo").c_str(), 4, 1), nullptr);
    EXPECT_EQ(zelListResource(file("fifo").c_str(), -1, -1), nullptr);
    EXPECT_EQ(zelLoadResource(dir.path().c_str(), 4, 1), nullptr);
}

// Malformed chains end the walk where they begin: what lies after them is
// used, nothing before them.
struct BadChain {
    // Shown in failure reports and turned into the test name by the generator below, so names must
    // stay distinct once punctuation and blanks have become underscores.
    const char* name;
    std::string content;
    Pairs listed;      // what listing gives
    bool cutsTheGood;  // removal cuts the good block at the end, else changes nothing
};

// A sound area of 32 bytes with the pair (4, 9), which no broken piece uses. Finding it proves
// that the walk handled the end of the file before it met the broken part.
std::string good() { return block(4, 9, "good"); }

// Built at start-up from kOwn, which must therefore stay defined above it. A length of 0xFFFFFFF0
// plus 16 is 0 in 32 bits, so a bound check that adds in 32 bits would accept it. In the last row
// the area is 31 + 16 + 3 = 50 bytes. After the first 19, the old trailer reads as a header of
// length 19, but only 15 bytes remain behind it.
const BadChain kBadChains[] = {
    {"trailer size reaching before the start of the file",
     kOwn + trailer(static_cast<uint32_t>(kOwn.size() + 1)),
     {},
     false},
    {"trailer size far beyond the file", kOwn + trailer(0xFFFFFFF0u), {}, false},
    {"trailer size 0: its area would be the trailer itself", kOwn + trailer(0), {}, false},
    {"trailer size smaller than a block header", kOwn + "12345678" + trailer(8), {}, false},
    {"block length running past its area",
     kOwn + header(4, 1, 100) + "abc" + trailer(16 + 3),
     {},
     false},
    {"block length beyond the file", kOwn + header(4, 1, 0xFFFFFFF0u) + trailer(16), {}, false},
    // The block before the stray bytes is found, but the area is not sound.
    {"stray bytes after the last block of an area",
     kOwn + header(4, 1, 1) + "a" + "xyz" + trailer(16 + 1 + 3),
     {{4, 1}},
     false},
    {"unsound area before a good block",
     kOwn + header(4, 1, 50) + trailer(16) + good(),
     {{4, 9}},
     true},
    {"size reaching before the file, before a good block",
     kOwn + trailer(0x7FFFFFFFu) + good(),
     {{4, 9}},
     true},
    // The first block is found; the old trailer then reads as a header whose
    // length runs past the area, which ends the walk.
    {"trailer covering the block before it and that block's trailer",
     kOwn + block(4, 1, "one") + header(4, 2, 3) + "two" +
         trailer(static_cast<uint32_t>(block(4, 1, "one").size() + 16 + 3)),
     {{4, 1}},
     false},
};

// GoogleTest finds this by its argument type. Without it a failure would print the raw bytes of
// the struct.
void PrintTo(const BadChain& c, std::ostream* os) { *os << c.name; }

class BadChains : public ::testing::TestWithParam<BadChain> {};

// Listing, loading and removing must agree about where a broken chain ends, so all three are run
// on the same file.
TEST_P(BadChains, EndTheWalkCleanly) {
    const BadChain& c = GetParam();
    const duvtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "bad.bin";
    writeFile(path, c.content);
    EXPECT_EQ(listed(path), c.listed);
    // Listing has allocated already, so the count starts again here and covers the three loads
    // alone.
    duvtest::resetAllocationCount();
    for (const auto& [type, id] : Pairs{{4, 1}, {4, 2}, {4, 9}}) {
        bool expected = false;
        // A load must succeed for exactly the pairs that the listing gave.
        for (const auto& pair : c.listed) expected = expected || pair == std::pair{type, id};
        const ResourcePtr resource(zelLoadResource(path.c_str(), type, id));
        EXPECT_EQ(resource != nullptr, expected) << type << " " << id;
    }
    // Only the resources found are allocated, at their own size.
    EXPECT_LE(duvtest::allocationCount(), static_cast<int>(c.listed.size()));
    // Removal cuts sound areas only; without one the file stays as it was.
    EXPECT_EQ(zelRemoveResources(path.c_str()), 0);
    // The good block is the last thing in its file, so cutting it leaves the content up to its 32
    // bytes before the end, broken part included.
    const std::string expected =
        c.cutsTheGood ? c.content.substr(0, c.content.size() - good().size()) : c.content;
    EXPECT_EQ(readFile(path), expected);
}

// GoogleTest accepts letters, digits and underscores in these names. The cast matters because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Table, BadChains, ::testing::ValuesIn(kBadChains), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// The file has 2000 areas of 16 + 12 = 28 bytes. Id 1 lies in the first of them, so loading it
// passes the other 1999 on the way back.
TEST_F(ResourceFile, ALongChainIsWalkedToItsStart) {
    std::string content = kOwn;
    Pairs expected;
    for (int32_t id = 1; id <= 2000; ++id) {
        content += block(1, id, "");
        expected.emplace_back(1, id);
    }
    writeFile(file(), content);
    EXPECT_EQ(listed(file()), expected);
    EXPECT_EQ(loaded(file(), 1, 1), "");
    EXPECT_EQ(zelRemoveResources(file().c_str()), 0);
    EXPECT_EQ(readFile(file()), kOwn);
}

// Runs `body` in a child process whose files cannot grow past `limit` bytes,
// and returns its exit status.
template <typename Body>
int withFileSizeLimit(rlim_t limit, Body body) {
    // The limit is set in a child because a lowered hard limit cannot be raised again without
    // privilege, and would hold for the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const struct rlimit rl = {limit, limit};
        // The value 99 differs from the 0 and 1 of the library calls, so a limit that could not be
        // set is not taken for a failed write.
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which no caller can mistake for a result of the body.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ResourceFile, AFailedWriteLeavesTheFileAsItWas) {
    writeFile(file(), kOwn);
    put(file(), 4, 1, "a");
    put(file(), 4, 2, "b");
    const std::string before = readFile(file());
    const std::string big(4096, 'x');
    const std::string path = file();
    for (bool join : {false, true}) {
        // The file has 23 + 2 * 29 = 81 bytes, so the limit is 181. The start of the 4096-byte
        // resource still fits, which means that the write can fail halfway and not just at its
        // first byte.
        const int status = withFileSizeLimit(before.size() + 100, [&] {
            const ResourcePtr resource = resourceOver(4, 3, big);
            return join ? zelWriteResource(path.c_str(), resource.get())
                        : zelAddResource(path.c_str(), resource.get());
        });
        EXPECT_EQ(status, 1) << "join " << join;
        EXPECT_EQ(readFile(file()), before) << "join " << join;
    }
    EXPECT_EQ(listed(file()), (Pairs{{4, 1}, {4, 2}}));
}

// The writer's process dies by SIGKILL just before write call number `at`.
int killAt = -1;
void killBeforeWrite(int) {
    // The counter is compared before it drops: with 2 the calls see 2, 1 and 0, and the process
    // dies before its third write. The starting value -1 has already passed 0, so no write is hit.
    if (killAt-- == 0) ::raise(SIGKILL);
}

// Every writer of resources, killed before each of its write calls in turn
// and then left to finish: the resources that loaded before still load, the
// file holds no half-made version, and nothing is left beside it.
TEST_F(ResourceFile, AWriterKilledAtAnyWriteLeavesEveryEarlierResource) {
    const std::string path = file("host.bin");
    const std::string own(3 << 20, 'o');  // copied in several write calls
    const std::string big((2 << 20) + 5, 'b');
    // Input for the table built below and for the "compile" writer. It stays in the directory, so
    // the name checks expect it.
    writeFile(dir / "table.txt", "1|one|\n2|two|\n");
    // Each function returns 0 for success. The lambdas capture nothing, which lets them convert to
    // plain function pointers.
    const struct {
        const char* what;
        bool addsBig;
        int32_t (*write)(const char* path, const ZelResource* big);
    } writers[] = {
        {"add", true, [](const char* p, const ZelResource* r) { return zelAddResource(p, r); }},
        {"write", true, [](const char* p, const ZelResource* r) { return zelWriteResource(p, r); }},
        {"compile", false,
         [](const char* p, const ZelResource*) {
             // Number 8 keeps the new table apart from table 7, which is in the file before the
             // writer starts.
             const ResourcePtr table(zelCompileStringTable("table.txt", 8));
             return table ? zelAddResource(p, table.get()) : 1;
         }},
        {"remove", false, [](const char* p, const ZelResource*) { return zelRemoveResources(p); }},
        {"strip", false,
         [](const char* p, const ZelResource*) {
             testing::internal::CaptureStdout();  // the command that puts it back
             zelStripStringTable(p, "strip", 7, 0);
             testing::internal::GetCapturedStdout();
             return 0;
         }},
    };
    // The writers name table.txt and the strip output without a directory, so the scratch
    // directory has to be the current one.
    duvtest::WorkingDir here(dir.path());
    for (const auto& writer : writers) {
        writeFile(path, own);
        put(path, 4, 1, "first");
        put(path, 4, 2, "second", true);
        // Type 5 has no name in ResType2String, but storing and loading go by the number alone.
        put(path, 5, 1, "third");
        const ResourcePtr table(zelCompileStringTable("table.txt", 7));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(zelWriteResource(path.c_str(), table.get()), 0);
        const std::string before = readFile(path);
        const bool strip = std::string(writer.what) == "strip";
        // The kill moves one write later per round until the child finishes. No round needs a new
        // file, because a killed writer must have left `before` in place. The bound of 100 stops a
        // writer that would not finish.
        for (int at = 0;; ++at) {
            SCOPED_TRACE(std::string(writer.what) + " killed before write " + std::to_string(at));
            ASSERT_LT(at, 100);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The hook and its counter are set in the child's copy of memory, so writes made by
            // the test process are not affected.
            if (child == 0) {
                const ResourcePtr resource = resourceOver(6, 1, big);
                killAt = at;
                zel::res::beforeWrite = killBeforeWrite;
                ::_exit(writer.write(path.c_str(), resource.get()) == 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            std::vector<std::string> names;
            // SIGKILL gives the writer no chance to tidy up, so a half-written file under a name
            // of its own would still show here.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                names.push_back(entry.path().filename().string());
            // Directory order is unspecified, so the names are sorted before they are compared.
            std::sort(names.begin(), names.end());
            const bool done = WIFEXITED(status);
            EXPECT_EQ(names, done && strip
                                 ? (std::vector<std::string>{"host.bin", "strip.S_7", "table.txt"})
                                 : (std::vector<std::string>{"host.bin", "table.txt"}));
            if (WIFSIGNALED(status)) {
                ASSERT_EQ(WTERMSIG(status), SIGKILL);
                // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a
                // difference.
                EXPECT_TRUE(readFile(path) == before) << "the file changed";
                continue;
            }
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 0);
            if (strip) {
                EXPECT_EQ(readFile("strip.S_7"), "    1|one|\n    2|two|\n");
                ::unlink("strip.S_7");
            }
            if (std::string(writer.what) == "remove") {
                EXPECT_TRUE(readFile(path) == own) << "more than the resources were cut";
            } else {
                EXPECT_EQ(loaded(path, 4, 1), "first");
                EXPECT_EQ(loaded(path, 4, 2), "second");
                EXPECT_EQ(loaded(path, 5, 1), "third");
            }
            if (writer.addsBig) {
                EXPECT_TRUE(loaded(path, 6, 1) == big) << "the new resource";
            }
            // When the child finishes, `at` is the number of writes it made. At least 4 are needed
            // for the big resource; a hook that was not called would end the loop at 0 with
            // nothing killed.
            EXPECT_GT(at, writer.addsBig ? 3 : -1) << "too few write calls";
            break;
        }
    }
}

// Both word sizes write the same bytes: each of these files was written by one
// build's zelres, and every build reads both and writes them again exactly.
TEST(SharedFormat, FilesOfEitherWordSizeReadAndRewriteAlike) {
    const duvtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string own = readFile(DUV_RES_DATA "/pass/own-content.txt");
    ASSERT_FALSE(own.empty());
    const std::string strings = DUV_RES_DATA "/pass/strings.txt";
    const std::string image = readFile(DUV_RES_DATA "/pass/image.bin");
    // Checks the inputs first, so that a wrong fixture is reported here and not as a difference
    // between whole files.
    ASSERT_EQ(image.size(), 256u);

    // What the fixtures were made from, built by this build.
    const std::string mine = dir / "mine.res";
    writeFile(mine, own);
    const std::string text = "hello, world\n";
    const ResourcePtr textResource = resourceOver(4, 1, text);
    const ResourcePtr imageResource = resourceOver(2, 2, image);
    const ResourcePtr table(zelCompileStringTable(strings.c_str(), 7));
    ASSERT_NE(table, nullptr);
    // The order of the three calls is part of the check, since the files are compared byte for
    // byte.
    ASSERT_EQ(zelAddResource(mine.c_str(), textResource.get()), 0);
    ASSERT_EQ(zelAddResource(mine.c_str(), imageResource.get()), 0);
    ASSERT_EQ(zelAddResource(mine.c_str(), table.get()), 0);

    for (const char* name : {"/pass/written-by-32-bit.res", "/pass/written-by-64-bit.res"}) {
        SCOPED_TRACE(name);
        const std::string fixture = std::string(DUV_RES_DATA) + name;
        EXPECT_EQ(readFile(fixture), readFile(mine));
        EXPECT_EQ(listed(fixture), (Pairs{{4, 1}, {2, 2}, {3, 7}}));
        const ResourcePtr loadedText(zelLoadResource(fixture.c_str(), 4, 1));
        ASSERT_NE(loadedText, nullptr);
        EXPECT_EQ(dataOf(*loadedText), text);
        const ResourcePtr loadedImage(zelLoadResource(fixture.c_str(), 2, 2));
        ASSERT_NE(loadedImage, nullptr);
        EXPECT_EQ(dataOf(*loadedImage), image);
        uint32_t length = 0;
        const restest::TablePtr first(zelLoadStringTable(fixture.c_str(), 7, &length));
        ASSERT_NE(first, nullptr);
        // The reported length is that of the table's data in bytes, not the number of entries.
        EXPECT_EQ(length, table->dwLength);
        int entries = 0;
        for (const ZelStringEntry* e = first.get(); e != nullptr; e = zelNextStringEntry(e))
            ++entries;
        EXPECT_EQ(entries, 3);
    }
}

}  // namespace
