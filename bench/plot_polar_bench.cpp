// The start of a pose change of a 1,000-slice pie (goal: under 16 ms): the catch-up
// interpolation of the interrupted pose, and every slice's sector sampled at 65 progress points
// and recorded with its animated numbers, as the slice canvases do when a change starts (each
// iteration interrupted at another point, so that its tables are new nodes rather than ones the
// last iteration made); beside it, the same slices recorded at rest.
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/pie/pie_sector.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/task/executor.h"

#include "bench/pose_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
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
    float at = 0.37f;
    for (auto _ : state) {
        at = std::nextafter(at, 1.0f);
        root.scope([&] {
            const pie::PiePose from = pie::lerp(a, b, at);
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

// --- a 1,000-slice pie's pose change on the widget stage ---

// A donut of 1,000 slices in a 1180 × 760 plot whose values change over a second.
struct PolarStagePie {
    std::shared_ptr<std::optional<reactive::Signal<Rows>>> rows =
        std::make_shared<std::optional<reactive::Signal<Rows>>>();

    // 1,000 values, shifted by `turn`.
    static Rows values(int turn) {
        std::vector<double> v(1000);
        for (size_t i = 0; i < v.size(); ++i) v[i] = 1.0 + static_cast<double>((i * 7 + static_cast<size_t>(turn) * 3) % 10);
        return Rows::from_columns({{"v", std::move(v)}});
    }

    kiv_base::testing::WidgetStage::Build build() const {
        const auto out = rows;
        return [out](const kiv_base::testing::Notes&) -> kiv_core::element::builder::ElNode {
            namespace builder = kiv_core::element::builder;
            using kiv_core::element::component::ComponentElement;
            using kiv_core::element::rows::RowAccessor;
            *out = reactive::Signal<Rows>::new_(values(0));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(reactive::reactive_of<Rows>(**out));
            kiv_core::element::animated::Timing update;
            update.easing = kiv_core::animation::ops::easing::Linear{};
            update.duration = 1000;
            props.motion = Prop<std::optional<PlotMotion>>(PlotMotion{.update = update});
            pie::PieProps p = pie::PieProps::initial();
            p.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            p.inner_radius = Prop<kiv_core::geometry::DefiniteLength>(kiv_core::geometry::DefiniteLength::fraction(0.5f));
            p.pad_angle = Prop<float>(0.001f);
            p.corner_radius = Prop<Points>(Points(1));
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
            return builder::View()
                .app_class(SharedString("w-[1200px] h-[780px] fill-[#2563eb] stroke-[#ffffff]"))
                .child(builder::View().app_class(SharedString("grid w-[1180px] h-[760px]")).child(std::move(plot)))
                .into_element();
        };
    }
};

// The turn that starts the change: new slices, the catch-up and the slices' drawings with their
// animated numbers.
void PieStagePoseStart(benchmark::State& state) {
    PolarStagePie page;
    kiv_base::testing::WidgetStage stage(page.build(), {.width = 1200, .height = 780, .max_frames = 0});
    if (!stage.started()) {
        state.SkipWithError("the pie did not mount");
        return;
    }
    kiv_bench::pose_stage_start(state, stage, [&](int turn) { (*page.rows)->set(PolarStagePie::values(turn)); });
}
BENCHMARK(PieStagePoseStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Each display frame of a running change: the host's frame steps the animator, which moves the
// slices, and the window is composited as a display shows it; the engine sends nothing.
void PieStagePoseFrame(benchmark::State& state) {
    PolarStagePie page;
    kiv_base::testing::WidgetStage stage(page.build(), {.width = 1200, .height = 780, .max_frames = 0});
    if (!stage.started()) {
        state.SkipWithError("the pie did not mount");
        return;
    }
    kiv_bench::pose_stage_frames(state, stage, [&](int turn) { (*page.rows)->set(PolarStagePie::values(turn)); });
}
BENCHMARK(PieStagePoseFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
