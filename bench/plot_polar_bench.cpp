// The start of a pose change of a 1,000-slice pie (goal: under 16 ms): the catch-up
// interpolation of the interrupted pose, and every slice's sector sampled at 65 progress points
// and recorded with its animated numbers, as the slice canvases do when a change starts; beside
// it, the same slices recorded at rest.
#include "kiv-base/plot/pie.h"
#include "kiv-base/plot/pie_sector.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace kiv_base::plot;
namespace reactive = kiv_core::element::reactive;

pie::PiePose polar_bench_pose(size_t n, double bias) {
    std::vector<double> values;
    for (size_t i = 0; i < n; ++i) values.push_back(1.0 + static_cast<double>((i * 7919) % 13) + bias * (i % 3));
    return pie::PiePose{share(pie::slices_of(values, 0, pie::TWO_PI)), {0, 0.5f}, {0, 1}, 0};
}

void polar_bench_pie_change_start(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    auto executor = kiv_core::element::task::Executor::create();
    auto [root, progress] = reactive::create_root(
        [&] { return kiv_core::element::animated::AnimatedValue::make(executor, 0.0f); });
    const pie::PiePose a = polar_bench_pose(n, 0), b = polar_bench_pose(n, 2);
    for (auto _ : state) {
        root.scope([&] {
            const pie::PiePose from = pie::lerp(a, b, 0.37f);
            size_t ops = 0;
            for (const pie::Slice& s : *b.slices) {
                const pie::SectorShape to{50, 100, s.start, s.end};
                const pie::SectorShape start = pie::start_shape(from, b, s.row, 100);
                auto p = pie::sector(pie::Painter{}, to, std::nullopt, std::pair{start, progress.node()}, 100, 100,
                                     0.01f, 3);
                ops += p ? p->drawing.ops.size() : 0;
            }
            benchmark::DoNotOptimize(ops);
        });
        (void)executor->take_actions();
    }
    root.dispose();
}
BENCHMARK(polar_bench_pie_change_start)->Arg(1000)->Unit(benchmark::kMillisecond);

void polar_bench_pie_at_rest(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const pie::PiePose b = polar_bench_pose(n, 2);
    for (auto _ : state) {
        size_t ops = 0;
        for (const pie::Slice& s : *b.slices) {
            auto p = pie::sector(pie::Painter{}, {50, 100, s.start, s.end}, std::nullopt, std::nullopt, 100, 100,
                                 0.01f, 3);
            ops += p ? p->drawing.ops.size() : 0;
        }
        benchmark::DoNotOptimize(ops);
    }
}
BENCHMARK(polar_bench_pie_at_rest)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
