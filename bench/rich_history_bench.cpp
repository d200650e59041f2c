// The undo history: a recorded edit through the editor state with the history plugin, each edit
// its own event so the branch trims past its depth of 100 (goal: under 2 us per edit, memory flat),
// and one undo of an event of 10,000 steps (goal: under 10 ms).
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <optional>
#include <string>
#include <vector>

using namespace kiv_base::rich_editor;
namespace rhi = kiv_base::rich_editor::extensions::history;

namespace {

const model::Schema& rich_history_bench_schema() {
    static const model::Schema schema = [] {
        model::SchemaSpec spec;
        model::NodeSpec d;
        d.content = "block+";
        spec.nodes.emplace_back("doc", d);
        model::NodeSpec p;
        p.content = "inline*";
        p.group = "block";
        spec.nodes.emplace_back("paragraph", p);
        model::NodeSpec t;
        t.group = "inline";
        spec.nodes.emplace_back("text", t);
        return model::Schema::create(std::move(spec)).value();
    }();
    return schema;
}

state::EditorState rich_history_bench_state(size_t chars) {
    const model::Schema& s = rich_history_bench_schema();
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

void RichHistoryRecordedEdit(benchmark::State& bench) {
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
    bench.SetLabel("goal: under 2 us per edit, events at most 120");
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

}  // namespace

BENCHMARK(RichHistoryRecordedEdit)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichHistoryUndoLargeEvent)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
