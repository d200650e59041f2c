// Held-back rows brought into view as a long scroll view scrolls: a zooming scroll view (no cull
// scope, so its rows are held back rather than waiting for the culling walk) of 10,000 or 100,000
// rows held back after the commit made many views. Each iteration scrolls one row further and
// commits, making the row that came into the creation band; the commit's cost must grow with the
// rows held back no faster than linearly. The commit after one where nothing scrolled is timed too,
// and, for comparison, the same scrolling over rows that wait for the culling walk of a scroll view
// that does not zoom.
#include "kiv-core/core/core.h"
#include "kiv-core/core/round/pace.h"
#include "kiv-core/testing/core_harness.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kiv_core;

constexpr float ROW = 30.0f;

std::unique_ptr<testing::CoreHarness> held_rows(uint32_t rows, bool zooms = true) {
    auto h = std::make_unique<testing::CoreHarness>(400, 600);
    h->core.cycle.culling_enabled = true;
    h->view(2, 1, 400, 300, ops::Tag::Scroll);
    if (zooms) h->node(2).scroll()->maximum_zoom = 3.0f;
    h->commit();
    h->core.cycle.pace.created = core::pace::PACED_FROM;
    for (uint32_t i = 0; i < rows; ++i) h->view(100 + i, 2, 400, ROW);
    h->commit();
    return h;
}

void scroll_commits(benchmark::State& state, bool zooms) {
    const auto rows = static_cast<uint32_t>(state.range(0));
    auto h = held_rows(rows, zooms);
    float offset = 0;
    const float end = ROW * float(rows) - 300.0f;
    for (auto _ : state) {
        offset += ROW;
        if (offset > end) {
            state.PauseTiming();
            h = held_rows(rows, zooms);
            offset = ROW;
            state.ResumeTiming();
        }
        h->core.set_scroll_offset(h->key(2), 0, offset);
        benchmark::DoNotOptimize(h->core.commit());
    }
    state.counters["rows"] = double(rows);
}

void BM_HeldBackScrollCommit(benchmark::State& state) { scroll_commits(state, true); }
void BM_WalkedScrollCommit(benchmark::State& state) { scroll_commits(state, false); }

void BM_HeldBackIdleCommit(benchmark::State& state) {
    auto h = held_rows(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(h->core.commit());
}

BENCHMARK(BM_HeldBackScrollCommit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkedScrollCommit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeldBackIdleCommit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
