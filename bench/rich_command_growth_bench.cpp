// Whole-document commands as the document grows: the whole document selected over n blocks of one
// text each (2n nodes, up to a million), then `set_mark` (bold), `toggle_mark` (bold),
// `unset_all_marks` (of bold text), `update_attributes`,
// `clear_nodes` and `set_block_type` (also through `set_node`'s chain), each with its dry run,
// hand-on and apply; `update_attributes` once more with the undo history on, which records the
// change's steps with their inverses as the state applies it. Then the commands whose blocks lift or wrap, over documents of up to a
// million nodes (the size given is the number of nodes): `clear_nodes` over a document of lists
// (each holding a nested list) and one of quotes (each holding a list), `toggle_list` over the
// lists (cleared, then wrapped), over paragraphs and over one long list (toggled off), `lift` out
// of one quote and `wrap_in` a quote; a "chain" of up to 100,000 commands made and run, and
// content text of up to a million lines read into blocks. Goal: linear in the selection, each doubling of the document at most about 2.1 times
// the time of the size before (printed after each size as "x<ratio>"), and a million nodes in
// about a second or less.
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace rich_model_test;
namespace rc = kiv_base::rich_editor::commands;
namespace rcs = kiv_base::rich_editor::state;

namespace {

// n blocks of `type`, each holding one text, all selected; with the undo history when asked.
rcs::EditorState rich_growth_state(size_t n, const char* type, bool history) {
    const Schema& s = rich_schema();
    std::vector<Node> blocks;
    blocks.reserve(n);
    for (size_t i = 0; i < n; ++i)
        blocks.push_back(s.node(type, std::nullopt, Fragment::from(s.text("words", {})), {}).value());
    const Node d = s.node("doc", std::nullopt, Fragment::from(std::move(blocks)), {}).value();
    rcs::EditorStateConfig config{s, d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::Selection::all(d));
    if (history) config.plugins({kiv_base::rich_editor::extensions::history::history()});
    return rcs::EditorState::create(config).value();
}

rcs::EditorState rich_growth_all(const Node& d) {
    rcs::EditorStateConfig config{rich_schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::Selection::all(d));
    return rcs::EditorState::create(config).value();
}

Node rich_growth_node(const char* type, std::vector<Node> children) {
    return rich_schema().node(type, std::nullopt, Fragment::from(std::move(children)), {}).value();
}

Node rich_growth_paragraph() { return rich_growth_node("paragraph", {rich_schema().text("words", {})}); }

// An item of one paragraph, and more blocks after it when given.
Node rich_growth_item(std::vector<Node> after = {}) {
    after.insert(after.begin(), rich_growth_paragraph());
    return rich_growth_node("list_item", std::move(after));
}

// A document of at least `nodes` nodes made of copies of `block` (of `block_nodes` nodes each).
Node rich_growth_doc_of(size_t nodes, const Node& block, size_t block_nodes) {
    std::vector<Node> blocks((nodes + block_nodes - 1) / block_nodes, block);
    return rich_growth_node("doc", std::move(blocks));
}

// A list of two items, the second holding a list of one item (11 nodes).
Node rich_growth_list() {
    return rich_growth_node("bullet_list",
                            {rich_growth_item(), rich_growth_item({rich_growth_node("bullet_list", {rich_growth_item()})})});
}

// A quote of a paragraph and a list of one item (7 nodes).
Node rich_growth_quote() {
    return rich_growth_node("blockquote", {rich_growth_paragraph(), rich_growth_node("bullet_list", {rich_growth_item()})});
}

void rich_growth_measure(benchmark::State& bench, const rcs::EditorState& state, const rc::CommandFn& command) {
    for (auto _ : bench) {
        bool applies = command(state);
        std::optional<rcs::Transaction> handed;
        const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        applies = command(state, rc::DispatchFn(take)) && applies;
        if (handed) benchmark::DoNotOptimize(state.apply(std::move(*handed)));
        benchmark::DoNotOptimize(applies);
    }
    size_t nodes = 1;
    state.doc().nodes_between(0, state.doc().content_size(), [&](const Node&, size_t, const Node*, size_t) {
        ++nodes;
        return true;
    });
    bench.counters["nodes"] = double(nodes);
}

void rich_growth_run(benchmark::State& bench, const char* type, const rc::CommandFn& command, bool history = false) {
    rich_growth_measure(bench, rich_growth_state(size_t(bench.range(0)), type, history), command);
}

// The whole document of `block`s selected, about as many nodes as the size.
void rich_growth_run_of(benchmark::State& bench, const Node& block, size_t block_nodes, const rc::CommandFn& command) {
    rich_growth_measure(bench, rich_growth_all(rich_growth_doc_of(size_t(bench.range(0)), block, block_nodes)), command);
}

void RichGrowthSetMark(benchmark::State& bench) {
    rich_growth_run(bench, "paragraph", rc::chainable::set_mark(*rich_schema().mark_type("strong"), {}));
}
// Bold toggled on over plain text, and every mark taken off bold text.
void RichGrowthToggleMark(benchmark::State& bench) {
    rich_growth_run(bench, "paragraph", rc::base::toggle_mark(*rich_schema().mark_type("strong")));
}
void RichGrowthUnsetAllMarks(benchmark::State& bench) {
    const Schema& s = rich_schema();
    const Node bold = rich_growth_node("paragraph", {s.text("words", {s.mark("strong", std::nullopt).value()})});
    rich_growth_measure(bench, rich_growth_all(rich_growth_node("doc", std::vector<Node>(size_t(bench.range(0)), bold))),
                        rc::chainable::unset_all_marks());
}
void RichGrowthUpdateAttributes(benchmark::State& bench) {
    rich_growth_run(bench, "heading",
                    rc::chainable::update_attributes(
                        *rich_schema().node_type("heading"),
                        kiv_base::rich_editor::model::object_attrs(rc::Json::parse(R"({"level":2})"))));
}
void RichGrowthUpdateAttributesWithHistory(benchmark::State& bench) {
    rich_growth_run(bench, "heading",
                    rc::chainable::update_attributes(
                        *rich_schema().node_type("heading"),
                        kiv_base::rich_editor::model::object_attrs(rc::Json::parse(R"({"level":2})"))),
                    true);
}
void RichGrowthClearNodes(benchmark::State& bench) {
    rich_growth_run(bench, "heading", rc::chainable::clear_nodes());
}
void RichGrowthSetBlockType(benchmark::State& bench) {
    rich_growth_run(bench, "paragraph", rc::base::set_block_type(*rich_schema().node_type("heading"), {}));
}
// The same change through `set_node`, which runs it in a chain.
void RichGrowthSetNode(benchmark::State& bench) {
    rich_growth_run(bench, "paragraph", rc::chainable::set_node(*rich_schema().node_type("heading"), {}));
}

void RichGrowthClearNodesLists(benchmark::State& bench) {
    rich_growth_run_of(bench, rich_growth_list(), 11, rc::chainable::clear_nodes());
}
void RichGrowthClearNodesQuotes(benchmark::State& bench) {
    rich_growth_run_of(bench, rich_growth_quote(), 7, rc::chainable::clear_nodes());
}
rc::CommandFn rich_growth_toggle_list() {
    const Schema& s = rich_schema();
    return rc::chainable::toggle_list(*s.node_type("bullet_list"), *s.node_type("list_item"), false, {});
}
// Lists toggled off whole: cleared, then wrapped in one list.
void RichGrowthToggleListLists(benchmark::State& bench) {
    rich_growth_run_of(bench, rich_growth_list(), 11, rich_growth_toggle_list());
}
// One list of items of one paragraph toggled off whole: each item lifted out in turn.
void RichGrowthToggleListOff(benchmark::State& bench) {
    const size_t items = size_t(bench.range(0)) / 3;
    const Node list = rich_growth_node("bullet_list", std::vector<Node>(items, rich_growth_item()));
    rich_growth_measure(bench, rich_growth_all(rich_growth_node("doc", {list})), rich_growth_toggle_list());
}
// Paragraphs toggled into one list.
void RichGrowthToggleListParagraphs(benchmark::State& bench) {
    rich_growth_run_of(bench, rich_growth_paragraph(), 2, rich_growth_toggle_list());
}
// Every paragraph of one quote lifted out of it.
void RichGrowthLift(benchmark::State& bench) {
    const size_t paragraphs = size_t(bench.range(0)) / 2;
    const Node quote = rich_growth_node("blockquote", std::vector<Node>(paragraphs, rich_growth_paragraph()));
    const Node d = rich_growth_node("doc", {quote});
    // From inside the first paragraph to inside the last: the range of the quote's children.
    rcs::EditorStateConfig config{rich_schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(d, 2, d.content_size() - 2));
    rich_growth_measure(bench, rcs::EditorState::create(config).value(), rc::CommandFn(&rc::base::lift));
}
// Paragraphs wrapped in one quote.
void RichGrowthWrapIn(benchmark::State& bench) {
    rich_growth_run_of(bench, rich_growth_paragraph(), 2, rc::base::wrap_in(*rich_schema().node_type("blockquote")));
}

// A "chain" of n commands made by name and run: selections and meta, every hundredth typing a
// letter; each inner transaction is applied once to the state the next command sees.
void RichGrowthChain(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    rc::Json description = rc::Json::object();
    description["commands"] = rc::Json::array();
    for (size_t i = 0; i < n; ++i) {
        if (i % 100 == 99)
            description["commands"].push_back(
                rc::Json::parse(R"({"name":"insertContentAt","args":{"position":1,"content":"x"}})"));
        else if (i % 2)
            description["commands"].push_back(rc::Json::parse(R"({"name":"setMeta","args":{"key":"k","value":1}})"));
        else
            description["commands"].push_back(rc::Json::parse(R"({"name":"selectAll"})"));
    }
    const Node d = rich_growth_node("doc", {rich_growth_paragraph()});
    rcs::EditorStateConfig config{rich_schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(d, 1));
    const rcs::EditorState state = rcs::EditorState::create(config).value();
    const auto registry = rc::registry::CommandRegistry::builtin();
    for (auto _ : bench) {
        auto made = registry->make("chain", description, rich_schema());
        std::optional<rcs::Transaction> handed;
        const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        const bool applies = made && made.value()(state, rc::DispatchFn(take));
        if (handed) benchmark::DoNotOptimize(state.apply(std::move(*handed)));
        benchmark::DoNotOptimize(applies);
    }
    bench.counters["commands"] = double(n);
}

// Content text of n lines of ten bytes read into n + 1 blocks.
void RichGrowthContentLines(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    std::string text;
    text.reserve(n * 10);
    for (size_t i = 0; i < n; ++i) text += "line text\n";
    const rc::Json content(text);
    for (auto _ : bench) benchmark::DoNotOptimize(rc::registry::content_fragment(rich_schema(), content));
    bench.counters["lines"] = double(n);
}

// The console report with each size's time over the size before it.
class RichGrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> shown = reports;
        for (Run& run : shown) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string family = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            auto before = m_last.find(family);
            if (before != m_last.end() && before->second > 0) {
                char ratio[32];
                std::snprintf(ratio, sizeof ratio, "x%.2f", time / before->second);
                run.report_label = run.report_label.empty() ? ratio : run.report_label + " " + ratio;
            }
            m_last[family] = time;
        }
        ConsoleReporter::ReportRuns(shown);
    }

private:
    std::map<std::string, double> m_last;
};

void rich_growth_sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n = 15625; n <= 500000; n *= 2) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

void rich_growth_node_counts(benchmark::internal::Benchmark* b) {
    for (int64_t n = 31250; n <= 1000000; n *= 2) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

void rich_growth_chain_sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n = 12500; n <= 100000; n *= 2) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

}  // namespace

BENCHMARK(RichGrowthSetMark)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthToggleMark)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthUnsetAllMarks)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthUpdateAttributes)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthUpdateAttributesWithHistory)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthClearNodes)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthSetBlockType)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthSetNode)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthClearNodesLists)->Apply(rich_growth_node_counts);
BENCHMARK(RichGrowthClearNodesQuotes)->Apply(rich_growth_node_counts);
BENCHMARK(RichGrowthToggleListLists)->Apply(rich_growth_node_counts);
BENCHMARK(RichGrowthToggleListParagraphs)->Apply(rich_growth_node_counts);
BENCHMARK(RichGrowthToggleListOff)->Apply(rich_growth_node_counts);
BENCHMARK(RichGrowthLift)->Apply(rich_growth_node_counts);
BENCHMARK(RichGrowthWrapIn)->Apply(rich_growth_node_counts);
BENCHMARK(RichGrowthChain)->Apply(rich_growth_chain_sizes);
BENCHMARK(RichGrowthContentLines)->Apply(rich_growth_node_counts);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RichGrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
