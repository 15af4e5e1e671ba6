// A whole import through the null device, the filter and its driver loaded as
// a host loads them, beside the least any two-pass reader can cost:
// `cat FILE FILE > /dev/null`, run after every import in the same run. Each
// shape of drawing is imported at 1, 10, 100 and 1000 MiB; the counters give
// the time per MiB, the ratio to the two-pass read and the peak memory so far
// (sizes run smallest first, so a flat peak shows that memory does not grow
// with the file). Colour lookups by name run at 1k to 64k definitions, each
// used once, beside the two-pass read of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/call_log.h"
#include "hostlib/filter_module.h"
#include "hostlib/host_import.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putFixed(Bytes& out, int32_t points) { put32(out, static_cast<uint32_t>(points) << 16); }

void putString(Bytes& out, const std::string& text) {
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void record(Bytes& out, uint8_t code, const Bytes& body) {
    out.push_back(code);
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// The opening records of every generated drawing: Version, PictureSize 612 x 792.
Bytes opening() {
    Bytes start = {'<', 'D', 'I', 'R', 'E', 'V', 'A', 'Z', 'O', 'D', 'U', 'D', '>'};
    record(start, 1, {0});
    record(start, 2, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0x64, 0, 0, 3, 0x18, 0, 0});
    return start;
}

std::string benchPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("duv-bench-" + name + ".duv")).string();
}

// Writes the opening, `first`, `chunk` repeated to about `mebibytes` MiB and
// End, unless the file is there already.
std::string writeRepeated(const std::string& name, const Bytes& first, const Bytes& chunk,
                          long long mebibytes) {
    const std::string path = benchPath(name);
    if (std::filesystem::exists(path)) return path;
    Bytes start = opening();
    start.insert(start.end(), first.begin(), first.end());
    Bytes end;
    record(end, 255, {});
    const std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    std::fwrite(start.data(), 1, start.size(), out);
    const long long target = mebibytes << 20;
    for (long long written = 0; written < target; written += static_cast<long long>(chunk.size()))
        std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fwrite(end.data(), 1, end.size(), out);
    std::fclose(out);
    std::filesystem::rename(partial, path);
    return path;
}

// Attribute records of 6 to 10 bytes and a short unhandled one.
std::string smallRecords(int mebibytes) {
    Bytes chunk;
    for (int i = 0; i < 1000; ++i) {
        record(chunk, 35, {0, 2, 0x80, 0});        // LineWidth 2.5
        record(chunk, 32, {0, 45, 0, 0});          // Rotation 45
        record(chunk, 33, {3});                    // PenPattern 3
        record(chunk, 34, {12});                   // FillPattern 12
        record(chunk, 36, {0, 3, 'R', 'e', 'd'});  // CurrentColour "Red"
        record(chunk, 41, {0});                    // CurveMode 0
        record(chunk, 200, {1, 2, 3});             // unhandled
    }
    return writeRepeated("small-" + std::to_string(mebibytes), {}, chunk, mebibytes);
}

// Attributes, an unhandled 96-byte record, a short polygon and a text block.
std::string mixedRecords(int mebibytes) {
    Bytes chunk;
    for (int i = 0; i < 1000; ++i) {
        record(chunk, 35, {0, 2, 0x80, 0});
        record(chunk, 33, {3});
        record(chunk, 36, {0, 3, 'R', 'e', 'd'});
        record(chunk, 200, Bytes(96, 0xAB));
        Bytes polygon, origin, text;
        put32(polygon, 5);
        for (int p = 0; p < 5; ++p) {
            putFixed(polygon, (i * 3 + p * 11) % 600);
            putFixed(polygon, (p * 17) % 700);
        }
        record(chunk, 129, polygon);
        record(chunk, 131, [i] {
            Bytes box;
            for (int v : {i % 500, 10, 50, 40}) putFixed(box, v);
            return box;
        }());
        putFixed(origin, 72);
        putFixed(origin, i % 700);
        origin.push_back(1);
        putString(text, "Hello, world " + std::to_string(i));
        record(chunk, 135, origin);  // TextBegin
        record(chunk, 136, text);    // TextRun
        record(chunk, 137, {});      // TextEnd
    }
    Bytes textSize;
    record(textSize, 43, {0, 12, 0, 0});  // TextSize 12
    return writeRepeated("mixed-" + std::to_string(mebibytes), textSize, chunk, mebibytes);
}

// Polylines of 1000 points each.
std::string longPolylines(int mebibytes) {
    Bytes chunk;
    for (int i = 0; i < 16; ++i) {
        Bytes line;
        put32(line, 1000);
        for (int p = 0; p < 1000; ++p) {
            putFixed(line, (i + p * 7) % 600);
            putFixed(line, (p * 13) % 700);
        }
        record(chunk, 130, line);
    }
    return writeRepeated("polylines-" + std::to_string(mebibytes), {}, chunk, mebibytes);
}

// 24-bit run-length bitmaps of 500 x 500, each row half literal bytes, half runs.
std::string bitmaps(int mebibytes) {
    constexpr int kSide = 500;
    const int rowBytes = kSide * 3;
    Bytes pixels;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < rowBytes / 2; ++x)
            pixels.push_back(static_cast<uint8_t>((x * 7 + y) % 127));
        for (int x = rowBytes / 2; x < rowBytes; x += 100)
            pixels.insert(pixels.end(), {0x80, 99, static_cast<uint8_t>((x / 100 + y) % 127)});
    }
    Bytes body;
    for (int v : {0, 0, 600, 600}) putFixed(body, v);
    body.push_back(0);
    for (uint32_t v : {0x59A66A95u, uint32_t{kSide}, uint32_t{kSide}, 24u,
                       static_cast<uint32_t>(pixels.size()), 2u, 0u, 0u})
        put32(body, v);
    body.insert(body.end(), pixels.begin(), pixels.end());
    Bytes chunk;
    record(chunk, 134, body);
    return writeRepeated("bitmaps-" + std::to_string(mebibytes), {}, chunk, mebibytes);
}

// n colours defined, then each used once, last defined first (a list search
// walks the whole list for every use).
std::string colours(int n) {
    const std::string path = benchPath("colours-" + std::to_string(n));
    if (std::filesystem::exists(path)) return path;
    Bytes body;
    for (int i = 0; i < n; ++i) {
        Bytes def;
        putString(def, "Colour " + std::to_string(i));
        for (int v : {i % 100, 50, 25}) putFixed(def, v);
        record(body, 4, def);  // ColourDefRgb
    }
    for (int i = n - 1; i >= 0; --i) {
        Bytes use;
        putString(use, "COLOUR " + std::to_string(i));
        record(body, 36, use);  // CurrentColour
    }
    return writeRepeated("colours-" + std::to_string(n), body, {}, 0);
}

long peakKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Wall and processor (user and system) seconds.
struct Cost {
    double wall = 0.0, cpu = 0.0;
    Cost& operator+=(const Cost& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double seconds(const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double processorSeconds(const struct rusage& usage) {
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ownProcessorSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return processorSeconds(usage);
}

// The filter as hosts load it: the module built beside the driver.
const duvhost::FilterModule& filterModule() {
    static const std::unique_ptr<duvhost::FilterModule> module = [] {
        std::string error;
        auto loaded =
            duvhost::FilterModule::load(std::string(DUV_MODULE_DIR) + "/ir_duv.flt", &error);
        if (loaded == nullptr) {
            std::fprintf(stderr, "import_bench: %s\n", error.c_str());
            std::exit(1);
        }
        return loaded;
    }();
    return *module;
}

// The status callback of a host that shows nothing and never asks to stop,
// as duvconvert's is without a terminal: the filter still asks it after
// every record, and that is part of the cost.
int32_t quietHost(ZelWord, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*) { return 0; }

// What `cat path path > /dev/null` costs.
Cost twoPassRead(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string cat = "cat";
    char* argv[] = {cat.data(), const_cast<char*>(path.c_str()), const_cast<char*>(path.c_str()),
                    nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    struct rusage usage {};
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0)
        wait4(pid, &status, 0, &usage);
    const auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return {std::chrono::duration<double>(stop - start).count(), processorSeconds(usage)};
}

// Imports `path` to the null device, each import followed by the two-pass
// read (not timed), so that both see the same machine state. The ratio is
// of processor time (user and system), which other work on the machine
// disturbs least; the wall-clock ratio is given beside it. Processor
// seconds per import.
double importBeside(benchmark::State& state, const std::string& path) {
    duvhost::ScopedEnv libraryPath("LD_LIBRARY_PATH", DUV_MODULE_DIR);
    Cost imported, read;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ownProcessorSeconds();
        duvhost::HostImport host;
        host.statusBlock().lpfnStatus = &quietHost;
        if (host.importFile(filterModule(), "null", "out", path.c_str()) != 0)
            state.SkipWithError("import failed");
        imported +=
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
             ownProcessorSeconds() - cpu};
        state.PauseTiming();
        read += twoPassRead(path);
        state.ResumeTiming();
    }
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    const double runs = static_cast<double>(state.iterations());
    const double mebibytes = bytes / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.counters["cpu_ms_per_MiB"] = imported.cpu / runs * 1e3 / mebibytes;
    state.counters["cat_cpu_ms_per_MiB"] = read.cpu / runs * 1e3 / mebibytes;
    state.counters["x_two_pass"] = imported.cpu / read.cpu;
    state.counters["x_two_pass_wall"] = imported.wall / read.wall;
    state.counters["peak_kB"] = static_cast<double>(peakKilobytes());
    return imported.cpu / runs;
}

struct Shape {
    const char* name;
    std::string (*file)(int);
};

const bool registered = [] {
    for (const Shape& shape : {Shape{"small", smallRecords}, Shape{"mixed", mixedRecords},
                               Shape{"polylines", longPolylines}, Shape{"bitmaps", bitmaps}}) {
        for (int mebibytes : {1, 10, 100, 1000}) {
            const std::string name =
                std::string("Import/") + shape.name + "/" + std::to_string(mebibytes) + "MiB";
            auto* b = benchmark::RegisterBenchmark(name.c_str(),
                                                   [shape, mebibytes](benchmark::State& state) {
                                                       importBeside(state, shape.file(mebibytes));
                                                   });
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (mebibytes >= 100) b->Iterations(mebibytes >= 1000 ? 1 : 3);
        }
    }
    for (int n : {1000, 4000, 16000, 64000}) {
        auto* b = benchmark::RegisterBenchmark(
            ("ImportColours/" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
                const double seconds = importBeside(state, colours(n));
                state.counters["us_per_colour"] = seconds * 1e6 / n;
            });
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (n >= 16000) b->Iterations(1);
    }
    return true;
}();

}  // namespace
