// Hostile pictures (the table the hostile-image tests run: a few bytes or kilobytes each declaring
// 16384 × 16384 JPEGs with an EXIF turn, 1-bit PNGs plain and interlaced, a 10,000-frame GIF, huge
// WebPs and a header claiming 60000 × 60000) through the platform's decode function as the image cache
// calls it: for a 64-pixel thumbnail and at the natural size. Each case reports its time, `peak_MiB`
// (how far the process's peak resident memory rose above where it stood before the decode, the
// kernel's high-water mark reset before each run) and whether the decode was refused. Goal: each under
// 256 MiB and 1 s.
//
// Hostile SVG documents (an 8192-pixel blur, 100,000 rectangles, 100,000 opacity groups, 20,000 opacity
// groups over a large raster) through the same decode function at their natural size: each reports
// its time, `helper_peak_MiB` (the peak resident memory of the helper process that drew it, a helper of
// its own for each run), whether it was refused (and why, as its label) and the raster's longer side. Goal: each under 256 MiB
// and 1 s.
#include "../kiv-platform-macos/tests/hostile_images_support.h"
#include "kiv-platform-macos/image/decode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

namespace image = kiv_platform_macos::image;
namespace hostile = kiv_platform_macos::testing::hostile;

constexpr double GOAL_MS = 1000;
constexpr double GOAL_MIB = 256;

void HostileDecode(benchmark::State& state, size_t index, uint32_t longest) {
    const hostile::HostileCase& c = hostile::cases()[index];
    const auto data = image::ImageData::from(c.bytes);
    uint64_t peak = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        hostile::reset_peak();
        const uint64_t before = hostile::status_bytes("VmRSS:");
        state.ResumeTiming();
        {
            auto decoded = image::decode(data, {longest, false});
            refused = !decoded;
            benchmark::DoNotOptimize(decoded);
        }
        state.PauseTiming();
        const uint64_t high = hostile::status_bytes("VmHWM:");
        peak = std::max(peak, high - std::min(before, high));
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = double(peak) / 1048576.0;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["file_bytes"] = double(c.bytes.size());
    state.counters["goal_ms"] = GOAL_MS;
    state.counters["goal_MiB"] = GOAL_MIB;
}

void HostileSvgDecode(benchmark::State& state, size_t index) {
    const hostile::HostileSvg& c = hostile::svg_cases()[index];
    const auto data = image::ImageData::from(c.bytes);
    uint64_t peak = 0;
    bool refused = false;
    int side = 0;
    std::string why;
    for (auto _ : state) {
        peak = std::max(peak, hostile::svg_helper_peak([&] {
            auto decoded = image::decode(data, {c.longest, true});
            refused = !decoded;
            if (!decoded) why = decoded.error();
            if (decoded) side = std::max(decoded->picture.first()->width(), decoded->picture.first()->height());
            benchmark::DoNotOptimize(decoded);
        }));
    }
    state.counters["helper_peak_MiB"] = double(peak) / 1048576.0;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["raster_side"] = side;
    state.SetLabel(why);
    state.counters["file_bytes"] = double(c.bytes.size());
    state.counters["goal_ms"] = GOAL_MS;
    state.counters["goal_MiB"] = GOAL_MIB;
}

const bool hostile_registered = [] {
    for (size_t i = 0; i < hostile::cases().size(); ++i) {
        for (uint32_t longest : {64u, 0u}) {
            const std::string name = "HostileDecode/" + hostile::cases()[i].name + (longest ? "/thumbnail 64" : "/natural size");
            benchmark::RegisterBenchmark(name.c_str(), [i, longest](benchmark::State& s) { HostileDecode(s, i, longest); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    for (size_t i = 0; i < hostile::svg_cases().size(); ++i) {
        const std::string name = "HostileSvgDecode/" + hostile::svg_cases()[i].name;
        benchmark::RegisterBenchmark(name.c_str(), [i](benchmark::State& s) { HostileSvgDecode(s, i); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    return true;
}();

}  // namespace
