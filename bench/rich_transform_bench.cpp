// Rich-text transforms at their hostile sizes: one position mapped through 100,000 step maps (goal:
// under 1 ms), the changed range of 100,000 steps (linear), and one typed character as a replace
// step applied through a transform to a 1 MB document, as 10,000 paragraphs (goal: under 50 us)
// and as one paragraph (goal: under 0.5 ms).
#include <benchmark/benchmark.h>

#include "bench/rich_schema.h"

#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/transform.h"

#include <string>
#include <vector>

using namespace kiv_base::rich_editor::model;
using namespace kiv_base::rich_editor::transform;

namespace {

// A megabyte of text as `blocks` paragraphs of equal length.
Node rich_transform_bench_doc(size_t blocks) {
    const Schema& s = kiv_bench::rich_paragraph_schema();
    NodeType para = *s.node_type("paragraph");
    size_t per_block = 1000000 / blocks;
    std::string text;
    for (size_t i = 0; i < per_block; ++i) text += static_cast<char>('a' + i % 26);
    Fragment content = Fragment::from(s.text(text, {}));
    std::vector<Node> paragraphs;
    paragraphs.reserve(blocks);
    for (size_t i = 0; i < blocks; ++i) paragraphs.push_back(Node::make(para, Attrs(), content, {}));
    return Node::make(s.top_node_type(), Attrs(), Fragment::from_joined(std::move(paragraphs)), {});
}

void RichTransformMapThrough100kMaps(benchmark::State& state) {
    Mapping mapping;
    for (size_t i = 0; i < 100000; ++i) mapping.append_map(StepMap({i, 0, 1}));
    for (auto _ : state) benchmark::DoNotOptimize(mapping.map(50, 1));
    state.SetLabel("goal: under 1 ms");
}

void RichTransformChangedRange100kSteps(benchmark::State& state) {
    Node d = rich_transform_bench_doc(10000);
    Transform tr(d);
    Slice x(Fragment::from(kiv_bench::rich_paragraph_schema().text("x", {})), 0, 0);
    for (size_t i = 0; i < 100000; ++i) {
        size_t at = 2 + i;
        tr.add_step(std::make_unique<ReplaceStep>(at, at, x), d);
    }
    for (auto _ : state) benchmark::DoNotOptimize(tr.changed_range());
    state.SetLabel("goal: linear in the steps (about the map time)");
}

void RichTransformTypeCharacter(benchmark::State& state) {
    auto blocks = static_cast<size_t>(state.range(0));
    Node d = rich_transform_bench_doc(blocks);
    size_t block = blocks / 2;
    size_t at = d.content().offset_of(block) + 1 + (d.child(block).content_size() / 2);
    Slice x(Fragment::from(kiv_bench::rich_paragraph_schema().text("x", {})), 0, 0);
    for (auto _ : state) {
        Transform tr(d);
        benchmark::DoNotOptimize(tr.step(std::make_unique<ReplaceStep>(at, at, x)).ok());
    }
    state.SetLabel(blocks == 1 ? "goal: under 0.5 ms (1 MB in one paragraph)"
                               : "goal: under 50 us (1 MB as 10,000 paragraphs)");
}

BENCHMARK(RichTransformMapThrough100kMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichTransformChangedRange100kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichTransformTypeCharacter)->Arg(10000)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
