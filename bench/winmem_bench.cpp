// Memory handles against the C library they sit on: one allocation each, so
// the cost of a handle over malloc should be the header and the zero-fill.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "duv/winmem.h"

namespace {

void BM_GlobalAllocLockFree(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        const ZelHandle h = GlobalAlloc(ZEL_GMEM_FLAGS, size);
        benchmark::DoNotOptimize(GlobalLock(h));
        GlobalFree(h);
    }
}
BENCHMARK(BM_GlobalAllocLockFree)->Arg(16)->Arg(4096)->Arg(12288);

void BM_CallocFree(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::calloc(1, size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_CallocFree)->Arg(16)->Arg(4096)->Arg(12288);

void BM_GlobalHandleLookup(benchmark::State& state) {
    const ZelHandle h = GlobalAlloc(ZEL_GMEM_FLAGS, 64);
    void* data = GlobalLock(h);
    for (auto _ : state) benchmark::DoNotOptimize(GlobalHandle(data));
    GlobalFree(h);
}
BENCHMARK(BM_GlobalHandleLookup);

}  // namespace
