// Drawing a million records on the picture devices of zlunx2.flt: rectangles
// and four-point polylines, alternately, on a letter page as the filter sets
// it up (144 units an inch). bench/wmf2svg-peer times a peer on as many
// rectangles in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "hostlib/call_log.h"
#include "hostlib/driver_module.h"

namespace {

constexpr int kRecords = 1000000;

void draw(benchmark::State& state, const char* kind) {
    duvhost::CallLog file;
    for (auto _ : state) {
        std::string error;
        auto d = duvhost::DriverModule::load(DUV_DRIVER_MODULE, &error);
        if (d == nullptr ||
            d->call<CgiSlotOpenDevice>(file.path().c_str(), kind, ZelWord{0}, ZelWord{0},
                                       static_cast<HostStatusBlock*>(nullptr)) != 0) {
            state.SkipWithError("driver not opened");
            return;
        }
        DriverRect extent{};
        extent.y0.dValue = 1584;
        extent.x1.dValue = 1224;
        const double factor = 25.4 / 144, width = 2;
        const DriverColour blue = {0, {}, 0, {}, 200, {}}, red = {220, {}, 40, {}, 40, {}};
        d->call<CgiSlotBeginPicture>("bench");
        d->call<CgiSlotVdcExtent>(&extent);
        d->call<CgiSlotViewportSpecMode>(int16_t{1}, &factor);
        d->call<CgiSlotDeviceViewport>(&extent);
        d->call<CgiSlotBeginPictureBody>();
        d->call<CgiSlotEdgeVisibility>(int16_t{1});
        d->call<CgiSlotInteriorStyle>(int16_t{1});
        d->call<CgiSlotFillColour>(&red);
        d->call<CgiSlotEdgeColour>(&blue);
        d->call<CgiSlotLineColour>(&blue);
        d->call<CgiSlotLineWidth>(&width);
        d->call<CgiSlotEdgeWidth>(&width);
        for (int i = 0; i < kRecords; ++i) {
            const double x = (i * 37) % 1150, y = (i * 53) % 1500;
            if (i % 2 == 0) {
                const DriverPoint corners[2] = {{x, y}, {x + 60, y + 40}};
                d->call<CgiSlotRectangle>(corners);
            } else {
                const DriverPoint points[4] = {{x, y}, {x + 30, y + 50}, {x + 60, y}, {x + 70, y + 70}};
                d->call<CgiSlotPolyline>(int16_t{4}, points);
            }
        }
        d->call<CgiSlotEndPicture>();
        d->call<CgiSlotCloseDevice>();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                           benchmark::Counter::kIsRate);
}

void BM_MillionRecordsSvg(benchmark::State& state) { draw(state, "svg"); }
void BM_MillionRecordsPng(benchmark::State& state) { draw(state, "png"); }
BENCHMARK(BM_MillionRecordsSvg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MillionRecordsPng)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
