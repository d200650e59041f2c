// Caret steps in a rich-text paragraph of a short text and of 10 MB, the caret in the middle: a
// character step, a word step and the word around the caret (goal: under 50 µs in 10 MB, as in a
// short paragraph). The second argument adds a combining accent to every period of the text, so the
// model's UTF-16 lookups cannot take the all-ASCII shortcut.
#include <benchmark/benchmark.h>

#include "bench/rich_schema.h"

#include "kiv-base/rich_editor/view/movement.h"

#include <string>

using namespace kiv_base::rich_editor;
namespace mv = kiv_base::rich_editor::view::controller;

namespace {

model::Node rich_view_movement_bench_doc(size_t bytes, bool accented) {
    const model::Schema& s = kiv_bench::rich_paragraph_schema();
    const std::string period = accented ? "lorem ipsum, dolor e\xCC\x81t " : "lorem ipsum, dolor et ";
    std::string text;
    text.reserve(bytes + period.size());
    while (text.size() < bytes) text += period;
    model::Node para = model::Node::make(*s.node_type("paragraph"), model::Attrs(), model::Fragment::from(s.text(text, {})), {});
    return model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(para), {});
}

void rich_view_movement_label(benchmark::State& bench) {
    std::string label = bench.range(0) >= 10'000'000 ? "goal: under 50 us" : "short paragraph";
    if (bench.range(1)) label += ", accented";
    bench.SetLabel(label);
}

void RichViewCaretCharStep(benchmark::State& bench) {
    model::Node doc = rich_view_movement_bench_doc(size_t(bench.range(0)), bench.range(1) != 0);
    size_t middle = 1 + doc.content_size() / 2;
    model::ResolvedPos at = state::Selection::resolve(doc, middle);
    state::Selection caret = state::Selection::text(at, at, state::Affinity::Downstream);
    int dir = 1;
    for (auto _ : bench) {
        dir = -dir;
        benchmark::DoNotOptimize(mv::char_step(doc, caret, mv::Movement{dir, mv::MoveUnit::Char, false}));
    }
    rich_view_movement_label(bench);
}

void RichViewCaretWordStep(benchmark::State& bench) {
    model::Node doc = rich_view_movement_bench_doc(size_t(bench.range(0)), bench.range(1) != 0);
    size_t middle = 1 + doc.content_size() / 2;
    int dir = 1;
    for (auto _ : bench) {
        dir = -dir;
        benchmark::DoNotOptimize(mv::word_step(doc, middle, mv::Movement{dir, mv::MoveUnit::Word, false}));
    }
    rich_view_movement_label(bench);
}

void RichViewCaretWordAt(benchmark::State& bench) {
    model::Node doc = rich_view_movement_bench_doc(size_t(bench.range(0)), bench.range(1) != 0);
    size_t middle = 1 + doc.content_size() / 2;
    for (auto _ : bench) benchmark::DoNotOptimize(mv::word_at(doc, middle));
    rich_view_movement_label(bench);
}

BENCHMARK(RichViewCaretCharStep)->ArgsProduct({{100, 10'000'000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(RichViewCaretWordStep)->ArgsProduct({{100, 10'000'000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(RichViewCaretWordAt)->ArgsProduct({{100, 10'000'000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
