// One full import with each of its allocations failing in turn: every run
// ends with a code, or goes on where the import is meant to, and leaves
// nothing allocated (the sanitizer build checks).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "alloc_control.h"
#include "duvtext/duv_text.h"
#include "hostlib/call_log.h"
#include "hostlib/host_import.h"
#include "imfile.h"

namespace {

const char* const kDrawing = R"(header "<DIREVAZODUD>"
Version 0
PictureSize 0 0 612 792
ColourDefRgb "Orange" 100 50 0
ColourDefCmyk "Ink" 10 20 30 40
Font 3 "Times" "a" "b"
FontWeightName "Demi"
CurrentColour "Orange"
FillPattern 3
DashPattern 8 6
DashMode 1
LineWidth 1
TextColour "Ink"
record 200 raw <00010203>
Polyline (0, 0) (10, 10) (20, 0)
Polygon (0, 0) (10, 10) (20, 0)
ClipBegin 0 0 10 10
Rotation 30
ClipBegin 0 0 5 5
ClipEnd
ClipEnd
TextBegin 10 10 1
TextRun "Hi"
TextEnd
Bitmap 0 0 72 36 0 <59a66a950000000200000002000000080000000400000001000000010000000601020304050601020304>
End
)";

// Allocations whose failure the import survives by design: a bitmap's colour
// map (the table is not loaded) and its band buffer (nothing is drawn), and a
// dash pattern's array (the record is passed over). A text run's font name
// is built in the record itself and takes no memory.
constexpr int kSilentFailures = 3;

TEST(ImportAllocation, EveryAllocationFailingInTurnEndsWithACode) {
    duvhost::ScopedEnv libraryPath("LD_LIBRARY_PATH", DUV_MODULE_DIR);
    const std::string input = (std::filesystem::temp_directory_path() /
                               ("duv-alloc-" + std::to_string(::getpid()) + ".duv"))
                                  .string();
    {
        const duvtext::AssembleResult file = duvtext::assembleDuv(kDrawing);
        ASSERT_TRUE(file.ok()) << file.error;
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()),
                   static_cast<std::streamsize>(file.bytes.size()));
    }
    auto importOnce = [&](duvhost::HostImport& host) {
        return ImportFile(0, "null", "out", input.c_str(), &host.record());
    };

    duvhost::HostImport reference;
    duvtest::resetAllocationCount();
    ASSERT_EQ(importOnce(reference), 0);
    const int allocations = duvtest::allocationCount();
    ASSERT_GE(allocations, 10);

    testing::internal::CaptureStdout();  // the allocator's own message
    int silent = 0;
    for (int skip = 0; skip < allocations; ++skip) {
        duvhost::HostImport host;
        int32_t result;
        {
            duvtest::AllocationFailure fail(skip);
            result = importOnce(host);
        }
        if (result == 0) ++silent;
        EXPECT_EQ(host.structure()->lpDriver, nullptr);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(silent, kSilentFailures);
    std::remove(input.c_str());
}

}  // namespace
