// The colour picker's colour work per change. An OKLCH slider drag move: the channel set through
// the gamut search and the slider's 13 gradient stops sampled again, each a gamut search (goal:
// under 0.5 ms). The character-cell area at its bound of 240 × 64 cells recoloured for a new hue:
// one HSB conversion per cell (goal: a frame, under 16 ms). The figures are the model's share of
// the change; the reactive bindings around them are measured by the components benchmarks.
#include "kiv-base/color_picker/model.h"

#include "kiv-core/style/color.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using kiv_base::color_picker::ColorChannel;
using kiv_base::color_picker::ColorSpace;
using kiv_base::color_picker::Model;
using kiv_base::color_picker::Triple;

void BM_OklchSliderDragMove(benchmark::State& state) {
    // Far outside the gamut, so that every sample searches.
    Model m = Model{}.with_triple(ColorSpace::Oklch, {50, 0.4, 30});
    double hue = 0;
    std::vector<kiv_core::style::Color> stops(13);
    for (auto _ : state) {
        hue = hue >= 359 ? 0 : hue + 1.3;
        m = m.with_channel(ColorSpace::Oklch, ColorChannel::Hue, hue);
        for (size_t j = 0; j <= 12; ++j)
            stops[j] = kiv_core::style::Color::from(m.track(ColorSpace::Oklch, ColorChannel::Chroma, double(j) / 12));
        benchmark::DoNotOptimize(stops.data());
    }
    state.SetLabel("goal: under 0.5 ms a move");
}
BENCHMARK(BM_OklchSliderDragMove)->Unit(benchmark::kMicrosecond);

void BM_CellAreaRecoloured(benchmark::State& state) {
    constexpr size_t COLUMNS = 240, ROWS = 64;
    std::vector<kiv_core::style::Color> cells(COLUMNS * ROWS);
    double hue = 0;
    for (auto _ : state) {
        hue = hue >= 359 ? 0 : hue + 1;
        for (size_t r = 0; r < ROWS; ++r)
            for (size_t c = 0; c < COLUMNS; ++c) {
                const Triple rgb = kiv_base::color_picker::rgb_of(
                    ColorSpace::Hsb, {hue, double(c) / (COLUMNS - 1) * 100, (1 - double(r) / (ROWS - 1)) * 100});
                cells[r * COLUMNS + c] = kiv_core::style::Color::rgba(uint8_t(rgb[0] * 255), uint8_t(rgb[1] * 255),
                                                                      uint8_t(rgb[2] * 255), 255);
            }
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetLabel("goal: a frame, under 16 ms");
}
BENCHMARK(BM_CellAreaRecoloured)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
