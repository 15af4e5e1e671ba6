// Reading, listing and rewriting INI profiles, with real files in a scratch
// directory that is also the working directory.
#include "duv/winprof.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "duv/host.h"
#include "duv/zelio.h"
#include "io_control.h"
#include "scratch.h"

namespace {

using duvtest::EnvVar;
using duvtest::readFile;
using duvtest::ScratchDir;
using duvtest::WorkingDir;
using duvtest::writeFile;

// Gives each test a fresh directory as its working directory, so relative names such as p.ini land
// there. The helpers add checks of their own to each read, which means that a plain get() also
// verifies the buffer bounds and the returned length.
class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        // The working directory is entered only once the scratch directory is known to exist,
        // which is why the member is an optional.
        here.emplace(scratch.path());
        // An INIDIR inherited from the environment could make lookups find profiles outside the
        // scratch directory. Tests that want one set it themselves.
        inidir.unset();
    }

    // The value read, with the result in *result.
    static std::string get(const char* section, const char* key, const char* fallback = "",
                           const char* file = "p.ini", int32_t size = 256,
                           int32_t* result = nullptr) {
        // The extra byte past the size passed on is a guard: it must still be '#' after the call.
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
        const int32_t n =
            GetPrivateProfileString(section, key, fallback, buffer.data(), size, file);
        if (result != nullptr) *result = n;
        EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << "written past the buffer";
        // The result counts the characters stored, without the terminator.
        EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(n));
        return buffer.data();
    }

    // The key list of list mode, each key one element.
    static std::vector<std::string> list(const char* section, const char* file = "p.ini") {
        // List mode stores the keys one after another, each ended by a NUL, with an empty string
        // closing the list. An empty fallback makes a section without keys come out as an empty
        // vector.
        char buffer[1024];
        const int32_t n =
            GetPrivateProfileString(section, nullptr, "", buffer, sizeof buffer, file);
        std::vector<std::string> keys;
        int32_t total = 0;
        for (const char* key = buffer; *key != '\0'; key += std::strlen(key) + 1) {
            keys.emplace_back(key);
            total += static_cast<int32_t>(std::strlen(key));
        }
        // The returned length leaves out the NULs between the keys: alpha, beta and gamma give 5 +
        // 4 + 5 = 14.
        EXPECT_EQ(n, total);
        return keys;
    }

    // Files in the scratch directory other than the profiles the test made and
    // the lock files that their writers share.
    std::vector<std::string> strays(const std::vector<std::string>& known) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            const std::string name = entry.path().filename().string();
            bool listed = false;
            // A writer leaves its .lock file behind on purpose, so the lock of a known profile
            // isn't counted as a stray.
            for (const auto& k : known) listed = listed || k == name || k + ".lock" == name;
            if (!listed) found.push_back(name);
        }
        return found;
    }

    // Members are destroyed in reverse order, so here goes before scratch, and the working
    // directory is left before the directory itself is given up.
    ScratchDir scratch;
    std::optional<WorkingDir> here;
    EnvVar inidir{"INIDIR"};
};

// ---------------------------------------------------------------------------
// Reading

TEST_F(Profile, BracketedOrBareHeaderOpensTheSectionForReading) {
    // A line without brackets opens a section too, after its blanks are trimmed. Section names and
    // keys are matched without regard to case.
    writeFile("p.ini", "[Mode A]\nDriver=svg\n\n  Mode B  \nDriver=pdf\n");
    EXPECT_EQ(get("Mode A", "Driver"), "svg");
    EXPECT_EQ(get("mode b", "DRIVER"), "pdf");
    EXPECT_EQ(get("[Mode A]", "Driver"), "svg");  // the argument is cleaned as well
    EXPECT_EQ(get("Mode C", "Driver", "none"), "none");

    // whatever cleaning removes in front of the name does not hide the header
    writeFile("p.ini", "[x]\n [ \"]Quiet\" ]\nk=1\n[\"\"Loud\"\"]\nk=2\n");
    // Stray brackets, blanks and single quotes fall away, leaving Quiet. In the second header the
    // doubled quotes each stand for one real quote, so that name includes them and plain loud
    // doesn't match.
    EXPECT_EQ(get("quiet", "k"), "1");
    EXPECT_EQ(get("\"\"loud\"\"", "k"), "2");
    EXPECT_EQ(get("loud", "k", "-"), "-");
}

struct ValueCase {
    const char* line;
    const char* key;
    const char* expected;
};

class ProfileValues : public Profile, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ProfileValues, Read) {
    writeFile("p.ini", std::string("[S]\n") + GetParam().line + "\n");
    // The marker default tells a key that wasn't found from one that is present with an empty
    // value.
    EXPECT_EQ(get("S", GetParam().key, "<default>"), GetParam().expected) << GetParam().line;
}

// A semicolon ends the value even between quotes: "a;b" is cut to "a, and then the lone quote is
// dropped. A doubled quote stands for one quote, so a value of just two quotes reads as a single
// one. Leading equals signs are skipped, and the first one after the key splits the line, so a=b=c
// stays whole as a value.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileValues,
    ::testing::Values(ValueCase{"Key=Value ; a note", "Key", "Value"},
                      ValueCase{"Key=a;b", "Key", "a"},
                      ValueCase{"Key=\"quoted value\"", "Key", "quoted value"},
                      ValueCase{"Key=\"open", "Key", "open"},
                      ValueCase{"Key=close\"", "Key", "close"}, ValueCase{"Key=\"\"", "Key", "\""},
                      ValueCase{"Key=\"a;b\"", "Key", "a"}, ValueCase{"Key=a=b=c", "Key", "a=b=c"},
                      ValueCase{"==Key=v", "Key", "v"}, ValueCase{"Key", "Key", ""},
                      ValueCase{"Key=", "Key", ""}, ValueCase{"===", "", "<default>"},
                      ValueCase{"  Key=v  ", "Key", "v"}, ValueCase{"Key=[x]", "Key", "[x]"},
                      // blanks around "=" stay part of key and value
                      ValueCase{"Key = x", "Key", "<default>"}, ValueCase{"Key = x", "Key ", " x"},
                      ValueCase{"; Key=v", "Key", "<default>"}, ValueCase{"KEY=v", "key", "v"}));

TEST_F(Profile, QuotesInSectionNamesMatchWhenWrittenAlike) {
    writeFile("p.ini", "[My \"\"Big\"\" \"Mode]\nKey=1\n");
    EXPECT_EQ(get("My \"\"Big\"\" \"Mode", "Key"), "1");
    EXPECT_EQ(get("My \"\"Big\"\" Mode", "Key"), "1");  // both clean to: My "Big" Mode
    // The quotes that survive cleaning are part of the name, so leaving them out names a different
    // section.
    EXPECT_EQ(get("My Big Mode", "Key", "no"), "no");
}

// A search goes on to later sections of the same name when the key isn't in the first, and the
// first match wins: x is 1, not 9. List mode goes through them all and keeps duplicates, so x
// appears twice.
TEST_F(Profile, SameNameSectionsAreVisitedInOrderUnlessAdjacent) {
    writeFile("p.ini",
              "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\nx=9\n"
              "[C]\nc=1\n[C]\nd=2\n");
    EXPECT_EQ(get("A", "x"), "1");
    EXPECT_EQ(get("A", "z"), "3");  // missing from the first, found in the second
    EXPECT_EQ(list("A"), (std::vector<std::string>{"x", "z", "x"}));
    // directly adjacent: the header that ends the first is not taken as a header
    EXPECT_EQ(get("C", "d", "skipped"), "skipped");
    EXPECT_EQ(list("C"), (std::vector<std::string>{"c"}));
}

TEST_F(Profile, OnlyAnUnindentedBracketEndsASectionOnReading) {
    writeFile("p.ini", "[A]\n  [B]\nx=1\n[C]\ny=2\n");
    // The indented [B] doesn't end A, so x belongs to both sections. The [C] in the first column
    // does end A, which hides y from it.
    EXPECT_EQ(get("A", "x"), "1");
    EXPECT_EQ(get("A", "y", "-"), "-");
    EXPECT_EQ(get("B", "x"), "1");  // the indented line opens B for reading, too
}

TEST_F(Profile, LineEndingsOfEveryKindAndAnyLastLine) {
    struct Case {
        const char* content;
        const char* name;
    } cases[] = {
        {"[S]\r\na=1\r\nb=2", "CR LF, last line without ending"},
        {"[S]\ra=1\rb=2\r", "CR, last line ending in CR"},
        {"[S]\na=1\nb=2\n", "LF"},
        {"[S]\r\na=1\rb=2\n", "mixed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("p.ini", c.content);
        // The exact comparison also shows that no CR is left at the end of a value, whichever
        // ending the line had.
        EXPECT_EQ(get("S", "a"), "1");
        EXPECT_EQ(get("S", "b"), "2");
    }
}

TEST_F(Profile, DefaultsAndBufferLimits) {
    writeFile("p.ini", "[S]\nlong=abcdefghij\n");
    int32_t n = -1;
    // A size of 5 leaves room for four characters and the terminator. The default is cut by the
    // same rule, so fallback becomes fall.
    EXPECT_EQ(get("S", "long", "", "p.ini", 5, &n), "abcd");
    EXPECT_EQ(n, 4);
    // With a size of 1 only the terminator fits; the call still succeeds and returns 0.
    EXPECT_EQ(get("S", "long", "", "p.ini", 1, &n), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(get("S", "none", "fallback", "p.ini", 5, &n), "fall");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(get("S", "long", "fallback", "missing.ini", 256, &n), "fallback");
    EXPECT_EQ(n, 8);
    EXPECT_EQ(get("S", "long", "fallback", nullptr, 256, &n), "fallback");

    // refused calls leave the buffer alone
    char buffer[8] = "keep";
    // These calls also return 0, so the result alone doesn't tell a refusal from an empty value.
    // The difference is that a refusal doesn't even write a terminator. A null default is refused
    // although the key exists.
    EXPECT_EQ(GetPrivateProfileString(nullptr, "long", "d", buffer, sizeof buffer, "p.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("", "long", "d", buffer, sizeof buffer, "p.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("S", "long", nullptr, buffer, sizeof buffer, "p.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("S", "long", "d", buffer, 0, "p.ini"), 0);
    EXPECT_STREQ(buffer, "keep");
    // a section name that cleans to nothing names no section (not the blank lines)
    writeFile("p.ini", "\nx=1\n");
    // Blank lines clean to nothing as well. If an empty name were allowed to match, the blank
    // first line would act as a header and x would be found.
    EXPECT_EQ(get("[]", "x", "-"), "-");
}

TEST_F(Profile, ListModeKeysAndTheirLimits) {
    writeFile("p.ini", "[S]\nalpha=1\n; note\nbeta\n\n=gamma=3\n");
    // Comments and blank lines aren't keys, a line without an equals sign is one, and leading
    // equals signs are skipped as they are when a value is read.
    EXPECT_EQ(list("S"), (std::vector<std::string>{"alpha", "beta", "gamma"}));

    // too small: cut, two NULs at the end, result size - 1
    for (int32_t size : {1, 2, 3, 8, 12}) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
        const int32_t n =
            GetPrivateProfileString("S", nullptr, "default", buffer.data(), size, "p.ini");
        // A cut list reports the size less one and not the number of characters, so callers can
        // tell that keys are missing. The default plays no part, since the section does have keys.
        EXPECT_EQ(n, size - 1);
        EXPECT_EQ(buffer[static_cast<size_t>(size) - 1], '\0');
        // With a size of 1 there is room for one NUL only, so the second is checked from 2
        // upwards.
        if (size >= 2) {
            EXPECT_EQ(buffer[static_cast<size_t>(size) - 2], '\0');
        }
        EXPECT_EQ(buffer[static_cast<size_t>(size)], '#');
    }
    // exactly enough: "alpha\0beta\0gamma\0\0" is 18 bytes
    char exact[18];
    EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", exact, sizeof exact, "p.ini"), 14);
    EXPECT_EQ(std::memcmp(exact, "alpha\0beta\0gamma\0\0", 18), 0);
    char cut[17];
    // One byte short: the first 15 bytes of the list are kept, then come the two NULs. The result
    // is 16, where the complete list gave 14.
    EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", cut, sizeof cut, "p.ini"), 16);
    EXPECT_EQ(std::memcmp(cut, "alpha\0beta\0gamm\0\0", 17), 0);

    // no keys: the default stands
    int32_t n = -1;
    // In this case the default is stored as an ordinary string and its length is returned, even
    // though a list was asked for.
    EXPECT_EQ(get("Empty", nullptr, "dflt", "p.ini", 256, &n), "dflt");
    EXPECT_EQ(n, 4);
}

struct IntCase {
    const char* value;
    int32_t expected;
};

class ProfileInts : public Profile, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileInts, Read) {
    writeFile("p.ini", std::string("[S]\nn=") + GetParam().value + "\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "n", 77, "p.ini"), GetParam().expected);
}

// Digits are read up to the first character that doesn't fit, so 12abc gives 12 and a bare 0x
// gives 0. A leading blank or minus sign stops the number at once and gives 0. Only an empty value
// falls back to the default of 77. Quotes are removed before the number is read, and 0x1F is 16 +
// 15 = 31.
INSTANTIATE_TEST_SUITE_P(Table, ProfileInts,
                         ::testing::Values(IntCase{"0x1F", 31}, IntCase{"0x", 0},
                                           IntCase{"12abc", 12}, IntCase{"-5", 0}, IntCase{"", 77},
                                           IntCase{"\"42\"", 42}, IntCase{" 12", 0},
                                           IntCase{"0", 0}));

TEST_F(Profile, IntOfAMissingKeyOrFileIsTheDefault) {
    writeFile("p.ini", "[S]\nn=5\n");
    // The default is handed back as it is, negative or not, although a negative number in the
    // profile reads as 0.
    EXPECT_EQ(GetPrivateProfileInt("S", "m", -3, "p.ini"), -3);
    EXPECT_EQ(GetPrivateProfileInt("S", "n", -3, "missing.ini"), -3);
}

// A line longer than a line can hold reads as its first 255 characters; the
// rest of it is never taken for a line of its own.
TEST_F(Profile, OverlongLinesAreCutNotSplit) {
    const std::string filler(250, 'v');
    // The lengths put the cut exactly where a wrong split would show: long= and 250 characters
    // make 255, so evil=1 would start the next piece, and [T] follows directly after 255
    // characters of w.
    writeFile("p.ini", "[S]\nlong=" + filler + "evil=1\n" + std::string(255, 'w') +
                           "[T]\nafter=2\n[U]\n" + std::string(300, 'u') + "\n");
    EXPECT_EQ(get("S", "long"), (filler + "e").substr(0, 250));
    EXPECT_EQ(get("S", "long").size(), 250u);
    EXPECT_EQ(get("S", "evil", "-"), "-");
    EXPECT_EQ(get("S", "after"), "2");  // "[T]" inside the long line ended nothing
    EXPECT_EQ(get("T", "after", "-"), "-");
    // The line of 300 characters has no equals sign, so its first 255 are the key.
    EXPECT_EQ(list("U"), (std::vector<std::string>{std::string(255, 'u')}));
}

TEST_F(Profile, ReadingFromTheInidirDirectory) {
    ScratchDir other;
    writeFile(other / "p.ini", "[S]\nwhere=inidir\n");
    inidir.set(other.path());
    // The working directory has no p.ini yet, so the lookup goes on to INIDIR.
    EXPECT_EQ(get("S", "where"), "inidir");
    writeFile("p.ini", "[S]\nwhere=here\n");
    EXPECT_EQ(get("S", "where"), "here");  // the name itself comes first
}

// Names that stdio uses for its streams get no special meaning here: both calls work on ordinary
// files in the working directory.
TEST_F(Profile, StandardStreamNamesAreFiles) {
    writeFile("stdin", "[S]\nk=file\n");
    EXPECT_EQ(get("S", "k", "-", "stdin"), "file");
    EXPECT_EQ(WritePrivateProfileString("S", "k", "new", "stdout"), 0);
    // A section appended to a profile is preceded by an empty line, even when the file is new.
    EXPECT_EQ(readFile("stdout"), "\n[S]\nk=new\n");
}

TEST_F(Profile, ReadingWithoutMemoryGivesTheDefault) {
    writeFile("p.ini", "[S]\nk=v\n");
    // Starting the failures at a different allocation each time covers the separate steps of a
    // read. Either answer is accepted, but never a damaged or partial value.
    for (int skip = 0; skip < 4; ++skip) {
        duvtest::AllocationFailure fail(skip, 100);
        const std::string value = get("S", "k", "d");
        EXPECT_TRUE(value == "d" || value == "v") << skip;
    }
    EXPECT_EQ(get("S", "k"), "v");
}

// ---------------------------------------------------------------------------
// Writing

struct WriteCase {
    // Also becomes the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class ProfileWrites : public Profile, public ::testing::WithParamInterface<WriteCase> {};

// Comparing the complete file catches changes to lines that the call had no business touching,
// such as comments, blank lines and line endings.
TEST_P(ProfileWrites, Rewrite) {
    const WriteCase& c = GetParam();
    if (c.before != nullptr) writeFile("p.ini", c.before);
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "p.ini"), 0);
    EXPECT_EQ(readFile("p.ini"), c.after);
    EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});
}

// Matching differs from reading: blanks around a key are ignored, so "A = 3" is replaced when a is
// set, but a bare name isn't taken for a header. A replaced line loses its comment and takes the
// key's spelling from the call. New keys go after the section's last line, blank lines included.
// Deleting the last content of a section removes its header, while a section that was already
// empty stays. New lines use the line ending the profile already has, or LF if it has none.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileWrites,
    ::testing::Values(
        WriteCase{"ReplacesEveryMatchKeepsTheRest", "; top\n[S]\na=1 ; old\nb=2\nA = 3\n[T]\na=4\n",
                  "S", "a", "new", "; top\n[S]\na=new\nb=2\na=new\n[T]\na=4\n"},
        WriteCase{"AddsAfterTheSectionsLastLine", "[S]\na=1\n\n[T]\n", "S", "b", "2",
                  "[S]\na=1\n\nb=2\n[T]\n"},
        WriteCase{"AddsToTheLastSection", "[S]\na=1\n", "s", "b", "2", "[S]\na=1\nb=2\n"},
        WriteCase{"AppendsAMissingSection", "[S]\na=1\n", "New", "k", "v",
                  "[S]\na=1\n\n[New]\nk=v\n"},
        WriteCase{"CreatesAMissingFile", nullptr, "S", "k", "v", "\n[S]\nk=v\n"},
        WriteCase{"FillsAnEmptyFile", "", "S", "k", "v", "\n[S]\nk=v\n"},
        // cleaned, its quotes doubled again so that it reads back
        WriteCase{"HeaderIsWrittenCleaned", nullptr, "[My \"\"Q\"\" \"x]", "k", "v",
                  "\n[My \"\"Q\"\" x]\nk=v\n"},
        WriteCase{"BareNameIsNoHeaderForWriting", "S\nx=1\n", "S", "k", "v",
                  "S\nx=1\n\n[S]\nk=v\n"},
        WriteCase{"SetsInEverySectionOfTheName", "[S]\na=1\n[T]\n[S]\nb=2\n", "S", "c", "3",
                  "[S]\na=1\nc=3\n[T]\n[S]\nb=2\nc=3\n"},
        WriteCase{"AdjacentSectionOfTheNameIsLeftAlone", "[S]\na=1\n[S]\nb=2\n", "S", "b", "9",
                  "[S]\na=1\nb=9\n[S]\nb=2\n"},
        WriteCase{"DeletesEveryMatchingKey", "[S]\na=1\nb=2\n a = 3 ; c\n[T]\na=4\n", "S", "a",
                  nullptr, "[S]\nb=2\n[T]\na=4\n"},
        WriteCase{"SectionLeftEmptyLosesItsHeader", "[S]\na=1\n[T]\nb=2\n", "S", "a", nullptr,
                  "[T]\nb=2\n"},
        WriteCase{"BlankAndCommentLinesKeepAHeader", "[S]\na=1\n; note\n[T]\n", "S", "a", nullptr,
                  "[S]\n; note\n[T]\n"},
        WriteCase{"EmptySectionWithoutTheKeyStays", "[S]\n[T]\nb=2\n", "S", "a", nullptr,
                  "[S]\n[T]\nb=2\n"},
        WriteCase{"DeletesASection", "[S]\na=1\n\n[T]\nb=2\n[S]\nc=3\n", "s", nullptr, nullptr,
                  "[T]\nb=2\n"},
        WriteCase{"DeletingTheLastSection", "[T]\nb=2\n[S]\na=1", "S", nullptr, nullptr,
                  "[T]\nb=2\n"},
        WriteCase{"DeletingInAMissingFileCreatesItEmpty", nullptr, "S", "a", nullptr, ""},
        WriteCase{"KeepsCrLf", "[S]\r\na=1\r\n", "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n"},
        WriteCase{"KeepsCr", "[S]\ra=1\r", "T", "b", "2", "[S]\ra=1\r\r[T]\rb=2\r"},
        WriteCase{"NoEndingToKeepMeansLf", "[S]", "S", "b", "2", "[S]\nb=2\n"},
        WriteCase{"LastLineWithoutEndingSurvives", "[S]\na=1\n[T]\nz=9", "S", "a", "2",
                  "[S]\na=2\n[T]\nz=9"},
        WriteCase{"LastLineWithoutEndingGetsOneWhenFollowed", "[S]\na=1", "S", "b", "2",
                  "[S]\na=1\nb=2\n"},
        // the line stays; its ending follows the profile's convention
        WriteCase{"EmptyLastLineEndingInCr", "[S]\na=1\n\r", "S", "a", "2", "[S]\na=2\n\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Runs writer and reader against each other, so that what one stores the other finds. The quotes
// around a value are stored, but they are taken off again on reading.
TEST_F(Profile, WrittenValuesReadBack) {
    EXPECT_EQ(WritePrivateProfileString("Mode 1", "Driver", "svg", "p.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("Mode 1", "Count", "0x10", "p.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("Mode 2", "Driver", "pdf", "p.ini"), 0);
    EXPECT_EQ(get("mode 1", "driver"), "svg");
    EXPECT_EQ(GetPrivateProfileInt("Mode 1", "Count", 0, "p.ini"), 16);
    EXPECT_EQ(get("Mode 2", "Driver"), "pdf");
    EXPECT_EQ(WritePrivateProfileString("Say \"\"Hi\"\"", "k", "\"quoted\"", "p.ini"), 0);
    EXPECT_EQ(get("Say \"\"Hi\"\"", "k"), "quoted");
    // Deleting one section must leave its neighbour readable, which the last check confirms.
    EXPECT_EQ(WritePrivateProfileString("Mode 1", nullptr, nullptr, "p.ini"), 0);
    EXPECT_EQ(get("Mode 1", "Driver", "gone"), "gone");
    EXPECT_EQ(get("Mode 2", "Driver"), "pdf");
}

// Changing nothing leaves the very file as it was.
TEST_F(Profile, DeletingWhatIsNotThereTouchesNothing) {
    const std::string content = "[S]\r\na=1\r\n[T]\nb";
    writeFile("p.ini", content);
    struct stat before;
    ASSERT_EQ(stat("p.ini", &before), 0);
    EXPECT_EQ(WritePrivateProfileString("S", "zz", nullptr, "p.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("None", nullptr, nullptr, "p.ini"), 0);
    struct stat after;
    ASSERT_EQ(stat("p.ini", &after), 0);
    // A rewrite puts a new file in place of the old one and so changes the inode number. Comparing
    // contents alone would miss a needless rewrite that produced the same bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile("p.ini"), content);
    EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});
}

// Lines longer than a line can hold are copied whole, and matched by their
// first 255 characters.
TEST_F(Profile, OverlongLinesSurviveRewriting) {
    const std::string longComment = "; " + std::string(600, 'c') + "\n";
    // The [X] lies beyond the first 255 characters, so it is carried along as text and opens no
    // section.
    const std::string longEntry = "other=" + std::string(300, 'o') + "[X]\n";
    const std::string longLast = "tail=" + std::string(260, 't');
    writeFile("p.ini", "[S]\n" + longComment + longEntry + "a=1\n[T]\n" + longLast);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "2", "p.ini"), 0);
    // The last line had no line ending and must not gain one when it is merely copied.
    EXPECT_EQ(readFile("p.ini"), "[S]\n" + longComment + longEntry + "a=2\n[T]\n" + longLast);
    // a long line of the key is replaced whole
    EXPECT_EQ(WritePrivateProfileString("S", "other", "short", "p.ini"), 0);
    EXPECT_EQ(readFile("p.ini"), "[S]\n" + longComment + "other=short\na=2\n[T]\n" + longLast);
    // tail was the only entry of T, so the header goes as well.
    EXPECT_EQ(WritePrivateProfileString("T", "tail", nullptr, "p.ini"), 0);
    EXPECT_EQ(readFile("p.ini"), "[S]\n" + longComment + "other=short\na=2\n");
}

TEST_F(Profile, WhatNoLineCanHoldIsNotWritten) {
    const std::string content = "[S]\na=1\n";
    writeFile("p.ini", content);
    const std::string fits(253, 'v');  // a= and 253 characters: 255
    EXPECT_EQ(WritePrivateProfileString("S", "a", fits.c_str(), "p.ini"), 0);
    EXPECT_EQ(get("S", "a"), fits);
    writeFile("p.ini", content);
    const std::string tooLong(254, 'v');
    // The brackets count towards the line: 254 characters and two brackets make 256, one more than
    // fits.
    const std::string longSection(254, 's');
    struct Refused {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"S", "a", tooLong.c_str()},
        {longSection.c_str(), "a", "1"},
        {"S", "a", "1\n[T]\nb=2"},
        {"S", "a\rb", "1"},
        {"S\n", "a", "1"},
        {"S", "", "1"},
        {"S", "", nullptr},
        {"", "a", "1"},
        {"[]", "a", "1"},
        {nullptr, "a", "1"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.section != nullptr ? r.section : "(null)");
        EXPECT_EQ(WritePrivateProfileString(r.section, r.key, r.value, "p.ini"), 1);
        // A refusal has to come before the profile is touched, so the file is compared after each
        // case.
        EXPECT_EQ(readFile("p.ini"), content);
    }
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", nullptr), 1);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", ""), 1);
    // A missing, empty or overlong file name is refused too, and no file may appear under any part
    // of it.
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", std::string(300, 'n').c_str()), 1);
    EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});
}

// The new profile replaces the old only when it was written completely.
TEST_F(Profile, FailedWriteLeavesTheProfileAsItWas) {
    std::string content = "; settings\r\n[S]\r\na=1\r\n";
    for (int i = 0; i < 2000; ++i) content += "key" + std::to_string(i) + "=value\r\n";
    writeFile("p.ini", content);
    // An explicit mode lets the loop below check that permissions survive a rewrite whether or not
    // it succeeds.
    chmod("p.ini", 0640);
    {
        duvtest::IoFailure fail(0, 1, duvtest::kIoWrite);
        EXPECT_EQ(WritePrivateProfileString("S", "a", "2", "p.ini"), 1);
    }
    EXPECT_TRUE(readFile("p.ini") == content);
    EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});

    // Every file call failing in turn: either the whole change or none of it.
    std::string changed = content;
    changed.replace(changed.find("a=1"), 3, "a=2");
    // A run without failures counts the file calls that one rewrite makes. The loop then repeats
    // the same rewrite from the same starting content and lets a different one of these calls fail
    // each time.
    duvtest::resetIoCount();
    ASSERT_EQ(WritePrivateProfileString("S", "a", "2", "p.ini"), 0);
    const int calls = duvtest::ioCount();
    // Guards against a loop that checks next to nothing because calls weren't counted.
    ASSERT_GT(calls, 3);
    ASSERT_TRUE(readFile("p.ini") == changed);
    for (int skip = 0; skip < calls; ++skip) {
        SCOPED_TRACE(skip);
        writeFile("p.ini", content);
        chmod("p.ini", 0640);
        int32_t result;
        {
            duvtest::IoFailure fail(skip);
            result = WritePrivateProfileString("S", "a", "2", "p.ini");
        }
        // Some failures may be survivable, so either result is allowed, but it has to be truthful:
        // 0 means that the whole change is in the file, anything else that the old content is
        // intact.
        EXPECT_TRUE(readFile("p.ini") == (result == 0 ? changed : content)) << result;
        struct stat info;
        ASSERT_EQ(stat("p.ini", &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});
    }
}

TEST_F(Profile, WritingWithoutMemoryChangesAllOrNothing) {
    const std::string content = "[S]\na=1\nb=2\n";
    int skip = 0;
    // The number of allocations isn't counted beforehand. Each round lets one more succeed before
    // the failure, and the loop ends with the first write that reports success.
    for (;; ++skip) {
        SCOPED_TRACE(skip);
        writeFile("p.ini", content);
        int32_t result;
        {
            duvtest::AllocationFailure fail(skip);
            result = WritePrivateProfileString("S", "a", "3", "p.ini");
        }
        if (result == 0) break;
        EXPECT_EQ(readFile("p.ini"), content);
        EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});
    }
    // At least one round must really have failed, otherwise nothing was tested.
    EXPECT_GT(skip, 0);
    EXPECT_EQ(readFile("p.ini"), "[S]\na=3\nb=2\n");
}

TEST_F(Profile, ReplacingKeepsPermissionsAndLinks) {
    writeFile("real.ini", "[S]\na=1\n");
    // 0604 isn't what a newly created file usually gets, so finding it afterwards shows that the
    // mode was taken over from the old profile.
    chmod("real.ini", 0604);
    ASSERT_EQ(symlink("real.ini", "link.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "2", "link.ini"), 0);
    struct stat info;
    ASSERT_EQ(lstat("link.ini", &info), 0);
    // lstat looks at the link itself. Renaming a new file over link.ini would turn the link into a
    // regular file and leave real.ini with the old value.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat("real.ini", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(readFile("real.ini"), "[S]\na=2\n");

    // a new profile gets what a newly created file gets
    const mode_t mask = umask(027);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", "new.ini"), 0);
    umask(mask);
    ASSERT_EQ(stat("new.ini", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(Profile, WhatIsNoFileIsNotReplaced) {
    mkdir("p.ini", 0755);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", "p.ini"), 1);
    struct stat info;
    ASSERT_EQ(stat("p.ini", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // a link to nowhere is there too, and is left alone
    ASSERT_EQ(symlink("nowhere.ini", "dangling.ini"), 0);
    // Finding no readable profile isn't enough reason to create one: the name itself is taken, and
    // replacing it would destroy the link.
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", "dangling.ini"), 1);
    ASSERT_EQ(lstat("dangling.ini", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(Profile, WritingWhereTheProfileWasFound) {
    ScratchDir other;
    writeFile(other / "p.ini", "[S]\na=1\n");
    // A directory that already ends in a slash is accepted as well.
    inidir.set(other.path() + "/");
    EXPECT_EQ(WritePrivateProfileString("S", "a", "2", "p.ini"), 0);
    EXPECT_EQ(readFile(other / "p.ini"), "[S]\na=2\n");
    // The change goes into the file that was found, and no second copy may appear in the working
    // directory, where it would hide the one in INIDIR from later reads.
    EXPECT_FALSE(std::filesystem::exists("p.ini"));
    // a profile found nowhere is made under the name as passed
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", "q.ini"), 0);
    EXPECT_EQ(readFile("q.ini"), "\n[S]\na=1\n");
}

// The calls without a file name share the one profile named by ZEL_SHARED_PROFILE and follow the
// same rules, such as ignoring case in names.
TEST_F(Profile, SharedProfile) {
    EXPECT_EQ(WriteProfileString("Paths", "Temp", "/var/tmp"), 0);
    EXPECT_EQ(WriteProfileString("Paths", "Depth", "3"), 0);
    char buffer[64];
    EXPECT_EQ(GetProfileString("paths", "temp", "", buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "/var/tmp");
    EXPECT_EQ(GetProfileInt("Paths", "Depth", 0), 3);
    EXPECT_EQ(readFile(ZEL_SHARED_PROFILE), "\n[Paths]\nTemp=/var/tmp\nDepth=3\n");
}

// ---------------------------------------------------------------------------
// Locating profiles

// Writers side by side take turns: each starts from what the one before left,
// so no update is lost and none reported written is missing.
TEST_F(Profile, WritersSideBySideLoseNoUpdate) {
    constexpr int kKeys = 300;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            int failed = 0;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key =
                    std::string(1, static_cast<char>('a' + w)) + std::to_string(k);
                failed += WritePrivateProfileString("S", key.c_str(), key.c_str(), "p.ini") != 0;
            }
            ::_exit(failed == 0 ? 0 : 1);
        }
    }
    // Both writers must have finished before the profile is read, and waiting also collects their
    // exit status.
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write reported failure";
    }
    int missing = 0;
    for (int w = 0; w < 2; ++w)
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = std::string(1, static_cast<char>('a' + w)) + std::to_string(k);
            missing += get("S", key.c_str(), "", "p.ini", 256) != key;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});
}

// A writer killed in the middle of a rewrite leaves the old profile whole and
// its new one under the temporary name; the next writer removes that, and a
// name there that is no file of ours stops the write instead.
TEST_F(Profile, WhatAKilledWriterLeftIsRemovedByTheNext) {
    // 40000 lines of roughly 50 bytes make about 2 MB, so a rewrite takes long enough for a kill
    // to land inside it.
    std::string big = "[S]\n";
    for (int i = 0; i < 40000; ++i)
        big += "key" + std::to_string(i) + "=" + std::string(40, 'v') + "\n";
    writeFile("p.ini", big);
    // The delay before the kill grows from 20 ms to 97 ms, so that the signal arrives at different
    // stages of a rewrite. The loop variable hides the function of the same name, which is why the
    // call is written with a leading ::.
    for (int kill = 0; kill < 12; ++kill) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Never ends by itself; the child leaves this loop only through the parent's SIGKILL
            // and so never runs the rest of the test.
            for (int i = 0;; ++i)
                WritePrivateProfileString("S", "key0", std::to_string(i).c_str(), "p.ini");
        }
        ::usleep(static_cast<useconds_t>(20000 + 7000 * kill));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        SCOPED_TRACE(kill);
        // The very last entry is read, so a profile that had been cut short anywhere would be
        // noticed.
        ASSERT_EQ(get("S", "key39999", "", "p.ini", 256), std::string(40, 'v'));
    }
    // The lock of a killed process must not block this write, and an unfinished file left by the
    // last kill must be gone afterwards.
    EXPECT_EQ(WritePrivateProfileString("S", "key0", "last", "p.ini"), 0);
    EXPECT_EQ(get("S", "key0"), "last");
    EXPECT_EQ(strays({"p.ini"}), std::vector<std::string>{});

    // Only a regular file is taken for a killed writer's: a link is left alone.
    writeFile("elsewhere", "mine");
    ASSERT_EQ(::symlink("elsewhere", "p.ini.~rewrite"), 0);
    // Writing through the link would overwrite elsewhere, and removing it would delete something
    // that no writer made. The call reports failure and the profile keeps its last value.
    EXPECT_EQ(WritePrivateProfileString("S", "key0", "again", "p.ini"), 1);
    EXPECT_EQ(get("S", "key0"), "last");
    EXPECT_EQ(readFile("elsewhere"), "mine");
}

TEST_F(Profile, IniOpenFallsBackToInidir) {
    ScratchDir other;
    writeFile(other / "p.ini", "x");
    char name[64] = "p.ini";
    EXPECT_EQ(INIopen(name, sizeof name, ZEL_OPEN_READ), 0u);  // no INIDIR
    inidir.set(other.path());
    ZelHandle stream = INIopen(name, sizeof name, ZEL_OPEN_READ);
    EXPECT_NE(stream, 0u);
    INIclose(stream);
    // The name buffer is both input and output: when the file is found through INIDIR, the full
    // path replaces the name.
    EXPECT_EQ(name, other / "p.ini");

    // without a size the name stays; a size too small for the path finds nothing
    char bare[64] = "p.ini";
    // Size 0 means that there is no room to report the path. The file is still opened, only the
    // name isn't updated.
    stream = INIopen(bare, 0, ZEL_OPEN_READ);
    EXPECT_NE(stream, 0u);
    INIclose(stream);
    EXPECT_STREQ(bare, "p.ini");
    char small[64] = "p.ini";
    // The path needs the directory, a slash, the five characters of p.ini and the terminator,
    // which is 7 more than the directory. With 6 the open fails and the name stays; with 7 it
    // succeeds.
    EXPECT_EQ(INIopen(small, static_cast<int16_t>(other.path().size() + 6), ZEL_OPEN_READ), 0u);
    EXPECT_STREQ(small, "p.ini");
    stream = INIopen(small, static_cast<int16_t>(other.path().size() + 7), ZEL_OPEN_READ);
    EXPECT_NE(stream, 0u);
    INIclose(stream);

    // the name itself first
    writeFile("p.ini", "y");
    char local[64] = "p.ini";
    stream = INIopen(local, sizeof local, ZEL_OPEN_READ);
    EXPECT_NE(stream, 0u);
    INIclose(stream);
    EXPECT_STREQ(local, "p.ini");
    // Closing the 0 that a failed open returns is allowed.
    INIclose(0);
    EXPECT_EQ(INIopen(nullptr, 0, ZEL_OPEN_READ), 0u);
}

class ProfileDirectory : public Profile {
protected:
    // A 144-byte name buffer followed by guard bytes.
    struct Name {
        char text[ZEL_NAME_LEN];
        char guard[16];
    };
    // Everything behind the copied text is '#', in the name as well as in the guard, so the code
    // can't depend on zeroed memory after the terminator.
    static Name name(const std::string& text) {
        Name n;
        std::memset(&n, '#', sizeof n);
        std::strcpy(n.text, text.c_str());
        return n;
    }
    static void expectGuard(const Name& n) {
        for (char c : n.guard) EXPECT_EQ(c, '#');
    }
};

// The search order is the reverse of INIopen's: INIDIR comes before the name itself. An empty name
// is first derived from the module path by taking its last component and putting .ini in place of
// its extension. The result is 0 when a file was found and 1 when not.
TEST_F(ProfileDirectory, InidirFirstThenTheName) {
    ScratchDir other;
    writeFile(other / "ir_duv.ini", "x");
    inidir.set(other.path());
    Name n = name("");
    EXPECT_EQ(GetProfileDirectory(n.text, "/usr/lib/filters/ir_duv.flt"), 0);
    EXPECT_EQ(std::string(n.text), other / "ir_duv.ini");
    expectGuard(n);

    writeFile("ir_duv.ini", "y");
    n = name("ir_duv.ini");
    EXPECT_EQ(GetProfileDirectory(n.text, nullptr), 0);
    EXPECT_EQ(std::string(n.text), other / "ir_duv.ini");  // INIDIR wins here

    inidir.set(other.path() + "/");
    n = name("");
    // Backslashes separate directories too, only the last extension is replaced, and case is kept.
    // Neither directory has this file, so the derived name is left in the buffer along with the
    // result 1.
    EXPECT_EQ(GetProfileDirectory(n.text, "C:\\filters\\IR_DUV.x.flt"), 1);
    EXPECT_STREQ(n.text, "IR_DUV.x.ini");

    inidir.unset();
    n = name("");
    EXPECT_EQ(GetProfileDirectory(n.text, "lib/ir_duv.flt"), 0);
    // The copy made in the working directory earlier is found now that INIDIR no longer takes
    // precedence.
    EXPECT_STREQ(n.text, "ir_duv.ini");
}

// A failed search still leaves the derived name for the caller. With neither a name nor a path
// there is nothing to derive from, and the buffer stays empty.
TEST_F(ProfileDirectory, NeitherFound) {
    Name n = name("");
    EXPECT_EQ(GetProfileDirectory(n.text, "/x/other.flt"), 1);
    EXPECT_STREQ(n.text, "other.ini");
    n = name("");
    EXPECT_EQ(GetProfileDirectory(n.text, nullptr), 1);
    EXPECT_STREQ(n.text, "");
    EXPECT_EQ(GetProfileDirectory(nullptr, "/x/other.flt"), 1);
}

// Whatever the lengths, nothing is written past the 144 bytes; what does
// not fit is not found.
TEST_F(ProfileDirectory, LengthsNeverOverrunTheName) {
    writeFile("p.ini", "x");
    ScratchDir other;
    std::string deep = other.path();
    // Each level adds 31 characters. The directories have to be created one by one, since mkdir
    // doesn't make missing parents.
    while (deep.size() < 150) {
        deep += "/" + std::string(30, 'd');
        mkdir(deep.c_str(), 0755);
    }
    writeFile(deep + "/p.ini", "x");

    // INIDIR too long to be used: the name itself is found
    inidir.set(deep);
    Name n = name("p.ini");
    EXPECT_EQ(GetProfileDirectory(n.text, nullptr), 0);
    EXPECT_STREQ(n.text, "p.ini");
    expectGuard(n);

    // INIDIR within 143 characters, but INIDIR/name longer than the buffer
    std::string mid = other.path();
    while (mid.size() < 130) {
        mid += "/" + std::string(10, 'm');
        mkdir(mid.c_str(), 0755);
    }
    // Directory, slash and name add up to 148 characters, 5 more than the 143 that fit beside the
    // terminator. A 135-character directory, for example, gets a name of 12.
    const std::string longName(143 - 1 - mid.size() + 5, 'n');
    writeFile(mid + "/" + longName, "x");
    inidir.set(mid);
    n = name(longName);
    // The file does exist, so the result 1 comes from the length alone, and the name must survive
    // uncut.
    EXPECT_EQ(GetProfileDirectory(n.text, nullptr), 1);
    EXPECT_EQ(std::string(n.text), longName);
    expectGuard(n);

    // a base name too long for the buffer with ".ini"
    n = name("");
    // 140 characters and .ini make 144, which leaves no room for the terminator. The name is left
    // empty and not shortened, since a shortened one could match a different file.
    EXPECT_EQ(GetProfileDirectory(n.text, ("/x/" + std::string(140, 'b') + ".flt").c_str()), 1);
    EXPECT_STREQ(n.text, "");
    expectGuard(n);
    // and a name without a terminator inside its buffer
    std::memset(n.text, 'z', sizeof n.text);
    // The search for the terminator has to stop at the end of the 144 bytes. Appending to this
    // name or copying it as a string would run into the guard.
    EXPECT_EQ(GetProfileDirectory(n.text, nullptr), 1);
    expectGuard(n);
}

}  // namespace
