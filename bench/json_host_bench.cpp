// Decoding through the JSON host: a long array of numbers, and an array of small objects. Reads
// borrow the table entry they look at, so the time grows with the size of the document, not with
// its square.

#include "kiv-core/element/json_host.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kiv_core::element::Json;
using kiv_core::element::json_host::from_json;

void NumberArray(benchmark::State& state) {
    Json doc = Json::array();
    for (int64_t i = 0; i < state.range(0); ++i) doc.push_back(double(i) * 0.5);
    for (auto _ : state) {
        auto decoded = from_json<std::vector<double>>(doc);
        if (!decoded || decoded->size() != size_t(state.range(0))) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(NumberArray)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void TextLists(benchmark::State& state) {
    Json doc = Json::array();
    for (int64_t i = 0; i < state.range(0); ++i)
        doc.push_back(Json::array({"item " + std::to_string(i), "second", "third"}));
    for (auto _ : state) {
        auto decoded = from_json<std::vector<std::vector<std::string>>>(doc);
        if (!decoded || decoded->size() != size_t(state.range(0))) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(TextLists)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
