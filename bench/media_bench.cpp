// A 32 MiB image to a data URI and back, as the clipboard carries pictures; and reading a web
// view's 1 MiB answer to an evaluation. Goals: each way of the data URI under 100 ms; the answer
// under 10 ms.
#include <benchmark/benchmark.h>

#include "kiv-core/platform/clipboard/clipboard.h"
#include "kiv-core/platform/web_evaluation/web_evaluation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kiv_core;

std::vector<uint8_t> picture() {
    std::vector<uint8_t> bytes(32u << 20);
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

void BM_ToDataUri(benchmark::State& state) {
    const std::vector<uint8_t> bytes = picture();
    for (auto _ : state) benchmark::DoNotOptimize(platform::clipboard::data_uri("image/png", bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ToDataUri)->Unit(benchmark::kMillisecond);

void BM_FromDataUri(benchmark::State& state) {
    const std::string uri = platform::clipboard::data_uri("image/png", picture());
    for (auto _ : state) benchmark::DoNotOptimize(platform::clipboard::decode_data_uri(uri));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(uri.size()));
}
BENCHMARK(BM_FromDataUri)->Unit(benchmark::kMillisecond);

// An answer of about 1 MiB: rows of mixed values, as a page's table scraped into JSON.
std::string answer() {
    std::string value = "[";
    for (int i = 0; value.size() < (1u << 20) - 200; ++i)
        value += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
                 R"(,"title":"An entry of the page, with \"quotes\" and é","score":)" + std::to_string(i * 0.25) +
                 R"(,"tags":["a","b",null,true]})";
    return R"({"status":"ok","value":)" + value + "]}";
}

void BM_DecodeAnswer(benchmark::State& state) {
    const std::string text = answer();
    for (auto _ : state) benchmark::DoNotOptimize(platform::web_evaluation::decode(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["answer_bytes"] = double(text.size());
    state.counters["goal_ms"] = 10.0;
}
BENCHMARK(BM_DecodeAnswer)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

}  // namespace
