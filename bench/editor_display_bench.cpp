// The code editor's display map and highlighter at the sizes the editor promises: the incremental
// layout after typing one character in a line and after Enter, at 10,000, 100,000 and 1,000,000
// lines (goal: under 0.5 ms, flat from 10,000 lines), the full layout of 1,000,000 lines (goal:
// under 150 ms), a soft-wrapped edit of one 10 MB line, a character typed at the end of an
// unwrapped 10 MiB line with its width and caret found again (goal: under 0.5 ms), foldable
// ranges of 1,000,000 lines, and a
// highlighting pass after one typed character in a 100,000-line file, which stops once its parse
// states meet the saved ones again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "kiv-base/editor/display/display.h"
#include "kiv-base/editor/display/fold_set.h"
#include "kiv-base/editor/display/highlight.h"

namespace {

using kiv_base::editor::Buffer;
using kiv_base::editor::DisplayMap;
using kiv_base::editor::EditKind;
using kiv_base::editor::Selection;
using kiv_base::editor::Selections;
namespace display = kiv_base::editor::display;
namespace highlight = kiv_base::editor::highlight;

display::Measure display_bench_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>(
        [](std::string_view t) { return 8.0f * float(t.size()); });
}

std::string display_bench_lines(size_t lines) {
    std::string text;
    text.reserve(lines * 32);
    for (size_t i = 0; i < lines; ++i) {
        text += i % 4 == 0 ? "def function_" + std::to_string(i) + "(x):\n" : "    return x + " + std::to_string(i) + "\n";
    }
    return text;
}

Buffer display_bench_buffer(const std::string& text) { return std::move(*Buffer::make(text)); }

void display_bench_edit(benchmark::State& state, bool enter) {
    const auto lines = size_t(state.range(0));
    Buffer b = display_bench_buffer(display_bench_lines(lines));
    DisplayMap map(display_bench_measure(), 4);
    map.rebuild(b);
    const auto sel = Selections::one(Selection::caret(0));
    const uint64_t line = lines / 2;
    bool undo = false;
    for (auto _ : state) {
        const uint64_t at = b.line_start(line) + 4;
        // Alternately insert and remove, so the text stays the same size.
        if (!undo) {
            b.edit({{at, at, enter ? "\n" : "x"}}, sel, sel, EditKind::Other);
        } else {
            b.edit({{at, at + 1, ""}}, sel, sel, EditKind::Other);
        }
        undo = !undo;
        map.edited(b, *b.last_change());
        benchmark::DoNotOptimize(map.row_count());
    }
    state.counters["goal_us"] = 500;
}

void BM_DisplayTypeOneCharacter(benchmark::State& state) { display_bench_edit(state, false); }
void BM_DisplayEnter(benchmark::State& state) { display_bench_edit(state, true); }
BENCHMARK(BM_DisplayTypeOneCharacter)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayEnter)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_DisplayRebuildMillionLines(benchmark::State& state) {
    Buffer b = display_bench_buffer(display_bench_lines(1'000'000));
    DisplayMap map(display_bench_measure(), 4);
    for (auto _ : state) {
        map.rebuild(b);
        benchmark::DoNotOptimize(map.row_count());
    }
    state.counters["goal_ms"] = 150;
}
BENCHMARK(BM_DisplayRebuildMillionLines)->Unit(benchmark::kMillisecond);

// One character typed in the middle of a 10 MB line wrapped at 800 points.
void BM_DisplayWrappedLongLineEdit(benchmark::State& state) {
    // Words of uneven length, so rows have uneven slack and a change's effect dies out after a
    // few rows, as in prose or long generated lines (a repeating pattern with equal slack in every
    // row would pass the change on to the line's end).
    static const char* const words[] = {"a ", "word ", "another ", "much_longer_word ", "x ", "of ", "wrapping "};
    std::mt19937 rng(3);
    std::string text;
    while (text.size() < (size_t(10) << 20)) text += words[rng() % 7];
    Buffer b = display_bench_buffer(text);
    DisplayMap map(display_bench_measure(), 4);
    map.set_wrap(800.0f);
    map.rebuild(b);
    const auto sel = Selections::one(Selection::caret(0));
    const uint64_t at = b.len() / 2;
    bool undo = false;
    for (auto _ : state) {
        const auto changes = undo ? b.edit({{at, at + 1, ""}}, sel, sel, EditKind::Other)
                                  : b.edit({{at, at, "x"}}, sel, sel, EditKind::Other);
        undo = !undo;
        map.edited(b, *b.last_change(), &changes);
        benchmark::DoNotOptimize(map.row_count());
    }
}
BENCHMARK(BM_DisplayWrappedLongLineEdit)->Unit(benchmark::kMicrosecond);

// One character typed at the end of an unwrapped line of 10 MiB, then what the editor asks after a
// key: the widest row and the caret's row and x.
void BM_DisplayLongLineTypeAtTheEnd(benchmark::State& state) {
    Buffer b = display_bench_buffer(std::string(size_t(10) << 20, 'a') + " THE_END_MARK");
    DisplayMap map(display_bench_measure(), 4);
    map.rebuild(b);
    benchmark::DoNotOptimize(map.widest_row());
    const auto sel = Selections::one(Selection::caret(0));
    bool undo = false;
    for (auto _ : state) {
        const uint64_t end = b.len();
        const auto changes = undo ? b.edit({{end - 1, end, ""}}, sel, sel, EditKind::Other)
                                  : b.edit({{end, end, "x"}}, sel, sel, EditKind::Other);
        undo = !undo;
        map.edited(b, *b.last_change(), &changes);
        benchmark::DoNotOptimize(map.widest_row());
        benchmark::DoNotOptimize(map.locate(b, b.len()));
    }
    state.counters["goal_us"] = 500;
}
BENCHMARK(BM_DisplayLongLineTypeAtTheEnd)->Unit(benchmark::kMicrosecond);

void BM_FoldCandidatesMillionLines(benchmark::State& state) {
    Buffer b = display_bench_buffer(display_bench_lines(1'000'000));
    for (auto _ : state) benchmark::DoNotOptimize(kiv_base::editor::fold::fold_ranges(b, 4).size());
}
BENCHMARK(BM_FoldCandidatesMillionLines)->Unit(benchmark::kMillisecond);

// A pass after one typed character in line 50,000 of 100,000: it parses from the saved state at or
// before the line and stops at the next saved state that still matches.
void BM_HighlightPassAfterTyping(benchmark::State& state) {
    kiv_base::syntax::syntaxes();
    Buffer b = display_bench_buffer(display_bench_lines(100'000));
    auto h = std::move(*highlight::Highlighter::with(kiv_base::editor::Syntax{kiv_base::editor::Syntax::Grammar{"py"}}));
    const auto pass = [&] {
        highlight::Done done;
        done.engine = h.take_engine();
        done.id = h.id();
        done.target = UINT64_MAX;
        done.complete = done.engine->highlight(highlight::EditorText{b.rope()}, UINT64_MAX, std::chrono::hours(1),
                                               done.results);
        h.finish(std::move(done));
    };
    pass();
    const auto sel = Selections::one(Selection::caret(0));
    const uint64_t line = 50'001;
    bool undo = false;
    for (auto _ : state) {
        const uint64_t at = b.line_start(line) + 6;
        const auto changes = undo ? b.edit({{at, at + 1, ""}}, sel, sel, EditKind::Other)
                                  : b.edit({{at, at, "y"}}, sel, sel, EditKind::Other);
        undo = !undo;
        h.edited(b, *b.last_change(), changes, changes.size(), std::nullopt);
        pass();
    }
}
BENCHMARK(BM_HighlightPassAfterTyping)->Unit(benchmark::kMicrosecond);

}  // namespace
