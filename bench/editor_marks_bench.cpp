// The code editor's marks carried through one step of 100,000 changes, as typing at 100,000
// carets makes (ascending) and as undoing it replays (descending), over 100,000 marks: each mark
// finds the changes around it by bisection, so the cost is not marks times changes (goal: under
// 50 ms, the budget of the whole keystroke at 100,000 carets).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kiv-base/editor/language/diagnostics.h"

namespace {

namespace diagnostics = kiv_base::editor::diagnostics;
using kiv_base::editor::Change;

std::vector<diagnostics::Mark<uint64_t>> marks_bench_marks() {
    std::vector<diagnostics::Mark<uint64_t>> out;
    out.reserve(100'000);
    for (uint64_t i = 0; i < 100'000; ++i) out.push_back({i * 40 + 3, i * 40 + 9, i});
    return out;
}

void BM_AdjustMarksThroughTypingAtEveryLine(benchmark::State& state) {
    // One character typed at the start of each of 100,000 lines of 40 bytes, in application order.
    std::vector<Change> changes;
    changes.reserve(100'000);
    for (uint64_t i = 0; i < 100'000; ++i) changes.push_back({i * 41, i * 41, 1});
    for (auto _ : state) {
        state.PauseTiming();
        auto marks = marks_bench_marks();
        state.ResumeTiming();
        benchmark::DoNotOptimize(diagnostics::adjust(marks, 6, changes));
    }
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_AdjustMarksThroughTypingAtEveryLine)->Unit(benchmark::kMillisecond);

void BM_AdjustMarksThroughItsUndo(benchmark::State& state) {
    // The same characters removed again from the last to the first.
    std::vector<Change> changes;
    changes.reserve(100'000);
    for (uint64_t i = 100'000; i-- > 0;) changes.push_back({i * 41, i * 41 + 1, 0});
    for (auto _ : state) {
        state.PauseTiming();
        auto marks = marks_bench_marks();
        for (auto& m : marks) {
            m.start += m.start / 40 + 1;
            m.end += m.end / 40 + 1;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(diagnostics::adjust(marks, 6, changes));
    }
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_AdjustMarksThroughItsUndo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
