// What a user-built tree costs: the first commit of a view nesting its elements 1,000 and 10,000
// levels deep (reconciliation, styling, layout, frames and the batch), and the bytes a node of a
// 10,000-row list holds once committed by the engine and mounted by the platform's mounter. Times
// in milliseconds; `bytes_per_node` counts the heap in use after the list is shown less before, and
// `layout_node_bytes` is the size of one layout node record.
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/layout_tree.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/testing/row_stage.h"
#include "bench/quiet_mount.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>

namespace {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using namespace kiv_platform_macos;

// `levels` views each holding the next around a 10 by 10 box; `sized` gives every level a fixed
// size, so that the layout algorithm answers each level from its cache.
ElNode nested(int levels, bool sized) {
    ElNode inner = View().app_class(SharedString("w-[10px] h-[10px]"));
    for (int i = 0; i < levels; ++i)
        inner = sized ? View().app_class(SharedString("w-[10px] h-[10px]")).child(std::move(inner))
                      : View().child(std::move(inner));
    return inner;
}

void first_commit(benchmark::State& state, bool sized) {
    const int levels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<kiv_core::testing::RowStage>();
        s->view = [levels, sized] { return nested(levels, sized); };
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

void BM_FirstCommitSizedLevels(benchmark::State& state) { first_commit(state, true); }
void BM_FirstCommitAutoLevels(benchmark::State& state) { first_commit(state, false); }

using Window = kiv_bench::QuietMount;

constexpr int ROWS = 10000;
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

size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_ListBytesPerNode(benchmark::State& state) {
    double engine = 0, platform = 0;
    for (auto _ : state) {
        auto s = std::make_unique<kiv_core::testing::RowStage>();
        auto w = std::make_unique<Window>();
        s->view = [] {
            ElNode list = View();
            for (int i = 0; i < ROWS; ++i) list.children.push_back(row(i));
            return list;
        };
        malloc_trim(0);
        const size_t before = heap_in_use();
        s->h.core.comps().mark(2);
        s->h.core.render_components();
        auto batch = s->h.core.commit();
        const size_t committed = heap_in_use();
        // The batch is in flight, neither the engine's nor the platform's: its size is taken apart.
        size_t in_flight = 0;
        if (batch) {
            auto copy = std::make_unique<kiv_core::mount::MountBatch>(*batch);
            in_flight = heap_in_use() - committed;
        }
        if (batch) w->mounter.apply_batch(w->surface.get(), *batch);
        batch.reset();
        const size_t mounted = heap_in_use();
        engine = (double(committed) - double(before) - double(in_flight)) / (ROWS * NODES_PER_ROW);
        platform = (double(mounted) - double(committed) + double(in_flight)) / (ROWS * NODES_PER_ROW);
        state.PauseTiming();
        w.reset();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["engine_bytes_per_node"] = engine;
    state.counters["platform_bytes_per_node"] = platform;
    state.counters["bytes_per_node"] = engine + platform;
    // The fixed part of a layout node, which every laid-out store node holds.
    state.counters["layout_node_bytes"] = static_cast<double>(sizeof(kiv_core::core::LayoutNode));
}

BENCHMARK(BM_FirstCommitSizedLevels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCommitAutoLevels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBytesPerNode)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
