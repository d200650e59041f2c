// The undo history: a recorded edit through the editor state with the history plugin, each edit
// its own event so the branch trims past its depth of 100 (goal: under 2 us per edit, memory flat),
// and one undo of an event of 10,000 steps (goal: under 10 ms).
//
// The recorded edit replaces one character of a 1,000-character paragraph, so the document keeps
// its size and the figure is the edit with its recording; the same edits without the history give
// the edit's own cost beside it, and the resident bytes gained per edit once the history is full
// show that its memory stays flat. The growing form types 100,000 characters into one paragraph: its
// time is that of editing a text node that grows to 100 KB, which the model does in time linear in
// the node's length, as a keystroke into a paragraph of 10 MB shows. A text of 1 and 10 MB typed at
// once, recorded and undone, and a keystroke into documents of 1 and 10 MB, show that typing into
// a long document is not quadratic.
#include <benchmark/benchmark.h>

#include "bench/rich_schema.h"

#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace kiv_base::rich_editor;
namespace rhi = kiv_base::rich_editor::extensions::history;

namespace {

state::EditorState rich_history_bench_state(size_t chars) {
    const model::Schema& s = kiv_bench::rich_paragraph_schema();
    model::NodeType para = *s.node_type("paragraph");
    std::vector<model::Node> content;
    if (chars > 0) content.push_back(s.text(std::string(chars, 'a'), {}));
    model::Node p = model::Node::make(para, model::Attrs(), model::Fragment::from(content), {});
    model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(p), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, 1 + chars / 2));
    config.plugins({rhi::history(100)});
    return state::EditorState::create(config).value();
}

state::EditorState rich_history_bench_replace(const state::EditorState& current, size_t& at, bool close) {
    state::Transaction tr = current.tr();
    const size_t pos = 1 + (at++ % 1000);
    tr.insert_text(at % 2 ? "x" : "a", pos, pos + 1);
    if (close) tr.set_meta("closeHistory$", model::Json(true));
    return current.apply(std::move(tr)).value();
}

// The process's resident bytes, as the system counts them.
double rich_history_bench_resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Memory flat: the resident bytes the process gains per edit from the 1,000th edit to the last
// (the history is full by then), beside the events and items it holds at the end.
void RichHistoryRecordedEdit(benchmark::State& bench) {
    state::EditorState current = rich_history_bench_state(1000);
    size_t at = 0;
    size_t edits = 0;
    double resident_early = 0;
    for (auto _ : bench) {
        current = rich_history_bench_replace(current, at, true);
        if (++edits == 1000) resident_early = rich_history_bench_resident_bytes();
    }
    const auto hist = rhi::history_state(current);
    bench.counters["events"] = double(hist->done.event_count());
    bench.counters["items"] = double(hist->done.items().size());
    if (edits > 1000)
        bench.counters["grown_bytes_per_edit"] =
            (rich_history_bench_resident_bytes() - resident_early) / double(edits - 1000);
    bench.SetLabel("goal: under 2 us per edit, events at most 120, memory flat");
}

void RichHistoryEditWithoutHistory(benchmark::State& bench) {
    state::EditorState plain = rich_history_bench_state(1000);
    state::EditorStateConfig config{plain.schema(), plain.doc(), plain.selection(), std::nullopt, {}};
    state::EditorState current = state::EditorState::create(config).value();
    size_t at = 0;
    for (auto _ : bench) current = rich_history_bench_replace(current, at, true);
    bench.SetLabel("the same edits without the history: the edit's own cost");
}

void RichHistoryRecordedEditGrowing(benchmark::State& bench) {
    state::EditorState current = rich_history_bench_state(1000);
    for (auto _ : bench) {
        state::Transaction tr = current.tr();
        tr.insert_text("x");
        tr.set_meta("closeHistory$", model::Json(true));
        current = current.apply(std::move(tr)).value();
    }
    const auto hist = rhi::history_state(current);
    bench.counters["events"] = double(hist->done.event_count());
    bench.counters["items"] = double(hist->done.items().size());
    bench.SetLabel("one text node growing to 100 KB: events at most 120");
}

// A recorded keystroke into a paragraph of 10 MB, at its end and at its middle: the text node
// holds its text in one string, so each keystroke copies the paragraph's text (linear in its
// length). No goal of its own: the figure shows what a very long paragraph costs per keystroke.
void RichHistoryKeystroke10MBParagraph(benchmark::State& bench) {
    const size_t length = 10'000'000;
    state::EditorState current = rich_history_bench_state(length);
    const size_t at = bench.range(0) ? 1 + length : 1 + length / 2;
    for (auto _ : bench) {
        state::Transaction tr = current.tr();
        tr.insert_text("x", at, at);
        tr.set_meta("closeHistory$", model::Json(true));
        current = current.apply(std::move(tr)).value();
    }
    bench.SetLabel(bench.range(0) ? "at the end, no goal of its own" : "in the middle, no goal of its own");
}

// A text of 1 and 10 MB typed at once (a script's insert, an input method's commit) into a
// paragraph and recorded, then undone: the step, its inverse, the recorded ranges and the undo's
// own inverse are each made once over the text, so 10 MB takes about ten times 1 MB (goal: linear).
void RichHistoryTypedTextRecordedAndUndone(benchmark::State& bench) {
    const state::EditorState start = rich_history_bench_state(1000);
    std::string typed;
    typed.reserve(size_t(bench.range(0)));
    const std::string line = "Typed words, a dash -- \"quoted\" and 'single'. ";
    while (typed.size() + line.size() <= size_t(bench.range(0))) typed += line;
    size_t size = 0;
    for (auto _ : bench) {
        state::Transaction tr = start.tr();
        tr.insert_text(typed);
        const state::EditorState typed_state = start.apply(std::move(tr)).value();
        std::optional<state::Transaction> undo;
        const auto take_last = [&](state::Transaction t) { undo.emplace(std::move(t)); };
        const commands::DispatchFn take(take_last);
        rhi::undo(typed_state, &take);
        size = typed_state.apply(std::move(*undo)).value().doc().content_size();
        benchmark::DoNotOptimize(size);
    }
    bench.counters["bytes"] = double(typed.size());
    bench.SetLabel("goal: linear (10 MB about ten times 1 MB)");
}

// A recorded keystroke (a character replaced) into a document of 1 and 10 MB held in paragraphs of
// 100 characters: the edit rebuilds the path of child chunks down to its paragraph, so the cost
// barely grows with the document (no goal of its own: typing into a long document is not
// quadratic).
void RichHistoryKeystrokeInDocument(benchmark::State& bench) {
    const model::Schema& s = kiv_bench::rich_paragraph_schema();
    model::NodeType para = *s.node_type("paragraph");
    const size_t count = size_t(bench.range(0)) / 100;
    std::vector<model::Node> paragraphs;
    paragraphs.reserve(count);
    for (size_t i = 0; i < count; ++i)
        paragraphs.push_back(
            model::Node::make(para, model::Attrs(), model::Fragment::from(s.text(std::string(100, 'a'), {})), {}));
    model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(paragraphs), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    // The cursor in the middle paragraph.
    const size_t at = (count / 2) * 102 + 51;
    config.selection(state::TextSelection::create(doc, at));
    config.plugins({rhi::history(100)});
    state::EditorState current = state::EditorState::create(config).value();
    size_t typed = 0;
    for (auto _ : bench) {
        // A character replaced, so the paragraph keeps its length.
        state::Transaction tr = current.tr();
        tr.insert_text(++typed % 2 ? "x" : "a", at, at + 1);
        tr.set_meta("closeHistory$", model::Json(true));
        current = current.apply(std::move(tr)).value();
    }
    bench.SetLabel("no goal of its own: about flat from 1 to 10 MB");
}

void RichHistoryUndoLargeEvent(benchmark::State& bench) {
    state::EditorState start = rich_history_bench_state(2);
    state::Transaction tr = start.tr();
    // Insertions at both ends in turn: steps that do not merge.
    for (size_t i = 0; i < 10000; ++i) {
        const size_t end = tr.doc().content_size() - 1;
        tr.insert_text("y", i % 2 ? end : 1, i % 2 ? end : 1);
    }
    const state::EditorState big = start.apply(std::move(tr)).value();
    for (auto _ : bench) {
        std::optional<state::Transaction> undo;
        const auto take_last = [&](state::Transaction t) { undo.emplace(std::move(t)); };
        const commands::DispatchFn take(take_last);
        rhi::undo(big, &take);
        state::EditorState after = big.apply(std::move(*undo)).value();
        benchmark::DoNotOptimize(after.doc().content_size());
    }
    bench.SetLabel("goal: under 10 ms");
}

// The same undo of 10,000 steps, each step typing into its own short paragraph of a document of
// 10,000 paragraphs: no long text is copied, but each step rebuilds the path of the document's
// child chunks down to its paragraph, and each intermediate document is kept for the step's
// inverse. Shown beside the case above, with no goal of its own.
void RichHistoryUndoSpreadEvent(benchmark::State& bench) {
    const model::Schema& s = kiv_bench::rich_paragraph_schema();
    model::NodeType para = *s.node_type("paragraph");
    std::vector<model::Node> paragraphs;
    for (size_t i = 0; i < 10000; ++i)
        paragraphs.push_back(model::Node::make(para, model::Attrs(), model::Fragment::from(s.text("ab", {})), {}));
    model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(paragraphs), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, 1));
    config.plugins({rhi::history(100)});
    const state::EditorState start = state::EditorState::create(config).value();
    state::Transaction tr = start.tr();
    // Paragraph i starts at 4 * i before the change and at 5 * i after the i characters before it.
    for (size_t i = 0; i < 10000; ++i) tr.insert_text("y", 5 * i + 2, 5 * i + 2);
    const state::EditorState big = start.apply(std::move(tr)).value();
    for (auto _ : bench) {
        std::optional<state::Transaction> undo;
        const auto take_last = [&](state::Transaction t) { undo.emplace(std::move(t)); };
        const commands::DispatchFn take(take_last);
        rhi::undo(big, &take);
        state::EditorState after = big.apply(std::move(*undo)).value();
        benchmark::DoNotOptimize(after.doc().content_size());
    }
    bench.SetLabel("10,000 steps over 10,000 paragraphs, no goal of its own");
}

}  // namespace

BENCHMARK(RichHistoryRecordedEdit)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichHistoryEditWithoutHistory)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichHistoryRecordedEditGrowing)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichHistoryKeystroke10MBParagraph)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichHistoryTypedTextRecordedAndUndone)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichHistoryKeystrokeInDocument)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RichHistoryUndoLargeEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(RichHistoryUndoSpreadEvent)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
