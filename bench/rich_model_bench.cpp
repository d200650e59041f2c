// The rich-text document model at its hostile sizes: reading, checking and writing a document of
// 100,000 top-level paragraphs (a million nodes; goal: linear, under 1 s for each), and replacing
// one character in the middle of such a document, at 10,000 and at 100,000 blocks (goal:
// logarithmic: under 20 us and about the same at both sizes).
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/slice.h"

#include <string>
#include <vector>

using namespace kiv_base::rich_editor::model;

namespace {

const Schema& rich_bench_schema() {
    static const Schema schema = [] {
        SchemaSpec spec;
        NodeSpec d;
        d.content = "block+";
        spec.nodes.emplace_back("doc", d);
        NodeSpec p;
        p.content = "inline*";
        p.group = "block";
        spec.nodes.emplace_back("paragraph", p);
        NodeSpec t;
        t.group = "inline";
        spec.nodes.emplace_back("text", t);
        spec.marks.emplace_back("em", MarkSpec{});
        return Schema::create(std::move(spec)).value();
    }();
    return schema;
}

// Paragraphs of nine texts alternating plain and emphasised: ten nodes per block.
Node rich_bench_doc(size_t blocks) {
    const Schema& s = rich_bench_schema();
    std::vector<Mark> em{s.mark("em", std::nullopt).value()};
    NodeType para = *s.node_type("paragraph");
    std::vector<Node> texts;
    for (int i = 0; i < 9; ++i) texts.push_back(s.text("word" + std::to_string(i), i % 2 ? em : std::vector<Mark>{}));
    Fragment content = Fragment::from_joined(texts);
    std::vector<Node> paragraphs;
    for (size_t i = 0; i < blocks; ++i) paragraphs.push_back(Node::make(para, Attrs(), content, {}));
    return Node::make(s.top_node_type(), Attrs(), Fragment::from_joined(std::move(paragraphs)), {});
}

void RichModelRead100k(benchmark::State& state) {
    Json json = rich_bench_doc(100000).to_json();
    for (auto _ : state) benchmark::DoNotOptimize(Node::from_json(rich_bench_schema(), json).ok());
    state.SetLabel("goal: linear, under 1 s for 1,000,000 nodes");
}

void RichModelCheck100k(benchmark::State& state) {
    Json json = rich_bench_doc(100000).to_json();
    Node d;
    for (auto _ : state) {
        state.PauseTiming();
        // A freshly read document has no remembered check; the old one is released untimed.
        d = Node();
        d = Node::from_json(rich_bench_schema(), json).value();
        state.ResumeTiming();
        benchmark::DoNotOptimize(d.check().ok());
    }
    state.SetLabel("goal: linear, under 100 ms for 1,000,000 nodes");
}

void RichModelWrite100k(benchmark::State& state) {
    Node d = rich_bench_doc(100000);
    for (auto _ : state) benchmark::DoNotOptimize(d.to_json().size());
    state.SetLabel("goal: linear, under 1 s for 1,000,000 nodes");
}

void RichModelReplaceChar(benchmark::State& state) {
    auto blocks = static_cast<size_t>(state.range(0));
    Node d = rich_bench_doc(blocks);
    size_t middle = d.content().offset_of(blocks / 2) + 3;
    Slice x(Fragment::from(rich_bench_schema().text("x", {})), 0, 0);
    for (auto _ : state) benchmark::DoNotOptimize(d.replace(middle, middle + 1, x).ok());
    state.SetLabel("goal: under 20 us, flat from 10,000 to 100,000 blocks");
}

BENCHMARK(RichModelRead100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelCheck100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelWrite100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelReplaceChar)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
