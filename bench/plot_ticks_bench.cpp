// The plot's tick generator and the alignment of two value axes: nice ticks for 1,000 random
// domains (goal: under 1 ms for all), 1,000 aligned pairs (goal: under 2 ms), the default texts of
// those ticks, the nearest row of a pointer move over 1,000,000 ordered rows (goal: within a
// frame, well under 1 ms), the x values and positions of 1,000,000 rows by field name with the
// nearest row over them (goal: within a frame), the nearest points of 100 series of 100,000 (goal: under 2 ms), and the
// colours of 10,000 and 100,000 series names (goal: linear).
#include "kiv-base/plot/axis/axis_ticks.h"
#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/geometry.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/series.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace kiv_base::plot;

std::vector<scale::Domain> plot_bench_domains(size_t n, uint32_t seed) {
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xFFFF) / 65535.0;
    };
    std::vector<scale::Domain> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double magnitude = std::pow(10.0, std::floor(next() * 12.0) - 6.0);
        const double a = (next() - 0.3) * magnitude, b = a + next() * magnitude + magnitude * 1e-3;
        out.push_back({a, b});
    }
    return out;
}

void PlotTicksThousandDomains(benchmark::State& state) {
    const auto domains = plot_bench_domains(1000, 7);
    size_t made = 0;
    for (auto _ : state) {
        for (const auto& [lo, hi] : domains) {
            const axis::ScaleTicks t{axis::ScaleTicks::Linear{std::nullopt, lo, hi}};
            made += t.ticks(std::nullopt, std::nullopt).values->size();
        }
        benchmark::DoNotOptimize(made);
    }
    state.SetLabel("goal: 1,000 domains under 1 ms");
}
BENCHMARK(PlotTicksThousandDomains)->Unit(benchmark::kMillisecond);

void PlotAlignThousandPairs(benchmark::State& state) {
    const auto a = plot_bench_domains(1000, 11), b = plot_bench_domains(1000, 13);
    size_t found = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); ++i) found += scale::align(a[i], b[i], 5).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel("goal: 1,000 pairs under 2 ms");
}
BENCHMARK(PlotAlignThousandPairs)->Unit(benchmark::kMillisecond);

void PlotDefaultTexts(benchmark::State& state) {
    const auto domains = plot_bench_domains(100, 17);
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& [lo, hi] : domains) {
            const auto t = axis::ScaleTicks{axis::ScaleTicks::Linear{std::nullopt, lo, hi}}.ticks(
                std::nullopt, std::nullopt);
            for (double v : *t.values) bytes += axis::default_text(t.precision, v).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel("the labels of 100 axes");
}
BENCHMARK(PlotDefaultTexts)->Unit(benchmark::kMicrosecond);

void PlotNearestRowMillion(benchmark::State& state) {
    std::vector<float> positions(1'000'000);
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<float>(i) * 0.0004f;
    // The order is found once per change of the positions, not per move.
    const auto order = geometry::order_of(positions);
    float at = 0;
    for (auto _ : state) {
        at = std::fmod(at + 37.3f, 400.0f);
        benchmark::DoNotOptimize(geometry::nearest_row(positions, at, order));
    }
    state.SetLabel("goal: a pointer move over 1,000,000 rows within a frame");
}
BENCHMARK(PlotNearestRowMillion)->Unit(benchmark::kMicrosecond);

// A data change over 1,000,000 rows with x by field name, as the plot's memos run it: the column
// read, the x map over its extent, every row's position and their order, then a pointer move's
// nearest row over them (goal: all within a frame, 16.7 ms).
void PlotXPositionsMillion(benchmark::State& state) {
    constexpr size_t count = 1'000'000;
    std::vector<double> xs(count);
    for (size_t i = 0; i < count; ++i) xs[i] = 2.0 * static_cast<double>(i / 10'000);
    const Rows rows = Rows::from_columns({{"x", std::move(xs)}});
    const RowAccessor by_name = RowAccessor::field(SharedString("x"));
    const std::optional<scale::Scale> none;
    float at = 0;
    for (auto _ : state) {
        const Shared<double> values = *by_name.values_now(rows);
        geometry::XInputs in;
        in.width = 240.0f;
        in.rows = rows.len;
        in.x_scale = &none;
        in.y_scale = &none;
        in.x_values_extent = [&values] { return scale::extent(*values); };
        const scale::AxisMap map = geometry::x_map(in);
        const Shared<float> positions = map.ticks(values, rows.len);
        const geometry::RowOrder order = geometry::order_of(*positions);
        at = std::fmod(at + 37.3f, 240.0f);
        benchmark::DoNotOptimize(geometry::nearest_row(*positions, at, order));
    }
    state.SetLabel("goal: x values, positions and the nearest row of 1,000,000 rows within a frame (16.7 ms)");
}
BENCHMARK(PlotXPositionsMillion)->Unit(benchmark::kMillisecond);

// A pointer move asks every series for its point nearest the highlighted x: 100 series of 100,000
// points each, their order known from the registration (goal: under 2 ms a move).
void PlotNearHundredSeries(benchmark::State& state) {
    std::vector<std::vector<Point>> series(100, std::vector<Point>(100'000));
    std::vector<series::PointOrder> orders;
    for (size_t s = 0; s < series.size(); ++s) {
        for (size_t i = 0; i < series[s].size(); ++i)
            series[s][i] = {static_cast<float>(i) * 0.004f, static_cast<float>((i * 7 + s) % 101)};
        orders.push_back(series::point_order(series[s]));
    }
    float at = 0;
    for (auto _ : state) {
        at = std::fmod(at + 37.3f, 400.0f);
        for (size_t s = 0; s < series.size(); ++s)
            benchmark::DoNotOptimize(series::nearest_point(series[s], at, orders[s]));
    }
    state.SetLabel("goal: under 2 ms a move");
}
BENCHMARK(PlotNearHundredSeries)->Unit(benchmark::kMicrosecond);

// A mark's colour memo names every row: names of a 1,000-name domain and as many beyond it, each
// placed once, through the plot's colour cache (goal: linear in the names).
void PlotColorNames(benchmark::State& state) {
    scale::OrdinalScale ordinal;
    for (int i = 0; i < 1'000; ++i) ordinal.domain.emplace_back("d" + std::to_string(i));
    for (const char* css : {"red", "lime", "blue", "black"}) ordinal.range.push_back(scale::Hsla::from_str(css).value());
    std::vector<SharedString> names;
    const size_t n = size_t(state.range(0));
    for (size_t i = 0; i < n; ++i) names.emplace_back((i % 2 ? "d" : "x") + std::to_string(i % 2 ? i % 1'000 : i));
    for (auto _ : state) {
        ColorCache cache;
        cache.use(ordinal);
        for (const SharedString& name : names) benchmark::DoNotOptimize(cache.color(name.view()));
    }
    state.SetComplexityN(state.range(0));
    state.SetLabel("goal: linear in the names");
}
BENCHMARK(PlotColorNames)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
