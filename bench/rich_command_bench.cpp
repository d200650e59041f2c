// Rich-text commands on a megabyte of 10,000 paragraphs and a 1,000-item list: each keystroke's
// command with its dry run, hand-on and apply (goal: under 0.3 ms each; dry runs under 20 us), a
// toolbar refresh of ten active-state questions and ten dry runs (goal: at a cursor under 0.1 ms,
// over 1,000 paragraphs under 5 ms, linear), a five-command "chain" made by name and run (goal:
// under 0.2 ms), bold over the whole megabyte (goal: under 100 ms; also over a million nodes) and a
// 10,000-item list toggled off whole (goal: under 0.5 s).
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <optional>
#include <string>
#include <vector>

using namespace rich_model_test;
namespace rc = kiv_base::rich_editor::commands;
namespace rcs = kiv_base::rich_editor::state;

namespace {

// 10,000 paragraphs of about 100 characters (a megabyte), then a list of `items` items.
rcs::EditorState rich_command_bench_state(size_t paragraphs, size_t items, size_t cursor_paragraph,
                                          size_t cursor_offset, bool all = false) {
    const Schema& s = rich_schema();
    const std::string line(100, 'w');
    std::vector<Node> blocks;
    for (size_t i = 0; i < paragraphs; ++i)
        blocks.push_back(s.node("paragraph", std::nullopt, Fragment::from(s.text(line, {})), {}).value());
    if (items) {
        std::vector<Node> list;
        for (size_t i = 0; i < items; ++i) {
            Node para = s.node("paragraph", std::nullopt, Fragment::from(s.text("item", {})), {}).value();
            list.push_back(s.node("list_item", std::nullopt, Fragment::from(para), {}).value());
        }
        blocks.push_back(s.node("bullet_list", std::nullopt, Fragment::from(std::move(list)), {}).value());
    }
    const Node d = s.node("doc", std::nullopt, Fragment::from(std::move(blocks)), {}).value();
    rcs::EditorStateConfig config{s, d, std::nullopt, std::nullopt, {}};
    config.selection(all ? rcs::Selection::all(d)
                         : rcs::TextSelection::create(d, cursor_paragraph * (line.size() + 2) + 1 + cursor_offset));
    return rcs::EditorState::create(config).value();
}

// The keystroke: the dry run, then the run that hands on, then the apply.
void rich_command_bench_keystroke(benchmark::State& bench, const rc::CommandFn& command,
                                  const rcs::EditorState& state) {
    for (auto _ : bench) {
        bool applies = command(state);
        std::optional<rcs::Transaction> handed;
        const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        applies = command(state, rc::DispatchFn(take)) && applies;
        if (handed) benchmark::DoNotOptimize(state.apply(std::move(*handed)));
        benchmark::DoNotOptimize(applies);
    }
}

void RichCommandEnterMidParagraph(benchmark::State& bench) {
    rich_command_bench_keystroke(bench, rc::base::split_block, rich_command_bench_state(10000, 0, 5000, 50));
    bench.SetLabel("goal: under 0.3 ms");
}

void RichCommandBackspaceJoinsParagraphs(benchmark::State& bench) {
    rich_command_bench_keystroke(bench, rc::base::join_backward, rich_command_bench_state(10000, 0, 5000, 0));
    bench.SetLabel("goal: under 0.3 ms");
}

void RichCommandDeleteAtParagraphEnd(benchmark::State& bench) {
    rich_command_bench_keystroke(bench, rc::base::join_forward, rich_command_bench_state(10000, 0, 5000, 100));
    bench.SetLabel("goal: under 0.3 ms");
}

void RichCommandEnterInAList(benchmark::State& bench) {
    const rcs::EditorState state = rich_command_bench_state(0, 1000, 0, 0);
    // The cursor in the middle of the 500th item's text.
    rcs::EditorStateConfig config{rich_schema(), state.doc(), std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(state.doc(), 1 + 500 * 8 + 2 + 2));
    rich_command_bench_keystroke(bench, rc::list::split_list_item(*rich_schema().node_type("list_item")),
                                 rcs::EditorState::create(config).value());
    bench.SetLabel("goal: under 0.3 ms");
}

void RichCommandTabInAList(benchmark::State& bench) {
    const rcs::EditorState state = rich_command_bench_state(0, 1000, 0, 0);
    rcs::EditorStateConfig config{rich_schema(), state.doc(), std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(state.doc(), 1 + 500 * 8 + 2 + 2));
    rich_command_bench_keystroke(bench, rc::list::sink_list_item(*rich_schema().node_type("list_item")),
                                 rcs::EditorState::create(config).value());
    bench.SetLabel("goal: under 0.3 ms");
}

void RichCommandBoldAtACursor(benchmark::State& bench) {
    rich_command_bench_keystroke(bench, rc::base::toggle_mark(*rich_schema().mark_type("strong")),
                                 rich_command_bench_state(10000, 0, 5000, 50));
    bench.SetLabel("goal: under 0.3 ms");
}

void RichCommandDryRunEnter(benchmark::State& bench) {
    const rcs::EditorState state = rich_command_bench_state(10000, 0, 5000, 50);
    for (auto _ : bench) benchmark::DoNotOptimize(rc::base::split_block(state, nullptr));
    bench.SetLabel("goal: under 20 us");
}

// A toolbar refresh: ten names asked whether they are active, ten commands run dry.
void rich_command_bench_toolbar(benchmark::State& bench, const rcs::EditorState& state) {
    static const char* const names[] = {"strong", "em", "code", "link", "heading", "blockquote",
                                        "bullet_list", "code_block", "paragraph", "list_item"};
    const Schema& s = rich_schema();
    const std::vector<rc::CommandFn> dry = {
        rc::base::toggle_mark(*s.mark_type("strong")), rc::base::toggle_mark(*s.mark_type("em")),
        rc::base::set_block_type(*s.node_type("heading"), {}), rc::base::set_block_type(*s.node_type("paragraph"), {}),
        rc::base::wrap_in(*s.node_type("blockquote"), {}), rc::list::wrap_in_list(*s.node_type("bullet_list")),
        rc::list::sink_list_item(*s.node_type("list_item")), rc::list::lift_list_item(*s.node_type("list_item")),
        rc::base::lift, rc::base::join_up};
    for (auto _ : bench) {
        for (const char* name : names) benchmark::DoNotOptimize(rc::helpers::is_active(state, name, {}));
        for (const rc::CommandFn& command : dry) benchmark::DoNotOptimize(command(state));
    }
}

void RichCommandToolbarAtACursor(benchmark::State& bench) {
    rich_command_bench_toolbar(bench, rich_command_bench_state(10000, 0, 5000, 50));
    bench.SetLabel("goal: under 0.1 ms");
}

void RichCommandToolbarOverParagraphs(benchmark::State& bench) {
    const size_t paragraphs = size_t(bench.range(0));
    const rcs::EditorState state = rich_command_bench_state(10000, 0, 5000, 0);
    rcs::EditorStateConfig config{rich_schema(), state.doc(), std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(state.doc(), 5000 * 102 + 1, (5000 + paragraphs) * 102 - 1));
    rich_command_bench_toolbar(bench, rcs::EditorState::create(config).value());
    bench.SetLabel("goal: under 5 ms over 1,000 paragraphs, linear");
}

void RichCommandFiveCommandChain(benchmark::State& bench) {
    const rcs::EditorState state = rich_command_bench_state(10000, 0, 5000, 50);
    const rc::Json args = rc::Json::parse(
        R"({"commands":[{"name":"setTextSelection","args":{"position":{"from":500001,"to":500010}}},)"
        R"({"name":"toggleMark","args":{"name":"strong"}},{"name":"toggleMark","args":{"name":"em"}},)"
        R"({"name":"setMeta","args":{"key":"k","value":1}},{"name":"scrollIntoView"}]})");
    for (auto _ : bench) {
        auto made = rc::registry::CommandRegistry::builtin()->make("chain", args, rich_schema());
        std::optional<rcs::Transaction> handed;
        const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        benchmark::DoNotOptimize(made.value()(state, rc::DispatchFn(take)));
        if (handed) benchmark::DoNotOptimize(state.apply(std::move(*handed)));
    }
    bench.SetLabel("goal: under 0.2 ms");
}

void RichCommandBoldOverTheWholeDocument(benchmark::State& bench) {
    // The megabyte of the other keystrokes, a 1,000-item list after its 10,000 paragraphs, all selected.
    const rcs::EditorState state = rich_command_bench_state(10000, 1000, 0, 0, true);
    rich_command_bench_keystroke(bench, rc::base::toggle_mark(*rich_schema().mark_type("strong")), state);
    bench.SetLabel("goal: under 100 ms");
}

void RichCommandBoldOverAMillionNodes(benchmark::State& bench) {
    // 500,000 paragraphs of one text node each (50 MB): how the same command grows past the megabyte.
    const rcs::EditorState state = rich_command_bench_state(500000, 0, 0, 0, true);
    rich_command_bench_keystroke(bench, rc::base::toggle_mark(*rich_schema().mark_type("strong")), state);
    bench.SetLabel("a million nodes: linear from the megabyte");
}

// The whole document selected over n paragraphs (headings for the attribute and clearing
// commands), each a text node: 2n nodes.
rcs::EditorState rich_command_bench_blocks(size_t n, const char* type) {
    const Schema& s = rich_schema();
    std::vector<Node> blocks;
    for (size_t i = 0; i < n; ++i)
        blocks.push_back(s.node(type, std::nullopt, Fragment::from(s.text("words", {})), {}).value());
    const Node d = s.node("doc", std::nullopt, Fragment::from(std::move(blocks)), {}).value();
    rcs::EditorStateConfig config{s, d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::Selection::all(d));
    return rcs::EditorState::create(config).value();
}

void RichCommandWholeDocument(benchmark::State& bench, const char* type, const rc::CommandFn& command) {
    rich_command_bench_keystroke(bench, command, rich_command_bench_blocks(size_t(bench.range(0)), type));
    bench.SetComplexityN(bench.range(0));
    bench.SetLabel("goal: linear in the selection");
}

void RichCommandSetMarkWhole(benchmark::State& bench) {
    RichCommandWholeDocument(bench, "paragraph", rc::chainable::set_mark(*rich_schema().mark_type("strong"), {}));
}
void RichCommandUnsetAllMarksWhole(benchmark::State& bench) {
    RichCommandWholeDocument(bench, "paragraph", rc::chainable::unset_all_marks());
}
void RichCommandUpdateAttributesWhole(benchmark::State& bench) {
    RichCommandWholeDocument(bench, "heading",
                             rc::chainable::update_attributes(*rich_schema().node_type("heading"),
                                                              kiv_base::rich_editor::model::object_attrs(rc::Json::parse(R"({"level":2})"))));
}
void RichCommandClearNodesWhole(benchmark::State& bench) {
    RichCommandWholeDocument(bench, "heading", rc::chainable::clear_nodes());
}
void RichCommandSetBlockTypeWhole(benchmark::State& bench) {
    RichCommandWholeDocument(bench, "paragraph", rc::base::set_block_type(*rich_schema().node_type("heading"), {}));
}

void RichCommandListToggledOff(benchmark::State& bench) {
    const rcs::EditorState state = rich_command_bench_state(0, 10000, 0, 0, true);
    const rc::CommandFn toggle = rc::chainable::toggle_list(*rich_schema().node_type("bullet_list"),
                                                            *rich_schema().node_type("list_item"), false, {});
    rich_command_bench_keystroke(bench, toggle, state);
    bench.SetLabel("goal: under 0.5 s for 10,000 items");
}

}  // namespace

BENCHMARK(RichCommandEnterMidParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandBackspaceJoinsParagraphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandDeleteAtParagraphEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandEnterInAList)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandTabInAList)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandBoldAtACursor)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandDryRunEnter)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandToolbarAtACursor)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandToolbarOverParagraphs)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandFiveCommandChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichCommandBoldOverTheWholeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(RichCommandBoldOverAMillionNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(RichCommandSetMarkWhole)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichCommandUnsetAllMarksWhole)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichCommandUpdateAttributesWhole)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichCommandClearNodesWhole)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichCommandSetBlockTypeWhole)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichCommandListToggledOff)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
