// Link detection over 10 MB holding 100,000 addresses of the three kinds (goal: under 1 s, linear:
// the 1 MB figure is a tenth), and the suggestion plugin's work for one keystroke at the end of a
// 1 MB text node (goal: under 20 us), beside the whole keystroke through the editor state.
#include <benchmark/benchmark.h>

#include "bench/rich_schema.h"

#include "kiv-base/rich_editor/extensions/link_detect.h"
#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <string>
#include <vector>

using namespace kiv_base::rich_editor;
namespace rl = kiv_base::rich_editor::extensions::link;
namespace rsg = kiv_base::rich_editor::extensions::suggestion;

namespace {

// About `bytes` of prose with `addresses` addresses spread evenly through it.
std::string rich_link_bench_text(size_t bytes, size_t addresses) {
    std::string text;
    text.reserve(bytes + 64);
    const size_t gap = bytes / addresses;
    for (size_t i = 0; i < addresses; ++i) {
        switch (i % 3) {
            case 0: text += "https://host" + std::to_string(i) + ".example.com/path?q=1 "; break;
            case 1: text += "user" + std::to_string(i) + "@mail.example.org, "; break;
            default: text += "site" + std::to_string(i) + ".io/page. "; break;
        }
        while (text.size() < (i + 1) * gap) text += "plain words, (more) words. ";
    }
    return text;
}

void RichLinkFind(benchmark::State& bench) {
    const size_t bytes = size_t(bench.range(0));
    const size_t addresses = size_t(bench.range(1));
    const std::string text = rich_link_bench_text(bytes, addresses);
    size_t found = 0;
    for (auto _ : bench) {
        found = rl::find_links(text).size();
        benchmark::DoNotOptimize(found);
    }
    bench.counters["links"] = double(found);
    bench.counters["MB"] = double(text.size()) / 1e6;
    bench.SetLabel(bytes >= 10'000'000 ? "goal: under 1 s" : "linear: a tenth of the 10 MB figure");
}

state::EditorState rich_link_bench_suggesting() {
    const model::Schema& s = kiv_bench::rich_paragraph_schema();
    std::string text;
    while (text.size() < 1'000'000) text += "word @name ";
    text += "@jo";
    model::Node p = model::Node::make(*s.node_type("paragraph"), model::Attrs(),
                                      model::Fragment::from(s.text(text, {})), {});
    model::Node doc = model::Node::make(s.top_node_type(), model::Attrs(), model::Fragment::from(p), {});
    state::EditorStateConfig config{s, doc, std::nullopt, std::nullopt, {}};
    config.selection(state::TextSelection::create(doc, 1 + text.size()));
    config.plugins({rsg::suggestion({})});
    return state::EditorState::create(config).value();
}

void RichSuggestionKeystrokePlugin(benchmark::State& bench) {
    const state::EditorState before = rich_link_bench_suggesting();
    state::Transaction tr = before.tr();
    tr.insert_text("e");
    const state::EditorState after = before.apply_inner(tr).value();
    const auto& plugin = before.plugins().front();
    const state::PluginValue previous = *before.plugin_state(plugin->key());
    for (auto _ : bench) {
        auto next = plugin->apply_state(tr, previous, before, after);
        benchmark::DoNotOptimize(next);
    }
    bench.SetLabel("goal: under 20 us");
}

void RichSuggestionKeystrokeWhole(benchmark::State& bench) {
    const state::EditorState before = rich_link_bench_suggesting();
    for (auto _ : bench) {
        state::Transaction tr = before.tr();
        tr.insert_text("e");
        auto after = before.apply(std::move(tr));
        benchmark::DoNotOptimize(after);
    }
    bench.SetLabel("the whole keystroke into a 1 MB text node, for reference");
}

}  // namespace

BENCHMARK(RichLinkFind)->Args({1'000'000, 10'000})->Args({10'000'000, 100'000})->Unit(benchmark::kMillisecond);
BENCHMARK(RichSuggestionKeystrokePlugin)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichSuggestionKeystrokeWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
