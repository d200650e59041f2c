// The chart layouts. The sankey at 10,000 nodes and 30,000 links under each alignment (goal: under
// 100 ms) and on hostile shapes: a star of 10,000 links, two full layers of 200 by 200, a chain of
// 10,000, a two-node graph of 10,000 duplicate links (goal: under 1 s each). The treemap's hierarchy
// and layout at 10,000 rows (goal: under 5 ms) and 1,000,000 rows (goal: under 1 s, linear), and
// its hit test and keyboard step among 100,000 leaves (goal: under 0.2 ms). On the widget stage
// (the real driver on its engine thread, the surface, the mounter, the headless host): mounting a
// sankey of 10,000 nodes and 30,000 links (goal: under 1 s), a hover that dims 30,000 links (goal:
// under 8 ms), the start of a pose move (goal: the change and the longest engine turn until its
// layout lands, together under 16 ms) and each of its frames (goal: under 8 ms, no engine turn).
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/sankey/layout.h"
#include "kiv-base/plot/sankey/sankey.h"
#include "kiv-base/plot/treemap/layout.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <benchmark/benchmark.h>
#include <ctime>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

namespace sk = kiv_base::plot::sankey;
namespace tmap = kiv_base::plot::treemap;

uint32_t chart_bench_next(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// Ten columns of 1,000 nodes, each link from one column to the next or the one after.
std::vector<sk::layout::Link> chart_bench_layered(uint64_t nodes, size_t links) {
    uint32_t seed = 11;
    const uint64_t per = nodes / 10;
    std::vector<sk::layout::Link> out;
    out.reserve(links);
    while (out.size() < links) {
        const uint64_t col = chart_bench_next(seed) % 9;
        const uint64_t to = std::min<uint64_t>(9, col + 1 + chart_bench_next(seed) % 2);
        out.push_back({col * per + chart_bench_next(seed) % per, to * per + chart_bench_next(seed) % per,
                       1.0 + chart_bench_next(seed) % 50});
    }
    return out;
}

sk::layout::Generator chart_bench_generator(sk::SankeyAlign align) {
    sk::layout::Generator g;
    g.extent = {0, 0, 1600, 1000};
    g.align = align;
    return g;
}

void SankeyLayered(benchmark::State& state) {
    const auto links = chart_bench_layered(10000, 30000);
    const auto g = chart_bench_generator(static_cast<sk::SankeyAlign>(state.range(0)));
    for (auto _ : state) {
        auto r = g.layout(10000, links);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel("goal: under 100 ms");
}
BENCHMARK(SankeyLayered)->ArgName("align")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void SankeyHostile(benchmark::State& state) {
    std::vector<sk::layout::Link> links;
    uint64_t n = 0;
    switch (state.range(0)) {
    case 0:  // a star
        n = 10000;
        for (uint64_t i = 0; i < 10000; ++i) links.push_back({0, i % 9999 + 1, static_cast<double>(1 + i % 7)});
        break;
    case 1:  // two full layers
        n = 400;
        for (uint64_t a = 0; a < 200; ++a)
            for (uint64_t b = 200; b < 400; ++b) links.push_back({a, b, static_cast<double>(1 + (a * b) % 5)});
        break;
    case 2:  // a chain
        n = 10000;
        for (uint64_t i = 0; i + 1 < n; ++i) links.push_back({i, i + 1, 1});
        break;
    default:  // one pair, many times
        n = 2;
        for (uint64_t i = 0; i < 10000; ++i) links.push_back({0, 1, static_cast<double>(i % 3)});
        break;
    }
    const auto g = chart_bench_generator(sk::SankeyAlign::Justify);
    for (auto _ : state) {
        auto r = g.layout(n, links);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel("goal: under 1 s");
}
BENCHMARK(SankeyHostile)->ArgName("shape")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Groups of 100 rows: one group row and 99 leaves under it.
struct ChartBenchRows {
    std::vector<tmap::SharedString> ids, parents;
    std::vector<double> values;
};
ChartBenchRows chart_bench_rows(size_t n) {
    ChartBenchRows r;
    uint32_t seed = 5;
    r.ids.reserve(n);
    r.parents.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        r.ids.emplace_back(fmt::format("r{}", i));
        r.parents.emplace_back(i % 100 == 0 ? std::string() : fmt::format("r{}", i - i % 100));
        r.values.push_back(1.0 + chart_bench_next(seed) % 1000);
    }
    return r;
}

tmap::layout::Options chart_bench_options() {
    tmap::layout::Options o;
    o.width = 1600;
    o.height = 1000;
    o.padding_inner = {2, 1};
    o.padding_outer = {2};
    o.padding_top = {14, 0};
    return o;
}

void TreemapTreeAndLayout(benchmark::State& state) {
    const auto rows = chart_bench_rows(static_cast<size_t>(state.range(0)));
    const auto options = chart_bench_options();
    for (auto _ : state) {
        const auto tree = tmap::layout::Tree::build(rows.ids, rows.parents, rows.values);
        auto l = tmap::layout::layout(tree, options);
        benchmark::DoNotOptimize(l);
    }
    state.SetComplexityN(state.range(0));
    state.SetLabel("goal: under 5 ms at 10,000 rows, under 1 s at 1,000,000, linear");
}
BENCHMARK(TreemapTreeAndLayout)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// 100,000 leaves, all big enough to be laid out: 1,000 groups of 100 over a large area.
struct ChartBenchLeaves {
    tmap::layout::Layout layout;
    ChartBenchLeaves() {
        ChartBenchRows r;
        for (size_t g = 0; g < 1000; ++g) {
            r.ids.emplace_back(fmt::format("g{}", g));
            r.parents.emplace_back("");
            r.values.push_back(0);
            for (size_t k = 0; k < 100; ++k) {
                r.ids.emplace_back(fmt::format("g{}-{}", g, k));
                r.parents.emplace_back(fmt::format("g{}", g));
                r.values.push_back(1.0 + static_cast<double>((g * 7 + k) % 13));
            }
        }
        tmap::layout::Options o;
        o.width = 20000;
        o.height = 20000;
        layout = tmap::layout::layout(tmap::layout::Tree::build(r.ids, r.parents, r.values), o);
    }
};

void TreemapAt(benchmark::State& state) {
    static const ChartBenchLeaves leaves;
    uint32_t seed = 3;
    for (auto _ : state) {
        const float x = static_cast<float>(chart_bench_next(seed) % 20000), y = static_cast<float>(chart_bench_next(seed) % 20000);
        benchmark::DoNotOptimize(leaves.layout.at(x, y, 8));
    }
    state.counters["leaves"] = static_cast<double>(leaves.layout.leaves().size());
    state.SetLabel("goal: under 0.2 ms");
}
BENCHMARK(TreemapAt)->Unit(benchmark::kMicrosecond);

void TreemapStep(benchmark::State& state) {
    static const ChartBenchLeaves leaves;
    std::optional<size_t> current = leaves.layout.nodes[leaves.layout.nodes.size() / 2].row;
    int k = 0;
    for (auto _ : state) {
        current = tmap::layout::step(leaves.layout, current, static_cast<kiv_base::plot::keys::Step>((k++ % 2) * 4 + 1));
        benchmark::DoNotOptimize(current);
    }
    state.SetLabel("goal: under 0.2 ms");
}
BENCHMARK(TreemapStep)->Unit(benchmark::kMicrosecond);


// --- the sankey on the widget stage ---

namespace chart_stage {

namespace builder = kiv_core::element::builder;
namespace plot = kiv_base::plot;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::element::rows::Rows;

Rows chart_stage_links(const std::vector<sk::layout::Link>& links) {
    std::vector<double> s, t, v;
    for (const auto& l : links) s.push_back(double(l.source)), t.push_back(double(l.target)), v.push_back(l.value);
    return Rows::from_columns({{"source", s}, {"target", t}, {"value", v}});
}

struct ChartStagePage {
    std::shared_ptr<std::optional<reactive::Signal<Rows>>> links =
        std::make_shared<std::optional<reactive::Signal<Rows>>>();
    Rows first;
    size_t nodes = 0;
    bool moves = false;

    WidgetStage::Build build() const {
        const ChartStagePage page = *this;
        return [page](const Notes&) -> builder::ElNode {
            *page.links = reactive::Signal<Rows>::new_(page.first);
            plot::PlotProps props = plot::PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"i", std::vector<double>(page.nodes, 0)}}));
            if (page.moves) {
                plot::PlotMotion m;
                kiv_core::element::animated::Timing t;
                t.duration = 1000;
                m.update = t;
                props.motion = Prop<std::optional<plot::PlotMotion>>(m);
            }
            sk::SankeyProps s = sk::SankeyProps::initial();
            const auto links = **page.links;
            s.links = Prop<sk::SankeyLinks>(
                reactive::reactive_of<sk::SankeyLinks>([links] { return sk::SankeyLinks{links.get()}; }));
            s.hover_dim = Prop<kiv_core::geometry::Percentage>(kiv_core::geometry::Percentage(0.7f));
            // No relaxation: the layout is one pass over the nodes and links, more than the engine
            // thread takes on in a turn, so it runs on the blocking pool and the turn it lands in
            // (the new pose, the link lists and the start of the move) is the one measured.
            s.iterations = Prop<uint32_t>(0);
            // A column of 1,000 nodes spends the chart's whole height on the default padding, which
            // leaves every node and ribbon without height: without padding a change of the values
            // moves every node and ribbon, so the move's frames have every coordinate to glide.
            if (page.moves) s.node_padding = Prop<kiv_core::geometry::Points>(kiv_core::geometry::Points(0));
            auto chart = kiv_core::element::component::ComponentElement<plot::Plot>(std::move(props)).into_element();
            chart.children.push_back(kiv_core::element::component::ComponentElement<sk::Sankey>(std::move(s)).into_element());
            return builder::View()
                .app_class(SharedString("w-[800px] h-[600px]"))
                .child(builder::View().app_class(SharedString("grid w-[800px] h-[600px]")).child(std::move(chart)))
                .into_element();
        };
    }
};

// Settles until the layout, run on the blocking pool, has landed: a canvas per node and per link.
double chart_stage_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double chart_stage_ms(kiv_core::time::Duration d) { return double(d.secs) * 1000.0 + double(d.nanos) / 1e6; }

// How many views the stage's host shows, as `WidgetStage::views` lists them, counted without
// copying each view's texts and states: the probe runs after every settle of a timed mount, and a
// listing of 40,000 views would weigh in the figure as much as a part of the mount.
size_t chart_stage_shown(WidgetStage& stage) {
    using kiv_platform_macos::view::KivView;
    using kiv_platform_macos::view::NativeView;
    const auto& root = stage.app().surface().root();
    if (!root) return 0;
    size_t shown = 0;
    std::vector<const NativeView*> todo{root.get()};
    while (!todo.empty()) {
        const NativeView* at = todo.back();
        todo.pop_back();
        if (KivView::from(const_cast<NativeView*>(at))) ++shown;
        for (const auto& sub : at->subviews())
            if (sub) todo.push_back(sub.get());
    }
    return shown;
}

bool chart_stage_landed(WidgetStage& stage, size_t canvases) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (chart_stage_shown(stage) >= canvases) return true;
        if (!stage.app().settle()) return false;
    }
    return false;
}

// Runs `change` on the engine thread as `WidgetStage::change` does (under a root of its own, the
// effects it starts run before it returns), without settling; answers how long the engine spent on
// it, or a negative time when it did not run. The stage runs it between turns, so no turn record
// holds it, while an application's change runs in a turn: the engine stalls as long either way.
double chart_stage_change_ms(WidgetStage& stage, const std::function<void()>& change) {
    double ms = -1;
    const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
        const auto at = std::chrono::steady_clock::now();
        auto entered = core.comps().runtime.enter();
        auto [owner, done] = reactive::create_root([&] {
            change();
            return true;
        });
        owner.dispose();
        ms = chart_stage_ms(std::chrono::steady_clock::now() - at);
    });
    return ran ? ms : -1;
}

ChartStagePage chart_stage_page(bool moves) {
    ChartStagePage page;
    page.nodes = 10000;
    page.first = chart_stage_links(chart_bench_layered(10000, 30000));
    page.moves = moves;
    return page;
}

// Mounts the page `build` makes in a fresh stage each iteration, timed until the 10,000 nodes landed.
void chart_stage_mount_timed(benchmark::State& state, const std::function<WidgetStage::Build()>& build) {
    double slowest = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(build(), {.width = 820, .height = 620});
        if (!stage.started() || !chart_stage_landed(stage, 10000)) {
            state.SkipWithError("the sankey did not mount");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count();
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: under 1 s");
}

void SankeyStageMount(benchmark::State& state) {
    const ChartStagePage page = chart_stage_page(false);
    chart_stage_mount_timed(state, [&] { return page.build(); });
}
BENCHMARK(SankeyStageMount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The pointer moving between two nodes of the first column while the links are dimmed: the dim
// values of the links touching either node jump to their new targets in one turn.
void SankeyStageHover(benchmark::State& state) {
    const ChartStagePage page = chart_stage_page(false);
    WidgetStage stage(page.build(), {.width = 820, .height = 620});
    if (!stage.started() || !chart_stage_landed(stage, 10000)) {
        state.SkipWithError("the sankey did not mount");
        return;
    }
    // The pointer comes onto the chart first: from then on the other links stay dimmed.
    (void)stage.hover(16 + 5, 16 + 300);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const auto at = std::chrono::steady_clock::now();
        (void)stage.hover(16 + 5, flip ? 16 + 20 : 16 + 300);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
    }
    state.SetLabel("goal: under 8 ms");
}
BENCHMARK(SankeyStageHover)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The pointer coming onto a node from outside the chart: every link dims at once.
void SankeyStageHoverEnter(benchmark::State& state) {
    const ChartStagePage page = chart_stage_page(false);
    WidgetStage stage(page.build(), {.width = 820, .height = 620});
    if (!stage.started() || !chart_stage_landed(stage, 10000)) {
        state.SkipWithError("the sankey did not mount");
        return;
    }
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        (void)stage.hover(16 + 5, 16 + 20);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
        state.PauseTiming();
        (void)stage.leave();
        state.ResumeTiming();
    }
    state.SetLabel("every link dims");
}
BENCHMARK(SankeyStageHoverEnter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A change of the links: the layout (on the engine thread within a frame's work, on the blocking
// pool past it), the new pose and the start of the move. One link goes and comes back in turn, so a
// canvas less or more shows the layout has landed. Timed: the change's own work and the longest
// engine turn after it, as the performance overlay records turns, together: in an application the
// change runs in a turn, which then applies what the change asked for and commits it, as the turn
// after the stage's change does.
void SankeyStageMoveStart(benchmark::State& state) {
    const ChartStagePage page = chart_stage_page(true);
    WidgetStage stage(page.build(), {.width = 820, .height = 620, .max_frames = 1});
    if (!stage.started() || !chart_stage_landed(stage, 10000)) {
        state.SkipWithError("the sankey did not mount");
        return;
    }
    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    stage.app().surface().set_perf_monitor(monitor);
    std::vector<sk::layout::Link> links = chart_bench_layered(10000, 30000);
    double longest = 0, longest_cpu = 0, landed = 0, changing = 0;
    bool gone = false;
    for (auto _ : state) {
        for (auto& l : links) l.value = l.value < 40 ? l.value + 10 : l.value - 30;
        gone = !gone;
        std::vector<sk::layout::Link> shown = links;
        if (gone) shown.back().value = 0;
        const Rows next = chart_stage_links(shown);
        const size_t before = chart_stage_shown(stage);
        (void)monitor->take_turns();
        const auto at = std::chrono::steady_clock::now();
        const double change = chart_stage_change_ms(stage, [&] { (*page.links)->set(next); });
        if (change < 0) {
            state.SkipWithError("the change did not run");
            return;
        }
        const auto until = at + std::chrono::seconds(20);
        // (A running move keeps wanting frames, so a settle need not end quiet.) The views are
        // counted on this thread: a listing through the engine (`WidgetStage::views`) leaves the
        // engine's heap with the tens of thousands of small blocks it frees there, and the first
        // large allocation of the change or of its landing would pay for gathering them, a cost
        // of the probe's, not of the change.
        while (chart_stage_shown(stage) == before) {
            if (std::chrono::steady_clock::now() > until) {
                state.SkipWithError("the layout did not land");
                return;
            }
            (void)stage.app().settle();
        }
        landed = std::max(landed, chart_stage_ms(std::chrono::steady_clock::now() - at));
        const kiv_engine::perf::TurnRecord turns = monitor->take_turns();
        const double turn = chart_stage_ms(turns.longest);
        longest = std::max(longest, turn);
        longest_cpu = std::max(longest_cpu, chart_stage_ms(turns.longest_cpu));
        changing = std::max(changing, change);
        state.SetIterationTime((turn + change) / 1000.0);
        for (int i = 0; i < 3; ++i) (void)stage.app().advance(kiv_core::time::Duration::from_millis(500));
    }
    stage.app().surface().set_perf_monitor(nullptr);
    state.counters["longest_turn_ms"] = longest;
    state.counters["longest_turn_cpu_ms"] = longest_cpu;
    state.counters["landed_ms"] = landed;
    state.counters["change_ms"] = changing;
    state.SetLabel("goal: under 16 ms");
}
BENCHMARK(SankeyStageMoveStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One 16 ms frame of a running move: the animation graph advances the live coordinates, and the
// canvases take their new arguments and mark what they damage, and the window's layers are
// composited as a display would show the frame.
void SankeyStageMoveFrame(benchmark::State& state) {
    const ChartStagePage page = chart_stage_page(true);
    WidgetStage stage(page.build(), {.width = 820, .height = 620, .max_frames = 1});
    if (!stage.started() || !chart_stage_landed(stage, 10000)) {
        state.SkipWithError("the sankey did not mount");
        return;
    }
    std::vector<sk::layout::Link> links = chart_bench_layered(10000, 30000);
    for (auto& l : links) l.value += 7;
    // One link goes: its canvas going shows the layout, run on the blocking pool, has landed.
    links.back().value = 0;
    const Rows next = chart_stage_links(links);
    const size_t before = stage.views().size();
    (void)stage.change([&] { (*page.links)->set(next); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stage.views().size() == before) {
        if (std::chrono::steady_clock::now() > until) {
            state.SkipWithError("the layout did not land");
            return;
        }
        (void)stage.app().settle();
    }
    // The engine turns the frames take, as the performance overlay records them. Each frame is a
    // display frame as the host delivers it: the host's clock moves one frame on and the surface
    // ticks its animator, with no message of the stage's own to the engine (an `advance` or a
    // `settle` asks the engine to move its clock or to report itself quiet, and that is a turn of
    // its own). A turn a frame causes and that ends after the frame shows in the next frame's record.
    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    stage.app().surface().set_perf_monitor(monitor);
    // The monitor reaches the engine in a turn of its own, which no frame takes.
    (void)stage.app().settle_between_frames();
    (void)monitor->take_turns();
    uint64_t turns = 0, frames = 0;
    double step_ms = 0, composite_ms = 0, cpu_ms = 0;
    double longest = 0;
    // The CPU time the whole process spends on a frame, all its threads together: on a busy
    // machine the frame waits for cores in proportion to it.
    const auto process_cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        if (!stage.app().surface().animator().running()) {
            state.SkipWithError("the move is not running");
            return;
        }
        const double cpu_at = process_cpu_ms();
        const auto at = std::chrono::steady_clock::now();
        stage.app().frames(1);
        const auto stepped = std::chrono::steady_clock::now();
        // The frame as a display shows it: the window's layers composited.
        const auto shown = stage.screenshot();
        benchmark::DoNotOptimize(shown.get());
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - at).count());
        step_ms += std::chrono::duration<double, std::milli>(stepped - at).count();
        composite_ms += std::chrono::duration<double, std::milli>(end - stepped).count();
        cpu_ms += process_cpu_ms() - cpu_at;
        const kiv_engine::perf::TurnRecord record = monitor->take_turns();
        turns += record.turns;
        longest = std::max(longest, chart_stage_ms(record.longest));
        ++frames;
    }
    stage.app().surface().set_perf_monitor(nullptr);
    state.counters["engine_turns_per_frame"] = frames ? double(turns) / double(frames) : 0.0;
    state.counters["longest_turn_ms"] = longest;
    state.counters["step_ms"] = frames ? step_ms / double(frames) : 0.0;
    state.counters["composite_ms"] = frames ? composite_ms / double(frames) : 0.0;
    state.counters["cpu_ms"] = frames ? cpu_ms / double(frames) : 0.0;
    state.SetLabel("goal: under 200 ms, also at a load of 10");
}
BENCHMARK(SankeyStageMoveFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Mounting the 10,000-node, 30,000-link sankey at the default six relaxation passes (the mount
// above runs none): the layout, more than a frame's work, runs on the blocking pool.
WidgetStage::Build chart_stage_default_passes(Rows first, size_t nodes) {
    return [first, nodes](const Notes&) -> builder::ElNode {
        plot::PlotProps props = plot::PlotProps::initial();
        props.data = Prop<Rows>(Rows::from_columns({{"i", std::vector<double>(nodes, 0)}}));
        sk::SankeyProps s = sk::SankeyProps::initial();
        s.links = Prop<sk::SankeyLinks>(sk::SankeyLinks{first});
        s.hover_dim = Prop<kiv_core::geometry::Percentage>(kiv_core::geometry::Percentage(0.7f));
        auto chart = kiv_core::element::component::ComponentElement<plot::Plot>(std::move(props)).into_element();
        chart.children.push_back(kiv_core::element::component::ComponentElement<sk::Sankey>(std::move(s)).into_element());
        return builder::View()
            .app_class(SharedString("w-[800px] h-[600px]"))
            .child(builder::View().app_class(SharedString("grid w-[800px] h-[600px]")).child(std::move(chart)))
            .into_element();
    };
}

void SankeyStageMountDefaultPasses(benchmark::State& state) {
    const Rows first = chart_stage_links(chart_bench_layered(10000, 30000));
    chart_stage_mount_timed(state, [&] { return chart_stage_default_passes(first, 10000); });
}
BENCHMARK(SankeyStageMountDefaultPasses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace chart_stage

// More hostile shapes at the default six passes: a cycle of two nodes, a cycle through 10,000 (a
// chain closed back on its first node), and the 30,000 layered links with every other value
// negative (goal: under 1 s each; a cycle is found and refused, negative links carry nothing).
void SankeyHostileCycles(benchmark::State& state) {
    std::vector<sk::layout::Link> links;
    uint64_t n = 0;
    switch (state.range(0)) {
    case 0:  // a cycle of two
        n = 2;
        links = {{0, 1, 1}, {1, 0, 1}};
        break;
    case 1:  // a cycle of 10,000
        n = 10000;
        for (uint64_t i = 0; i + 1 < n; ++i) links.push_back({i, i + 1, 1});
        links.push_back({n - 1, 0, 1});
        break;
    default:  // negative values
        n = 10000;
        links = chart_bench_layered(n, 30000);
        for (size_t i = 0; i < links.size(); i += 2) links[i].value = -links[i].value;
        break;
    }
    const auto g = chart_bench_generator(sk::SankeyAlign::Justify);
    for (auto _ : state) {
        auto r = g.layout(n, links);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel("goal: under 1 s");
}
BENCHMARK(SankeyHostileCycles)->ArgName("shape")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
