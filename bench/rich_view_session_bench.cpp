// The events of one large change through the editor session: one character removed from each of
// 1,000 to 100,000 headings, last block first, one step per block, so every step reports a deleted
// range mapped back through all steps before it and forward through all after it; and the
// formatting cleared over 1,000 to 100,000 headings (each made a paragraph again, first block first:
// every step replaces a block's two ends, so each reports two deleted ranges). Goal: under 100 ms
// at 100,000 steps, n log n.
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/view/session.h"

#include <string>
#include <vector>

using namespace kiv_base::rich_editor;

namespace {

const model::Schema& rich_view_session_bench_schema() {
    static const model::Schema schema = [] {
        model::SchemaSpec spec;
        model::NodeSpec d;
        d.content = "block+";
        spec.nodes.emplace_back("doc", d);
        model::NodeSpec p;
        p.content = "inline*";
        p.group = "block";
        spec.nodes.emplace_back("paragraph", p);
        model::NodeSpec h;
        h.content = "inline*";
        h.group = "block";
        spec.nodes.emplace_back("heading", h);
        model::NodeSpec t;
        t.group = "inline";
        spec.nodes.emplace_back("text", t);
        return model::Schema::create(std::move(spec)).value();
    }();
    return schema;
}

void RichViewSessionLargeChangeEvents(benchmark::State& bench) {
    const model::Schema& s = rich_view_session_bench_schema();
    size_t blocks = size_t(bench.range(0));
    model::NodeType heading = *s.node_type("heading");
    std::vector<model::Node> list(blocks, model::Node::make(heading, model::Attrs(),
                                                            model::Fragment::from(s.text("a heading", {})), {}));
    model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(std::move(list)), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    state::EditorState before = state::EditorState::create(config).value();
    state::Transaction tr = before.tr();
    if (bench.range(1) == 0) {
        for (size_t b = blocks; b-- > 0;) {
            size_t at = doc.content().offset_of(b) + 1;
            (void)tr.delete_(at, at + 1);
        }
    } else {
        (void)tr.set_block_type(0, doc.content_size(), *s.node_type("paragraph"), std::nullopt);
    }
    size_t steps = tr.steps().size();
    auto result = before.apply_transaction(std::move(tr));
    auto applied = std::move(result.value());
    size_t events = 0;
    for (auto _ : bench) {
        auto list_of_events = view::session::change_events(before, applied.state, applied.transactions);
        events = list_of_events.size();
        benchmark::DoNotOptimize(list_of_events.data());
    }
    bench.counters["steps"] = double(steps);
    bench.counters["events"] = double(events);
    bench.SetLabel(blocks == 100000 ? "goal: under 100 ms" : "goal: n log n");
}

BENCHMARK(RichViewSessionLargeChangeEvents)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
