// Rich-text editor plugins: paste rules over a 10 MB pasted text node holding 100,000 bold matches
// (goal: under 1 s, linear), and a typed character through the Markdown shortcuts at the end of a
// paragraph longer than the look-back window, so every pattern reads the full window (goal: under
// 50 us), the same for a character and an Enter through the starter kit's typography and kit
// rules, and the test whether pasted plain text looks like Markdown over 10 MB of prose that does
// not (goal: under 50 ms), beside white space alone at 10 and 100 KB, and a typed character under
// a character limit in a 10 MB document (goal: under 0.1 ms); and a text of 1 and 10 MB typed at
// once (a script's insert, an input method's commit) through the starter kit's rules after a
// paragraph longer than the look-back window, then inserted (goal: linear).
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/extensions/character_count.h"
#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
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

// A character and an Enter ("\n", as Enter offers it) through every text input handler of the
// starter kit's plugins at the end of a paragraph of the given length: no rule fires.
void rich_plugins_bench_starter_keystroke(benchmark::State& bench, size_t length) {
    const model::Schema& s = kiv_base::rich_editor::extensions::starter::schema();
    const std::string text(length, 'a');
    const model::Node para = s.node("paragraph", std::nullopt, model::Fragment::from(s.text(text, {})), {}).value();
    const model::Node doc = s.node("doc", std::nullopt, model::Fragment::from(para), {}).value();
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, 1 + text.size()));
    config.plugins(kiv_base::rich_editor::extensions::starter::plugins(s));
    const state::EditorState current = state::EditorState::create(config).value();
    const size_t at = 1 + text.size();
    size_t fired = 0;
    const state::DispatchFn take = [&](state::Transaction) { ++fired; };
    for (auto _ : bench) {
        for (const char* typed : {"x", "\n"})
            for (const auto& plugin : current.plugins())
                if (plugin->handle_text_input(current, at, at, typed, &take)) break;
    }
    bench.counters["fired"] = double(fired);
    bench.SetLabel("goal: under 50 us for both");
}

void RichStarterRulesKeystroke(benchmark::State& bench) { rich_plugins_bench_starter_keystroke(bench, 2000); }

// The same after a 10 MB paragraph: the look-back reads the window, not the block.
void RichStarterRulesKeystroke10MBBlock(benchmark::State& bench) {
    rich_plugins_bench_starter_keystroke(bench, 10'000'000);
}

// A text typed at once as the editor's text input takes it: every plugin's text input handler,
// then the plain insertion, which no rule replaces. The paragraph before it is longer than the
// look-back window; the text holds the characters the typography rules look for. The rules read it
// once, as the end of their subject, and the link plugin reads back from its end only as far as
// its last word; what is left is copying the text into the subject and into the new text node
// joined with the paragraph's, and counting its UTF-16 units. Sizes of 1, 2, 5 and 10 MB show the
// growth; at 10 MB the allocator may hand the freed buffers back to the system and fault them in
// again on the next keystroke.
void RichTypedTextThroughRules(benchmark::State& bench) {
    const model::Schema& s = kiv_base::rich_editor::extensions::starter::schema();
    const std::string before(2000, 'a');
    const model::Node para = s.node("paragraph", std::nullopt, model::Fragment::from(s.text(before, {})), {}).value();
    const model::Node doc = s.node("doc", std::nullopt, model::Fragment::from(para), {}).value();
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, 1 + before.size()));
    config.plugins(kiv_base::rich_editor::extensions::starter::plugins(s));
    const state::EditorState current = state::EditorState::create(config).value();
    const std::string line = "Typed words -- a dash, \"quoted\" and 'single', (c) 1/2 -> ... **not bold* _x ";
    std::string typed;
    typed.reserve(size_t(bench.range(0)));
    while (typed.size() + line.size() <= size_t(bench.range(0))) typed += line;
    const size_t at = 1 + before.size();
    size_t fired = 0;
    size_t size = 0;
    const state::DispatchFn take = [&](state::Transaction) { ++fired; };
    for (auto _ : bench) {
        bool handled = false;
        for (const auto& plugin : current.plugins())
            if ((handled = plugin->handle_text_input(current, at, at, typed, &take))) break;
        if (!handled) {
            state::Transaction tr = current.tr();
            tr.insert_text(typed);
            size = current.apply(std::move(tr)).value().doc().content_size();
        }
        benchmark::DoNotOptimize(size);
    }
    bench.counters["bytes"] = double(typed.size());
    bench.counters["fired"] = double(fired);
    bench.SetLabel("goal: linear (10 MB about ten times 1 MB)");
}

// The pasted text's test alone: text that does not look like Markdown is not read.
void rich_plugins_bench_looks_like(benchmark::State& bench, const std::string& text) {
    const model::Schema& s = rich_plugins_bench_schema();
    const model::Node para = model::Node::make(*s.node_type("paragraph"), model::Attrs(), model::Fragment(), {});
    const model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(para), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    const state::EditorState current = state::EditorState::create(config).value();
    const rmd::MarkdownPlugin plugin({}, {});
    for (auto _ : bench) benchmark::DoNotOptimize(plugin.parse_pasted_text(current, text));
    bench.counters["bytes"] = double(text.size());
}

void RichMarkdownLooksLike10MB(benchmark::State& bench) {
    std::string text;
    text.reserve(10'000'000);
    const std::string line = "Plain words of a pasted letter, with commas, full stops and a - dash or 2.\n";
    while (text.size() + line.size() <= 10'000'000) text += line;
    rich_plugins_bench_looks_like(bench, text);
    bench.SetLabel("goal: under 50 ms");
}

void RichMarkdownLooksLikeWhiteSpace(benchmark::State& bench) {
    rich_plugins_bench_looks_like(bench, std::string(size_t(bench.range(0)), ' '));
    bench.SetLabel("white space alone: how the test grows with it (linear; under 50 ms at 10 MB)");
}

void RichMarkdownLooksLikeBlankLines(benchmark::State& bench) {
    rich_plugins_bench_looks_like(bench, std::string(size_t(bench.range(0)), '\n'));
    bench.SetLabel("blank lines alone: how the test grows with them (linear; under 50 ms at 10 MB)");
}

// 100,000 paragraphs of 100 characters under a limit above their count: the counter's filter and
// state follow each typed character.
void RichCharacterLimitKeystroke10MB(benchmark::State& bench) {
    const model::Schema& s = rich_plugins_bench_schema();
    const std::string line(100, 'w');
    std::vector<model::Node> blocks;
    for (size_t i = 0; i < 100'000; ++i)
        blocks.push_back(model::Node::make(*s.node_type("paragraph"), model::Attrs(),
                                           model::Fragment::from(s.text(line, {})), {}));
    const model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(blocks), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, 50'000 * 102 + 51));
    kiv_base::rich_editor::extensions::character_count::CounterOptions options;
    options.limit = 20'000'000;
    config.plugins({kiv_base::rich_editor::extensions::character_count::counter(options)});
    state::EditorState current = state::EditorState::create(config).value();
    for (auto _ : bench) {
        state::Transaction tr = current.tr();
        tr.insert_text("x");
        current = current.apply(std::move(tr)).value();
    }
    bench.counters["bytes"] = double(current.doc().content_size());
    bench.SetLabel("goal: under 0.1 ms");
}

}  // namespace

BENCHMARK(RichPasteRules10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(RichMarkdownKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichStarterRulesKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichStarterRulesKeystroke10MBBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichMarkdownLooksLike10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(RichMarkdownLooksLikeWhiteSpace)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichMarkdownLooksLikeBlankLines)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichTypedTextThroughRules)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Arg(5'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RichCharacterLimitKeystroke10MB)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
