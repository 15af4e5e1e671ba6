// Sequential reads of a 256 MiB file through the stream library, each beside
// the C library doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "duv/zelio.h"

namespace {

// Compares the stream library with C stdio on one shared file of pseudo-random bytes. Each
// benchmark fetches the path before its timed loop, so the file is already written when timing
// starts. An iteration then opens the file, reads it to the end, closes it and checks the byte
// total, which makes a read that stops early show as an error. The size is a multiple of every
// request and of the 1 MiB chunk that fills the file, and the totals rely on that.
constexpr size_t kFileSize = size_t{256} << 20;

// The input file, written once and removed when the program ends.
class InputFile {
public:
    InputFile() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("zelio-bench-" + std::to_string(getpid()) + ".bin"))
                    .string();
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        std::vector<unsigned char> chunk(1 << 20);
        uint32_t x = 1;
        for (size_t done = 0; done < kFileSize; done += chunk.size()) {
            for (auto& b : chunk) {
                x = x * 1103515245u + 12345u;
                // Takes bits 16 to 23, as the low bits of such a generator repeat after short
                // periods. Seed 1 gives 198 first.
                b = static_cast<unsigned char>(x >> 16);
            }
            std::fwrite(chunk.data(), 1, chunk.size(), file);
        }
        std::fclose(file);
    }
    ~InputFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

const char* inputPath() {
    // Built on the first call and shared by all later ones; as a static it is destroyed at normal
    // program exit, which deletes the file.
    static InputFile file;
    return file.path();
}

// Every iteration reads the whole file, so bytes per second can be compared across request sizes
// and libraries.
void finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kFileSize));
}

void BM_zelRead(benchmark::State& state) {
    const auto request = static_cast<int32_t>(state.range(0));
    std::vector<char> buffer(static_cast<size_t>(request));
    const char* path = inputPath();
    for (auto _ : state) {
        const ZelHandle h = zelOpen(path, nullptr, ZEL_OPEN_READ);
        size_t total = 0;
        int32_t n;
        // Zero or a negative result ends the loop; the total tells a full read from one cut short.
        while ((n = zelRead(h, buffer.data(), request)) > 0) {
            benchmark::DoNotOptimize(buffer.data());
            total += static_cast<size_t>(n);
        }
        zelClose(h);
        if (total != kFileSize) state.SkipWithError("short read");
    }
    finish(state);
}

void BM_fread(benchmark::State& state) {
    const auto request = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(request);
    const char* path = inputPath();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path, "r");
        size_t total = 0;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, request, file)) > 0) {
            benchmark::DoNotOptimize(buffer.data());
            total += n;
        }
        std::fclose(file);
        if (total != kFileSize) state.SkipWithError("short read");
    }
    finish(state);
}

void BM_getc(benchmark::State& state) {
    const char* path = inputPath();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path, "r");
        size_t total = 0;
        // Must be int: the data contains 0xFF bytes, which getc returns as 255, distinct from the
        // negative EOF.
        int c;
        while ((c = std::getc(file)) != EOF) {
            benchmark::DoNotOptimize(c);
            ++total;
        }
        std::fclose(file);
        if (total != kFileSize) state.SkipWithError("short read");
    }
    finish(state);
}

// Arrays of big-endian 32-bit values, as the DUV reader takes its records.
void BM_zelReadLong(benchmark::State& state) {
    // Counts values, not bytes: 4 means 16 bytes a call and 16,777,216 full calls for the file,
    // 1024 means 4096 bytes and 65,536 calls.
    const auto count = static_cast<int32_t>(state.range(0));
    std::vector<int32_t> values(static_cast<size_t>(count));
    const char* path = inputPath();
    for (auto _ : state) {
        const ZelHandle h = zelOpen(path, nullptr, ZEL_OPEN_READ);
        // The format is set on the handle, so it is repeated after each open and before the first
        // read.
        zelSetDataFormat(h, ZEL_ORDER_BIG, ZEL_REAL_IEEE);
        size_t total = 0;
        // Only full arrays count. A count that did not divide the file would leave a tail out of
        // total and fail the check below.
        while (zelReadLong(h, values.data(), count) == count) {
            benchmark::DoNotOptimize(values.data());
            total += static_cast<size_t>(count) * 4;
        }
        zelClose(h);
        if (total != kFileSize) state.SkipWithError("short read");
    }
    finish(state);
}

void BM_freadLong(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<uint32_t> values(count);
    const char* path = inputPath();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path, "r");
        size_t total = 0;
        while (std::fread(values.data(), 4, count, file) == count) {
            // Swaps the bytes in place, which on a little-endian machine turns big-endian file
            // values into native ones, the same work asked of zelReadLong.
            for (auto& v : values) v = __builtin_bswap32(v);
            benchmark::DoNotOptimize(values.data());
            total += count * 4;
        }
        std::fclose(file);
        if (total != kFileSize) state.SkipWithError("short read");
    }
    finish(state);
}

BENCHMARK(BM_zelRead)->Arg(1)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond);
// Has no argument, since getc takes one byte a call; its peers are the two read benchmarks at
// request size 1.
BENCHMARK(BM_getc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread)->Arg(1)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zelReadLong)->Arg(4)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_freadLong)->Arg(4)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
