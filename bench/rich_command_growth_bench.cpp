// Whole-document commands as the document grows: the whole document selected over n blocks of one
// text each (2n nodes, up to a million), then `set_mark` (bold), `update_attributes`,
// `clear_nodes` and `set_block_type` (also through `set_node`'s chain), each with its dry run,
// hand-on and apply; `update_attributes` once more with the undo history on, which records the
// change's steps with their inverses as the state applies it. Goal: linear in the
// selection, each doubling of the document at most about 2.1 times the time of the size before
// (printed after each size as "x<ratio>"), and a million nodes in about a second or less.
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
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

void rich_growth_run(benchmark::State& bench, const char* type, const rc::CommandFn& command, bool history = false) {
    const size_t blocks = size_t(bench.range(0));
    const rcs::EditorState state = rich_growth_state(blocks, type, history);
    for (auto _ : bench) {
        bool applies = command(state);
        std::optional<rcs::Transaction> handed;
        const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        applies = command(state, rc::DispatchFn(take)) && applies;
        if (handed) benchmark::DoNotOptimize(state.apply(std::move(*handed)));
        benchmark::DoNotOptimize(applies);
    }
    bench.counters["nodes"] = double(2 * blocks);
}

void RichGrowthSetMark(benchmark::State& bench) {
    rich_growth_run(bench, "paragraph", rc::chainable::set_mark(*rich_schema().mark_type("strong"), {}));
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

}  // namespace

BENCHMARK(RichGrowthSetMark)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthUpdateAttributes)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthUpdateAttributesWithHistory)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthClearNodes)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthSetBlockType)->Apply(rich_growth_sizes);
BENCHMARK(RichGrowthSetNode)->Apply(rich_growth_sizes);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RichGrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
