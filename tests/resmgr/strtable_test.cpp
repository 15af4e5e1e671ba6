/*
 * Follows string tables from text lines to stored resources and back. ParseString turns a line
 * into an entry, STAddNode links entries, and zelCompileStringTable packs them into a type-3
 * resource in which a negated size marks the last one. zelLoadStringTable checks that data, makes
 * the sizes positive and sets the links, which differ between word sizes; the tests therefore step
 * through entries with zelNextStringEntry. The fixture writes its text and resource files into a
 * scratch directory.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "alloc_control.h"
#include "duv/resmgr.h"
#include "duv/winmem.h"
#include "hostsvc/scratch.h"
#include "res_bytes.h"

namespace {

using duvtest::readFile;
using duvtest::writeFile;
using restest::ResourcePtr;
using restest::TablePtr;
using restest::word;

// For single entries from ParseString, which are separate blocks. Loaded tables are one block with
// a resource header in front and need TablePtr instead.
struct EntryFree {
    void operator()(ZelStringEntry* entry) const { std::free(entry); }
};
using EntryPtr = std::unique_ptr<ZelStringEntry, EntryFree>;

// Takes the line by value because ParseString writes into it. The copy is gone on return, so the
// entry has to hold its own text.
EntryPtr parse(std::string line) { return EntryPtr(ParseString(line.data())); }

using Entries = std::vector<std::pair<int32_t, std::string>>;

// Number and text of every entry from `first` on.
Entries entriesFrom(const ZelStringEntry* first) {
    Entries entries;
    for (const ZelStringEntry* e = first; e != nullptr; e = zelNextStringEntry(e))
        entries.emplace_back(e->lNumber, ZEL_STRING_TEXT(e));
    return entries;
}

// A stored entry: size (negated when last), number, link 0, text and padding.
std::string stored(int32_t number, const std::string& text, bool last = false) {
    // Twelve bytes of fields, the text and at least one zero, rounded up to a multiple of 4. Text
    // of 3 characters gives 4 * (15 / 4 + 1) = 16, and 4 characters give 4 * (16 / 4 + 1) = 20.
    const int32_t size = static_cast<int32_t>(4 * ((text.size() + 12) / 4 + 1));
    std::string bytes = word(static_cast<uint32_t>(last ? -size : size)) +
                        word(static_cast<uint32_t>(number)) + word(0) + text;
    bytes.resize(static_cast<size_t>(size), '\0');
    return bytes;
}

struct ParseCase {
    const char* line;
    // When this is false the line must give null, and the fields after it are not looked at.
    bool entry;
    int32_t number;
    const char* text;
    int32_t size;
};

class ParseStringCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseStringCases, NumberTextAndSize) {
    const ParseCase& c = GetParam();
    const EntryPtr entry = parse(c.line);
    // Checks presence first, so that an unexpected null ends the test before it is used.
    ASSERT_EQ(entry != nullptr, c.entry);
    if (!entry) return;
    EXPECT_EQ(entry->lNumber, c.number);
    EXPECT_STREQ(ZEL_STRING_TEXT(entry.get()), c.text);
    EXPECT_EQ(entry->lSize, c.size);
    EXPECT_EQ(entry->dwLink, 0u);
}

// Text runs from the first bar to the next bar, line end or end of string, and must not be empty.
// Numbers that fit 32 bits keep their bits, so 0xffffffff becomes -1, while 99999999999 does not
// fit and is clamped.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseStringCases,
    ::testing::Values(
        ParseCase{"1|abc|\n", true, 1, "abc", 16},    // 3 characters: 16 bytes
        ParseCase{"2|abcd|\n", true, 2, "abcd", 20},  // 4 characters: 20 bytes
        ParseCase{"3|a|", true, 3, "a", 16}, ParseCase{"4|12345678|", true, 4, "12345678", 24},
        ParseCase{"0x10|hex|\n", true, 16, "hex", 16},    // base 0: hexadecimal
        ParseCase{"010|octal|\n", true, 8, "octal", 20},  // and octal
        ParseCase{"   42|leading blanks|\r\n", true, 42, "leading blanks", 28},
        ParseCase{"-5|negative|", true, -5, "negative", 24},
        ParseCase{"0xffffffff|all ones|", true, -1, "all ones", 24},  // as hex listings write -1
        ParseCase{"99999999999|clamped|", true, INT32_MAX, "clamped", 20},
        ParseCase{"7|no closing bar\n", true, 7, "no closing bar", 28},
        ParseCase{"8|cr ends it\rrest|", true, 8, "cr ends it", 24},
        ParseCase{"|no number|", true, 0, "no number", 24},
        ParseCase{"9|first|second|", true, 9, "first", 20},
        ParseCase{"5||\n", false, 0, "", 0},  // nothing between the bars
        ParseCase{"5|\n", false, 0, "", 0}, ParseCase{"5|", false, 0, "", 0},
        ParseCase{"no bars at all\n", false, 0, "", 0}, ParseCase{"", false, 0, "", 0}));

TEST(ParseString, ChangesTheLineInPlaceAndLeavesPaddingZero) {
    std::string line = "12|text|rest\n";
    const EntryPtr entry(ParseString(line.data()));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(line.c_str(), "12");  // the bar became a terminator
    EXPECT_STREQ(line.c_str() + 3, "text");
    const char* text = ZEL_STRING_TEXT(entry.get());
    // A text of 4 has size 20, which leaves 8 bytes for it: bytes 4 to 7 must be zero. Stray
    // values there would end up in resource files.
    for (int i = 4; i < entry->lSize - 12; ++i) EXPECT_EQ(text[i], '\0') << i;
    EXPECT_EQ(ParseString(nullptr), nullptr);
    const duvtest::AllocationFailure failure;
    std::string again = "1|x|";
    EXPECT_EQ(ParseString(again.data()), nullptr);
}

// Returns the head of the list: the new entry if the list was null, otherwise the old head. A null
// entry changes nothing. The three owners still free their entries one by one, so linking takes no
// ownership.
TEST(STAddNode, AppendsAfterTheLastEntry) {
    EntryPtr a = parse("1|a|"), b = parse("2|b|"), c = parse("3|c|");
    EXPECT_EQ(STAddNode(nullptr, a.get()), a.get());
    EXPECT_EQ(STAddNode(a.get(), b.get()), a.get());
    EXPECT_EQ(STAddNode(a.get(), c.get()), a.get());
    EXPECT_EQ(STAddNode(a.get(), nullptr), a.get());
    EXPECT_EQ(entriesFrom(a.get()), (Entries{{1, "a"}, {2, "b"}, {3, "c"}}));
    EXPECT_EQ(zelNextStringEntry(a.get()), b.get());
    EXPECT_EQ(zelNextStringEntry(b.get()), c.get());
    EXPECT_EQ(zelNextStringEntry(c.get()), nullptr);
    EXPECT_EQ(c->dwLink, 0u);
#if ZEL_WORD32
    // The link is a 32-bit field, so it can hold the address itself only in a 32-bit build.
    EXPECT_EQ(a->dwLink, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.get())));
#else
    // An address does not fit here, so the field holds a marker and zelNextStringEntry has to find
    // the separate entry by other means.
    EXPECT_EQ(a->dwLink, ZEL_STRING_LINK_SLOT);
#endif
    EXPECT_EQ(zelNextStringEntry(nullptr), nullptr);
}

class StringTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    std::string text(const std::string& content, const std::string& name = "table.txt") {
        writeFile(dir / name, content);
        return dir / name;
    }

    // Compiles `content` as table `number` and appends it to the resource file.
    void compileInto(const std::string& content, int32_t number) {
        // Uses the default name table.txt, so each call overwrites the text of the one before. The
        // resource file keeps growing.
        const ResourcePtr table(zelCompileStringTable(text(content).c_str(), number));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(zelAddResource(resFile().c_str(), table.get()), 0);
    }

    // Appends raw table data as a type-3 resource.
    void addRaw(const std::string& data, int32_t number) {
        // Goes round the compiler, to store data that it would not write.
        const ResourcePtr resource = restest::resourceOver(3, number, data);
        ASSERT_EQ(zelAddResource(resFile().c_str(), resource.get()), 0);
    }

    std::string resFile() const { return dir / "program"; }

    duvtest::ScratchDir dir;
};

TEST_F(StringTable, CompiledTableIsAResourceOfStoredEntries) {
    // The second line has no bar and the third has no text, so neither gives an entry, and the
    // table is 16 + 20 + 20 = 56 bytes. Links are stored as 0 because their values have a meaning
    // in memory alone.
    const ResourcePtr table(zelCompileStringTable(
        text("1|one|\nnot an entry\n2||\n0x10|sixteen|\n  010|eight|\n").c_str(), 7));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->lType, 3);
    EXPECT_EQ(table->lId, 7);
    EXPECT_EQ(table->lpData, table.get() + 1);
    const std::string expected =
        stored(1, "one") + stored(16, "sixteen") + stored(8, "eight", true);
    ASSERT_EQ(table->dwLength, expected.size());
    EXPECT_EQ(restest::dataOf(*table), expected);  // sizes +, +, -; links 0
}

// A file that cannot be read is not reported as null, which the next test shows for a lack of
// memory. The caller gets a header of length 0.
TEST_F(StringTable, UnreadableTextFileCompilesToAnEmptyTable) {
    for (const char* path : {"/nonexistent-dir/table.txt", static_cast<const char*>(nullptr)}) {
        const ResourcePtr table(zelCompileStringTable(path, 3));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->lType, 3);
        EXPECT_EQ(table->lId, 3);
        EXPECT_EQ(table->dwLength, 0u);
        EXPECT_EQ(table->lpData, table.get() + 1);
    }
}

TEST_F(StringTable, CompilingFailsWholeWhenMemoryRunsOut) {
    const std::string path = text("1|a|\n2|b|\n3|c|\n");
    // Three entries and the table: each allocation failing in turn fails the compile.
    for (int skip = 0; skip < 4; ++skip) {
        // Made anew in each round, so the count of allocations to let through starts again.
        const duvtest::AllocationFailure failure(skip);
        EXPECT_EQ(zelCompileStringTable(path.c_str(), 1), nullptr) << "skip " << skip;
    }
    const ResourcePtr table(zelCompileStringTable(path.c_str(), 1));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->dwLength, 48u);
}

TEST_F(StringTable, LinesLongerThanTheBufferAreReadInPieces) {
    // 254 characters fit the line buffer; the rest of the line is read as a
    // line of its own, which here holds no text between bars.
    const std::string longText(300, 'x');
    // The first piece is "1|" and 252 characters. The second is the other 48, the bar and the line
    // end, which gives no entry; reading then goes on with the line after it.
    const ResourcePtr table(
        zelCompileStringTable(text("1|" + longText + "|\n2|after|\n").c_str(), 1));
    ASSERT_NE(table, nullptr);
    const std::string data = restest::dataOf(*table);
    EXPECT_EQ(data, stored(1, std::string(252, 'x')) + stored(2, "after", true));
}

// Loading undoes the stored form: the last size loses its sign, and links replace the zeros. The
// length is the packed size, 16 + 16 + 20 = 52.
TEST_F(StringTable, LoadedEntriesArePositiveAndLinked) {
    compileInto("1|one|\n2|two|\n3|three|\n", 7);
    uint32_t length = 0;
    const TablePtr first(zelLoadStringTable(resFile().c_str(), 7, &length));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(length, 16u + 16u + 20u);
    EXPECT_EQ(entriesFrom(first.get()), (Entries{{1, "one"}, {2, "two"}, {3, "three"}}));
    const ZelStringEntry* second = zelNextStringEntry(first.get());
    ASSERT_NE(second, nullptr);
    const ZelStringEntry* third = zelNextStringEntry(second);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->lSize, 16);
    EXPECT_EQ(second->lSize, 16);
    EXPECT_EQ(third->lSize, 20);  // negated in the file, positive again
    EXPECT_EQ(third->dwLink, 0u);
    // The entries lie packed in the block; the links say so in either form.
    EXPECT_EQ(reinterpret_cast<const char*>(second),
              reinterpret_cast<const char*>(first.get()) + 16);
#if ZEL_WORD32
    EXPECT_EQ(first->dwLink, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(second)));
#else
    // The entries share one block, so the link can be a distance in bytes, here the size of the
    // first entry.
    EXPECT_EQ(first->dwLink, 16u);
#endif
    // The length address may be null.
    const TablePtr again(zelLoadStringTable(resFile().c_str(), 7, nullptr));
    EXPECT_NE(again, nullptr);
}

// The length is left as it was on failure, so a caller must test the pointer first. A table
// compiled from text without entries can be stored, but it does not load.
TEST_F(StringTable, MissingOrEmptyTablesDoNotLoad) {
    uint32_t length = 123;
    EXPECT_EQ(zelLoadStringTable((dir / "missing").c_str(), 7, &length), nullptr);
    compileInto("1|one|\n", 7);
    EXPECT_EQ(zelLoadStringTable(resFile().c_str(), 8, &length), nullptr);
    compileInto("no entries\n", 9);
    EXPECT_EQ(zelLoadStringTable(resFile().c_str(), 9, &length), nullptr);
    EXPECT_EQ(length, 123u);
    // A text of another type with the table's number is not a table.
    const std::string data = stored(1, "x", true);
    const ResourcePtr other = restest::resourceOver(4, 10, data);
    ASSERT_EQ(zelAddResource(resFile().c_str(), other.get()), 0);
    EXPECT_EQ(zelLoadStringTable(resFile().c_str(), 10, &length), nullptr);
}

TEST_F(StringTable, FreeingReleasesOnlyLoadedTables) {
    EXPECT_EQ(zelFreeStringTable(nullptr), 0);
    compileInto("1|one|\n", 7);
    // Held as a plain pointer because the test frees it itself, to see the result.
    ZelStringEntry* first = zelLoadStringTable(resFile().c_str(), 7, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zelFreeStringTable(first), 1);  // the sanitizer build sees it released
    // The same bytes behind a header of another type are left alone.
    const std::string data = stored(1, "one", true);
    // The block imitates a loaded resource, since zelFreeStringTable gets the first entry and has
    // to look at the header in front of it. It stays with its owner: a release by the call below
    // would be followed by a second one at the end of the scope.
    ResourcePtr image(static_cast<ZelResource*>(memalloc(sizeof(ZelResource) + data.size())));
    ASSERT_NE(image, nullptr);
    image->lType = 2;
    image->dwLength = static_cast<uint32_t>(data.size());
    image->lpData = image.get() + 1;
    std::memcpy(image->lpData, data.data(), data.size());
    EXPECT_EQ(zelFreeStringTable(static_cast<ZelStringEntry*>(image->lpData)), 0);
}

struct BadTable {
    const char* name;
    std::string data;
};

// Sizes are checked before use: 32 runs past the 16 bytes present, 12 is less than the smallest
// entry, 17 is not a multiple of 4, and 0x80000000 has no positive counterpart in 32 bits. With
// size 16 the text "abcd" fills bytes 12 to 15 and leaves no room for its zero.
const BadTable kBadTables[] = {
    {"no negated size ends it", stored(1, "a") + stored(2, "b")},
    {"size past the data", word(32) + word(1) + word(0) + std::string(4, '\0')},
    {"size below 16", word(static_cast<uint32_t>(-12)) + word(1) + word(0) + std::string(4, 0)},
    {"size not a multiple of 4",
     word(static_cast<uint32_t>(-17)) + word(1) + word(0) + std::string(8, 0)},
    {"most negative size", word(0x80000000u) + word(1) + word(0) + std::string(4, 0)},
    {"text without terminator", word(static_cast<uint32_t>(-16)) + word(1) + word(0) + "abcd"},
    {"shorter than an entry", std::string("\xF0\xFF\xFF\xFF", 4)},
    {"negated size past the data",
     word(static_cast<uint32_t>(-32)) + word(1) + word(0) + "ab" + std::string(2, 0)},
};

void PrintTo(const BadTable& c, std::ostream* os) { *os << c.name; }

class BadTables : public ::testing::TestWithParam<BadTable> {};

// The resource around the data is sound, so a refusal comes from the table check. The length must
// keep its 77.
TEST_P(BadTables, DoNotLoad) {
    const duvtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "bad";
    const ResourcePtr resource = restest::resourceOver(3, 1, GetParam().data);
    ASSERT_EQ(zelAddResource(path.c_str(), resource.get()), 0);
    uint32_t length = 77;
    EXPECT_EQ(zelLoadStringTable(path.c_str(), 1, &length), nullptr);
    EXPECT_EQ(length, 77u);
}

INSTANTIATE_TEST_SUITE_P(Table, BadTables, ::testing::ValuesIn(kBadTables), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// ParseString makes no entry from an empty text, but the loader accepts one that is stored. The
// negated size ends the table, not the length of the data.
TEST_F(StringTable, EmptyTextsAndTrailingBytesStillLoad) {
    // An entry of 0 characters takes 16 bytes; bytes after the negated entry are passed over.
    addRaw(stored(1, "") + stored(2, "two", true) + "junk", 4);
    const TablePtr first(zelLoadStringTable(resFile().c_str(), 4, nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(entriesFrom(first.get()), (Entries{{1, ""}, {2, "two"}}));
}

// The description goes to stderr and the entries to stdout, so the entries can be redirected
// alone. The length is 16 + 16 + 24 = 56.
TEST_F(StringTable, ListingPrintsTheHeaderAndOneLinePerEntry) {
    compileInto("1|one|\n255|ff|\n-3|minus three|\n", 7);
    const std::string header =
        "Resource Type[3]: STRINGTABLE\nResource ID:      7\nData Length:      56\n";
    struct Case {
        int16_t hex;
        const char* out;
    };
    for (const Case c : {Case{0, "    1: one\n  255: ff\n   -3: minus three\n"},
                         Case{1, "0x0001: one\n0x00ff: ff\n0xfffffffd: minus three\n"}}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        zelListStringTable(resFile().c_str(), 7, c.hex);
        // Both captures end before the checks, so that a failure message is not swallowed by them.
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, header);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(StringTable, ListingAMissingTableShowsLengthZero) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    zelListStringTable(resFile().c_str(), 12, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "Resource Type[3]: STRINGTABLE\nResource ID:      12\nData Length:      0\n");
}

TEST_F(StringTable, StrippingWritesTheTextFormAndPrintsTheCommand) {
    compileInto("1|one|\n255|ff|\n", 7);
    // The output name is the prefix, ".S_" and the table number, relative to the current
    // directory; without this the file would land wherever the test was started.
    const duvtest::WorkingDir cwd(dir.path());
    struct Case {
        int16_t hex;
        const char* text;
    };
    for (const Case c :
         {Case{0, "    1|one|\n  255|ff|\n"}, Case{1, "0x0001|one|\n0x00ff|ff|\n"}}) {
        testing::internal::CaptureStdout();
        zelStripStringTable("program", "app", 7, c.hex);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "unxrc /e $e /r app.S_7 /i 7 /t STRINGTABLE\n");
        EXPECT_EQ(readFile("app.S_7"), c.text);
    }
    // A missing table writes no file but still prints the command.
    testing::internal::CaptureStdout();
    zelStripStringTable("program", "app", 8, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "unxrc /e $e /r app.S_8 /i 8 /t STRINGTABLE\n");
    EXPECT_NE(::access("app.S_8", F_OK), 0);
}

// The numbers include both ends of the 32-bit range. The hexadecimal form writes -1 as 0xffffffff,
// which comes back right because parsing keeps the bits.
TEST_F(StringTable, StrippedTextCompilesBackToTheSameEntries) {
    const std::string source =
        "1|File|\n0x10|Edit|\n010|View|\n-1|minus one|\n2147483647|largest|\n"
        "0x80000000|smallest|\n3|with  two  blanks and  symbols: <>&;'\"`$|\n";
    compileInto(source, 5);
    const ResourcePtr original(zelCompileStringTable(text(source).c_str(), 5));
    ASSERT_NE(original, nullptr);
    for (int16_t hex : {0, 1}) {
        SCOPED_TRACE(hex);
        testing::internal::CaptureStdout();
        // The prefix includes the scratch directory, so no change of directory is needed. The
        // second round writes over the file of the first.
        zelStripStringTable(resFile().c_str(), (dir / "back").c_str(), 5, hex);
        testing::internal::GetCapturedStdout();
        const ResourcePtr back(zelCompileStringTable((dir / "back.S_5").c_str(), 5));
        ASSERT_NE(back, nullptr);
        // Comparing the packed data covers numbers, texts, padding, order and the mark on the last
        // entry at once.
        EXPECT_EQ(restest::dataOf(*back), restest::dataOf(*original));
    }
}

}  // namespace
