// The cost of one driver call through the operation table: the null device
// (what benchmarks of the import put behind the filter) and the trace device.
#include <benchmark/benchmark.h>

#include <string>

#include "hostlib/call_log.h"
#include "hostlib/driver_module.h"

namespace {

const DriverPoint kPoints[4] = {{0, 0}, {100.5, 0}, {100.5, 50.25}, {0, 50.25}};

std::unique_ptr<duvhost::DriverModule> openDriver(const char* kind, const std::string& file) {
    std::string error;
    auto driver = duvhost::DriverModule::load(DUV_DRIVER_MODULE, &error);
    if (driver != nullptr &&
        driver->call<CgiSlotOpenDevice>(file.c_str(), kind, ZelWord{0}, ZelWord{0},
                                        static_cast<HostStatusBlock*>(nullptr)) != 0)
        driver.reset();
    return driver;
}

void polylines(benchmark::State& state, const char* kind) {
    duvhost::CallLog file;
    auto driver = openDriver(kind, file.path());
    if (driver == nullptr) {
        state.SkipWithError("driver not opened");
        return;
    }
    for (auto _ : state) driver->call<CgiSlotPolyline>(int16_t{4}, kPoints);
    state.SetItemsProcessed(state.iterations());
}

void BM_PolylineNull(benchmark::State& state) { polylines(state, "null"); }
void BM_PolylineTrace(benchmark::State& state) { polylines(state, "trace"); }
BENCHMARK(BM_PolylineNull);
BENCHMARK(BM_PolylineTrace);

}  // namespace
