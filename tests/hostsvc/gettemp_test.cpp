// Temporary names with and without the utility library. The two suites run in
// two processes: UtilityLibrary* with the stand-in library on the loader's path,
// NoUtilityLibrary* without it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "duv/sharelib.h"
#include "scratch.h"

namespace {

using duvtest::EnvVar;
using duvtest::ScratchDir;

struct StandinLog {
    int32_t setNumber;
    uint32_t allocSize;
    int32_t option;
    uint32_t sizeIn;
    int32_t calls;
};

// A new, empty regular file of ours that only we can read and write.
void expectFreshPrivateFile(const std::string& name) {
    struct stat info;
    ASSERT_EQ(lstat(name.c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_size, 0);
}

std::string dirOf(const std::string& name) { return name.substr(0, name.rfind('/')); }

TEST(NoUtilityLibrary, NamesAnOwnerOnlyFileUnderTmp) {
    void* utility = dlopen(ZEL_UT_LIBRARY, RTLD_LAZY);
    ASSERT_EQ(utility, nullptr) << "this suite runs without the utility library";
    char first[ZEL_TEMPNAME_LEN], second[ZEL_TEMPNAME_LEN];
    ASSERT_EQ(ZELGetTempFileName('C', "ini", 0, first), 1);
    ASSERT_EQ(ZELGetTempFileName('C', "ini", 0, second), 1);
    EXPECT_EQ(dirOf(first), "/tmp");
    EXPECT_STRNE(first, second);
    expectFreshPrivateFile(first);
    expectFreshPrivateFile(second);
    unlink(first);
    unlink(second);
    EXPECT_EQ(ZELGetTempFileName('C', "ini", 0, nullptr), 0);
}

// Keeps the stand-in loaded, so its log lasts from call to call, and points it
// at a scratch directory.
class UtilityLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        utility = dlopen(ZEL_UT_LIBRARY, RTLD_LAZY);
        ASSERT_NE(utility, nullptr) << "this suite runs with the stand-in utility library";
        log = static_cast<StandinLog*>(dlsym(utility, "zl_ut_standin_log"));
        ASSERT_NE(log, nullptr);
        *log = {};
        ASSERT_TRUE(scratch.ok());
        directory.set(scratch.path());
        fail.unset();
    }
    void TearDown() override {
        if (utility != nullptr) dlclose(utility);
    }

    // The name made, or "" when none was; removes the file.
    std::string make() {
        char name[ZEL_TEMPNAME_LEN];
        std::memset(name, '#', sizeof name);
        if (ZELGetTempFileName(0, nullptr, 0, name) != 1) {
            for (char c : name) EXPECT_EQ(c, '#');  // left as it was
            return "";
        }
        expectFreshPrivateFile(name);
        unlink(name);
        return name;
    }

    void* utility = nullptr;
    StandinLog* log = nullptr;
    ScratchDir scratch;
    EnvVar directory{"ZL_UT_TEMPDIR"}, fail{"ZL_UT_FAIL"};
};

TEST_F(UtilityLibrary, ConfiguredDirectoryIsUsed) {
    const std::string name = make();
    EXPECT_EQ(dirOf(name), scratch.path());
    EXPECT_EQ(log->calls, 1);
    EXPECT_EQ(log->setNumber, ZEL_UT_GLOBAL_OPTION_SET);
    EXPECT_EQ(log->allocSize, uint32_t{ZEL_UT_OPTION_BUFFER});
    EXPECT_EQ(log->option, ZEL_UT_OPTION_TEMPDIR);
    EXPECT_EQ(log->sizeIn, uint32_t{ZEL_UT_OPTION_BUFFER});

    directory.set(scratch.path() + "/");
    EXPECT_EQ(dirOf(make()), scratch.path());  // one separator, not two
}

class UtilityLibraryFallback : public UtilityLibrary,
                               public ::testing::WithParamInterface<const char*> {};

// Anything short of a usable answer means "/tmp".
TEST_P(UtilityLibraryFallback, ToTmp) {
    if (std::strcmp(GetParam(), "empty") == 0)
        directory.set("");
    else if (std::strcmp(GetParam(), "nooption") == 0)
        directory.unset();
    else
        fail.set(GetParam());
    EXPECT_EQ(dirOf(make()), "/tmp");
    EXPECT_EQ(log->calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, UtilityLibraryFallback,
                         ::testing::Values("set", "alloc", "option", "result2", "unterminated",
                                           "empty", "nooption"));

// A configured directory that does not work is not replaced by "/tmp".
TEST_F(UtilityLibrary, BrokenDirectoryMakesNoName) {
    directory.set(scratch / "missing");
    EXPECT_EQ(make(), "");
    const std::string plainFile = scratch / "file";
    duvtest::writeFile(plainFile, "x");
    directory.set(plainFile);
    EXPECT_EQ(make(), "");
}

// The whole name must fit the 260-byte buffer.
TEST_F(UtilityLibrary, NameMustFitTheBuffer) {
    std::string deep = scratch.path();
    while (deep.size() < 240) {
        deep += "/" + std::string(std::min<size_t>(60, 240 - deep.size()), 'd');
        mkdir(deep.c_str(), 0700);
    }
    const size_t fits = ZEL_TEMPNAME_LEN - 1 - std::strlen("/zelXXXXXX");
    ASSERT_LT(deep.size(), fits);
    std::string last = deep + "/" + std::string(fits - deep.size() - 1, 'e');
    ASSERT_EQ(last.size(), fits);
    ASSERT_EQ(mkdir(last.c_str(), 0700), 0);
    directory.set(last);
    const std::string name = make();
    EXPECT_EQ(name.size(), ZEL_TEMPNAME_LEN - 1);
    EXPECT_EQ(dirOf(name), last);

    last += "f";
    ASSERT_EQ(mkdir(last.c_str(), 0700), 0);
    directory.set(last);
    EXPECT_EQ(make(), "");
}

}  // namespace
