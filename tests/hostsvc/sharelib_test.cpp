#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc_control.h"
#include "duv/sharelib.h"
#include "scratch.h"

namespace {

using IntProc = int (*)(void);

void* symbol(ZelLibrary* library, const char* name) { return dlsym(library->hModule, name); }

// Frees the record when the test ends, whatever it asserted.
struct Loaded {
    explicit Loaded(const std::string& path) : library(UnxLoadSharedLib(path.c_str())) {}
    ~Loaded() { UnxFreeSharedLib(library); }
    ZelLibrary* library;
};

// The built filter is a real module: its table is found, "szDLLName" names its path.
TEST(UnxLoadSharedLib, FilterModuleExportsAndDllName) {
    Loaded filter(DUV_FILTER_MODULE);
    ASSERT_NE(filter.library, nullptr);
    EXPECT_NE(filter.library->hModule, nullptr);
    EXPECT_EQ(filter.library->nExports, 9);
    ASSERT_NE(filter.library->lpExports, nullptr);

    const char* names[] = {"ImportFile",  "CreateSetup",         "DestroySetup", "EditSetup",
                           "EscapeSetup", "ZELGetFilterVersion", "GetFileInfo",  "szDLLName"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(UnxGetProcAddr(filter.library, names[i]), filter.library->lpExports[i].lpItem)
            << names[i];
    auto version =
        reinterpret_cast<uint32_t (*)(void)>(UnxGetProcAddr(filter.library, "ZELGetFilterVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), ZEL_FILTER_VERSION);

    auto* dllName = static_cast<const char*>(UnxGetProcAddr(filter.library, "szDLLName"));
    EXPECT_EQ(dllName, symbol(filter.library, "import_szDLLName"));
    EXPECT_STREQ(dllName, DUV_FILTER_MODULE);

    // the table only: symbols of the module and other spellings are not exports
    EXPECT_EQ(UnxGetProcAddr(filter.library, "fltLoadPointers"), nullptr);
    EXPECT_EQ(UnxGetProcAddr(filter.library, "GlobalAlloc"), nullptr);
    EXPECT_EQ(UnxGetProcAddr(filter.library, "importfile"), nullptr);
    EXPECT_EQ(UnxGetProcAddr(filter.library, ""), nullptr);
    EXPECT_EQ(UnxGetProcAddr(filter.library, nullptr), nullptr);
}

TEST(UnxGetProcAddr, TableOrderCaseAndNamelessEntries) {
    Loaded lib(DUV_TESTLIB_EXPORTS);
    ASSERT_NE(lib.library, nullptr);
    EXPECT_EQ(symbol(lib.library, "testlib_seen_handle") == nullptr, false);
    // fltLoadPointers saw the loader handle already set
    EXPECT_EQ(*static_cast<void**>(symbol(lib.library, "testlib_seen_handle")),
              lib.library->hModule);
    auto alpha = reinterpret_cast<IntProc>(UnxGetProcAddr(lib.library, "Alpha"));
    auto beta = reinterpret_cast<IntProc>(UnxGetProcAddr(lib.library, "Beta"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(alpha(), 1);  // the first of two entries of that name
    EXPECT_EQ(beta(), 3);   // past the nameless entry
    EXPECT_EQ(UnxGetProcAddr(lib.library, "alpha"), nullptr);
    EXPECT_EQ(UnxGetProcAddr(nullptr, "Alpha"), nullptr);
    EXPECT_STREQ(static_cast<const char*>(symbol(lib.library, "testlib_dllname")),
                 DUV_TESTLIB_EXPORTS);
}

// The table is all there is: names the library has as symbols are not found.
TEST(UnxGetProcAddr, LibraryWithoutLoadPointersHasNoExports) {
    Loaded lib(DUV_TESTLIB_NO_LOAD_POINTERS);
    ASSERT_NE(lib.library, nullptr);
    EXPECT_EQ(lib.library->nExports, 0);
    EXPECT_EQ(lib.library->lpExports, nullptr);
    for (const char* name : {"Alpha", "Beta", "szDLLName", "fltLoadPointers"}) {
        EXPECT_NE(symbol(lib.library, name) == nullptr, std::strcmp(name, "fltLoadPointers") != 0);
        EXPECT_EQ(UnxGetProcAddr(lib.library, name), nullptr) << name;
    }
    EXPECT_STREQ(static_cast<const char*>(symbol(lib.library, "szDLLName")), "");
}

TEST(UnxGetProcAddr, NegativeCountIsAnEmptyTable) {
    Loaded lib(DUV_TESTLIB_NEGATIVE_COUNT);
    ASSERT_NE(lib.library, nullptr);
    EXPECT_EQ(lib.library->nExports, 0);
    EXPECT_EQ(UnxGetProcAddr(lib.library, "Alpha"), nullptr);
    EXPECT_STREQ(static_cast<const char*>(symbol(lib.library, "testlib_dllname")), "");
}

// A name too long for the 260-byte variable leaves it empty rather than cut
// into a path that names something else, and writes nothing past it.
TEST(UnxLoadSharedLib, NameLongerThanDllNameIsNotCopied) {
    const std::string path = DUV_TESTLIB_EXPORTS;
    const size_t slash = path.rfind('/');
    std::string padded = path.substr(0, slash);
    while (padded.size() + path.size() - slash < ZEL_DLLNAME_LEN + 10) padded += "/.";
    padded += path.substr(slash);
    ASSERT_GE(padded.size(), size_t{ZEL_DLLNAME_LEN});
    Loaded lib(padded);
    ASSERT_NE(lib.library, nullptr);
    EXPECT_STREQ(static_cast<const char*>(symbol(lib.library, "testlib_dllname")), "");

    // exactly 259 characters still fit
    padded = path.substr(0, slash);
    while (padded.size() + path.size() - slash < ZEL_DLLNAME_LEN - 1) padded += "/";
    padded += path.substr(slash);
    ASSERT_EQ(padded.size(), size_t{ZEL_DLLNAME_LEN - 1});
    Loaded again(padded);
    ASSERT_NE(again.library, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(symbol(again.library, "testlib_dllname"))),
              padded);
}

// Nothing is counted: a library loaded twice is freed twice, and freeing one
// record leaves the other usable.
TEST(UnxLoadSharedLib, TwoLoadsAreTwoRecords) {
    ZelLibrary* first = UnxLoadSharedLib(DUV_TESTLIB_EXPORTS);
    ZelLibrary* second = UnxLoadSharedLib(DUV_TESTLIB_EXPORTS);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->hModule, second->hModule);
    UnxFreeSharedLib(first);
    auto beta = reinterpret_cast<IntProc>(UnxGetProcAddr(second, "Beta"));
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta(), 3);
    UnxFreeSharedLib(second);
    EXPECT_EQ(dlopen(DUV_TESTLIB_EXPORTS, RTLD_LAZY | RTLD_NOLOAD), nullptr);
    UnxFreeSharedLib(nullptr);
}

TEST(UnxLoadSharedLib, FailureIsPrintedWithTheLoadersReason) {
    duvtest::ScratchDir scratch;
    const std::string missing = scratch / "nowhere.flt";
    const std::string junk = scratch / "junk.flt";
    duvtest::writeFile(junk, "not a library");
    for (const std::string& name : {missing, junk}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(UnxLoadSharedLib(name.c_str()), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string prefix = "(ZEL) Shared Lib Error occurred while loading [" + name + "]: ";
        EXPECT_EQ(out.substr(0, prefix.size()), prefix);
        ASSERT_GT(out.size(), prefix.size() + 1) << out;  // the loader's reason follows
        EXPECT_NE(out.find(name, prefix.size()), std::string::npos) << out;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_EQ(out.find('\n'), out.size() - 1);
    }
    EXPECT_EQ(UnxLoadSharedLib(nullptr), nullptr);
}

TEST(UnxLoadSharedLib, NoRecordNoLoad) {
    testing::internal::CaptureStdout();
    {
        duvtest::AllocationFailure fail;
        EXPECT_EQ(UnxLoadSharedLib(DUV_TESTLIB_EXPORTS), nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dlopen(DUV_TESTLIB_EXPORTS, RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

// What the driver loader does: find the file along the list, then load what was found.
TEST(UnxLoadSharedLib, LoadsWhatFindFilterFound) {
    const std::string path = DUV_TESTLIB_EXPORTS;
    const size_t slash = path.rfind('/');
    duvtest::ScratchDir elsewhere;
    duvtest::WorkingDir here(elsewhere.path());
    duvtest::EnvVar libraries("LD_LIBRARY_PATH", "/nonexistent:" + path.substr(0, slash));
    char name[ZEL_DLLNAME_LEN];
    std::strcpy(name, path.substr(slash + 1).c_str());
    ASSERT_EQ(FindFilter(name, sizeof name), 1);
    EXPECT_EQ(name, path);
    Loaded lib(name);
    ASSERT_NE(lib.library, nullptr);
    EXPECT_NE(UnxGetProcAddr(lib.library, "Alpha"), nullptr);
}

}  // namespace
