// A typed character through the editor state: a transaction from the state, `insert_text` at the
// cursor, the transaction applied (the document checked, the selection mapped) into a document of
// 1 MB, as 10,000 paragraphs of 100 characters (goal: under 50 us) and as one paragraph (goal:
// under 0.5 ms); into a document of 1,000 to 100,000 blocks of ten nodes, a million nodes at most
// (goal: under 200 us and flat); and 100,000 decorations made from a shuffled list (goal: n log n)
// and mapped through an insertion before all of them (goal: linear).
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/state/editor_state.h"

#include <string>
#include <vector>

using namespace kiv_base::rich_editor;

namespace {

const model::Schema& rich_state_bench_schema() {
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
        spec.marks.emplace_back("em", model::MarkSpec{});
        return model::Schema::create(std::move(spec)).value();
    }();
    return schema;
}

// `blocks` paragraphs sharing `bytes` characters of text between them.
model::Node rich_state_bench_doc(size_t blocks, size_t bytes) {
    const model::Schema& s = rich_state_bench_schema();
    model::NodeType para = *s.node_type("paragraph");
    model::Node text = s.text(std::string(bytes / blocks, 'a'), {});
    std::vector<model::Node> paragraphs(blocks, model::Node::make(para, model::Attrs(), model::Fragment::from(text), {}));
    return model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(std::move(paragraphs)), {});
}

void RichStateTypedChar(benchmark::State& bench) {
    size_t blocks = size_t(bench.range(0));
    model::Node doc = rich_state_bench_doc(blocks, 1000000);
    // The cursor in the middle of the middle paragraph.
    size_t cursor = doc.content().offset_of(blocks / 2) + 1 + 1000000 / blocks / 2;
    state::EditorStateConfig config{rich_state_bench_schema(), doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, cursor));
    const state::EditorState initial = state::EditorState::create(config).value();
    state::EditorState current = initial;
    size_t typed = 0;
    for (auto _ : bench) {
        // Every 100 characters the document starts again (untimed), so the paragraph being typed
        // into stays at its size instead of growing with the iteration count.
        if (++typed % 100 == 0) {
            bench.PauseTiming();
            current = initial;
            bench.ResumeTiming();
        }
        state::Transaction tr = current.tr();
        tr.insert_text("x");
        current = current.apply(std::move(tr)).value();
    }
    benchmark::DoNotOptimize(current.selection().head());
    bench.SetLabel(blocks == 1 ? "goal: under 0.5 ms" : "goal: under 50 us");
}

// `blocks` paragraphs of nine texts alternating plain and emphasised: ten nodes a block, so 100,000
// blocks make a million nodes. Every block is its own record, as a read document's are.
model::Node rich_state_bench_node_doc(size_t blocks) {
    const model::Schema& s = rich_state_bench_schema();
    std::vector<model::Mark> em{s.mark("em", std::nullopt).value()};
    model::NodeType para = *s.node_type("paragraph");
    std::vector<model::Node> paragraphs;
    paragraphs.reserve(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<model::Node> texts;
        for (int i = 0; i < 9; ++i)
            texts.push_back(s.text("word" + std::to_string(i), i % 2 ? em : std::vector<model::Mark>{}));
        paragraphs.push_back(model::Node::make(para, model::Attrs(), model::Fragment::from_joined(std::move(texts)), {}));
    }
    return model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from_joined(std::move(paragraphs)), {});
}

void RichStateTypedCharNodes(benchmark::State& bench) {
    size_t blocks = size_t(bench.range(0));
    model::Node doc = rich_state_bench_node_doc(blocks);
    // The cursor inside the fifth text of the middle paragraph.
    size_t cursor = doc.content().offset_of(blocks / 2) + 1 + 4 * 5 + 2;
    state::EditorStateConfig config{rich_state_bench_schema(), doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, cursor));
    const state::EditorState initial = state::EditorState::create(config).value();
    state::EditorState current = initial;
    size_t typed = 0;
    for (auto _ : bench) {
        if (++typed % 100 == 0) {
            bench.PauseTiming();
            current = initial;
            bench.ResumeTiming();
        }
        state::Transaction tr = current.tr();
        tr.insert_text("x");
        current = current.apply(std::move(tr)).value();
    }
    benchmark::DoNotOptimize(current.selection().head());
    bench.counters["nodes"] = double(blocks * 10 + 1);
    bench.SetLabel("goal: under 200 us, flat from 1,000 to 100,000 blocks (1,000,000 nodes)");
}

std::vector<state::Decoration> rich_state_bench_decorations(size_t n) {
    std::vector<state::Decoration> list;
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        size_t at = (i * 7919) % n;  // every start once, in a scattered order
        list.push_back(state::Decoration::inline_(at, at + 1, model::Attrs()));
    }
    return list;
}

void RichStateDecorationsCreate(benchmark::State& bench) {
    size_t n = size_t(bench.range(0));
    model::Node doc = rich_state_bench_doc(1, n + 10);
    std::vector<state::Decoration> list = rich_state_bench_decorations(n);
    for (auto _ : bench) benchmark::DoNotOptimize(state::DecorationSet::create(doc, list).decorations().size());
    bench.SetComplexityN(int64_t(n));
    bench.SetLabel("goal: n log n");
}

void RichStateDecorationsMap(benchmark::State& bench) {
    size_t n = size_t(bench.range(0));
    model::Node doc = rich_state_bench_doc(1, n + 10);
    model::Node after = rich_state_bench_doc(1, n + 11);
    state::DecorationSet set = state::DecorationSet::create(doc, rich_state_bench_decorations(n));
    transform::StepMap insert({0, 0, 1});
    for (auto _ : bench) benchmark::DoNotOptimize(set.map(insert, after).decorations().size());
    bench.SetComplexityN(int64_t(n));
    bench.SetLabel("goal: linear");
}

BENCHMARK(RichStateTypedChar)->Arg(10000)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichStateTypedCharNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichStateDecorationsCreate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(RichStateDecorationsMap)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
