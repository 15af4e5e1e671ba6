// Every stored input replayed through the reader that the fuzzers drive with
// it: the files of tests/data/FORMAT/pass and fail, among them each input
// that once crashed, hung, leaked or tripped a sanitizer (crash-N, hang-N,
// leak-N). A run that breaks a reader's rule stops the test; the sanitizer
// build also shows every leak and overrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "readers.h"

namespace {

namespace fs = std::filesystem;

// The format picks the reader in the test below, and valid asks for success on top of a normal
// end.
struct Stored {
    std::string format;  // the folder under tests/data
    bool valid;          // under pass/
    fs::path path;
};

// gtest prints the path in its messages instead of the raw bytes of the struct.
void PrintTo(const Stored& input, std::ostream* out) { *out << input.path.string(); }

std::vector<Stored> storedInputs() {
    std::vector<Stored> inputs;
    const fs::path data = DUV_DATA_DIR;
    for (const auto& format : fs::directory_iterator(data)) {
        for (const char* kind : {"pass", "fail"}) {
            const fs::path dir = format.path() / kind;
            // A format may lack either folder, and plain files directly under the data folder are
            // passed over here too.
            if (!fs::is_directory(dir)) continue;
            for (const auto& file : fs::directory_iterator(dir)) {
                if (!file.is_regular_file()) continue;
                inputs.push_back({format.path().filename().string(), kind[0] == 'p', file.path()});
            }
        }
    }
    // Directory iteration has no fixed order; sorting keeps the order of the tests the same from
    // run to run.
    std::sort(inputs.begin(), inputs.end(),
              [](const Stored& a, const Stored& b) { return a.path < b.path; });
    return inputs;
}

// An empty file gives an empty vector, which is replayed like other input.
std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Replay : public testing::TestWithParam<Stored> {};

// Chooses the reader by the folder name. Most branches check no result: the input passes if the
// reader comes back without stopping the test.
TEST_P(Replay, EndsWithACodeAndReleasesEverything) {
    const Stored& input = GetParam();
    const std::vector<uint8_t> bytes = bytesOf(input.path);
    // The file is imported from memory and through a host stream, and both must return the same
    // code. An input under fail/ need not give a particular code, only the same one twice.
    if (input.format == "duv") {
        const int32_t fromMemory = duvfuzz::importDuv(bytes);
        duvfuzz::HostStream stream(bytes);
        const int32_t throughHost = duvfuzz::importDuv(bytes, &stream);
        EXPECT_EQ(fromMemory, throughHost) << "the same file, read two ways";
        if (input.valid) {
            EXPECT_EQ(fromMemory, 0);
        }
        duvfuzz::dumpDuv(bytes);
#ifdef DUV_PICTURES
        const int32_t drawn = duvfuzz::drawDuv(bytes);
        if (input.valid) {
            EXPECT_EQ(drawn, 0) << "drawn on the picture devices";
        }
#endif
    } else if (input.format == "duvtext") {
        duvfuzz::assembleText(bytes);
    } else if (input.format == "resource") {
        // The output is captured only to keep it out of the test log; both captures must be ended
        // again, and their text is dropped.
        testing::internal::CaptureStdout();  // the listings
        testing::internal::CaptureStderr();
        duvfuzz::readResources(bytes, duvfuzz::scratchPath("replay-resource"));
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    } else if (input.format == "cfb") {
        duvfuzz::readDocument(bytes);
    } else if (input.format == "ini") {
        duvfuzz::readProfile(bytes, duvfuzz::scratchPath("replay-profile") + ".ini");
    } else {
        // A new folder under the data directory fails here until it gets a branch of its own.
        ADD_FAILURE() << "no reader replays " << input.format << " files";
    }
}

INSTANTIATE_TEST_SUITE_P(Stored, Replay, testing::ValuesIn(storedInputs()),
                         [](const testing::TestParamInfo<Stored>& info) {
                             // gtest wants unique names without punctuation: duv/pass/a-1.bin
                             // becomes "duv_pass_a_1_bin". Files in one folder must therefore
                             // differ in more than their punctuation.
                             std::string name = info.param.format + "_" +
                                                (info.param.valid ? "pass" : "fail") + "_" +
                                                info.param.path.filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// An empty list would replay nothing, so the search itself is tested.
TEST(Replay, FindsTheStoredInputs) { EXPECT_FALSE(storedInputs().empty()); }

}  // namespace
