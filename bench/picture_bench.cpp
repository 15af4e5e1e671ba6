// Drawing a million records on the picture devices of zlunx2.flt: rectangles
// and four-point polylines, alternately, on a letter page as the filter sets
// it up (144 units an inch). bench/wmf2svg-peer times a peer on as many
// rectangles in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/call_log.h"
#include "hostlib/driver_module.h"

namespace {

constexpr int kRecords = 1000000;

// The driver with a letter page begun on the device `kind`, drawing into
// `path`; null (and the benchmark skipped) when it cannot be opened.
std::unique_ptr<duvhost::DriverModule> letterPage(benchmark::State& state, const char* kind,
                                                  const std::string& path) {
    std::string error;
    auto d = duvhost::DriverModule::load(DUV_DRIVER_MODULE, &error);
    if (d == nullptr || d->call<CgiSlotOpenDevice>(path.c_str(), kind, ZelWord{0}, ZelWord{0},
                                                   static_cast<HostStatusBlock*>(nullptr)) != 0) {
        state.SkipWithError("driver not opened");
        return nullptr;
    }
    DriverRect extent{};
    extent.y0.dValue = 1584;
    extent.x1.dValue = 1224;
    const double factor = 25.4 / 144;
    d->call<CgiSlotBeginPicture>("bench");
    d->call<CgiSlotVdcExtent>(&extent);
    d->call<CgiSlotViewportSpecMode>(int16_t{1}, &factor);
    d->call<CgiSlotDeviceViewport>(&extent);
    d->call<CgiSlotBeginPictureBody>();
    return d;
}

void draw(benchmark::State& state, const char* kind) {
    duvhost::CallLog file;
    for (auto _ : state) {
        auto d = letterPage(state, kind, file.path());
        if (d == nullptr) return;
        const double width = 2;
        const DriverColour blue = {0, {}, 0, {}, 200, {}}, red = {220, {}, 40, {}, 40, {}};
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
                const DriverPoint points[4] = {
                    {x, y}, {x + 30, y + 50}, {x + 60, y}, {x + 70, y + 70}};
                d->call<CgiSlotPolyline>(int16_t{4}, points);
            }
        }
        d->call<CgiSlotEndPicture>();
        d->call<CgiSlotCloseDevice>();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["records_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}

void BM_MillionRecordsSvg(benchmark::State& state) { draw(state, "svg"); }
void BM_MillionRecordsPng(benchmark::State& state) { draw(state, "png"); }
BENCHMARK(BM_MillionRecordsSvg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MillionRecordsPng)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One dashed polyline of 60,000 points, wider than the page, dashed a
// thousandth of its width, crossing the page back and forth: the filter
// hands it over in strokes of 2047 points. The page's work budget keeps each
// resolution within the 25 s that the fuzzers allow an input; the counter
// limit_ratio is the time over that limit.
constexpr int kWidePoints = 60000;
constexpr int kStrokePoints = 2047;
constexpr double kLimitSeconds = 25;

void dashedWide(benchmark::State& state, const std::string& kind) {
    std::vector<DriverPoint> points(kWidePoints);
    uint32_t seed = 7;
    for (DriverPoint& p : points) {
        seed = seed * 1103515245u + 12345u;
        p.x = (seed >> 8) % 1224;
        seed = seed * 1103515245u + 12345u;
        p.y = (seed >> 8) % 1584;
    }
    duvhost::CallLog file;
    for (auto _ : state) {
        auto d = letterPage(state, kind.c_str(), file.path());
        if (d == nullptr) return;
        const double width = 6000, repeat = 12;
        const DriverColour black = {0, {}, 0, {}, 0, {}};
        const DriverIndexCell type = {-1, 0}, dashes[2] = {{2, 0}, {4, 0}};
        d->call<CgiSlotLineColour>(&black);
        d->call<CgiSlotLineWidth>(&width);
        d->call<CgiSlotLineTypeDefinition>(&type, &repeat, int32_t{2}, dashes);
        d->call<CgiSlotLineType>(&type);
        for (int at = 0; at + 1 < kWidePoints; at += kStrokePoints - 1) {
            const int count = std::min(kStrokePoints, kWidePoints - at);
            d->call<CgiSlotPolyline>(static_cast<int16_t>(count), points.data() + at);
        }
        d->call<CgiSlotEndPicture>();
        d->call<CgiSlotCloseDevice>();
    }
    state.counters["limit_ratio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLimitSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DashedWidePolyline(benchmark::State& state) {
    dashedWide(state, state.range(0) == 0 ? std::string("svg")
                                          : "png,dpi=" + std::to_string(state.range(0)));
}
// 0: svg; else png at that many pixels an inch.
BENCHMARK(BM_DashedWidePolyline)
    ->Arg(0)
    ->Arg(1)
    ->Arg(72)
    ->Arg(300)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
