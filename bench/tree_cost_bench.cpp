// What a user-built tree costs: the first commit of a view nesting its elements 1,000 and 10,000
// levels deep (reconciliation, styling, layout, frames and the batch), and the bytes a node of a
// 10,000-row list holds once committed by the engine and mounted by the platform's mounter. Times
// in milliseconds; `faults_per_level` counts the pages first touched during a commit, per level
// (on some machines a fault costs tens of microseconds, and a deep tree's passes touch pages
// in proportion to its depth); `bytes_per_node` counts the heap in use after the list is shown less
// before, `batch_bytes_per_node` the mount batch in flight between the two, and `layout_node_bytes`
// and `node_bytes` are the sizes of one layout node and one store node record. The list is measured
// at 10,000 and 30,000 rows: a node costs the same whatever the list's length. It is measured twice:
// with its rows in a plain view, where every row has its native views, and in a scroll view with
// culling on, as an application's long list is shown, where only the rows in view have them. The
// list's texts are measured by the platform's text engine, as an application's are (the deep views
// by the fixed test engine: their figures are times).
#include "bench/quiet_mount.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/testing/row_stage.h"
#include "kiv-platform-macos/text/engine.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::host::Scroll;
using namespace kiv_platform_macos;

// `levels` views each holding the next around a 10 by 10 box (showing `text`, when given); `sized`
// gives every level a fixed size, so that the layout algorithm answers each level from its cache.
ElNode nested(int levels, bool sized, const char* text = nullptr) {
    ElNode inner = text ? View().app_class(SharedString("w-[10px] h-[10px]")).child(Text(SharedString(text)))
                        : View().app_class(SharedString("w-[10px] h-[10px]"));
    for (int i = 0; i < levels; ++i)
        inner = sized ? View().app_class(SharedString("w-[10px] h-[10px]")).child(std::move(inner))
                      : View().child(std::move(inner));
    return inner;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void first_commit(benchmark::State& state, bool sized) {
    const int levels = static_cast<int>(state.range(0));
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<kiv_core::testing::RowStage>();
        s->view = [levels, sized] { return nested(levels, sized); };
        const long before = minor_faults();
        state.ResumeTiming();
        s->h.core.comps().mark(2);
        s->h.core.render_components();
        benchmark::DoNotOptimize(s->h.core.commit());
        state.PauseTiming();
        faults += minor_faults() - before;
        s.reset();
        state.ResumeTiming();
    }
    state.counters["levels"] = levels;
    state.counters["faults_per_level"] =
        static_cast<double>(faults) / static_cast<double>(levels) / static_cast<double>(state.iterations());
}

void BM_FirstCommitSizedLevels(benchmark::State& state) { first_commit(state, true); }
void BM_FirstCommitAutoLevels(benchmark::State& state) { first_commit(state, false); }

// A later commit of the same deep view whose innermost text changed: the view is rendered again,
// every level continues its record, and only the text and the sizes above it change.
void BM_InnerTextCommitLevels(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    auto s = std::make_unique<kiv_core::testing::RowStage>();
    bool flip = false;
    s->view = [levels, &flip] { return nested(levels, false, flip ? "a longer text" : "text"); };
    s->h.core.comps().mark(2);
    s->h.core.render_components();
    benchmark::DoNotOptimize(s->h.core.commit());
    for (auto _ : state) {
        flip = !flip;
        s->h.core.comps().mark(2);
        s->h.core.render_components();
        benchmark::DoNotOptimize(s->h.core.commit());
    }
    state.counters["levels"] = levels;
}

// Dropping a deep view: the host renders nothing in its place and commits.
void BM_DropLevels(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<kiv_core::testing::RowStage>();
        bool shown = true;
        s->view = [levels, &shown] { return shown ? nested(levels, true) : View(); };
        s->h.core.comps().mark(2);
        s->h.core.render_components();
        benchmark::DoNotOptimize(s->h.core.commit());
        shown = false;
        state.ResumeTiming();
        s->h.core.comps().mark(2);
        s->h.core.render_components();
        benchmark::DoNotOptimize(s->h.core.commit());
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["levels"] = levels;
}

using Window = kiv_bench::QuietMount;

constexpr int NODES_PER_ROW = 7;

// A row as a feed reader shows one: a mark with its letter, then a title, a summary and a date.
ElNode row(int i) {
    const std::string n = std::to_string(i);
    return View()
        .app_class(SharedString("flex-row gap-3 px-4 py-3"))
        .child(View().app_class(SharedString("w-10 h-10 rounded-lg items-center justify-center"))
                   .child(Text(SharedString("F"))))
        .child(View()
                   .app_class(SharedString("flex-1 gap-1"))
                   .child(Text(SharedString("Title " + n)))
                   .child(Text(SharedString("Summary of item " + n)))
                   .child(Text(SharedString("2026-12-15"))));
}

// Chunks in use, counting those large enough to be mapped on their own (a long list's batch is one).
size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What a list's commits cost the engine and the platform, taken apart from the mount batches in
// flight between the two (each is neither's). The first commit shows the list; later ones, while
// paced creation has work left, make the views it deferred, as a window's frames would.
struct ListBytes {
    double engine = 0, platform = 0, flight = 0;
    size_t views = 0;
};

template <class Stage>
ListBytes commit_list(kiv_core::testing::RowStage& s, Window& w, Stage stage) {
    stage();
    malloc_trim(0);
    double last = double(heap_in_use());
    double engine = 0, platform = 0, flight = 0;
    s.h.core.comps().mark(2);
    s.h.core.render_components();
    // Enough for any deferred work to be made; a bound so that a fault cannot loop forever.
    for (int commits = 0; commits < 1000; ++commits) {
        auto batch = s.h.core.commit();
        const double committed = double(heap_in_use());
        // What the batch holds on its own is what its release frees (a batch reserves room for
        // the views a commit may make, and a copy would have only what it uses).
        if (batch) w.mounter.apply_batch(w.surface.get(), *batch);
        const double applied = double(heap_in_use());
        batch.reset();
        const double mounted = double(heap_in_use());
        const double in_flight = applied - mounted;
        engine += committed - last - in_flight;
        platform += mounted - committed + in_flight;
        flight = std::max(flight, in_flight);
        last = mounted;
        if (!s.h.core.cycle.pace.work_left) break;
    }
    return {engine, platform, flight, w.mounter.views().size()};
}

void report_list_bytes(benchmark::State& state, const ListBytes& b, double nodes) {
    state.counters["engine_bytes_per_node"] = b.engine / nodes;
    state.counters["platform_bytes_per_node"] = b.platform / nodes;
    state.counters["bytes_per_node"] = (b.engine + b.platform) / nodes;
    state.counters["batch_bytes_per_node"] = b.flight / nodes;
    state.counters["native_views"] = static_cast<double>(b.views);
    state.counters["node_bytes"] = static_cast<double>(sizeof(kiv_core::core::Node));
    // The fixed part of a layout node, which every laid-out store node holds.
    state.counters["layout_node_bytes"] = static_cast<double>(sizeof(kiv_core::core::LayoutNode));
}

// The rows in a plain view, where every row gets its native views; or, `scrolled`, in a scroll view
// filling the window, with culling switched on as the engine's driver switches it on for an
// application's lazy rows: the rows out of view are laid out and framed, and their native views wait
// until they come into view. `native_views` counts the views mounted.
void list_bytes(benchmark::State& state, bool scrolled) {
    const int rows = static_cast<int>(state.range(0));
    ListBytes bytes;
    for (auto _ : state) {
        auto s = std::make_unique<kiv_core::testing::RowStage>(std::make_shared<text::CoreTextEngine>());
        auto w = std::make_unique<Window>();
        s->view = [rows, scrolled] {
            ElNode list = scrolled ? ElNode(Scroll().app_class(SharedString("flex-1"))) : ElNode(View());
            for (int i = 0; i < rows; ++i) list.children.push_back(row(i));
            return list;
        };
        bytes = commit_list(*s, *w, [&s, scrolled] {
            if (!scrolled) return;
            s->h.style(2, kiv_core::testing::CoreHarness::sized(400, 300));
            s->h.core.cycle.culling_enabled = true;
        });
        state.PauseTiming();
        w.reset();
        s.reset();
        state.ResumeTiming();
    }
    report_list_bytes(state, bytes, double(rows) * NODES_PER_ROW);
}

void BM_ListBytesPerNode(benchmark::State& state) { list_bytes(state, false); }
void BM_ScrolledListBytesPerNode(benchmark::State& state) { list_bytes(state, true); }

// The deep views are measured once the process has touched the memory a commit of their depth
// uses: without a warm-up, 1,000 levels run many iterations in memory the first one faulted in while
// 10,000 levels run once, cold, and the two figures would compare page faults rather than commits.
// `faults_per_level` shows what a commit still faults in.
BENCHMARK(BM_FirstCommitSizedLevels)->Arg(1000)->Arg(10000)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCommitAutoLevels)->Arg(1000)->Arg(10000)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerTextCommitLevels)->Arg(1000)->Arg(10000)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropLevels)->Arg(1000)->Arg(10000)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBytesPerNode)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScrolledListBytesPerNode)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
