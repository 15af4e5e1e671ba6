// A key near the end of a 2,000-line profile, beside plain reads of the same
// file in the same run: the whole file with fread, its lines with fgets, and
// its lines with the stream library's line reader that the profile calls use.
// BM_LookupVsFgets interleaves a lookup and an fgets pass and prints their
// ratio as "x_fgets".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "duv/winprof.h"
#include "duv/zelio.h"

namespace {

constexpr int kLines = 2000;
constexpr int kEntriesPerSection = 19;  // with its header, 20 lines a section

// The profile, written once and removed when the program ends.
class ProfileFile {
public:
    ProfileFile() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("profile-bench-" + std::to_string(getpid()) + ".ini"))
                    .string();
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        int lines = 0;
        for (int section = 0; lines < kLines; ++section) {
            std::fprintf(file, "[Mode %d]\n", section);
            ++lines;
            for (int entry = 0; entry < kEntriesPerSection && lines < kLines; ++entry, ++lines)
                std::fprintf(file, "Color%d=%d %d %d ; entry %d\n", entry, entry * 13 % 256,
                             section * 7 % 256, (entry + section) % 256, entry);
        }
        size_ = std::ftell(file);
        std::fclose(file);
    }
    ~ProfileFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }
    long size() const { return size_; }

private:
    std::string path_;
    long size_ = 0;
};

const ProfileFile& profile() {
    static ProfileFile file;
    return file;
}

// The last section holds 19 entries; the key sits two lines before the end.
constexpr char kSection[] = "Mode 99";
constexpr char kKey[] = "Color17";

void finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * profile().size());
}

void BM_GetPrivateProfileString(benchmark::State& state) {
    char value[256];
    for (auto _ : state) {
        const int32_t n =
            GetPrivateProfileString(kSection, kKey, "", value, sizeof value, profile().path());
        if (n == 0) state.SkipWithError("key not found");
        benchmark::DoNotOptimize(value);
    }
    finish(state);
}
BENCHMARK(BM_GetPrivateProfileString);

int fgetsPass() {
    char line[256];
    std::FILE* file = std::fopen(profile().path(), "rb");
    int lines = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) ++lines;
    std::fclose(file);
    return lines;
}

void BM_LookupVsFgets(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    char value[256];
    Clock::duration lookups{};
    Clock::duration passes{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (GetPrivateProfileString(kSection, kKey, "", value, sizeof value, profile().path()) == 0)
            state.SkipWithError("key not found");
        const auto looked = Clock::now();
        benchmark::DoNotOptimize(fgetsPass());
        const auto passed = Clock::now();
        lookups += looked - start;
        passes += passed - looked;
        state.SetIterationTime(std::chrono::duration<double>(looked - start).count());
    }
    state.counters["x_fgets"] = std::chrono::duration<double>(lookups).count() /
                                std::chrono::duration<double>(passes).count();
}
BENCHMARK(BM_LookupVsFgets)->UseManualTime();

void BM_PlainReadWhole(benchmark::State& state) {
    static char data[1 << 17];
    for (auto _ : state) {
        std::FILE* file = std::fopen(profile().path(), "rb");
        size_t total = 0;
        for (size_t n; (n = std::fread(data, 1, sizeof data, file)) > 0;) total += n;
        std::fclose(file);
        benchmark::DoNotOptimize(total);
    }
    finish(state);
}
BENCHMARK(BM_PlainReadWhole);

void BM_PlainReadLines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fgetsPass());
    finish(state);
}
BENCHMARK(BM_PlainReadLines);

void BM_StreamReadLines(benchmark::State& state) {
    char line[256];
    for (auto _ : state) {
        const ZelHandle stream = zelOpen(profile().path(), nullptr, ZEL_OPEN_READ);
        int lines = 0;
        while (zelReadLine(stream, line, sizeof line) >= 0) ++lines;
        zelClose(stream);
        benchmark::DoNotOptimize(lines);
    }
    finish(state);
}
BENCHMARK(BM_StreamReadLines);

}  // namespace
