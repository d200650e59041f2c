// The code editor's text buffer at the sizes the editor promises to open. Random one-character
// insertions into a 100 MB text, through the buffer with its undo history (goal: under 5 us), into
// the rope alone (goal: under 2 us) and, beside them, into libstdc++'s <ext/rope>, which counts
// neither lines nor UTF-16 units; position and offset lookups in one 10 MB line (goal: under 1 us
// each); line lookups at 1,000,000 lines (goal: under 1 us); opening a 100 MB text (goal: under
// 300 ms); one key typed at 100,000 carets (goal for the whole keystroke: under 50 ms); and
// normalising 1,000,000 selections.
#include <benchmark/benchmark.h>

#include <ext/rope>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kiv-base/editor/text/buffer.h"

namespace {

using kiv_base::editor::Buffer;
using kiv_base::editor::EditKind;
using kiv_base::editor::Selection;
using kiv_base::editor::Selections;
namespace rope = kiv_base::editor::rope;

// Source-like lines of mixed length with some accented and CJK text, `bytes` long.
std::string editor_bench_text(size_t bytes, bool one_line) {
    static const char* const WORDS[] = {"let", "value", "=", "compute(", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
                                        "return", "x;", "{", "}", "// note", "\xF0\x9F\x98\x80"};
    std::mt19937 rng(1);
    std::string out;
    out.reserve(bytes + 64);
    size_t line = 0;
    while (out.size() < bytes) {
        out += WORDS[rng() % 12];
        out += ' ';
        if (!one_line && ++line % (4 + rng() % 9) == 0) out += '\n';
    }
    return out;
}

const std::string& editor_bench_100mb() {
    static const std::string text = editor_bench_text(size_t(100) << 20, false);
    return text;
}

// Offsets on character boundaries, picked ahead so the loop measures only the insertion.
std::vector<uint64_t> editor_bench_offsets(const Buffer& b, size_t n) {
    std::mt19937_64 rng(9);
    std::vector<uint64_t> out(n);
    for (auto& o : out) o = b.clip(rng() % b.len());
    return out;
}

void BM_BufferInsertWithUndo(benchmark::State& state) {
    auto made = Buffer::make(editor_bench_100mb());
    Buffer b = std::move(*made);
    const auto offsets = editor_bench_offsets(b, 4096);
    size_t k = 0;
    for (auto _ : state) {
        // Offsets picked before earlier insertions stay boundaries: every insertion is ASCII.
        const uint64_t at = offsets[k++ % offsets.size()];
        const Selections before = Selections::one(Selection::caret(at));
        const Selections after = Selections::one(Selection::caret(at + 1));
        benchmark::DoNotOptimize(b.edit({{at, at, "x"}}, before, after, EditKind::Typing));
    }
    state.counters["goal_us"] = 5;
}
BENCHMARK(BM_BufferInsertWithUndo)->Unit(benchmark::kMicrosecond);

void BM_RopeInsert(benchmark::State& state) {
    rope::Rope r(editor_bench_100mb());
    std::mt19937_64 rng(9);
    for (auto _ : state) {
        // The rope takes offsets on boundaries as given; a cut inside a character costs it no
        // more than any other, so the offsets are not rounded here.
        const uint64_t at = rng() % r.size();
        r.replace(at, at, "x");
    }
    state.counters["goal_us"] = 2;
}
BENCHMARK(BM_RopeInsert)->Unit(benchmark::kMicrosecond);

void BM_ExtRopeInsert(benchmark::State& state) {
    __gnu_cxx::crope r(editor_bench_100mb().c_str(), editor_bench_100mb().size());
    std::mt19937_64 rng(9);
    for (auto _ : state) r.insert(rng() % r.size(), 'x');
}
BENCHMARK(BM_ExtRopeInsert)->Unit(benchmark::kMicrosecond);

void BM_PositionInALongLine(benchmark::State& state) {
    auto made = Buffer::make(editor_bench_text(size_t(10) << 20, true));
    const Buffer& b = *made;
    std::mt19937_64 rng(3);
    for (auto _ : state) benchmark::DoNotOptimize(b.position(rng() % b.len()));
    state.counters["goal_us"] = 1;
}
BENCHMARK(BM_PositionInALongLine)->Unit(benchmark::kMicrosecond);

void BM_OffsetOfInALongLine(benchmark::State& state) {
    auto made = Buffer::make(editor_bench_text(size_t(10) << 20, true));
    const Buffer& b = *made;
    const uint64_t width = b.position(b.len()).column;
    std::mt19937_64 rng(4);
    for (auto _ : state) benchmark::DoNotOptimize(b.offset_of(0, uint32_t(rng() % width)));
    state.counters["goal_us"] = 1;
}
BENCHMARK(BM_OffsetOfInALongLine)->Unit(benchmark::kMicrosecond);

void BM_OpenOneHundredMegabytes(benchmark::State& state) {
    const std::string& text = editor_bench_100mb();
    for (auto _ : state) benchmark::DoNotOptimize(Buffer::make(text));
    state.counters["goal_ms"] = 300;
}
BENCHMARK(BM_OpenOneHundredMegabytes)->Unit(benchmark::kMillisecond)->Iterations(5);

// Line questions at 1,000,000 lines descend the rope's sums like offsets do (goal: flat, under 1 us).
void BM_LineLookupsAtAMillionLines(benchmark::State& state) {
    std::string text;
    text.reserve(size_t(40) << 20);
    for (int i = 0; i < 1'000'000; ++i) text += "    let value = compute(i); // a line\n";
    auto made = Buffer::make(text);
    const Buffer& b = *made;
    std::mt19937_64 rng(5);
    for (auto _ : state) {
        const uint64_t line = rng() % b.line_count();
        benchmark::DoNotOptimize(b.line_of(b.line_start(line) + 3));
        benchmark::DoNotOptimize(b.line_end(line));
    }
    state.counters["goal_us"] = 1;
}
BENCHMARK(BM_LineLookupsAtAMillionLines)->Unit(benchmark::kMicrosecond);

// One key typed at 100,000 carets, one per line of a 5 MB text, as one coalescing batch: the buffer's
// share of the keystroke (goal for the whole keystroke: under 50 ms).
void BM_KeystrokeAtAHundredThousandCarets(benchmark::State& state) {
    const std::string line = "    let value = compute(i); // a line of code here\n";
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += line;
    auto made = Buffer::make(text);
    Buffer b = std::move(*made);
    Selections carets;
    for (uint64_t i = 0; i < 100'000; ++i) carets.list.push_back(Selection::caret(i * line.size() + 4));
    for (auto _ : state) {
        std::vector<kiv_base::editor::buffer::Replacement> keys;
        keys.reserve(carets.list.size());
        Selections after;
        after.list.reserve(carets.list.size());
        for (size_t k = 0; k < carets.list.size(); ++k) {
            keys.push_back({carets.list[k].head, carets.list[k].head, "x"});
            after.list.push_back(Selection::caret(carets.list[k].head + k + 1));
        }
        benchmark::DoNotOptimize(b.edit(keys, carets, after, EditKind::Typing));
        carets = std::move(after);
    }
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_KeystrokeAtAHundredThousandCarets)->Unit(benchmark::kMillisecond)->Iterations(10);

// 1,000,000 selections, many of them overlapping, sorted and merged (no goal set; a hostile size).
void BM_NormalizeAMillionSelections(benchmark::State& state) {
    std::mt19937_64 rng(6);
    std::vector<Selection> list(1'000'000);
    for (auto& s : list) {
        const uint64_t a = rng() % 50'000'000;
        s = Selection::span(a, a + rng() % 40);
    }
    for (auto _ : state) {
        Selections set{list, 500'000};
        set.normalize();
        benchmark::DoNotOptimize(set.list.size());
    }
}
BENCHMARK(BM_NormalizeAMillionSelections)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
