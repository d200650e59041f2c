// Script command values: one value (a block type with attributes) resolved against the starter
// schema and the built-in registry (goal: under 20 us), and a chain of 1,000 members decoded from a
// script-shaped value and resolved (goal: under 1 ms together), and each half alone. Then the same
// two as a script meets them: its session asked `can` with the values the script holds, on the
// application stage, each figure the frame step running the script's timer divided by the calls
// it makes (`can` decodes the script value, resolves it and tries it on a snapshot: the chain's
// first member fails at once, so what is timed of it is its decoding and resolution).
#include <benchmark/benchmark.h>

#include "bench/rich_js_stage.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-core/element/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

namespace rjs = kiv_base::rich_editor::js::commands;
using kiv_core::element::Json;

void rich_js_resolve_one(benchmark::State& state) {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    auto value = rjs::from_json(Json::parse(R"({"command":"setBlockType","name":"heading","attrs":{"level":2}})"));
    for (auto _ : state) {
        auto resolved = rjs::resolve(*value, schema);
        benchmark::DoNotOptimize(resolved);
    }
    state.SetLabel("goal: under 20 us");
}
BENCHMARK(rich_js_resolve_one);

Json chain_of_thousand() {
    std::string text = R"({"command":"chain","commands":[)";
    for (int i = 0; i < 1000; ++i)
        text += std::string(i ? "," : "") + (i % 2 ? R"({"command":"toggleMark","name":"bold"})" : R"({"command":"insertText","text":"x"})");
    text += "]}";
    return Json::parse(text);
}

void rich_js_chain_thousand(benchmark::State& state) {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    const Json value = chain_of_thousand();
    for (auto _ : state) {
        auto decoded = rjs::from_json(value);
        auto resolved = rjs::resolve(*decoded, schema);
        benchmark::DoNotOptimize(resolved);
    }
    state.SetLabel("goal: under 1 ms");
}
BENCHMARK(rich_js_chain_thousand)->Unit(benchmark::kMicrosecond);

// The two halves of the above on their own.
void rich_js_chain_thousand_decode(benchmark::State& state) {
    const Json value = chain_of_thousand();
    for (auto _ : state) {
        auto decoded = rjs::from_json(value);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(rich_js_chain_thousand_decode)->Unit(benchmark::kMicrosecond);

void rich_js_chain_thousand_resolve(benchmark::State& state) {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    const auto decoded = rjs::from_json(chain_of_thousand());
    for (auto _ : state) {
        auto resolved = rjs::resolve(*decoded, schema);
        benchmark::DoNotOptimize(resolved);
    }
}
BENCHMARK(rich_js_chain_thousand_resolve)->Unit(benchmark::kMicrosecond);

// The script: a session over a short document, then two timers, each asking `can` a number of
// times with a value the script made beforehand.
constexpr std::string_view RICH_JS_VALUES_BUNDLE = R"js(
import { mount } from "kiv";
import { element } from "kiv:rt";
import { RichEditorApi } from "kiv/base";
const log = (...parts) => console.log(parts.map(String).join(" "));
const editor = RichEditorApi.createRichEditor({ content: "<p>Some text to run commands over</p>" });
const one = { command: "setBlockType", name: "heading", attrs: { level: 2 } };
// The chain's first member has nothing to undo, so the chain stops there: `can` decodes and
// resolves all 1,000 members and runs one.
const members = [{ command: "undo" }];
for (let i = 1; i < 1000; ++i)
  members.push(i % 2 ? { command: "toggleMark", name: "bold" } : { command: "insertText", text: "x" });
const chain = { command: "chain", commands: members };
let answers = 0;
setTimeout(() => { for (let i = 0; i < ONE_CALLS; ++i) answers += editor.can(one) ? 1 : 0; log("took one"); }, 20000);
setTimeout(() => { for (let i = 0; i < CHAIN_CALLS; ++i) answers += editor.can(chain) ? 1 : 0; log("took chain"); }, 40000);
mount(() => element("view"));
)js";
constexpr int RICH_JS_ONE_CALLS = 1000;
constexpr int RICH_JS_CHAIN_CALLS = 20;

void rich_js_script_can(benchmark::State& state, const char* label, int calls, const char* goal) {
    std::string bundle = "const ONE_CALLS = " + std::to_string(RICH_JS_ONE_CALLS) +
                         ", CHAIN_CALLS = " + std::to_string(RICH_JS_CHAIN_CALLS) + ";\n";
    bundle += RICH_JS_VALUES_BUNDLE;
    kiv_bench::RichJsStage app(std::move(bundle), "RichJsValuesBench");
    if (!app.stage->started()) state.SkipWithError("the stage did not start");
    std::optional<double> ms;
    for (const auto& [name, at] : {std::pair<const char*, uint64_t>{"one", 20}, {"chain", 40}}) {
        const auto figure = app.timed(name, at);
        if (std::string_view(name) == label) {
            ms = figure;
            break;
        }
    }
    if (!ms) state.SkipWithError("the script reported no figure");
    for (auto _ : state) state.SetIterationTime(ms.value_or(0) / 1000.0 / calls);
    state.SetLabel(goal);
}
void rich_js_script_one(benchmark::State& state) {
    rich_js_script_can(state, "one", RICH_JS_ONE_CALLS, "a script's value, can(); goal: under 20 us");
}
void rich_js_script_chain(benchmark::State& state) {
    rich_js_script_can(state, "chain", RICH_JS_CHAIN_CALLS, "a script's 1,000-member chain, can(); goal: under 1 ms");
}
BENCHMARK(rich_js_script_one)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(rich_js_script_chain)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace
