#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "duv/sharelib.h"
#include "scratch.h"

namespace {

using duvtest::EnvVar;
using duvtest::ScratchDir;
using duvtest::WorkingDir;
using duvtest::writeFile;

std::vector<std::string> entries(char* list) {
    std::vector<std::string> out;
    for (char* entry = list; *entry != '\0'; entry = NextPathToken(entry)) out.emplace_back(entry);
    return out;
}

struct ListCase {
    std::optional<std::string> libraries;  // LD_LIBRARY_PATH, unset when empty
    std::optional<std::string> programs;   // PATH
    std::vector<std::string> expected;
};

class SearchList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SearchList, EntriesInOrderWithoutEmptyOnes) {
    EnvVar libraries("LD_LIBRARY_PATH"), programs("PATH");
    if (GetParam().libraries)
        libraries.set(*GetParam().libraries);
    else
        libraries.unset();
    if (GetParam().programs)
        programs.set(*GetParam().programs);
    else
        programs.unset();
    char* list = TokenizePath();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(entries(list), GetParam().expected);
    FreePathMem(list);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchList,
    ::testing::Values(
        ListCase{std::nullopt, std::nullopt, {"/usr/lib", "/bin", "."}},
        ListCase{":/a::/b:", "/c", {"/a", "/b", "/c", "."}}, ListCase{"/a", "::", {"/a", "."}},
        // set but empty is not unset: no default takes its place
        ListCase{"", "", {"."}}, ListCase{"/a:/a", std::nullopt, {"/a", "/a", "/bin", "."}},
        ListCase{std::nullopt, "/usr/bin:/bin", {"/usr/lib", "/usr/bin", "/bin", "."}}));

TEST(SearchList, StepsStopAtTheEndAndNullsAreHarmless) {
    EnvVar libraries("LD_LIBRARY_PATH", "/x"), programs("PATH", "/y");
    char* list = TokenizePath();
    ASSERT_NE(list, nullptr);
    char* end = NextPathToken(NextPathToken(NextPathToken(list)));
    EXPECT_STREQ(end, "");
    EXPECT_EQ(NextPathToken(end), end);
    EXPECT_EQ(NextPathToken(nullptr), nullptr);
    FreePathMem(list);
    FreePathMem(nullptr);
}

TEST(SearchList, NullWhenMemoryIsShort) {
    duvtest::AllocationFailure fail;
    EXPECT_EQ(TokenizePath(), nullptr);
}

// A scratch directory as the working directory, with the two search variables
// pointing at nothing in particular until a test sets them.
class FindFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        here.emplace(scratch.path());
        libraries.set(scratch / "none1");
        programs.set(scratch / "none2");
    }

    std::string dir(const std::string& name) {
        const std::string path = scratch / name;
        mkdir(path.c_str(), 0755);
        return path;
    }

    ScratchDir scratch;
    std::optional<WorkingDir> here;
    EnvVar libraries{"LD_LIBRARY_PATH"}, programs{"PATH"};
};

TEST_F(FindFilterTest, NameInTheCurrentDirectoryGetsDotSlash) {
    writeFile("zlunx2.flt", "x");
    char name[260] = "zlunx2.flt";
    EXPECT_EQ(FindFilter(name, sizeof name), 1);
    EXPECT_STREQ(name, "./zlunx2.flt");
}

TEST_F(FindFilterTest, AbsoluteNameThatOpensStaysUnchanged) {
    const std::string path = scratch / "zlunx2.flt";
    writeFile(path, "x");
    char name[260];
    std::strcpy(name, path.c_str());
    EXPECT_EQ(FindFilter(name, sizeof name), 1);
    EXPECT_EQ(name, path);
}

// "./" goes in front only while the longer name still fits the buffer.
TEST_F(FindFilterTest, DotSlashOnlyWhenItFits) {
    const std::string sub(100, 'd');
    dir(sub);
    for (size_t length : {257u, 258u}) {
        SCOPED_TRACE(length);
        const std::string relative = sub + "/" + std::string(length - sub.size() - 1, 'f');
        ASSERT_EQ(relative.size(), length);
        writeFile(relative, "x");
        char name[260];
        std::strcpy(name, relative.c_str());
        EXPECT_EQ(FindFilter(name, sizeof name), 1);
        EXPECT_EQ(name, length == 257 ? "./" + relative : relative);
    }
}

TEST_F(FindFilterTest, FirstDirectoryOfTheListWins) {
    const std::string a = dir("a"), b = dir("b"), c = dir("c");
    writeFile(b + "/drv.flt", "b");
    writeFile(c + "/drv.flt", "c");
    libraries.set(":" + a + "::" + b + ":");
    programs.set(c);
    char name[260] = "drv.flt";
    EXPECT_EQ(FindFilter(name, sizeof name), 1);
    EXPECT_EQ(name, b + "/drv.flt");

    // PATH is searched after LD_LIBRARY_PATH
    libraries.set(a);
    std::strcpy(name, "drv.flt");
    EXPECT_EQ(FindFilter(name, sizeof name), 1);
    EXPECT_EQ(name, c + "/drv.flt");
}

TEST_F(FindFilterTest, NotFoundLeavesTheBufferAsItWas) {
    char name[260];
    std::memset(name, 'q', sizeof name);
    std::strcpy(name, "missing.flt");
    char before[260];
    std::memcpy(before, name, sizeof name);
    EXPECT_EQ(FindFilter(name, sizeof name), 0);
    EXPECT_EQ(std::memcmp(name, before, sizeof name), 0);
}

// A path that could not be handed back whole is not found there; the search
// goes on and finds the file where its path fits.
TEST_F(FindFilterTest, PathLongerThanTheBufferIsPassedOver) {
    const std::string deep = dir(std::string(40, 'l')), shallow = dir("s");
    writeFile(deep + "/drv.flt", "x");
    writeFile(shallow + "/drv.flt", "x");
    libraries.set(deep + ":" + shallow);
    const size_t fits = shallow.size() + 1 + 7 + 1;
    ASSERT_LT(fits, deep.size() + 9);
    std::vector<char> name(fits + 8, '#');  // guard bytes after the stated size
    std::strcpy(name.data(), "drv.flt");
    EXPECT_EQ(FindFilter(name.data(), static_cast<int16_t>(fits)), 1);
    EXPECT_EQ(std::string(name.data()), shallow + "/drv.flt");
    for (size_t i = fits; i < name.size(); ++i) EXPECT_EQ(name[i], '#') << i;

    libraries.set(deep);
    std::strcpy(name.data(), "drv.flt");
    EXPECT_EQ(FindFilter(name.data(), static_cast<int16_t>(fits)), 0);
    EXPECT_STREQ(name.data(), "drv.flt");
}

// Only readable regular files count: a directory of that name earlier in the
// list does not hide the library, and a FIFO does not stall the search.
TEST_F(FindFilterTest, DirectoriesAndFifosAreNotLibraries) {
    const std::string a = dir("a"), b = dir("b"), c = dir("c");
    mkdir((a + "/drv.flt").c_str(), 0755);
    ASSERT_EQ(mkfifo((b + "/drv.flt").c_str(), 0644), 0);
    writeFile(c + "/drv.flt", "x");
    libraries.set(a + ":" + b + ":" + c);
    char name[260] = "drv.flt";
    EXPECT_EQ(FindFilter(name, sizeof name), 1);
    EXPECT_EQ(name, c + "/drv.flt");
}

TEST_F(FindFilterTest, CandidateWithoutMemoryIsSkipped) {
    const std::string a = dir("a"), b = dir("b");
    writeFile(a + "/drv.flt", "a");
    writeFile(b + "/drv.flt", "b");
    libraries.set(a + ":" + b);
    char name[260] = "drv.flt";
    {
        // the list, then the candidate in a
        duvtest::AllocationFailure fail(1);
        EXPECT_EQ(FindFilter(name, sizeof name), 1);
    }
    EXPECT_EQ(name, b + "/drv.flt");

    std::strcpy(name, "drv.flt");
    {
        duvtest::AllocationFailure fail(0);
        EXPECT_EQ(FindFilter(name, sizeof name), 0);
    }
    EXPECT_STREQ(name, "drv.flt");
}

TEST_F(FindFilterTest, MalformedArguments) {
    writeFile("zlunx2.flt", "x");
    EXPECT_EQ(FindFilter(nullptr, 260), 0);
    char empty[260] = "";
    EXPECT_EQ(FindFilter(empty, sizeof empty), 0);
    char name[260] = "zlunx2.flt";
    EXPECT_EQ(FindFilter(name, 0), 0);
    EXPECT_EQ(FindFilter(name, -5), 0);
    // the name is not terminated inside the size it comes with
    EXPECT_EQ(FindFilter(name, 4), 0);
    EXPECT_STREQ(name, "zlunx2.flt");
    // exactly fits, but "./" would not
    EXPECT_EQ(FindFilter(name, 11), 1);
    EXPECT_STREQ(name, "zlunx2.flt");
}

}  // namespace
