// List windowing on 1,000,000 rows of mixed, measured heights: a scroll by one viewport and a jump
// to a far row each find the window through the offset tree (logarithmic in the row count); an
// insert of 1,000 rows above the view rebuilds the tree, so its cost grows with the row count.
#include "kiv-core/core/lists/list_sizes.h"
#include "kiv-core/core/lists/list_state.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using kiv_core::core::ListSizes;

constexpr uint32_t ROWS = 1'000'000;
constexpr float VIEWPORT = 800;

ListSizes& measured_list() {
    static ListSizes list = [] {
        ListSizes l;
        l.set_viewport(VIEWPORT);
        l.set_count(ROWS);
        for (uint32_t r = 0; r < ROWS; ++r) l.measured(r, 20.0f + float((r * 37u) % 13u) * 10.0f);
        l.take_pending_shift();
        return l;
    }();
    return list;
}

void BM_ScrollOneViewport(benchmark::State& state) {
    ListSizes list = measured_list();
    list.set_offset(list.item_at(ROWS / 2));
    for (auto _ : state) {
        list.set_offset(list.offset() + VIEWPORT);
        if (list.offset() > list.rows_end() - 2 * VIEWPORT) list.set_offset(0);
        benchmark::DoNotOptimize(list.window());
        benchmark::DoNotOptimize(list.visible_anchor());
    }
}
BENCHMARK(BM_ScrollOneViewport)->Unit(benchmark::kMicrosecond);

void BM_JumpToFarRow(benchmark::State& state) {
    ListSizes list = measured_list();
    uint32_t rows[] = {ROWS - 10'000, 3, ROWS / 2, 123'457};
    size_t i = 0;
    for (auto _ : state) {
        list.scroll_to(rows[i++ % 4]);
        benchmark::DoNotOptimize(list.window());
    }
}
BENCHMARK(BM_JumpToFarRow)->Unit(benchmark::kMicrosecond);

void BM_Insert1000AboveView(benchmark::State& state) {
    ListSizes list = measured_list();
    list.set_offset(list.item_at(ROWS / 2));
    for (auto _ : state) {
        list.splice(ROWS / 4, 0, 1'000);
        benchmark::DoNotOptimize(list.window());
        state.PauseTiming();
        list.splice(ROWS / 4, 1'000, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Insert1000AboveView)->Unit(benchmark::kMicrosecond);

// The same three operations on a list's full state: the window update hands rows to recycled
// cells (binds included), so this is what a commit pays per list.
using kiv_core::core::list::ListState;
using kiv_core::core::list::ScrollTarget;

ListState& measured_state() {
    static ListState state = [] {
        ListState l;
        l.viewport = VIEWPORT;
        l.set_count(ROWS);
        for (uint32_t r = 0; r < ROWS; ++r) l.measured(r, 20.0f + float((r * 37u) % 13u) * 10.0f);
        l.pending_shift = 0;
        return l;
    }();
    return state;
}

void BM_StateScrollOneViewport(benchmark::State& state) {
    ListState list = measured_state();
    std::vector<std::pair<uint32_t, uint32_t>> binds;
    list.offset = list.item_at(ROWS / 2);
    list.update_window(binds);
    for (auto _ : state) {
        list.offset += VIEWPORT;
        if (list.offset > list.content_len() - 2 * VIEWPORT) list.offset = 0;
        binds.clear();
        list.update_window(binds);
        benchmark::DoNotOptimize(binds.data());
    }
}
BENCHMARK(BM_StateScrollOneViewport)->Unit(benchmark::kMicrosecond);

void BM_StateJumpToFarRow(benchmark::State& state) {
    ListState list = measured_state();
    std::vector<std::pair<uint32_t, uint32_t>> binds;
    list.update_window(binds);
    uint32_t rows[] = {ROWS - 10'000, 3, ROWS / 2, 123'457};
    size_t i = 0;
    for (auto _ : state) {
        list.jump(list.target_offset_of(ScrollTarget{ScrollTarget::Kind::Row, rows[i++ % 4], 0, 0}));
        binds.clear();
        list.update_window(binds);
        benchmark::DoNotOptimize(binds.data());
    }
}
BENCHMARK(BM_StateJumpToFarRow)->Unit(benchmark::kMicrosecond);

void BM_StateInsert1000AboveView(benchmark::State& state) {
    ListState list = measured_state();
    std::vector<std::pair<uint32_t, uint32_t>> binds;
    list.offset = list.item_at(ROWS / 2);
    list.update_window(binds);
    for (auto _ : state) {
        list.splice(ROWS / 4, 0, 1'000);
        binds.clear();
        list.update_window(binds);
        state.PauseTiming();
        list.splice(ROWS / 4, 1'000, 0);
        list.update_window(binds);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StateInsert1000AboveView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
