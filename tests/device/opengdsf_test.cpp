// Finding, loading, binding and letting go of the output driver.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../hostsvc/scratch.h"
#include "alloc_control.h"
#include "device.h"
#include "duv/sharelib.h"
#include "zlunx2/zlunx2.h"

namespace {

// Checks how OpenGDSF finds, loads and binds the output driver, and how CloseGDSF lets it go. The
// SearchList tests steer the search through LD_LIBRARY_PATH and PATH, while others hand over a
// library they loaded themselves. loaded() tells whether a library is in the process: RTLD_NOLOAD
// gives a handle only for one already there, and since that handle counts as a reference, it is
// closed at once to leave the count unchanged.
bool loaded(const char* path) {
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// A search list that holds nothing but `directory`, and "." moved there too.
class SearchList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(empty.ok()); }
    // PATH points to the empty folder, so a driver can come only from the directory given.
    void searchIn(const std::string& directory) {
        libraryPath.set(directory);
        path.set(empty.path());
    }
    // Must stay the first member: `here` and searchIn() use its path, and destruction in reverse
    // order removes `here` before the folder.
    duvtest::ScratchDir empty;
    duvtest::WorkingDir here{empty.path()};
    duvtest::EnvVar libraryPath{"LD_LIBRARY_PATH"};
    duvtest::EnvVar path{"PATH"};
    duvtest::EnvVar options{ZLUNX2_OPTIONS_ENV};
};

TEST_F(SearchList, MissingDriverIsNamedOnStandardErrorAndGivesNoBinding) {
    searchIn(empty.path());
    testing::internal::CaptureStderr();
    DriverBinding* binding = OpenGDSF(nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(binding, nullptr);
    EXPECT_EQ(said, "error: unable to find filter: zlunx2.flt\n");
}

// A driver planted in the working directory, or reachable only through an
// empty, relative or "." entry, is never loaded, whichever list names it.
TEST_F(SearchList, DriverReachableOnlyFromTheWorkingDirectoryIsNeverLoaded) {
    std::filesystem::create_directories(empty / "rel");
    std::filesystem::copy_file(DUV_PLANTED_DRIVER, empty / "zlunx2.flt");
    std::filesystem::copy_file(DUV_PLANTED_DRIVER, empty / "rel/zlunx2.flt");
    const std::string mark = empty / "planted-ran";
    // The planted library's constructor creates this file, so its absence proves that the library
    // was not even loaded and then rejected; a null binding alone would not show that.
    duvtest::EnvVar marker("DUV_PLANTED_MARK", mark);
    const struct {
        const char* libraries;
        const char* programs;
    } cases[] = {
        {"", ""}, {".", "."}, {"rel", "rel"}, {"./rel:rel/", ":"}, {"::.", "./"}, {"", "rel::."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LD_LIBRARY_PATH=") + c.libraries + " PATH=" + c.programs);
        libraryPath.set(c.libraries);
        path.set(c.programs);
        testing::internal::CaptureStderr();
        EXPECT_EQ(OpenGDSF(nullptr), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "error: unable to find filter: zlunx2.flt\n");
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
}

// The first absolute entry that holds the driver wins over what the working
// directory holds.
TEST_F(SearchList, DriverIsLoadedByItsAbsolutePathFromTheFirstAbsoluteEntry) {
    std::filesystem::copy_file(DUV_PLANTED_DRIVER, empty / "zlunx2.flt");
    const std::string mark = empty / "planted-ran";
    duvtest::EnvVar marker("DUV_PLANTED_MARK", mark);
    // The first two entries are relative and the third holds no driver, so the search has to pass
    // over three before it reaches the real one.
    libraryPath.set(std::string(".:rel:/nonexistent:") + DUV_DRIVER_DIR);
    path.set(".");
    DriverBinding* binding = OpenGDSF(nullptr);
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(loaded(DUV_DRIVER_MODULE));
    EXPECT_FALSE(std::filesystem::exists(mark));
    CloseGDSF(binding);
}

TEST_F(SearchList, DriverThatCannotBeLoadedGivesNoBinding) {
    duvtest::ScratchDir fake;
    duvtest::writeFile(fake / "zlunx2.flt", "not a library");
    searchIn(fake.path());
    // A driver that is found but fails to load is announced on standard output, whereas one not
    // found is named on standard error.
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenGDSF(nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Shared Lib Error"), std::string::npos);
}

TEST_F(SearchList, DriverIsFoundBoundAndUnloaded) {
    searchIn(DUV_DRIVER_DIR);
    options.set("closedriver=-4");
    // Were the driver already loaded, the later checks for loading and unloading would prove
    // nothing.
    ASSERT_FALSE(loaded(DUV_DRIVER_MODULE));
    DriverBinding* binding = OpenGDSF(nullptr);
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->lpLibrary, nullptr);
    ASSERT_NE(binding->lpContext, nullptr);
    ASSERT_NE(binding->lpTable, nullptr);
    // The context leads back to the library through a pointer to a word, which must hold the same
    // record as the binding.
    EXPECT_EQ(*binding->lpContext->lplpLibrary, binding->lpLibrary);
    EXPECT_TRUE(loaded(DUV_DRIVER_MODULE));
    // The driver answers in 16 bits; without the sign extension, -4 would arrive as 65532.
    EXPECT_EQ(CloseGDSF(binding), -4);  // sign-extended
    EXPECT_FALSE(loaded(DUV_DRIVER_MODULE));
}

TEST_F(SearchList, DriverThatAsksToStayLoadedStays) {
    searchIn(DUV_DRIVER_DIR);
    options.set("unload=1");
    DriverBinding* binding = OpenGDSF(nullptr);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(CloseGDSF(binding), 0);
    // The binding and the library record are gone (the sanitizer build checks
    // that nothing leaked); the library is still there.
    void* handle = dlopen(DUV_DRIVER_MODULE, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // This gives back the reference just taken by dlopen; the next one unloads the driver, so that
    // later tests start without it.
    dlclose(handle);
    dlclose(handle);  // the reference that the kept driver held
}

TEST_F(SearchList, AnyAllocationThatFailsGivesNoBindingAndLeavesNothingLoaded) {
    searchIn(DUV_DRIVER_DIR);
    // Moves the failure one allocation further each round until OpenGDSF gets through. The limit
    // of 100 keeps a binding that never succeeds from looping forever.
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(skip);
        ASSERT_LT(skip, 100);
        DriverBinding* binding = nullptr;
        testing::internal::CaptureStderr();
        {
            // The failure ends with this scope, before the captured text is fetched, which needs
            // memory itself.
            duvtest::AllocationFailure failure(skip);
            binding = OpenGDSF(nullptr);
        }
        testing::internal::GetCapturedStderr();
        if (binding != nullptr) {
            EXPECT_GT(skip, 1);  // the search and the library record come first
            CloseGDSF(binding);
            break;
        }
        EXPECT_FALSE(loaded(DUV_DRIVER_MODULE));
    }
    EXPECT_FALSE(loaded(DUV_DRIVER_MODULE));
}

TEST_F(SearchList, DriverWithoutAContextGivesNoBindingAndIsUnloaded) {
    duvtest::ScratchDir dir;
    std::filesystem::copy_file(DUV_STUB_NULL_CONTEXT, dir / "zlunx2.flt");
    searchIn(dir.path());
    // The copy bears the driver's name, so the search finds and loads it; only then does its open
    // entry return null, and the library has to be released again.
    EXPECT_EQ(OpenGDSF(nullptr), nullptr);
    EXPECT_FALSE(loaded((dir / "zlunx2.flt").c_str()));
}

TEST(OpenGDSF, GivenLibraryWithoutATableStaysTheCallers) {
    ZelLibrary* library = UnxLoadSharedLib(DUV_STUB_NO_TABLE);
    ASSERT_NE(library, nullptr);
    // When binding fails, a library passed in remains with the caller: it is still loaded, its
    // entries can be looked up, and the caller frees it.
    EXPECT_EQ(OpenGDSF(library), nullptr);
    EXPECT_TRUE(loaded(DUV_STUB_NO_TABLE));
    EXPECT_NE(UnxGetProcAddr(library, CGI_EXPORT_OPEN), nullptr);
    UnxFreeSharedLib(library);
    EXPECT_FALSE(loaded(DUV_STUB_NO_TABLE));
}

TEST(OpenGDSF, DriverWithoutAnUnloadEntryIsUnloaded) {
    ZelLibrary* library = UnxLoadSharedLib(DUV_STUB_NO_UNLOAD);
    ASSERT_NE(library, nullptr);
    DriverBinding* binding = OpenGDSF(library);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->lpLibrary, library);
    // After a successful bind CloseGDSF releases the library as well, so the test does not free
    // it. The 5 is the stub's own answer to CgiCloseDriver.
    EXPECT_EQ(CloseGDSF(binding), 5);
    EXPECT_FALSE(loaded(DUV_STUB_NO_UNLOAD));
}

TEST(CloseGDSF, NoBindingIsNothingToClose) { EXPECT_EQ(CloseGDSF(nullptr), 0); }

}  // namespace
