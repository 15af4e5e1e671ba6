// Where the filter loads its driver from, seen as a host sees it: a filter
// module opened by a relative name, and duvconvert given relative module
// folders, run from a folder that holds a planted driver.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../hostsvc/scratch.h"
#include "duvtext/duv_text.h"
#include "hostlib/filter_module.h"
#include "hostlib/host_import.h"

namespace {

namespace fs = std::filesystem;

const char* const kDrawing =
    "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 612 792\nLineWidth 2\nEnd\n";

// mods/ holds copies of the filter and its driver; work/ and work/rel/ hold a
// planted driver whose loading leaves the file work/planted-ran.
class PlantedDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        fs::create_directories(root / "mods");
        fs::create_directories(root / "work/rel");
        fs::copy_file(DUV_FILTER_MODULE, root / "mods/ir_duv.flt");
        fs::copy_file(DUV_DRIVER_MODULE, root / "mods/zlunx2.flt");
        fs::copy_file(fs::path(DUV_FILTER_MODULE).parent_path() / "ir_duv.ini",
                      root / "mods/ir_duv.ini");
        fs::copy_file(DUV_PLANTED_DRIVER, root / "work/zlunx2.flt");
        fs::copy_file(DUV_PLANTED_DRIVER, root / "work/rel/zlunx2.flt");
        const duvtext::AssembleResult file = duvtext::assembleDuv(kDrawing);
        ASSERT_TRUE(file.ok()) << file.error;
        std::ofstream(root / "work/in.duv", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()),
                   static_cast<std::streamsize>(file.bytes.size()));
        mark.set(root / "work/planted-ran");
    }
    bool plantedRan() const { return fs::exists(root / "work/planted-ran"); }

    duvtest::ScratchDir root;
    duvtest::EnvVar mark{"DUV_PLANTED_MARK"};
    duvtest::EnvVar libraries{"LD_LIBRARY_PATH"};
    duvtest::EnvVar programs{"PATH"};
};

// No absolute entry holds a driver: the one beside the filter is loaded, even
// though the filter was opened by a name relative to a folder left since.
TEST_F(PlantedDriver, DriverBesideTheFilterIsFoundWhenNoAbsoluteEntryHoldsOne) {
    std::unique_ptr<duvhost::FilterModule> filter;
    {
        duvtest::WorkingDir at(root.path());
        std::string error;
        filter = duvhost::FilterModule::load("mods/ir_duv.flt", &error);
        ASSERT_NE(filter, nullptr) << error;
    }
    duvtest::WorkingDir at(root / "work");
    libraries.set("rel::.:/nonexistent");
    programs.set("/nonexistent:rel:.");
    duvhost::HostImport host;
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.importFile(*filter, "trace", "out.trace", "in.duv"), 0);
    EXPECT_FALSE(plantedRan());
    std::ifstream trace(root / "work/out.trace");
    const std::string text{std::istreambuf_iterator<char>(trace), {}};
    EXPECT_NE(text.find("CgiEndPicture\n"), std::string::npos) << text;
}

// duvconvert makes --modules and DUV_MODULE_DIR absolute before it hands them
// to the loader.
TEST_F(PlantedDriver, DuvconvertWithRelativeModuleFoldersNeverLoadsAPlantedDriver) {
    duvtest::WorkingDir at(root / "work");
    libraries.set("rel:.");
    const struct {
        const char* how;
        std::string command;
    } cases[] = {
        {"--modules", std::string(DUVCONVERT) + " in.duv -o a.trace --modules ../mods"},
        {"DUV_MODULE_DIR",
         "DUV_MODULE_DIR=../mods " + std::string(DUVCONVERT) + " in.duv -o b.trace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int status = std::system((c.command + " 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(plantedRan());
    }
    EXPECT_TRUE(fs::exists(root / "work/a.trace"));
    EXPECT_TRUE(fs::exists(root / "work/b.trace"));
}

}  // namespace
