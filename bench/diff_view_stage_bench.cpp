// The diff view on the widget stage (the real driver on its engine thread, the surface, the
// headless host): a 1,000,000-line pair (40 MB, 1 % of lines edited, also with every line shown):
// the first frame (goal: under 50 ms) and the compared rows landing from the pool (the model under
// 1 s), wheel steps (under 8 ms) and a relayout between split and unified (under 100 ms); a 100 MB
// patch, in one file, in 5,000 and in 100,000 small ones, to its first frame of rows (under 4 s, no
// engine turn over 100 ms) and the process's peak resident memory by then (under 6 times the patch: run one case
// alone, the peak counts every case run before it), and a patch of 100,000 files replaced by another
// (no engine turn over a frame while the new one lands and the old one is let go). The listener
// notes only each event's name: what a native application's listener pays.
#include "bench/diff_corpus.h"
#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using kiv_base::diff::DiffLayout;
using kiv_base::diff::DiffViewProps;
using kiv_base::diff::testing::DvPage;
using kiv_base::diff::testing::notes_of;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;

double dv_bench_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double dv_bench_duration_ms(kiv_core::time::Duration d) { return double(d.secs) * 1000.0 + double(d.nanos) / 1e6; }

// Settles until the compared content has landed ("statsChange"), for at most 60 seconds.
bool dv_bench_landed(WidgetStage& stage) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (notes_of(stage, "statsChange").empty()) {
        if (std::chrono::steady_clock::now() > until || !stage.app().settle()) return false;
    }
    return true;
}

DvPage dv_bench_pair_page(bool expand_all) {
    static const auto pair = kiv_bench_diff::edited_pair(1'000'000);
    DvPage page;
    page.old_text = SharedString(pair.first);
    page.new_text = SharedString(pair.second);
    page.width = 900;
    page.height = 600;
    page.names_only = true;
    page.adjust = [expand_all](DiffViewProps& p) { p.expand_all = Prop<bool>(expand_all); };
    return page;
}

void DiffViewPairFirstFrame(benchmark::State& state) {
    const DvPage page = dv_bench_pair_page(state.range(0) != 0);
    double first = 0, landed = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(page.build(), {.width = 920, .height = 620});
        const auto started = std::chrono::steady_clock::now();
        if (!stage.started() || !dv_bench_landed(stage)) {
            state.SkipWithError("the diff view did not show its rows");
            return;
        }
        first = std::max(first, dv_bench_ms(started - at));
        landed = std::max(landed, dv_bench_ms(std::chrono::steady_clock::now() - at));
        state.SetIterationTime(dv_bench_ms(started - at) / 1000.0);
    }
    state.counters["first_frame_ms"] = first;
    state.counters["rows_landed_ms"] = landed;
    state.SetLabel("goal: first frame under 50 ms, the compared rows under 1 s");
}
BENCHMARK(DiffViewPairFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One wheel step as the window system delivers it, frames stepped by hand until the surface has
// mounted a batch after it (at most four frames): how long that took, or none when nothing was
// mounted (a step inside the row window may bring no new rows).
std::optional<double> dv_bench_step_to_mounted(WidgetStage& stage, double dy) {
    auto& app = stage.app();
    kiv_host::window::Event wheel;
    wheel.type = kiv_host::window::EventType::ScrollWheel;
    wheel.timestamp = app.host().media_clock().now();
    wheel.location = {450, 300};
    wheel.delta_y = dy;
    wheel.precise_deltas = true;
    const auto at = std::chrono::steady_clock::now();
    const uint64_t batches = app.batches();
    app.host().inject(app.window(), wheel);
    for (int frame = 0; frame < 4 && app.batches() == batches; ++frame) {
        app.frames(1);
        if (!app.settle_between_frames()) break;
    }
    if (app.batches() == batches) return std::nullopt;
    return dv_bench_ms(std::chrono::steady_clock::now() - at);
}

// Wheel steps down the pair with every line shown, the first right after the compared rows landed
// (nothing of the scroll paid before it), each a new step onwards: a step of 4,000 points brings
// rows never shown before, as reading down a long diff does. Each step is timed to the batch with
// the rows it brought into view mounted, and every engine turn from the step to its settled end is
// recorded as the performance overlay records them: the settled step itself also counts the scroll
// bars fading out over the next second of frames, so it is no frame's time.
void DiffViewPairWheelStep(benchmark::State& state) {
    WidgetStage stage(dv_bench_pair_page(true).build(), {.width = 920, .height = 620});
    if (!stage.started() || !dv_bench_landed(stage) || !stage.app().settle()) {
        state.SkipWithError("the diff view did not show its rows");
        return;
    }
    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    stage.app().surface().set_perf_monitor(monitor);
    (void)monitor->take_turns();
    const double step = double(state.range(0));
    double slowest_settled = 0, slowest_mounted = 0, mounted_total = 0, longest_turn = 0, longest_cpu = 0;
    double first_turn = 0, first_mounted = 0;
    int mounted_steps = 0, steps = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        const std::optional<double> mounted = dv_bench_step_to_mounted(stage, -step);
        if (!stage.app().settle()) {
            state.SkipWithError("a wheel step did not settle");
            return;
        }
        const double settled = dv_bench_ms(std::chrono::steady_clock::now() - at);
        const kiv_engine::perf::TurnRecord record = monitor->take_turns();
        const double turn = dv_bench_duration_ms(record.longest);
        if (steps++ == 0) {
            first_turn = turn;
            first_mounted = mounted.value_or(0);
        }
        longest_turn = std::max(longest_turn, turn);
        longest_cpu = std::max(longest_cpu, dv_bench_duration_ms(record.longest_cpu));
        slowest_settled = std::max(slowest_settled, settled);
        if (mounted) {
            slowest_mounted = std::max(slowest_mounted, *mounted);
            mounted_total += *mounted;
            ++mounted_steps;
        }
        state.SetIterationTime(mounted.value_or(settled) / 1000.0);
    }
    stage.app().surface().set_perf_monitor(nullptr);
    state.counters["longest_turn_ms"] = longest_turn;
    // The same turn in the engine thread's processor time: without the machine's other work.
    state.counters["longest_turn_cpu_ms"] = longest_cpu;
    state.counters["first_step_turn_ms"] = first_turn;
    // A step inside the row window may mount nothing: then there is nothing to count.
    if (mounted_steps > 0) {
        state.counters["rows_mounted_ms"] = mounted_total / mounted_steps;
        state.counters["slowest_mounted_ms"] = slowest_mounted;
        state.counters["first_mounted_ms"] = first_mounted;
    }
    state.counters["slowest_settled_ms"] = slowest_settled;
    state.SetLabel("goal: every engine turn of a wheel step under 8 ms, the first included");
}
// 12 points stay inside the row window; 4,000 points move it.
BENCHMARK(DiffViewPairWheelStep)->Arg(12)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void DiffViewPairRelayout(benchmark::State& state) {
    DvPage page = dv_bench_pair_page(state.range(0) != 0);
    // The signal is made with the page, inside the engine's reactive runtime.
    using LayoutSignal = kiv_core::element::reactive::Signal<DiffLayout>;
    const auto layout = std::make_shared<std::optional<LayoutSignal>>();
    const bool expand_all = state.range(0) != 0;
    page.adjust = [layout, expand_all](DiffViewProps& p) {
        *layout = LayoutSignal::new_(DiffLayout::Split);
        p.expand_all = Prop<bool>(expand_all);
        p.layout = Prop<DiffLayout>(kiv_core::element::reactive::reactive_of<DiffLayout>(**layout));
    };
    WidgetStage stage(page.build(), {.width = 920, .height = 620});
    if (!stage.started() || !dv_bench_landed(stage)) {
        state.SkipWithError("the diff view did not show its rows");
        return;
    }
    double slowest = 0;
    bool split = false;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        stage.change([&] { layout->value().set(split ? DiffLayout::Split : DiffLayout::Unified); });
        split = !split;
        const double ms = dv_bench_ms(std::chrono::steady_clock::now() - at);
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("goal: a relayout to the settled frame under 100 ms");
}
BENCHMARK(DiffViewPairRelayout)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void DiffViewPatchFirstFrame(benchmark::State& state) {
    DvPage page;
    page.patch = SharedString(kiv_bench_diff::patch_text(size_t(100) << 20, size_t(state.range(0))));
    page.width = 900;
    page.height = 600;
    page.names_only = true;
    // The view is made once the stage is up, so that the engine's turns are recorded from its first.
    page.environment = [](kiv_core::platform::Environment&) {};
    double slowest = 0, longest_turn = 0, longest_cpu = 0, peak_kb = 0, turns = 0;
    for (auto _ : state) {
        const auto at = std::chrono::steady_clock::now();
        WidgetStage stage(page.build(), {.width = 920, .height = 620});
        if (!stage.started()) {
            state.SkipWithError("the diff view did not start");
            return;
        }
        // The engine's turns from the view's making to its settled first frame, as the
        // performance overlay has them recorded.
        auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
        stage.app().surface().set_perf_monitor(monitor);
        if (!kiv_base::diff::testing::show_in(stage, page) || !dv_bench_landed(stage) || !stage.app().settle()) {
            state.SkipWithError("the diff view did not show the patch");
            return;
        }
        const double ms = dv_bench_ms(std::chrono::steady_clock::now() - at);
        stage.app().surface().set_perf_monitor(nullptr);
        const kiv_engine::perf::TurnRecord record = monitor->take_turns();
        longest_turn = std::max(longest_turn, dv_bench_duration_ms(record.longest));
        longest_cpu = std::max(longest_cpu, dv_bench_duration_ms(record.longest_cpu));
        turns = std::max(turns, double(record.turns));
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        // The peak through the first patch shown: later runs start on memory the allocator kept.
        if (peak_kb == 0) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            peak_kb = double(usage.ru_maxrss);
        }
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["longest_turn_ms"] = longest_turn;
    // The same turn in the engine thread's processor time: without the machine's other work.
    state.counters["longest_turn_cpu_ms"] = longest_cpu;
    state.counters["turns"] = turns;
    state.counters["peak_rss_mb"] = peak_kb / 1024.0;
    state.counters["peak_rss_per_patch_byte"] = peak_kb * 1024.0 / double(page.patch->size());
    state.SetLabel("goal: the patch's rows shown under 4 s, no engine turn over 100 ms");
}
BENCHMARK(DiffViewPatchFirstFrame)
    ->Arg(1)
    ->Arg(5000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Until the view has reported its totals once more than `before`, asking the engine for one turn
// after another: the longest wait for one (or none when the view did not report in 60 seconds).
std::optional<double> dv_bench_longest_turn_until_landed(WidgetStage& stage, size_t before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    double longest = 0;
    while (notes_of(stage, "statsChange").size() <= before) {
        const auto asked = std::chrono::steady_clock::now();
        if (asked > until || !stage.app().on_engine([](kiv_core::core::Core&) {})) return std::nullopt;
        longest = std::max(longest, dv_bench_ms(std::chrono::steady_clock::now() - asked));
    }
    return longest;
}

void DiffViewPatchReplaced(benchmark::State& state) {
    DvPage page;
    page.patch = SharedString(kiv_bench_diff::patch_text(size_t(100) << 20, 100'000));
    page.width = 900;
    page.height = 600;
    page.names_only = true;
    const SharedString next(kiv_bench_diff::patch_text(size_t(100) << 20, 99'999));
    double longest_turn = 0;
    for (auto _ : state) {
        WidgetStage stage(page.build(), {.width = 920, .height = 620});
        if (!stage.started() || !dv_bench_longest_turn_until_landed(stage, 0) || !stage.app().settle()) {
            state.SkipWithError("the diff view did not show the first patch");
            return;
        }
        const size_t reported = notes_of(stage, "statsChange").size();
        const auto at = std::chrono::steady_clock::now();
        const bool set = stage.app().on_engine([&](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            auto [owner, done] = kiv_core::element::reactive::create_root([&] {
                page.signals->value().patch.set(next);
                return true;
            });
            owner.dispose();
        });
        const std::optional<double> longest = set ? dv_bench_longest_turn_until_landed(stage, reported) : std::nullopt;
        if (!longest || !stage.app().settle()) {
            state.SkipWithError("the diff view did not show the second patch");
            return;
        }
        longest_turn = std::max(longest_turn, *longest);
        state.SetIterationTime(dv_bench_ms(std::chrono::steady_clock::now() - at) / 1000.0);
    }
    state.counters["longest_turn_ms"] = longest_turn;
    state.SetLabel("goal: no engine turn over a frame (16 ms) while the new patch lands");
}
BENCHMARK(DiffViewPatchReplaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Times `turn` on the engine thread, then the longest wait for the engine to answer until `done`
// holds (each answer waits out any turn in progress), asked at least once, for at most 60 seconds.
std::optional<double> dv_bench_longest_turn(WidgetStage& stage, const std::function<void(kiv_core::core::Core&)>& turn,
                                            const std::function<bool()>& done, double* first = nullptr) {
    const auto at = std::chrono::steady_clock::now();
    if (!stage.app().on_engine(turn)) return std::nullopt;
    double longest = dv_bench_ms(std::chrono::steady_clock::now() - at);
    if (first) *first = std::max(*first, longest);
    const auto until = at + std::chrono::seconds(60);
    do {
        const auto asked = std::chrono::steady_clock::now();
        if (asked > until || !stage.app().on_engine([](kiv_core::core::Core&) {})) return std::nullopt;
        longest = std::max(longest, dv_bench_ms(std::chrono::steady_clock::now() - asked));
    } while (!done());
    return longest;
}

// Accepting the first hunk of the 1,000,000-line pair, until the "change" of the compared texts.
void DiffViewPairAccept(benchmark::State& state) {
    const DvPage page = dv_bench_pair_page(false);
    double longest_turn = 0, action_turn = 0;
    for (auto _ : state) {
        WidgetStage stage(page.build(), {.width = 920, .height = 620});
        if (!stage.started() || !dv_bench_landed(stage) || !stage.app().settle()) {
            state.SkipWithError("the diff view did not show its rows");
            return;
        }
        const auto at = std::chrono::steady_clock::now();
        const std::optional<double> longest = dv_bench_longest_turn(
            stage,
            [](kiv_core::core::Core& core) {
                namespace reactive = kiv_core::element::reactive;
                auto entered = core.comps().runtime.enter();
                for (const auto& [id, instance] : core.comps().instances) {
                    if (!instance->spec || instance->spec->type_name != kiv_base::diff::DiffView::TYPE_NAME) continue;
                    (void)reactive::call_api(id, [](const reactive::Value& api) {
                        if (!api || !api.holds<kiv_base::diff::DiffViewApi>()) return false;
                        api.shared<kiv_base::diff::DiffViewApi>().dv->accept_hunk(0);
                        return true;
                    });
                }
            },
            [&] { return !notes_of(stage, "change").empty(); }, &action_turn);
        if (!longest || !stage.app().settle()) {
            state.SkipWithError("the diff view did not show the accepted hunk");
            return;
        }
        longest_turn = std::max(longest_turn, *longest);
        state.SetIterationTime(dv_bench_ms(std::chrono::steady_clock::now() - at) / 1000.0);
    }
    state.counters["longest_turn_ms"] = longest_turn;
    // The turn of the call itself (the new texts spliced), apart from the turns until they land.
    state.counters["action_turn_ms"] = action_turn;
    state.SetLabel("goal: no engine turn over a frame (16 ms) while an accepted hunk lands");
}
BENCHMARK(DiffViewPairAccept)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Taking away a view that shows a patch of 100,000 files.
void DiffViewPatchTeardown(benchmark::State& state) {
    DvPage page;
    page.patch = SharedString(kiv_bench_diff::patch_text(size_t(100) << 20, 100'000));
    page.width = 900;
    page.height = 600;
    page.names_only = true;
    page.environment = [](kiv_core::platform::Environment&) {};
    double longest_turn = 0;
    for (auto _ : state) {
        WidgetStage stage(page.build(), {.width = 920, .height = 620});
        if (!stage.started() || !kiv_base::diff::testing::show_in(stage, page) || !dv_bench_landed(stage) ||
            !stage.app().settle()) {
            state.SkipWithError("the diff view did not show the patch");
            return;
        }
        const auto shown = [&] {
            bool any = false;
            (void)stage.app().on_engine([&](kiv_core::core::Core& core) {
                for (const auto& [id, instance] : core.comps().instances)
                    if (instance->spec && instance->spec->type_name == kiv_base::diff::DiffView::TYPE_NAME) any = true;
            });
            return any;
        };
        const auto at = std::chrono::steady_clock::now();
        const std::optional<double> longest = dv_bench_longest_turn(
            stage,
            [](kiv_core::core::Core& core) {
                auto entered = core.comps().runtime.enter();
                auto [owner, done] = kiv_core::element::reactive::create_root([] {
                    kiv_core::element::ambient::global<kiv_base::diff::testing::DvShown>().set({false});
                    return true;
                });
                owner.dispose();
            },
            [&] { return !shown(); });
        if (!longest || !stage.app().settle()) {
            state.SkipWithError("the diff view did not go");
            return;
        }
        longest_turn = std::max(longest_turn, *longest);
        state.SetIterationTime(dv_bench_ms(std::chrono::steady_clock::now() - at) / 1000.0);
    }
    state.counters["longest_turn_ms"] = longest_turn;
    state.SetLabel("goal: no engine turn over a frame (16 ms) while the view goes");
}
BENCHMARK(DiffViewPatchTeardown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The process's resident memory now, in megabytes.
double dv_bench_resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highlighters the view's files hold, both sides.
size_t dv_bench_lit(WidgetStage& stage) {
    size_t n = 0;
    (void)kiv_base::diff::testing::with_dv(stage, [&](const kiv_base::diff::controller::Dv& dv) {
        kiv_base::diff::controller::StateCell::Read st(*dv.state);
        for (const auto* side : {&st->old, &st->new_})
            for (const auto& segment : side->segments) n += segment.highlighter.has_value();
    });
    return n;
}

// Scrolling through the patch of 100,000 files one viewport at a time (a wheel step of 600 points,
// each settled), over `range(0)` steps: the files' highlighters held at the end and at most on the
// way, and how much the resident memory grew from the patch shown to the last step.
void DiffViewPatchScrolledThrough(benchmark::State& state) {
    DvPage page;
    page.patch = SharedString(kiv_bench_diff::patch_text(size_t(100) << 20, 100'000));
    page.width = 900;
    page.height = 600;
    page.names_only = true;
    const int steps = int(state.range(0));
    double most = 0, last = 0, growth = 0, slowest = 0;
    for (auto _ : state) {
        WidgetStage stage(page.build(), {.width = 920, .height = 620});
        if (!stage.started() || !dv_bench_landed(stage) || !stage.app().settle()) {
            state.SkipWithError("the diff view did not show the patch");
            return;
        }
        const double before = dv_bench_resident_mb();
        const auto at = std::chrono::steady_clock::now();
        for (int step = 0; step < steps; ++step) {
            const auto stepped = std::chrono::steady_clock::now();
            if (!stage.app().wheel(450, 300, 0, -600)) {
                state.SkipWithError("a wheel step did not settle");
                return;
            }
            slowest = std::max(slowest, dv_bench_ms(std::chrono::steady_clock::now() - stepped));
            if (step % 50 == 49) most = std::max(most, double(dv_bench_lit(stage)));
        }
        state.SetIterationTime(dv_bench_ms(std::chrono::steady_clock::now() - at) / 1000.0);
        last = double(dv_bench_lit(stage));
        most = std::max(most, last);
        growth = std::max(growth, dv_bench_resident_mb() - before);
    }
    state.counters["lit_at_end"] = last;
    state.counters["lit_most"] = most;
    state.counters["resident_growth_mb"] = growth;
    state.counters["slowest_step_ms"] = slowest;
    state.SetLabel("goal: the files' highlighters bounded (2 x (32 + the files shown)) however many files went by");
}
BENCHMARK(DiffViewPatchScrolledThrough)->Arg(1500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
