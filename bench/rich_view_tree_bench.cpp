// The block rows of a rich-text view after a keystroke: a character typed into the middle block of
// 10,000 and 100,000 paragraphs, or an Enter splitting it, then the rows rebuilt from the new
// document (goal: under 1 ms at 10,000 blocks, linear in the blocks).
#include <benchmark/benchmark.h>

#include "bench/rich_schema.h"

#include "kiv-base/rich_editor/view/tree.h"

#include <string>
#include <vector>

using namespace kiv_base::rich_editor;

namespace {

// The rows of `doc` and of `other` synced by turns, as an edit and its undoing.
void rich_view_tree_by_turns(benchmark::State& bench, size_t blocks, const model::Node& doc, const model::Node& other) {
    view::tree::Tree tree;
    const auto views = view::session::NodeViews::make();
    view::tree::sync_rows(tree, views, doc);
    bool flip = false;
    for (auto _ : bench) {
        flip = !flip;
        benchmark::DoNotOptimize(view::tree::sync_rows(tree, views, flip ? other : doc).text_rows.size());
    }
    bench.SetComplexityN(int64_t(blocks));
    bench.SetLabel(blocks == 10000 ? "goal: under 1 ms" : "goal: linear");
}

void RichViewTreeKeystroke(benchmark::State& bench) {
    const model::Schema& s = kiv_bench::rich_paragraph_schema();
    size_t blocks = size_t(bench.range(0));
    model::NodeType para = *s.node_type("paragraph");
    std::vector<model::Node> list;
    list.reserve(blocks);
    for (size_t b = 0; b < blocks; ++b)
        list.push_back(model::Node::make(para, model::Attrs(), model::Fragment::from(s.text("paragraph " + std::to_string(b), {})), {}));
    model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(std::move(list)), {});
    // Two documents that differ in the middle block, as before and after a typed character.
    size_t middle = doc.content().offset_of(blocks / 2) + 2;
    model::Node typed = doc.replace(middle, middle, model::Slice(model::Fragment::from(s.text("x", {})), 0, 0)).value();
    rich_view_tree_by_turns(bench, blocks, doc, typed);
}

BENCHMARK(RichViewTreeKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();

// An Enter in the middle of the middle paragraph and the two halves joined again, by turns: the
// paragraphs after it keep their rows, moved.
void RichViewTreeEnter(benchmark::State& bench) {
    const model::Schema& s = kiv_bench::rich_paragraph_schema();
    size_t blocks = size_t(bench.range(0));
    model::NodeType para = *s.node_type("paragraph");
    const auto paragraph = [&](const std::string& text) {
        return model::Node::make(para, model::Attrs(), model::Fragment::from(s.text(text, {})), {});
    };
    std::vector<model::Node> list;
    list.reserve(blocks);
    for (size_t b = 0; b < blocks; ++b) list.push_back(paragraph("paragraph " + std::to_string(b)));
    model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(std::move(list)), {});
    const size_t middle = blocks / 2;
    const model::Fragment& content = doc.content();
    model::Fragment halves = content.cut_by_index(0, middle)
                                 .append(model::Fragment::from(std::vector<model::Node>{paragraph("para"), paragraph("graph")}))
                                 .append(content.cut_by_index(middle + 1, blocks));
    model::Node split = doc.copy(std::move(halves));
    rich_view_tree_by_turns(bench, blocks, doc, split);
}

BENCHMARK(RichViewTreeEnter)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
