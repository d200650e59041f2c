// Plots mounted on the widget stage (the real driver on its engine thread, the surface, the
// mounter, the headless host): many 240 × 160 plots, each with a bottom and a left axis and a grid,
// mounted at once (goal: under 1.5 ms a plot, linear from 100 to 1,000 plots); a resize that lays
// out every plot's axes again (goal: under 100 ms for 1,000 plots); one plot's domain change among
// them (goal: one frame); a plot with 10,000 and 100,000 label texts (goal: linear).

#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/label.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/keys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <memory>
#include <optional>

namespace {

namespace builder = kiv_core::element::builder;
namespace plot = kiv_base::plot;
namespace setters = kiv_core::element::style::setters;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using kiv_core::element::rows::Rows;

// A linear y scale over [0, top].
std::optional<plot::scale::Scale> plot_bench_domain(double top) {
    return plot::scale::Scale{plot::scale::LinearScale{plot::scale::Domain{0, top}, false}};
}

// The plots' shared width and the first plot's y scale, changeable on the engine thread.
struct PlotBenchPage {
    size_t plots = 0;
    std::optional<plot::PlotMotion> motion;
    std::shared_ptr<std::optional<Signal<float>>> width = std::make_shared<std::optional<Signal<float>>>();
    std::shared_ptr<std::optional<Signal<std::optional<plot::scale::Scale>>>> first =
        std::make_shared<std::optional<Signal<std::optional<plot::scale::Scale>>>>();

    WidgetStage::Build build() const {
        return [n = plots, width = width, first = first, motion = motion](const Notes&) -> builder::ElNode {
            *width = Signal<float>::new_(240.0f);
            *first = Signal<std::optional<plot::scale::Scale>>::new_(plot_bench_domain(10));
            const Signal<float> w = **width;
            auto page = builder::View().app_class(SharedString("flex-row flex-wrap w-[2560px]"));
            for (size_t i = 0; i < n; ++i) {
                plot::PlotProps props = plot::PlotProps::initial();
                props.data = Prop<Rows>(Rows::from_columns({{"v", {3, 7, 2, 9, double(i % 10)}}}));
                props.motion = Prop<std::optional<plot::PlotMotion>>(motion);
                if (i == 0)
                    props.y_scale = Prop<std::optional<plot::scale::Scale>>(
                        kiv_core::element::reactive::reactive_of<std::optional<plot::scale::Scale>>(**first));
                plot::axis::PlotAxisProps left = plot::axis::PlotAxisProps::initial();
                left.placement = Prop<plot::axis::AxisPlacement>(plot::axis::AxisPlacement::Left);
                builder::ElNode chart = ComponentElement<plot::Plot>(std::move(props)).into_element();
                chart.children.push_back(
                    ComponentElement<plot::grid::Grid>(plot::grid::GridProps::initial()).into_element());
                chart.children.push_back(
                    ComponentElement<plot::axis::PlotAxis>(plot::axis::PlotAxisProps::initial()).into_element());
                chart.children.push_back(ComponentElement<plot::axis::PlotAxis>(std::move(left)).into_element());
                std::move(page).child(builder::View()
                                          .test_id(i == 0 ? "first" : "")
                                          .app_class(SharedString("grid h-[160px] text-xs"))
                                          .style_with([w](kiv_core::element::style::StyleRefinement& r) {
                                              setters::length(r, kiv_core::style::StyleKey::Width,
                                                              kiv_core::geometry::Length(
                                                                  kiv_core::geometry::Points(w.get())));
                                          })
                                          .child(std::move(chart)));
            }
            return std::move(page).into_element();
        };
    }
};

double plot_bench_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void PlotStageMount(benchmark::State& state) {
    PlotBenchPage page;
    page.plots = size_t(state.range(0));
    const auto build = page.build();
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(build, {.width = 2600, .height = 1600});
        const double ms = plot_bench_ms(at);
        if (!stage.started()) {
            state.SkipWithError("the plots did not mount");
            return;
        }
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["ms_per_plot"] = slowest / double(page.plots);
    state.SetLabel("goal: under 1.5 ms a plot, linear");
}
BENCHMARK(PlotStageMount)->Arg(100)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void PlotStageResize(benchmark::State& state) {
    PlotBenchPage page;
    page.plots = size_t(state.range(0));
    WidgetStage stage(page.build(), {.width = 2600, .height = 1600});
    if (!stage.started()) {
        state.SkipWithError("the plots did not mount");
        return;
    }
    float width = 240.0f;
    for (auto _ : state) {
        width = width == 240.0f ? 200.0f : 240.0f;
        const auto at = std::chrono::steady_clock::now();
        if (!stage.change([&] { (*page.width)->set(width); })) {
            state.SkipWithError("the resize did not settle");
            return;
        }
        state.SetIterationTime(plot_bench_ms(at) / 1000.0);
        const auto first = stage.view("first");
        if (!first || std::abs(first->frame.width - width) > 0.5) {
            state.SkipWithError("the plots were not laid out again");
            return;
        }
    }
    state.SetLabel("goal: under 100 ms for 1,000 plots");
}
BENCHMARK(PlotStageResize)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// One plot with one PlotLabel of many texts, mounted on the stage: every label reads its own entry
// (goal: linear in the texts).
void PlotStageLabels(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const WidgetStage::Build build = [n](const Notes&) -> builder::ElNode {
        plot::PlotProps props = plot::PlotProps::initial();
        props.data = Prop<Rows>(Rows::from_columns({{"v", {0, 10}}}));
        plot::label::PlotTexts texts;
        texts.reserve(n);
        for (size_t i = 0; i < n; ++i)
            texts.push_back({SharedString(std::to_string(i % 100)), double(i % 2), double(i % 10), {}, {}, {}});
        plot::label::PlotLabelProps labels = plot::label::PlotLabelProps::initial();
        labels.texts = Prop<plot::label::PlotTexts>(std::move(texts));
        builder::ElNode chart = ComponentElement<plot::Plot>(std::move(props)).into_element();
        chart.children.push_back(ComponentElement<plot::label::PlotLabel>(std::move(labels)).into_element());
        return builder::View()
            .app_class(SharedString("grid w-[240px] h-[160px] text-xs"))
            .child(std::move(chart))
            .into_element();
    };
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(build, {.width = 400, .height = 300});
        const double ms = plot_bench_ms(at);
        if (!stage.started()) {
            state.SkipWithError("the labels did not mount");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetComplexityN(state.range(0));
    state.SetLabel("goal: linear in the texts");
}
BENCHMARK(PlotStageLabels)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Complexity(benchmark::oN)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void PlotStageDomainChange(benchmark::State& state) {
    PlotBenchPage page;
    page.plots = size_t(state.range(0));
    WidgetStage stage(page.build(), {.width = 2600, .height = 1600});
    if (!stage.started()) {
        state.SkipWithError("the plots did not mount");
        return;
    }
    double top = 10;
    for (auto _ : state) {
        top = top == 10 ? 100 : 10;
        const auto at = std::chrono::steady_clock::now();
        if (!stage.change([&] { (*page.first)->set(plot_bench_domain(top)); })) {
            state.SkipWithError("the change did not settle");
            return;
        }
        state.SetIterationTime(plot_bench_ms(at) / 1000.0);
        // The first plot's left axis reaches 100 only in the larger domain.
        const auto views = stage.views();
        const bool hundred = std::any_of(views.begin(), views.end(), [](const auto& v) { return v.text == "100"; });
        if (hundred != (top == 100)) {
            state.SkipWithError("the domain change did not show");
            return;
        }
    }
    state.SetLabel("goal: one frame (16.7 ms)");
}
BENCHMARK(PlotStageDomainChange)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The first plot's y domain tweens over a second (a fresh tween every 40 frames); each iteration is
// one 16 ms frame in the middle of it, among 1,000 plots. The tween runs in the platform's animator
// on the stage's clock, so the engine sends no mount batch.
void PlotStageTweenFrame(benchmark::State& state) {
    PlotBenchPage page;
    page.plots = size_t(state.range(0));
    kiv_core::element::animated::Timing update;
    update.easing = kiv_core::animation::ops::easing::Linear{};
    update.duration = 1000;
    page.motion = plot::PlotMotion{.update = update};
    // The stage steps no frames on its own: each frame is the one `advance` asks for.
    WidgetStage stage(page.build(), {.width = 2600, .height = 1600, .max_frames = 0});
    if (!stage.started()) {
        state.SkipWithError("the plots did not mount");
        return;
    }
    double top = 10;
    int64_t frames = 0;
    uint64_t batches = 0;
    for (auto _ : state) {
        if (frames % 40 == 0) {
            // Start a fresh tween (untimed), then step into it.
            state.PauseTiming();
            top = top == 10 ? 100 : 10;
            // Both report "not settled" while the tween ticks; that is the point here.
            (void)stage.change([&] { (*page.first)->set(plot_bench_domain(top)); });
            (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
            state.ResumeTiming();
        }
        const uint64_t before = stage.app().batches();
        const auto at = std::chrono::steady_clock::now();
        (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
        state.SetIterationTime(plot_bench_ms(at) / 1000.0);
        if (!stage.app().surface().needs_ticking()) {
            state.SkipWithError("no tween was running");
            return;
        }
        batches += stage.app().batches() - before;
        ++frames;
    }
    state.counters["batches_per_frame"] = double(batches) / double(std::max<int64_t>(frames, 1));
    state.SetLabel("goal: no engine work (no mount batch) mid-tween");
}
BENCHMARK(PlotStageTweenFrame)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
