// Compound documents: one large stream written and read back through the
// stream library, in the chunk sizes callers use. The peers (libgsf and
// olefile), and the memory a read needs, are measured on the same sizes by
// bench/zeldoc-vs-peers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "duv/zeldoc.h"
#include "duv/zelio.h"

namespace {

// Times writing and reading one stream, "Data", inside a storage, "Root Entry", inside a document
// file. Both benchmarks go through writeDocument: the write benchmark times it, while the read
// benchmark calls it once before timing and then reads the stream back. Handles are opened from
// file to storage to stream and closed in the reverse order. File names carry the process id, so
// two runs at once do not share a file.
std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("zeldoc-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// A fixed seed gives the same bytes in every run. The product wraps modulo 2^32 and bits 16 to 23
// become the byte, so seed 7 gives 108 first.
std::vector<unsigned char> chunkOf(size_t size) {
    std::vector<unsigned char> chunk(size);
    uint32_t x = 7;
    for (auto& b : chunk) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return chunk;
}

// Writes whole chunks until at least size bytes are out: 16 MiB in chunks of 100 takes 167,773
// writes and ends 84 bytes over.
bool writeDocument(const std::string& path, int64_t size, const std::vector<unsigned char>& chunk) {
    const ZelHandle file = zelOpen(path.c_str(), nullptr, ZEL_OPEN_CREATE);
    const ZelHandle root = zelCreateStorage(file, 0, "Root Entry");
    const ZelHandle stream = zelCreateStream(root, "Data");
    bool ok = stream != 0;
    for (int64_t done = 0; ok && done < size; done += static_cast<int64_t>(chunk.size()))
        ok = zelWrite(stream, chunk.data(), static_cast<int32_t>(chunk.size())) ==
             static_cast<int32_t>(chunk.size());
    zelClose(stream);
    // The close stands before "&& ok" so that it runs even after a failed write.
    ok = zelCloseStorage(root) == 0 && ok;
    ok = zelClose(file) == 0 && ok;
    return ok;
}

// Arguments: stream size in MiB, chunk size in bytes.
void BM_WriteStream(benchmark::State& state) {
    const int64_t size = state.range(0) << 20;
    const auto chunk = chunkOf(static_cast<size_t>(state.range(1)));
    const std::string path = tempPath("write.doc");
    for (auto _ : state) {
        if (!writeDocument(path, size, chunk)) state.SkipWithError("writing failed");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_WriteStream)
    ->Args({256, 65536})
    ->Args({256, 4096})
    ->Args({16, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadStream(benchmark::State& state) {
    const int64_t size = state.range(0) << 20;
    const std::string path = tempPath("read.doc");
    // Chunks of 65536 divide both stream sizes exactly, so the stream holds size bytes and the
    // equality test on total below can hold.
    if (!writeDocument(path, size, chunkOf(65536))) {
        state.SkipWithError("writing failed");
        return;
    }
    std::vector<unsigned char> buffer(static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        const ZelHandle file = zelOpen(path.c_str(), nullptr, ZEL_OPEN_READ);
        const ZelHandle root = zelOpenStorage(file, "Root Entry");
        const ZelHandle stream = zelOpenStream(root, "Data");
        int64_t total = 0;
        // The last read may be short, 16 bytes for 16 MiB in requests of 100, so got is added
        // rather than the request.
        for (int32_t got;
             (got = zelRead(stream, buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;)
            total += got;
        zelCloseStream(stream);
        zelCloseStorage(root);
        zelClose(file);
        if (total != size) state.SkipWithError("short read");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReadStream)
    ->Args({256, 65536})
    ->Args({256, 4096})
    ->Args({16, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
