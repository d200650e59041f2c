// The rich-text document model at its hostile sizes: reading, checking and writing a document of
// 100,000 top-level paragraphs (a million nodes; goal: linear, under 1 s for each; the check under
// 100 ms), and replacing one character in the middle of such a document, at 10,000 and at 100,000
// blocks (goal: logarithmic: under 20 us and about the same at both sizes), as splitting a paragraph
// and removing the first block do. A megabyte of document
// JSON read from text and written to text, each beside the JSON library's own parse or dump of the
// same text (goal: within 3 times); and the heap bytes a node takes besides its text's characters
// (goal: under 200).
#include <benchmark/benchmark.h>

#include "kiv-core/element/json.h"

#include <malloc.h>

#include <chrono>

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

// The same million nodes written straight to JSON text.
void RichModelWriteText100k(benchmark::State& state) {
    Node d = rich_bench_doc(100000);
    for (auto _ : state) benchmark::DoNotOptimize(d.to_json_text().size());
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

// A paragraph split in the middle of the document (a block more at the top level), and the first
// block removed: edits that change the number of top-level blocks stay logarithmic too.
void RichModelSplitBlock(benchmark::State& state) {
    auto blocks = static_cast<size_t>(state.range(0));
    Node d = rich_bench_doc(blocks);
    size_t middle = d.content().offset_of(blocks / 2) + 3;
    const Node empty = Node::make(d.content().child(0).type(), Attrs(), Fragment(), {});
    Slice both(Fragment::from({empty, empty}), 1, 1);
    for (auto _ : state) benchmark::DoNotOptimize(d.replace(middle, middle, both).ok());
    state.SetLabel("goal: under 20 us, flat from 10,000 to 100,000 blocks");
}

void RichModelRemoveFirstBlock(benchmark::State& state) {
    auto blocks = static_cast<size_t>(state.range(0));
    Node d = rich_bench_doc(blocks);
    size_t end = d.content().child(0).node_size();
    for (auto _ : state) benchmark::DoNotOptimize(d.replace(0, end, Slice::empty()).ok());
    state.SetLabel("goal: under 20 us, flat from 10,000 to 100,000 blocks");
}

// A document whose JSON text is about a megabyte.
const std::string& rich_bench_megabyte_json() {
    static const std::string text = kiv_core::element::json_text(rich_bench_doc(2200).to_json());
    return text;
}

// The mean time of `f` over enough runs to take about a quarter of a second.
template <typename F>
double rich_bench_mean_seconds(F&& f) {
    using Clock = std::chrono::steady_clock;
    size_t runs = 0;
    auto start = Clock::now();
    do {
        f();
        ++runs;
    } while (Clock::now() - start < std::chrono::milliseconds(250));
    return std::chrono::duration<double>(Clock::now() - start).count() / double(runs);
}

void RichModelJsonRead1MB(benchmark::State& state) {
    const std::string& text = rich_bench_megabyte_json();
    double peer = rich_bench_mean_seconds([&] { benchmark::DoNotOptimize(Json::parse(text).size()); });
    double ours = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Node::from_json(rich_bench_schema(), Json::parse(text)).ok());
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bytes"] = double(text.size());
    state.counters["x_parse"] = ours / double(state.iterations()) / peer;
    state.SetLabel("text to document; x_parse: times the JSON library's parse alone (goal: within 3)");
}

void RichModelJsonWrite1MB(benchmark::State& state) {
    const std::string& text = rich_bench_megabyte_json();
    Node d = Node::from_json(rich_bench_schema(), Json::parse(text)).value();
    Json json = Json::parse(text);
    if (d.to_json_text() != kiv_core::element::json_text(d.to_json())) {
        state.SkipWithError("the written text differs from the JSON value's");
        return;
    }
    double peer = rich_bench_mean_seconds([&] { benchmark::DoNotOptimize(kiv_core::element::json_text(json).size()); });
    // The value alone (made and released), as the state's and the steps' JSON use it, and the text
    // written through that value.
    double value = rich_bench_mean_seconds([&] { benchmark::DoNotOptimize(d.to_json().size()); });
    double through_value =
        rich_bench_mean_seconds([&] { benchmark::DoNotOptimize(kiv_core::element::json_text(d.to_json()).size()); });
    double ours = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(d.to_json_text().size());
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bytes"] = double(text.size());
    state.counters["x_dump"] = ours / double(state.iterations()) / peer;
    state.counters["x_dump_value_only"] = value / peer;
    state.counters["x_dump_through_value"] = through_value / peer;
    state.SetLabel("document to text; x_dump: times the JSON library's dump alone (goal: within 3)");
}

size_t rich_bench_heap_in_use() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void RichModelBytesPerNode(benchmark::State& state) {
    // A million nodes read from JSON, so that no record is shared; the heap they hold (malloc's
    // own overhead included) less their texts' characters, per node.
    Json json = rich_bench_doc(100000).to_json();
    double per_node = 0;
    for (auto _ : state) {
        size_t before = rich_bench_heap_in_use();
        Node d = Node::from_json(rich_bench_schema(), json).value();
        size_t after = rich_bench_heap_in_use();
        size_t nodes = 0, text_bytes = 0;
        d.nodes_between(0, d.content_size(), [&](const Node& n, size_t, const Node*, size_t) {
            ++nodes;
            text_bytes += n.text().size();
            return true;
        });
        ++nodes;  // the document itself
        per_node = (double(after - before) - double(text_bytes)) / double(nodes);
        state.PauseTiming();
        d = Node();
        state.ResumeTiming();
    }
    state.counters["bytes_per_node"] = per_node;
    state.SetLabel("goal: under 200 bytes a node besides text");
}

BENCHMARK(RichModelRead100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelCheck100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelWrite100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelWriteText100k)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelReplaceChar)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichModelSplitBlock)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichModelRemoveFirstBlock)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichModelJsonRead1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelJsonWrite1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(RichModelBytesPerNode)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
