// An SVG document of 100,000 elements (10,000 groups of 9 shapes), sized and drawn at 256 pixels as
// the image loader does: its natural size, then its raster, each through the SVG helper process that
// checks, converts and draws documents; the raster reuses what reading the document for its size found.
// Each iteration reads a document it has not seen. Goal: both together
// under 1 s.

#include "kiv-core/svg/svg.h"
#include "kiv-platform-macos/image/svg.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

namespace svg = kiv_platform_macos::image::svg;

constexpr double SVG_GOAL_MS = 1000.0;

std::vector<uint8_t> many_element_document() {
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000' viewBox='0 0 1000 1000'>";
    for (int g = 0; g < 10000; ++g) {
        text += fmt::format("<g transform='translate({} {})'>", (g % 100) * 10, (g / 100) * 10);
        for (int s = 0; s < 4; ++s) text += fmt::format("<rect x='{}' y='{}' width='4' height='4' fill='#36c'/>", s * 2, s);
        for (int s = 0; s < 4; ++s) text += fmt::format("<circle cx='{}' cy='5' r='2' fill='#c63'/>", s * 2);
        text += "<path d='M0 0L9 9' stroke='#333'/></g>";
    }
    text += "</svg>";
    return {text.begin(), text.end()};
}

void SvgSizedAndDrawn(benchmark::State& state) {
    auto document = many_element_document();
    const auto side = uint32_t(state.range(0));
    for (auto _ : state) {
        // Another document each time (one more trailing space): nothing is kept from the last one.
        document.push_back(' ');
        auto natural = svg::size(document);
        if (!natural) {
            state.SkipWithError(natural.error().c_str());
            break;
        }
        auto raster = svg::rasterize(document, side);
        if (!raster) {
            state.SkipWithError(raster.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(raster);
    }
    state.counters["elements"] = 100000;
    state.counters["goal_ms"] = SVG_GOAL_MS;
}
BENCHMARK(SvgSizedAndDrawn)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

// The helper's own share of that: reading, checking and converting the document for the renderer.
void SvgPrepared(benchmark::State& state) {
    const auto document = many_element_document();
    for (auto _ : state) {
        auto prepared = kiv_core::svg::prepare(document);
        if (!prepared) {
            state.SkipWithError("not prepared");
            break;
        }
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(SvgPrepared)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
