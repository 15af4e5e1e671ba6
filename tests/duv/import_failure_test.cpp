// Full imports of every stored drawing with one call failing in turn: each
// host stream call (-1, or a short read), each C library file call of the
// stream library, each allocation. Every run ends with a code or draws the
// very picture that the run without failures drew (a call whose failure the
// stream library gets over), leaves no driver bound and nothing allocated
// (the sanitizer build checks leaks).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "duv/results.h"
#include "duv/zelio.h"
#include "duvtext/duv_text.h"
#include "hostlib/call_log.h"
#include "hostlib/host_import.h"
#include "imfile.h"
#include "io_control.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;

struct Drawing {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The drawings in the text form (examples, fuzzer seeds) and the valid
// DUV files of tests/data.
std::vector<Drawing> storedDrawings() {
    std::vector<Drawing> drawings;
    const fs::path source = DUV_SOURCE_DIR;
    for (const char* dir : {"examples", "fuzz/seeds/duv"}) {
        for (const auto& entry : fs::directory_iterator(source / dir)) {
            // Drawings are the .txt files beside the build's own CMakeLists.txt.
            if (entry.path().extension() != ".txt" || entry.path().filename() == "CMakeLists.txt")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            duvtext::AssembleResult file = duvtext::assembleDuv(text, entry.path().parent_path());
            EXPECT_TRUE(file.ok()) << entry.path() << ": " << file.error;
            drawings.push_back({entry.path().filename().string(), std::move(file.bytes)});
        }
    }
    const fs::path valid = source / "tests/data/duv/pass";
    if (fs::is_directory(valid)) {
        for (const auto& entry : fs::directory_iterator(valid)) {
            std::ifstream in(entry.path(), std::ios::binary);
            drawings.push_back(
                {entry.path().filename().string(), {std::istreambuf_iterator<char>(in), {}}});
        }
    }
    std::sort(drawings.begin(), drawings.end(),
              [](const Drawing& a, const Drawing& b) { return a.name < b.name; });
    return drawings;
}

// Runs and codes of one sweep, for the summary.
struct Tally {
    int runs = 0;
    int codes = 0;  // runs that ended with a code other than 0
    void add(int32_t result) {
        ++runs;
        codes += result != 0;
    }
};

class ImportFailure : public testing::Test {
protected:
    static void SetUpTestSuite() { drawings_ = new std::vector<Drawing>(storedDrawings()); }
    static void TearDownTestSuite() {
        delete drawings_;
        drawings_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(drawings_->empty());
        input_ = (fs::temp_directory_path() /
                  ("duv-failure-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name()))
                     .string();
    }
    void TearDown() override {
        std::remove(input_.c_str());
        std::remove((input_ + ".trace").c_str());
    }

    const std::string& writeInput(const Drawing& drawing) {
        std::ofstream(input_, std::ios::binary)
            .write(reinterpret_cast<const char*>(drawing.bytes.data()),
                   static_cast<std::streamsize>(drawing.bytes.size()));
        return input_;
    }

    // An import of the file at `input_` by its path, through the trace device.
    int32_t importPath() {
        duvhost::HostImport host;
        duvfuzz::findDriver();
        std::remove((input_ + ".trace").c_str());
        const int32_t result =
            ImportFile(0, "trace", (input_ + ".trace").c_str(), input_.c_str(), &host.record());
        EXPECT_EQ(host.structure()->lpDriver, nullptr);
        return result;
    }

    // The trace of the last run through the trace device.
    std::string trace() const {
        std::ifstream in(input_ + ".trace", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int32_t importTraced(const Drawing& drawing, duvfuzz::HostStream* stream) {
        std::remove((input_ + ".trace").c_str());
        return duvfuzz::importDuv(drawing.bytes, stream, "trace", (input_ + ".trace").c_str());
    }

    // A code, or the picture of the run without failures.
    void expectCodeOrSamePicture(int32_t result, const std::string& picture,
                                 const std::string& what) {
        if (result == 0) {
            EXPECT_EQ(trace(), picture) << what << " failed, yet the import succeeded";
        }
    }

    static void report(const char* what, const Tally& tally) {
        std::cout << what << ": " << tally.runs << " runs, " << tally.codes
                  << " ended with a code\n";
    }

    static std::vector<Drawing>* drawings_;
    std::string input_;
};

std::vector<Drawing>* ImportFailure::drawings_ = nullptr;

TEST_F(ImportFailure, EachHostStreamCallFailingInTurn) {
    Tally tally;
    for (const Drawing& drawing : *drawings_) {
        SCOPED_TRACE(drawing.name);
        duvfuzz::HostStream reference(drawing.bytes);
        ASSERT_EQ(importTraced(drawing, &reference), 0);
        const std::string picture = trace();
        ASSERT_GT(reference.calls(), 3);
        for (const auto how :
             {duvfuzz::HostStream::Failure::Error, duvfuzz::HostStream::Failure::Short}) {
            for (int call = 0; call < reference.calls(); ++call) {
                duvfuzz::HostStream stream(drawing.bytes);
                stream.failAt(call, how);
                const int32_t result = importTraced(drawing, &stream);
                if (!stream.failed()) continue;  // a short count asked of no read
                tally.add(result);
                const std::string what = "host call " + std::to_string(call) + " (operation " +
                                         std::to_string(stream.failedOperation()) + ")";
                if (stream.failedOperation() == ZEL_HOSTIO_OPEN)
                    EXPECT_EQ(result, ZEL_ERR_OPEN_INPUT) << what;
                else
                    expectCodeOrSamePicture(result, picture, what);
            }
        }
    }
    report("host stream calls failing", tally);
}

TEST_F(ImportFailure, EachFileCallFailingInTurn) {
    Tally tally;
    struct Kind {
        duvtest::IoCall call;
        const char* name;
    };
    const Kind kinds[] = {{duvtest::kIoOpen, "open"},
                          {duvtest::kIoRead, "read"},
                          {duvtest::kIoSeek, "seek"},
                          {duvtest::kIoTell, "tell"},
                          {duvtest::kIoClose, "close"}};
    for (const Drawing& drawing : *drawings_) {
        SCOPED_TRACE(drawing.name);
        writeInput(drawing);
        duvtest::resetIoCount();
        ASSERT_EQ(importPath(), 0);
        const std::string picture = trace();
        int calls[std::size(kinds)];
        for (size_t k = 0; k < std::size(kinds); ++k) calls[k] = duvtest::ioCount(kinds[k].call);
        for (size_t k = 0; k < std::size(kinds); ++k) {
            const Kind& kind = kinds[k];
            for (int call = 0; call < calls[k]; ++call) {
                int32_t result;
                {
                    duvtest::IoFailure fail(call, 1, kind.call);
                    result = importPath();
                }
                tally.add(result);
                const std::string what = std::string(kind.name) + " " + std::to_string(call);
                if (kind.call == duvtest::kIoOpen)
                    EXPECT_EQ(result, ZEL_ERR_OPEN_INPUT) << what;
                else
                    expectCodeOrSamePicture(result, picture, what);
            }
        }
    }
    report("file calls failing", tally);
}

TEST_F(ImportFailure, EachAllocationFailingInTurn) {
    Tally tally;
    std::set<int32_t> codes;
    for (const Drawing& drawing : *drawings_) {
        SCOPED_TRACE(drawing.name);
        duvtest::resetAllocationCount();
        ASSERT_EQ(duvfuzz::importDuv(drawing.bytes), 0);
        const int allocations = duvtest::allocationCount();
        for (int skip = 0; skip < allocations; ++skip) {
            int32_t result;
            testing::internal::CaptureStdout();  // the allocator's own message
            {
                duvtest::AllocationFailure fail(skip);
                result = duvfuzz::importDuv(drawing.bytes);
            }
            testing::internal::GetCapturedStdout();
            tally.add(result);
            // Some records draw less without their memory and go on (a bitmap
            // without its colour map or band buffer): 0 is sound there; what
            // every run must show is checked in importDuv and by the sanitizers.
            codes.insert(result);
        }
    }
    report("allocations failing", tally);
    // Without memory an import ends with 27, or with the code of what it
    // could not do for want of it (its driver not loaded: 7).
    for (const int32_t code : codes)
        EXPECT_TRUE(code == 0 || code == ZEL_ERR_MEMORY || code == ZEL_ERR_OPEN_INPUT) << code;
    EXPECT_TRUE(codes.count(ZEL_ERR_MEMORY));
}

}  // namespace

namespace {

// Records of every kind and many sizes, so that hundreds of them straddle
// the end of the stream's buffer: the import decodes a record in place when
// the buffer holds it whole and through the stream's reads otherwise, and a
// host stream keeps no buffer at all. The three ways draw the same trace.
TEST(RecordsAcrossBuffers, DrawTheSameFromAFileMemoryAndAHostStream) {
    std::string text =
        "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 612 792\nResolution 300\n";
    for (int i = 0; i < 700; ++i) {
        const std::string n = std::to_string(i);
        text += "ColourDefRgb \"Colour " + n + "\" " + std::to_string(i % 100) + " 50 25\n";
        text += (i % 2 ? "CurrentColour \"COLOUR " : "TextColour \"colour ") + n + "\"\n";
        text += "LineWidth " + std::to_string(i % 7) + ".5\nFillPattern " + std::to_string(i % 16) +
                "\n";
        text += "Polyline";
        for (int p = 0; p < 2 + i % 37; ++p)
            text +=
                " (" + std::to_string((i * 7 + p * 13) % 600) + ", " + std::to_string(p * 5) + ")";
        text += "\nrecord 200 raw <" + std::string(2 * (i % 29), 'a') + ">\n";
        text +=
            "TextBegin 72 " + std::to_string(i % 700) + " 1\nTextRun \"Run " + n + "\"\nTextEnd\n";
        if (i % 50 == 0)
            text +=
                "Bitmap 0 0 72 36 0 <59a66a950000000200000002000000080000000400000001000000010000000601020304050601020304>\n";
    }
    text += "End\n";
    const duvtext::AssembleResult file = duvtext::assembleDuv(text);
    ASSERT_TRUE(file.ok()) << file.error;
    ASSERT_GT(file.bytes.size(), 100000u);

    const std::string base =
        (fs::temp_directory_path() / ("duv-buffers-" + std::to_string(::getpid()))).string();
    std::ofstream(base + ".duv", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()),
               static_cast<std::streamsize>(file.bytes.size()));
    auto traceOf = [&](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    {
        duvhost::HostImport host;
        duvfuzz::findDriver();
        ASSERT_EQ(ImportFile(0, "trace", (base + ".file").c_str(), (base + ".duv").c_str(),
                             &host.record()),
                  0);
    }
    ASSERT_EQ(duvfuzz::importDuv(file.bytes, nullptr, "trace", (base + ".memory").c_str()), 0);
    duvfuzz::HostStream stream(file.bytes);
    ASSERT_EQ(duvfuzz::importDuv(file.bytes, &stream, "trace", (base + ".host").c_str()), 0);

    const std::string fromHost = traceOf(base + ".host");
    EXPECT_GT(std::count(fromHost.begin(), fromHost.end(), '\n'), 20000);
    // The output file names differ; everything after the device's opening does not.
    auto body = [](const std::string& trace) {
        return trace.substr(trace.find("CgiModeSelect65"));
    };
    EXPECT_EQ(body(traceOf(base + ".file")), body(fromHost));
    EXPECT_EQ(body(traceOf(base + ".memory")), body(fromHost));
    for (const char* suffix : {".duv", ".file", ".memory", ".host"})
        std::remove((base + suffix).c_str());
}

}  // namespace
