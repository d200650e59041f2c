// Rich-text editor plugins: paste rules over a 10 MB pasted text node holding 100,000 bold matches
// (goal: under 1 s, linear), and a typed character through the Markdown shortcuts at the end of a
// paragraph longer than the look-back window, so every pattern reads the full window (goal: under
// 50 us).
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/extensions/paste_rules.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <string>
#include <vector>

using namespace kiv_base::rich_editor;
namespace rpr = kiv_base::rich_editor::extensions::paste_rules;
namespace rmd = kiv_base::rich_editor::extensions::markdown;
namespace rpat = kiv_base::rich_editor::extensions::pattern;

namespace {

const model::Schema& rich_plugins_bench_schema() {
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
        spec.marks.emplace_back("bold", model::MarkSpec{});
        spec.marks.emplace_back("italic", model::MarkSpec{});
        return model::Schema::create(std::move(spec)).value();
    }();
    return schema;
}

void RichPasteRules10MB(benchmark::State& bench) {
    const model::Schema& s = rich_plugins_bench_schema();
    std::string text;
    text.reserve(10'000'000);
    const std::string filler(90, 'a');
    for (size_t i = 0; i < 100'000; ++i) text += filler + " **bold** ";
    const model::Node para =
        model::Node::make(*s.node_type("paragraph"), model::Attrs(), model::Fragment::from(s.text(text, {})), {});
    const model::Slice slice(model::Fragment::from(para), 0, 0);
    const std::vector<rpr::PasteRule> rules = {
        rpr::mark_paste_rule(rpat::Pattern::builtin(R"((?:^|\s)(\*\*([^*\s][^*]*)\*\*))"), *s.mark_type("bold"))};
    size_t pieces = 0;
    for (auto _ : bench) {
        const model::Slice out = rpr::apply_paste_rules(rules, slice);
        pieces = out.content().child(0).child_count();
        benchmark::DoNotOptimize(pieces);
    }
    bench.counters["bytes"] = double(text.size());
    bench.counters["pieces"] = double(pieces);
    bench.SetLabel("goal: under 1 s, linear");
}

void RichMarkdownKeystroke(benchmark::State& bench) {
    const model::Schema& s = rich_plugins_bench_schema();
    const std::string text(2000, 'a');
    const model::Node para =
        model::Node::make(*s.node_type("paragraph"), model::Attrs(), model::Fragment::from(s.text(text, {})), {});
    const model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(para), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, 1 + text.size()));
    config.plugins(rmd::markdown());
    const state::EditorState current = state::EditorState::create(config).value();
    const auto& plugin = static_cast<const rmd::MarkdownPlugin&>(*current.plugins()[0]);
    const size_t at = 1 + text.size();
    for (auto _ : bench) benchmark::DoNotOptimize(plugin.rule_transaction(current, at, at, "x"));
    bench.SetLabel("goal: under 50 us");
}

}  // namespace

BENCHMARK(RichPasteRules10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(RichMarkdownKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
