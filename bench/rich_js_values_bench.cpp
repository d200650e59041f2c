// Script command values: one value (a mark toggled with attributes) resolved against the starter
// schema and the built-in registry (goal: under 20 us), and a chain of 1,000 members decoded from a
// script-shaped value and resolved (goal: under 1 ms together), and each half alone.
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-core/element/json.h"

#include <string>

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

}  // namespace

