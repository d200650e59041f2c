// The cartesian marks on large data. Goals: the edges of a 1,000,000-point line under 40 ms and
// of 10,000,000 linear in the count; its recording (thinned to the screen's columns) under 10 ms;
// replaying that recording with cairo under 16 ms, beside stroking all 1,000,000 points with plain
// cairo (and beside replaying the thinned points as one stroke, where the runs the line mark
// strokes in save the rasteriser most of its walk); a frame of an x tween of that line on the
// widget stage, the animation graph's step and the surface's replay of the recording, under 16 ms
// (no mount batch); the geometry and the recording of 100,000 bars under 16 ms
// (beside recording each as a path of its own); the dot under a pointer move over 100,000 dots
// under 1 ms; a heat map of 100,000 rows over 1,000 categories a side: its indices, spots and
// placement, and the cell under a pointer; painting those 100,000 cells on the widget stage (a
// change of their values recorded by the cell mark's painter and drawn by the surface in one
// turn) under 16 ms; on the stage, the start of a pose change of 10,000 dots under the plot's
// update motion (under 16 ms) and each frame after it (under 8 ms, no mount batch); a 16 ms frame
// of the grow-in of 100,000 bars (under 16 ms).
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/series.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/canvas/path.h"
#include "kiv-platform-macos/canvas/replay.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "bench/pose_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kiv_base::plot;
namespace hc = kiv_host::canvas;
namespace pc = kiv_platform_macos::canvas;
using kiv_core::canvas::Num;

constexpr float CART_WIDTH = 1180, CART_HEIGHT = 760;

struct CartSeries {
    std::vector<float> xs;
    std::vector<double> values;
};

CartSeries cart_series(size_t n) {
    CartSeries s;
    s.xs.resize(n);
    s.values.resize(n);
    for (size_t i = 0; i < n; ++i) {
        s.xs[i] = static_cast<float>(static_cast<double>(i) * CART_WIDTH / static_cast<double>(n));
        s.values[i] = std::sin(static_cast<double>(i) * 0.001) * 40.0 + std::sin(static_cast<double>(i) * 0.37) * 8.0;
    }
    return s;
}

const scale::AxisMap CART_Y =
    scale::AxisMap::linear(scale::LinearScale{scale::Domain{-50, 50}, false}, {-50, 50}, CART_HEIGHT, 0, std::nullopt);

void LineEdges(benchmark::State& state) {
    const CartSeries s = cart_series(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const series::Edges e = series::edges_of(s.xs, s.values, nullptr, 0, CART_Y);
        benchmark::DoNotOptimize(e.top->data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(LineEdges)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The line mark's recording: the thinned points stroked in runs, kept within the plot's band, as
// its painter does.
kiv_core::element::host::Painter cart_record(const Shared<Point>& top, size_t run = line::STROKE_RUN) {
    const Shared<Point> drawn = line::thinned(top, 2.0f);
    const line::Band band = line::band_of(CART_WIDTH, CART_HEIGHT, false, false);
    return line::stroke_runs(kiv_core::element::host::Painter{}, *drawn, line::Curve::Linear, {}, {}, run, &band);
}

// The same points as one stroke, for comparison.
kiv_core::element::host::Painter cart_record_whole(const Shared<Point>& top) {
    const Shared<Point> drawn = line::thinned(top, 2.0f);
    kiv_core::element::host::Painter p;
    p = std::move(p).begin_path().path(
        kiv_core::canvas::path::MoveTo{Num::of(drawn->front().x), Num::of(drawn->front().y)});
    p = line::trace(std::move(p), *drawn, line::Curve::Linear);
    return std::move(p).stroke();
}

void LineRecording(benchmark::State& state) {
    const CartSeries s = cart_series(1'000'000);
    const Shared<Point> top = series::edges_of(s.xs, s.values, nullptr, 0, CART_Y).top;
    size_t ops = 0;
    for (auto _ : state) {
        const auto p = cart_record(top);
        ops = p.drawing.ops.size();
        benchmark::DoNotOptimize(p.drawing.ops.data());
    }
    state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(LineRecording)->Unit(benchmark::kMillisecond);

void cart_replay(benchmark::State& state, const kiv_core::element::host::Painter& recorded,
                 const pc::Slots& slots = {}) {
    const pc::Images images;
    hc::Image image(int(CART_WIDTH), int(CART_HEIGHT), 2);
    for (auto _ : state) {
        hc::Canvas2D c(image);
        c.clear_rect({0, 0, CART_WIDTH, CART_HEIGHT});
        pc::Replay replay(c, slots, images);
        for (const auto& o : recorded.drawing.ops) replay.op(o);
    }
    image.flush();
}

void LineReplayFrame(benchmark::State& state) {
    const CartSeries s = cart_series(1'000'000);
    cart_replay(state, cart_record(series::edges_of(s.xs, s.values, nullptr, 0, CART_Y).top));
}
BENCHMARK(LineReplayFrame)->Unit(benchmark::kMillisecond);

// The same recording as an x tween records it, each run drawn through the tween's transform
// (scale and offset read from slots), replayed with the slots part of the way through the tween.
void LineReplayTweenedFrame(benchmark::State& state) {
    const CartSeries s = cart_series(1'000'000);
    const Shared<Point> drawn = line::thinned(series::edges_of(s.xs, s.values, nullptr, 0, CART_Y).top, 2.0f);
    const line::Band band = line::band_of(CART_WIDTH, CART_HEIGHT, false, false);
    const auto open = [](kiv_core::element::host::Painter q) {
        return std::move(q).save().op(kiv_core::canvas::op::Transform{
            {Num::slot(0), Num::of(0), Num::of(0), Num::slot(1), Num::slot(2), Num::slot(3)}});
    };
    const auto close = [](kiv_core::element::host::Painter q) { return std::move(q).restore(); };
    const auto recorded = line::stroke_runs(kiv_core::element::host::Painter{}, *drawn, line::Curve::Linear, open,
                                            close, line::STROKE_RUN, &band);
    const pc::Slots slots{pc::AnimatedPropValue::of(0.93f), pc::AnimatedPropValue::of(1.0f),
                          pc::AnimatedPropValue::of(41.0f), pc::AnimatedPropValue::of(0.0f)};
    cart_replay(state, recorded, slots);
}
BENCHMARK(LineReplayTweenedFrame)->Unit(benchmark::kMillisecond);

// The same with other run lengths, for choosing the mark's.
void LineReplayRuns(benchmark::State& state) {
    const CartSeries s = cart_series(1'000'000);
    cart_replay(state, cart_record(series::edges_of(s.xs, s.values, nullptr, 0, CART_Y).top,
                                   static_cast<size_t>(state.range(0))));
}
BENCHMARK(LineReplayRuns)->Arg(16)->Arg(24)->Arg(48)->Arg(64)->Arg(128)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void LineReplayOneStroke(benchmark::State& state) {
    const CartSeries s = cart_series(1'000'000);
    cart_replay(state, cart_record_whole(series::edges_of(s.xs, s.values, nullptr, 0, CART_Y).top));
}
BENCHMARK(LineReplayOneStroke)->Unit(benchmark::kMillisecond);

void LinePlainCairoStroke(benchmark::State& state) {
    const CartSeries s = cart_series(1'000'000);
    const Shared<Point> top = series::edges_of(s.xs, s.values, nullptr, 0, CART_Y).top;
    hc::Image image(int(CART_WIDTH), int(CART_HEIGHT), 2);
    for (auto _ : state) {
        hc::Canvas2D c(image);
        c.clear_rect({0, 0, CART_WIDTH, CART_HEIGHT});
        hc::Path path;
        path.move_to({top->front().x, top->front().y});
        for (const Point& p : *top) path.line_to({p.x, p.y});
        c.stroke_path(path);
    }
    image.flush();
}
BENCHMARK(LinePlainCairoStroke)->Unit(benchmark::kMillisecond);

bar::BarPlace cart_bars(size_t n) {
    bar::BarPlace place;
    std::vector<std::pair<double, double>> spans(n);
    for (size_t i = 0; i < n; ++i) spans[i] = {0.0, 1.0 + static_cast<double>(i % 97) * 0.5};
    place.spans = share(std::move(spans));
    place.bases = share(std::vector<double>(n, 0.0));
    return place;
}

scale::AxisMap cart_band(size_t n) {
    scale::BandMap b;
    b.count = n;
    b.width = CART_WIDTH;
    b.padding_inner = 0.1f;
    return scale::AxisMap{b};
}

void BarsGeometry(benchmark::State& state) {
    const bar::BarPlace place = cart_bars(100'000);
    const scale::AxisMap band = cart_band(100'000);
    for (auto _ : state) {
        const auto g = bar::geometry_of(band, CART_Y, place, 1, false, Axis::Y);
        benchmark::DoNotOptimize(g->rects.data());
    }
}
BENCHMARK(BarsGeometry)->Unit(benchmark::kMillisecond);

// As the mark records square-cornered bars at rest: one rectangle fill each.
void BarsRecording(benchmark::State& state) {
    const auto g = bar::geometry_of(cart_band(100'000), CART_Y, cart_bars(100'000), 1, false, Axis::Y);
    for (auto _ : state) {
        kiv_core::element::host::Painter p;
        for (const bar::BarRect& r : g->rects) {
            const float start = std::min(r.low, r.high), length = std::abs(r.high - r.low);
            p = std::move(p).op(
                kiv_core::canvas::op::FillRect{Num::of(r.pos), Num::of(start), Num::of(r.size), Num::of(length)});
        }
        benchmark::DoNotOptimize(p.drawing.ops.data());
    }
}
BENCHMARK(BarsRecording)->Unit(benchmark::kMillisecond);

// Beside it, each bar as a path of its own and its fill, as rounded or growing bars are recorded.
void BarsRecordingAsPaths(benchmark::State& state) {
    const auto g = bar::geometry_of(cart_band(100'000), CART_Y, cart_bars(100'000), 1, false, Axis::Y);
    for (auto _ : state) {
        kiv_core::element::host::Painter p;
        for (const bar::BarRect& r : g->rects) {
            const float start = std::min(r.low, r.high), length = std::abs(r.high - r.low);
            p = std::move(p)
                    .begin_path()
                    .path(kiv_core::canvas::path::Rect{Num::of(r.pos), Num::of(start), Num::of(r.size), Num::of(length)})
                    .fill();
        }
        benchmark::DoNotOptimize(p.drawing.ops.data());
    }
}
BENCHMARK(BarsRecordingAsPaths)->Unit(benchmark::kMillisecond);

void DotsPointerMove(benchmark::State& state) {
    std::vector<dot::Spot> spots(100'000);
    uint32_t seed = 11;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (auto& s : spots) s = dot::Spot{next() * 100.0, next() * 100.0, static_cast<float>(2.0 + next() * 6.0)};
    const auto x = scale::AxisMap::linear(scale::LinearScale{scale::Domain{0, 100}, false}, {0, 100}, 0, CART_WIDTH,
                                          std::nullopt);
    const auto y = scale::AxisMap::linear(scale::LinearScale{scale::Domain{0, 100}, false}, {0, 100}, CART_HEIGHT, 0,
                                          std::nullopt);
    const std::vector<dot::Placed> dots = dot::placed(spots, x, y, y);
    float at = 0;
    for (auto _ : state) {
        at = at > CART_WIDTH ? 0 : at + 7.3f;
        benchmark::DoNotOptimize(dot::pick(dots, Point{at, CART_HEIGHT / 2}, 8));
    }
}
BENCHMARK(DotsPointerMove)->Unit(benchmark::kMicrosecond);

struct CartHeat {
    Shared<SharedString> domain;
    Shared<SharedString> xs;
    Shared<SharedString> ys;
};

CartHeat cart_heat() {
    std::vector<SharedString> names, xs, ys;
    for (int i = 0; i < 1000; ++i) names.emplace_back("c" + std::to_string(i));
    for (int i = 0; i < 100'000; ++i) {
        xs.push_back(names[static_cast<size_t>((i * 7) % 1000)]);
        ys.push_back(names[static_cast<size_t>((i * 13 + i / 1000) % 1000)]);
    }
    return {share(std::move(names)), share(std::move(xs)), share(std::move(ys))};
}

scale::BandMap cart_heat_band(float length) {
    scale::BandMap b;
    b.count = 1000;
    b.width = length;
    return b;
}

void HeatMapLayout(benchmark::State& state) {
    const CartHeat heat = cart_heat();
    for (auto _ : state) {
        const auto xi = cell::indices(heat.xs, heat.domain);
        const auto yi = cell::indices(heat.ys, heat.domain);
        const auto spots = cell::spots_of(cart_heat_band(1), cart_heat_band(1), *xi, *yi, nullptr, nullptr, false);
        const auto cells = cell::placed(*spots, CART_WIDTH, CART_HEIGHT, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(cells->data());
    }
}
BENCHMARK(HeatMapLayout)->Unit(benchmark::kMillisecond);

void HeatMapPointerMove(benchmark::State& state) {
    const CartHeat heat = cart_heat();
    const auto xi = cell::indices(heat.xs, heat.domain);
    const auto yi = cell::indices(heat.ys, heat.domain);
    const auto spots = cell::spots_of(cart_heat_band(1), cart_heat_band(1), *xi, *yi, nullptr, nullptr, false);
    const auto cells = cell::placed(*spots, CART_WIDTH, CART_HEIGHT, std::nullopt, std::nullopt);
    const float radius = cell::hit_radius(scale::AxisMap{cart_heat_band(CART_WIDTH)},
                                          scale::AxisMap{cart_heat_band(CART_HEIGHT)});
    float at = 0;
    for (auto _ : state) {
        at = at > CART_WIDTH ? 0 : at + 7.3f;
        benchmark::DoNotOptimize(cell::cell_at(*cells, Point{at, CART_HEIGHT / 2}, radius));
    }
}
BENCHMARK(HeatMapPointerMove)->Unit(benchmark::kMicrosecond);

// --- the heat map on the widget stage ---

// `count` labels: `prefix` followed by 0, 1, ...
Shared<SharedString> cart_heat_labels(const char* prefix, int count) {
    std::vector<SharedString> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out.emplace_back(prefix + std::to_string(i));
    return share(std::move(out));
}

struct CartHeatPage {
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<Rows>>> rows =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<Rows>>>();

    kiv_base::testing::WidgetStage::Build build() const {
        const auto out = rows;
        return [out](const kiv_base::testing::Notes&) -> kiv_core::element::builder::ElNode {
            namespace builder = kiv_core::element::builder;
            using kiv_core::element::component::ComponentElement;
            using kiv_core::element::rows::RowText;
            *out = kiv_core::element::reactive::Signal<Rows>::new_(cart_heat_rows(0));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**out));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{scale::SequentialScale{
                std::nullopt, {*scale::Hsla::from_str("#f0f9ff"), *scale::Hsla::from_str("#0c4a6e")}, std::nullopt}});
            // The category of each row is one of a few labels made once, as an application keeps
            // them: the accessors hand out those texts and make none.
            const auto xs = cart_heat_labels("x", 1000), ys = cart_heat_labels("y", 100);
            cell::CellProps c = cell::CellProps::initial();
            c.x = Prop<std::optional<RowText>>(RowText::native([xs](size_t i) { return (*xs)[i % 1000]; }));
            c.y = Prop<std::optional<RowText>>(RowText::native([ys](size_t i) { return (*ys)[(i / 1000) % 100]; }));
            c.value = Prop<std::optional<kiv_core::element::rows::RowAccessor>>(
                kiv_core::element::rows::RowAccessor::field(SharedString("v")));
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(ComponentElement<cell::Cell>(std::move(c)).into_element());
            return builder::View()
                .app_class(SharedString("w-[1200px] h-[780px]"))
                .child(builder::View().app_class(SharedString("grid w-[1180px] h-[760px]")).child(std::move(plot)))
                .into_element();
        };
    }

    // 100,000 values, a different set for each `turn`.
    static Rows cart_heat_rows(int turn) {
        std::vector<double> v(100'000);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>((i * 37 + static_cast<size_t>(turn) * 11) % 101);
        return Rows::from_columns({{"v", std::move(v)}});
    }
};

void HeatMapStagePaint(benchmark::State& state) {
    CartHeatPage page;
    kiv_base::testing::WidgetStage stage(page.build(), {.width = 1200, .height = 780, .max_frames = 2});
    if (!stage.started()) {
        state.SkipWithError("the heat map did not mount");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        const Rows next = CartHeatPage::cart_heat_rows(++turn);
        const auto at = std::chrono::steady_clock::now();
        (void)stage.change([&] { (*page.rows)->set(next); });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
    }
    state.SetLabel("goal: under 16 ms");
}
BENCHMARK(HeatMapStagePaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// --- an x tween of the 1,000,000-point line on the widget stage ---

// The line over 1,000,000 rows in a plot whose x domain is settable, tweening with the plot's
// update motion (a second, linear).
struct CartTweenPage {
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<std::optional<scale::Scale>>>> x_scale =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<std::optional<scale::Scale>>>>();

    // The x domain of `turn`: every other turn the line shows a little narrower.
    static scale::Scale domain(int turn) {
        const double lo = turn % 2 == 0 ? 0.0 : -100'000.0, hi = turn % 2 == 0 ? 1'000'000.0 : 1'100'000.0;
        return scale::Scale{scale::LinearScale{scale::Domain{lo, hi}, false}};
    }

    kiv_base::testing::WidgetStage::Build build() const {
        const auto out = x_scale;
        return [out](const kiv_base::testing::Notes&) -> kiv_core::element::builder::ElNode {
            namespace builder = kiv_core::element::builder;
            using kiv_core::element::component::ComponentElement;
            using kiv_core::element::rows::RowAccessor;
            const CartSeries s = cart_series(1'000'000);
            std::vector<double> xs(s.values.size());
            for (size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
            *out = kiv_core::element::reactive::Signal<std::optional<scale::Scale>>::new_(domain(0));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"x", std::move(xs)}, {"v", s.values}}));
            props.x = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("x")));
            props.x_scale = Prop<std::optional<scale::Scale>>(
                kiv_core::element::reactive::reactive_of<std::optional<scale::Scale>>(**out));
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{-50, 50}, false}});
            kiv_core::element::animated::Timing update;
            update.easing = kiv_core::animation::ops::easing::Linear{};
            update.duration = 1000;
            props.motion = Prop<std::optional<PlotMotion>>(PlotMotion{.update = update});
            line::LineProps l = line::LineProps::initial();
            l.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            l.curve = Prop<line::Curve>(line::Curve::Linear);
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(ComponentElement<line::Line>(std::move(l)).into_element());
            return builder::View()
                .app_class(SharedString("w-[1200px] h-[780px]"))
                .child(builder::View().app_class(SharedString("grid w-[1180px] h-[760px]")).child(std::move(plot)))
                .into_element();
        };
    }
};

// One display frame while the x domain tweens: the host's clock moves on by a frame, the animation
// graph steps the tween's scale and offset, and the window is composited as a display shows the
// frame, the line's recording replayed through them (the headless host composites only when
// asked). A new domain every 40 frames (its turn, which records the line afresh, is not timed).
void LineStageXTweenFrame(benchmark::State& state) {
    CartTweenPage page;
    kiv_base::testing::WidgetStage stage(page.build(), {.width = 1200, .height = 780, .max_frames = 0});
    if (!stage.started()) {
        state.SkipWithError("the line did not mount");
        return;
    }
    kiv_bench::pose_stage_frames(
        state, stage, [&](int turn) { (*page.x_scale)->set(CartTweenPage::domain(turn)); },
        "goal: under 16 ms, no mount batch");
}
BENCHMARK(LineStageXTweenFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// --- a pose change of 10,000 dots on the widget stage ---

struct CartDotsPage {
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<Rows>>> rows =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<Rows>>>();

    // 10,000 dots, their values shifted by `turn`.
    static Rows dots(int turn) {
        std::vector<double> v(10'000), s(10'000);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = static_cast<double>((i * 7 + static_cast<size_t>(turn) * 3) % 10);
            s[i] = static_cast<double>(i % 7);
        }
        return Rows::from_columns({{"v", std::move(v)}, {"size", std::move(s)}});
    }

    kiv_base::testing::WidgetStage::Build build() const {
        const auto out = rows;
        return [out](const kiv_base::testing::Notes&) -> kiv_core::element::builder::ElNode {
            namespace builder = kiv_core::element::builder;
            using kiv_core::element::component::ComponentElement;
            using kiv_core::element::rows::RowAccessor;
            *out = kiv_core::element::reactive::Signal<Rows>::new_(dots(0));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(kiv_core::element::reactive::reactive_of<Rows>(**out));
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
            kiv_core::element::animated::Timing update;
            update.easing = kiv_core::animation::ops::easing::Linear{};
            update.duration = 1000;
            props.motion = Prop<std::optional<PlotMotion>>(PlotMotion{.update = update});
            dot::DotProps d = dot::DotProps::initial();
            d.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            d.r = Prop<dot::DotRadius>(dot::DotRadius{RowAccessor::field(SharedString("size"))});
            d.r_scale = Prop<std::optional<dot::RadiusScale>>(dot::RadiusScale{std::nullopt, {2, 6}});
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(ComponentElement<dot::Dot>(std::move(d)).into_element());
            return builder::View()
                .app_class(SharedString("w-[1200px] h-[780px]"))
                .child(builder::View().app_class(SharedString("grid w-[1180px] h-[760px]")).child(std::move(plot)))
                .into_element();
        };
    }
};

// The turn that starts the change: new poses, the catch-up and the drawing with its animated numbers.
void DotsStagePoseStart(benchmark::State& state) {
    CartDotsPage page;
    kiv_base::testing::WidgetStage stage(page.build(), {.width = 1200, .height = 780, .max_frames = 0});
    if (!stage.started()) {
        state.SkipWithError("the dots did not mount");
        return;
    }
    kiv_bench::pose_stage_start(state, stage, [&](int turn) { (*page.rows)->set(CartDotsPage::dots(turn)); });
}
BENCHMARK(DotsStagePoseStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Each display frame of a running change: the host's frame steps the animator, which moves the
// dots, and the window is composited as a display shows it; the engine sends nothing. Beside it,
// the step (the animator and the slots it writes) and the composite (the dots replayed).
void DotsStagePoseFrame(benchmark::State& state) {
    CartDotsPage page;
    kiv_base::testing::WidgetStage stage(page.build(), {.width = 1200, .height = 780, .max_frames = 0});
    if (!stage.started()) {
        state.SkipWithError("the dots did not mount");
        return;
    }
    kiv_bench::pose_stage_frames(state, stage, [&](int turn) { (*page.rows)->set(CartDotsPage::dots(turn)); });
}
BENCHMARK(DotsStagePoseFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// 100,000 dots on x positions 0 … 99,999 with a hover dot; with `dimmed` the dots away from the
// highlighted row fade to an inactive opacity of 0.4.
kiv_base::testing::WidgetStage::Build cart_pointer_dots(bool dimmed) {
    return [dimmed](const kiv_base::testing::Notes&) {
        namespace builder = kiv_core::element::builder;
        using kiv_core::element::component::ComponentElement;
        using kiv_core::element::rows::RowAccessor;
        std::vector<double> xs(100'000), vs(100'000);
        for (size_t i = 0; i < xs.size(); ++i) {
            xs[i] = static_cast<double>(i);
            vs[i] = static_cast<double>((i * 7) % 10);
        }
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(Rows::from_columns({{"x", std::move(xs)}, {"v", std::move(vs)}}));
        props.x = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("x")));
        props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
        dot::DotProps d = dot::DotProps::initial();
        d.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
        d.r = Prop<dot::DotRadius>(dot::DotRadius{2.0f});
        if (dimmed)
            d.inactive_opacity = Prop<std::optional<kiv_core::geometry::Percentage>>(kiv_core::geometry::Percentage(0.4f));
        d.hover_dot_class = Prop<std::optional<SharedString>>(SharedString("w-[10px] h-[10px] rounded-full bg-[#dc2626]"));
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        plot.children.push_back(ComponentElement<dot::Dot>(std::move(d)).into_element());
        return builder::View()
            .app_class(SharedString("w-[1200px] h-[780px]"))
            .child(builder::View().app_class(SharedString("grid w-[1180px] h-[760px]")).child(std::move(plot)))
            .into_element();
    };
}

// A host pointer move over 100,000 dots from dot to dot: the plot's hit registry finds the nearest
// dot, the highlight dims the others and the hover dot is drawn there; the move settles when the
// window has been composited. The pointer goes back and forth between two dots far apart, so each
// move changes the highlighted row; it is on the plot before the timed moves (the move onto it is
// `DotsStagePointerEnter`). With the argument 1 the other dots fade to an inactive opacity as
// well: a move redraws the dot it leaves and the one it lights.
void DotsStagePointerMove(benchmark::State& state) {
    kiv_base::testing::WidgetStage stage(cart_pointer_dots(state.range(0) != 0), {.width = 1200, .height = 780});
    if (!stage.started()) {
        state.SkipWithError("the dots did not mount");
        return;
    }
    const auto before = stage.screenshot();
    if (!stage.hover(300.0f, 400.0f)) {
        state.SkipWithError("the move onto the plot did not settle");
        return;
    }
    benchmark::DoNotOptimize(stage.screenshot().get());
    int64_t moves = 0;
    for (auto _ : state) {
        const float x = moves % 2 ? 300.0f : 900.0f;
        const auto at = std::chrono::steady_clock::now();
        const bool moved = stage.hover(x, 400.0f);
        const auto shown = stage.screenshot();
        benchmark::DoNotOptimize(shown.get());
        state.SetIterationTime(kiv_bench::pose_stage_ms(at) / 1000.0);
        if (!moved) {
            state.SkipWithError("the move did not settle");
            return;
        }
        ++moves;
    }
    if (before && kiv_host::testing::images_match(*stage.screenshot(), *before))
        state.SkipWithError("the dots did not answer the pointer");
    state.SetLabel("goal: under 1 ms");
}
BENCHMARK(DotsStagePointerMove)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The host pointer's move onto the plot of 100,000 dots, from outside it: the first highlight,
// which with the argument 1 fades every other dot at once; settled when the window has been
// composited. The pointer leaves the window again between the timed moves, and the dots come
// back whole, composited off the clock.
void DotsStagePointerEnter(benchmark::State& state) {
    kiv_base::testing::WidgetStage stage(cart_pointer_dots(state.range(0) != 0), {.width = 1200, .height = 780});
    if (!stage.started()) {
        state.SkipWithError("the dots did not mount");
        return;
    }
    const auto before = stage.screenshot();
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        const bool moved = stage.hover(900.0f, 400.0f);
        const auto shown = stage.screenshot();
        benchmark::DoNotOptimize(shown.get());
        state.SetIterationTime(kiv_bench::pose_stage_ms(at) / 1000.0);
        if (!moved) {
            state.SkipWithError("the move onto the plot did not settle");
            return;
        }
        if (before && kiv_host::testing::images_match(*shown, *before)) {
            state.SkipWithError("the dots did not answer the pointer");
            return;
        }
        if (!stage.leave()) {
            state.SkipWithError("the move off the plot did not settle");
            return;
        }
        // Off the clock: the window shows the dots whole again, so the next enter fades them from
        // what was composited last.
        benchmark::DoNotOptimize(stage.screenshot().get());
    }
    state.SetLabel("goal: under 1 ms");
}
BENCHMARK(DotsStagePointerEnter)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A display frame in the first half of 100,000 bars growing in (over a second, mounted afresh every
// 30 frames): the host's frame steps the platform's animator, which moves the animated bars, and
// the window is composited as a display shows it; the engine sends nothing.
void BarsStageGrowInFrame(benchmark::State& state) {
    const kiv_base::testing::WidgetStage::Build build = [](const kiv_base::testing::Notes&) {
        namespace builder = kiv_core::element::builder;
        using kiv_core::element::component::ComponentElement;
        std::vector<double> values(100'000);
        for (size_t i = 0; i < values.size(); ++i) values[i] = 1.0 + static_cast<double>(i % 97);
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(Rows::from_columns({{"v", std::move(values)}}));
        props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
        kiv_core::element::animated::Timing appear;
        appear.easing = kiv_core::animation::ops::easing::Linear{};
        appear.duration = 1000;
        props.motion = Prop<std::optional<PlotMotion>>(PlotMotion{.appear = appear});
        props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
        bar::BarProps bars = bar::BarProps::initial();
        bars.value = Prop<std::optional<kiv_core::element::rows::RowAccessor>>(
            kiv_core::element::rows::RowAccessor::field(SharedString("v")));
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        plot.children.push_back(ComponentElement<bar::Bar>(std::move(bars)).into_element());
        return builder::View()
            .app_class(SharedString("w-[1200px] h-[780px]"))
            .child(builder::View().app_class(SharedString("grid w-[1180px] h-[760px]")).child(std::move(plot)))
            .into_element();
    };
    std::optional<kiv_base::testing::WidgetStage> stage;
    int64_t frames = 0;
    uint64_t batches = 0;
    for (auto _ : state) {
        if (frames % 30 == 0) {
            state.PauseTiming();
            stage.reset();
            stage.emplace(build, kiv_base::testing::WidgetStageOptions{.width = 1200, .height = 780, .max_frames = 0});
            // Not settled while the bars grow; the frames below check that they do.
            (void)stage->started();
            state.ResumeTiming();
        }
        const uint64_t before = stage->app().batches();
        const auto at = std::chrono::steady_clock::now();
        stage->app().frames(1);
        const auto shown = stage->screenshot();
        benchmark::DoNotOptimize(shown.get());
        state.SetIterationTime(kiv_bench::pose_stage_ms(at) / 1000.0);
        if (!stage->app().surface().needs_ticking()) {
            state.SkipWithError("the bars were not growing");
            return;
        }
        batches += stage->app().batches() - before;
        ++frames;
    }
    state.counters["batches_per_frame"] = double(batches) / double(std::max<int64_t>(frames, 1));
    state.SetLabel("goal: under 16 ms");
}
BENCHMARK(BarsStageGrowInFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
