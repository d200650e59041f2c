// Highlighting code: a 10,000-line JavaScript file (the committed sample repeated) parsed line by line
// by the grammar engine alone, and highlighted into token spans as the text views do. Goal: the
// whole file in under 0.5 s.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kiv-base/syntax/syntax.h"
#include "kiv-grammar/grammar.h"

namespace {

constexpr size_t LINES = 10'000;

std::vector<std::string> javascript_lines() {
    std::ifstream in(KIV_SOURCE_DIR "/bench/highlight_sample.js");
    std::vector<std::string> sample;
    for (std::string line; std::getline(in, line);) sample.push_back(line + "\n");
    std::vector<std::string> lines;
    while (!sample.empty() && lines.size() < LINES) {
        for (const auto& line : sample) {
            if (lines.size() == LINES) break;
            lines.push_back(line);
        }
    }
    return lines;
}

void ParseJavaScript10kLines(benchmark::State& state) {
    const auto lines = javascript_lines();
    const auto& grammar = *kiv_base::syntax::find_syntax("js");
    std::vector<kiv_grammar::ScopeOp> ops;
    size_t count = 0;
    for (auto _ : state) {
        auto parse = kiv_grammar::State::start(grammar);
        for (const auto& line : lines) {
            ops.clear();
            kiv_grammar::parse_line(parse, line, ops);
            count += ops.size();
        }
    }
    benchmark::DoNotOptimize(count);
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(ParseJavaScript10kLines)->Unit(benchmark::kMillisecond);

void HighlightJavaScript10kLines(benchmark::State& state) {
    const auto lines = javascript_lines();
    const auto& syntax = *kiv_base::syntax::find_syntax("js");
    size_t spans = 0;
    for (auto _ : state) {
        auto parse = kiv_base::syntax::Parse::start(syntax);
        for (const auto& line : lines) spans += kiv_base::syntax::highlight_line(parse, line).size();
    }
    benchmark::DoNotOptimize(spans);
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(HighlightJavaScript10kLines)->Unit(benchmark::kMillisecond);

}  // namespace
