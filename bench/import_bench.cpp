// A whole import through the null device against reading the same file twice
// (the import reads it twice: prescan and drawing pass) with read(2) into a
// 12288-byte buffer. Peak memory is reported after each size, smallest first,
// to show that it does not grow with the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imfile.h"
#include "hostlib/call_log.h"
#include "hostlib/host_import.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void record(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& body) {
    out.push_back(code);
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// The opening records of every generated drawing: Version, PictureSize 612 x 792.
std::vector<uint8_t> opening() {
    std::vector<uint8_t> start = {'<', 'D', 'I', 'R', 'E', 'V', 'A', 'Z', 'O', 'D', 'U', 'D', '>'};
    record(start, 1, {0});
    record(start, 2, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0x64, 0, 0, 3, 0x18, 0, 0});
    return start;
}

// Writes the opening, `first`, `chunk` repeated to about `megabytes` MB, and End.
void writeRepeated(const std::string& path, const std::vector<uint8_t>& first,
                   const std::vector<uint8_t>& chunk, int megabytes) {
    std::vector<uint8_t> start = opening();
    start.insert(start.end(), first.begin(), first.end());
    std::vector<uint8_t> end;
    record(end, 255, {});
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(start.data(), 1, start.size(), out);
    const long long target = static_cast<long long>(megabytes) << 20;
    for (long long written = 0; written < target; written += static_cast<long long>(chunk.size()))
        std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fwrite(end.data(), 1, end.size(), out);
    std::fclose(out);
}

// A DUV file of about `megabytes` MB of attribute and unhandled records.
std::string makeFile(int megabytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("duv-bench-" + std::to_string(megabytes) + "mb.duv")).string();
    if (std::filesystem::exists(path)) return path;
    std::vector<uint8_t> chunk;
    const std::vector<uint8_t> width = {0, 2, 0x80, 0};        // LineWidth 2.5
    const std::vector<uint8_t> angle = {0, 45, 0, 0};          // Rotation 45
    const std::vector<uint8_t> pen = {3};                      // PenPattern 3
    const std::vector<uint8_t> fill = {12};                    // FillPattern 12
    const std::vector<uint8_t> colour = {0, 3, 'R', 'e', 'd'};  // CurrentColour "Red"
    const std::vector<uint8_t> opaque(96, 0xAB);               // an unhandled record
    for (int i = 0; i < 1000; ++i) {
        record(chunk, 35, width);
        record(chunk, 32, angle);
        record(chunk, 33, pen);
        record(chunk, 34, fill);
        record(chunk, 36, colour);
        record(chunk, 200, opaque);
    }
    writeRepeated(path, {}, chunk, megabytes);
    return path;
}

long peakKilobytes() {
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}


void putFixed(std::vector<uint8_t>& out, int32_t points) { put32(out, static_cast<uint32_t>(points) << 16); }

// About `megabytes` MB of polylines, polygons and text blocks.
std::string makeDrawingFile(int megabytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("duv-bench-drawing-" + std::to_string(megabytes) + "mb.duv")).string();
    if (std::filesystem::exists(path)) return path;
    std::vector<uint8_t> chunk;
    for (int i = 0; i < 1000; ++i) {
        std::vector<uint8_t> line, polygon, origin, text;
        put32(line, 20);
        for (int p = 0; p < 20; ++p) {
            putFixed(line, (i + p * 7) % 600);
            putFixed(line, (p * 13) % 700);
        }
        put32(polygon, 10);
        for (int p = 0; p < 10; ++p) {
            putFixed(polygon, (i * 3 + p * 11) % 600);
            putFixed(polygon, (p * 17) % 700);
        }
        putFixed(origin, 72);
        putFixed(origin, i % 700);
        origin.push_back(1);
        const std::string words = "Hello, world " + std::to_string(i);
        text.push_back(0);
        text.push_back(static_cast<uint8_t>(words.size()));
        text.insert(text.end(), words.begin(), words.end());
        record(chunk, 130, line);     // Polyline
        record(chunk, 129, polygon);  // Polygon
        record(chunk, 135, origin);   // TextBegin
        record(chunk, 136, text);     // TextRun
        record(chunk, 137, {});       // TextEnd
    }
    std::vector<uint8_t> textSize;
    record(textSize, 43, {0, 12, 0, 0});  // TextSize 12
    writeRepeated(path, textSize, chunk, megabytes);
    return path;
}

// One 4000 x 4000 24-bit run-length bitmap: each row half literal bytes,
// half runs. The decoded rows (48 MB) go out in bands of 2 rows of 12000 bytes.
constexpr int kBitmapSide = 4000;

std::string makeBitmapFile() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "duv-bench-bitmap-4000.duv").string();
    if (std::filesystem::exists(path)) return path;
    // Written row by row, so that the benchmark's peak memory is the import's.
    const int rowBytes = kBitmapSide * 3;
    auto encodedRow = [rowBytes](int y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < rowBytes / 2; ++x) row.push_back(static_cast<uint8_t>((x * 7 + y) % 127));
        for (int x = rowBytes / 2; x < rowBytes; x += 200)
            row.insert(row.end(), {0x80, 199, static_cast<uint8_t>((x / 200 + y) % 127)});
        return row;
    };
    const auto pixelBytes = static_cast<uint32_t>(encodedRow(0).size() * kBitmapSide);
    std::vector<uint8_t> body;
    for (int v : {0, 0, 600, 600}) putFixed(body, v);
    body.push_back(0);
    for (uint32_t v : {0x59A66A95u, uint32_t{kBitmapSide}, uint32_t{kBitmapSide}, 24u, pixelBytes,
                       2u, 0u, 0u})
        put32(body, v);
    std::vector<uint8_t> start = opening();
    start.push_back(134);
    put32(start, static_cast<uint32_t>(body.size()) + pixelBytes);
    start.insert(start.end(), body.begin(), body.end());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(start.data(), 1, start.size(), out);
    for (int y = 0; y < kBitmapSide; ++y) {
        const std::vector<uint8_t> row = encodedRow(y);
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::vector<uint8_t> end;
    record(end, 255, {});
    std::fwrite(end.data(), 1, end.size(), out);
    std::fclose(out);
    return path;
}

void importNull(benchmark::State& state, const std::string& input) {
    duvhost::ScopedEnv libraryPath("LD_LIBRARY_PATH", DUV_MODULE_DIR);
    for (auto _ : state) {
        duvhost::HostImport host;
        host.removeCallback();
        if (ImportFile(0, "null", "out", input.c_str(), &host.record()) != 0)
            state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(input)));
    state.counters["peak_kB"] = static_cast<double>(peakKilobytes());
}

void readTwice(benchmark::State& state, const std::string& input) {
    std::vector<char> buffer(12288);
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const int fd = ::open(input.c_str(), O_RDONLY);
            while (::read(fd, buffer.data(), buffer.size()) > 0) benchmark::ClobberMemory();
            ::close(fd);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(input)));
}

void BM_ImportNullDevice(benchmark::State& state) {
    importNull(state, makeFile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ImportNullDevice)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ReadTwice(benchmark::State& state) {
    readTwice(state, makeFile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ReadTwice)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ImportDrawingNullDevice(benchmark::State& state) {
    importNull(state, makeDrawingFile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ImportDrawingNullDevice)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ReadDrawingTwice(benchmark::State& state) {
    readTwice(state, makeDrawingFile(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ReadDrawingTwice)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ImportBitmapNullDevice(benchmark::State& state) {
    importNull(state, makeBitmapFile());
    state.counters["decoded_MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBitmapSide * kBitmapSide * 3 / 1e6,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportBitmapNullDevice)->Unit(benchmark::kMillisecond);

void BM_ReadBitmapTwice(benchmark::State& state) { readTwice(state, makeBitmapFile()); }
BENCHMARK(BM_ReadBitmapTwice)->Unit(benchmark::kMillisecond);

}  // namespace
