// Reading JSON objects of 1,000 to 100,000 keys, as the system reads every JSON text from outside
// (theme documents, manifests, op lists): the time per key stays flat as the object grows, since a
// key is found without walking the members read before it. Goal: 100,000 keys under 50 ms.

#include "kiv-core/element/json.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

using kiv_core::element::Json;

constexpr double JSON_OBJECT_GOAL_MS = 50.0;

std::string json_object_text(int64_t keys) {
    std::string text = "{";
    for (int64_t i = 0; i < keys; ++i) text += fmt::format("{}\"key {}\":{}", i ? "," : "", i, i);
    return text + "}";
}

void WideObject(benchmark::State& state) {
    const std::string text = json_object_text(state.range(0));
    for (auto _ : state) {
        Json value = Json::parse(text);
        if (value.size() != size_t(state.range(0))) state.SkipWithError("keys lost");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (state.range(0) == 100000) state.counters["goal_ms"] = JSON_OBJECT_GOAL_MS;
}
BENCHMARK(WideObject)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every key of a wide object looked up once, after reading it.
void WideObjectLookups(benchmark::State& state) {
    const Json value = Json::parse(json_object_text(state.range(0)));
    std::vector<std::string> keys;
    for (int64_t i = 0; i < state.range(0); ++i) keys.push_back(fmt::format("key {}", i));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& key : keys) sum += value.find(key)->get<int64_t>();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WideObjectLookups)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
