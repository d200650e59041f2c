// One display frame of an animation graph with 10,000 running animations: a third timed, a third
// springs, a third decays, none ending while measured; the tick steps every driver. The second case
// also reads 10,000 interpolations of those values, as the animator's writer does after the tick.
// Goal: a tick under 2 ms. Then the start of one composite over 100,000 values: a parallel group
// of a timing for each (the graph lists the driven values once each and records where they are).
// Last, the component side of a chart's 30,000 marks, each with a value and the two arithmetic nodes
// of its opacity (one shared factor), and the graph making them from the queued operations.
#include <benchmark/benchmark.h>

#include "kiv-core/animation/graph.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/runtime.h"

#include <vector>

namespace {

using namespace kiv_core::animation;
namespace op = ops::op;

constexpr uint32_t COUNT = 10'000;

ops::Driver driver_for(uint32_t i) {
    switch (i % 3) {
    case 0: return ops::driver::Timing{1000, 1e9f, ops::easing::EaseInOut{}, 0, std::nullopt};
    case 1: return ops::driver::Spring{500, 10, 0.05f, 1, 2000.0f, std::nullopt};
    default: return ops::driver::Decay{3000.0f, 0.999999f, std::nullopt, 0, std::nullopt};
    }
}

struct Running {
    graph::Graph g;
    std::vector<graph::Finished> reports;
    double now = 0;

    explicit Running(bool derived) {
        for (uint32_t i = 0; i < COUNT; ++i) {
            g.apply(op::CreateValue{i, 0}, reports);
            g.apply(op::StartAnimation{driver_for(i), i, i}, reports);
            if (derived)
                g.apply(op::CreateInterpolate{std::vector<float>{0, 1}, {0, 1000}, ops::easing::Linear{}, i,
                                              COUNT + i, ops::Extrapolate::Extend, ops::Extrapolate::Extend},
                        reports);
        }
        g.tick(reports, now);
    }
    bool frame() {
        now += 1.0 / 60.0;
        return g.tick(reports, now);
    }
};

void BM_TickTenThousandRunning(benchmark::State& state) {
    Running r(false);
    for (auto _ : state) benchmark::DoNotOptimize(r.frame());
    if (!r.reports.empty()) state.SkipWithError("an animation ended while measured");
}
BENCHMARK(BM_TickTenThousandRunning)->Unit(benchmark::kMillisecond);

void BM_TickAndReadTenThousandInterpolations(benchmark::State& state) {
    Running r(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.frame());
        float sum = 0;
        for (uint32_t i = 0; i < COUNT; ++i) sum += r.g.eval(COUNT + i).as_number();
        benchmark::DoNotOptimize(sum);
    }
    if (!r.reports.empty()) state.SkipWithError("an animation ended while measured");
}
BENCHMARK(BM_TickAndReadTenThousandInterpolations)->Unit(benchmark::kMillisecond);

void BM_StartHundredThousandLeafComposite(benchmark::State& state) {
    constexpr uint32_t LEAVES = 100'000;
    graph::Graph g;
    std::vector<graph::Finished> reports;
    std::vector<ops::Composite> leaves;
    for (uint32_t i = 0; i < LEAVES; ++i) {
        g.apply(op::CreateValue{2 * i + 1, 0}, reports);
        leaves.push_back(ops::composite::Animate{2 * i + 1, ops::driver::Timing{1, 1000, ops::easing::Linear{}, 0, std::nullopt}});
    }
    const ops::Composite all = ops::composite::Parallel{std::move(leaves), false};
    uint32_t run = 1;
    for (auto _ : state) {
        g.apply(op::StartComposite{all, 2 * run, 2 * run + 1}, reports);
        state.PauseTiming();
        g.apply(op::StopComposite{2 * run}, reports);
        g.apply(op::ReleaseComposite{2 * run + 1}, reports);
        reports.clear();
        ++run;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartHundredThousandLeafComposite)->Unit(benchmark::kMillisecond);

namespace animated = kiv_core::element::animated;
namespace reactive = kiv_core::element::reactive;

void BM_MakeThirtyThousandDerivedMarks(benchmark::State& state) {
    constexpr uint32_t MARKS = 30'000;
    for (auto _ : state) {
        reactive::Runtime rt;
        reactive::Entered entered{rt.enter()};
        auto executor = kiv_core::element::task::Executor::create();
        auto [root, count] = reactive::create_root([&] {
            const animated::AnimatedValue level = animated::AnimatedValue::make(executor, 0);
            const animated::AnimatedNode factor = level.node().math(ops::MathOp::Multiply, -0.7f);
            std::vector<animated::AnimatedNode> marks;
            marks.reserve(MARKS);
            for (uint32_t i = 0; i < MARKS; ++i) {
                const animated::AnimatedValue d = animated::AnimatedValue::make(executor, 1);
                marks.push_back(d.node().math(ops::MathOp::Multiply, factor).math(ops::MathOp::Add, 1.0f));
            }
            return marks.size();
        });
        graph::Graph g;
        std::vector<graph::Finished> reports;
        for (const auto& action : executor->take_actions())
            if (const auto* a = action.as<animated::op::Animate>()) g.apply(a->op, reports);
        benchmark::DoNotOptimize(g.live());
        state.PauseTiming();
        root.dispose();
        state.ResumeTiming();
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_MakeThirtyThousandDerivedMarks)->Unit(benchmark::kMillisecond);

}  // namespace
