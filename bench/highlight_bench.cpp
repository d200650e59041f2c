// Highlighting code: a 10,000-line JavaScript file (the committed sample repeated) parsed line by line
// by the grammar engine alone, and highlighted into token spans as the text views do. Goal: the
// whole file in under 0.5 s.
//
// A growing code block, as a streamed answer's: one line appended at a time, each text highlighted
// again through the process-wide cache, which resumes from the previous text's last line. Once as
// a worker asks (`tokens`), once as the code block asks on the engine thread (`built_in`, which also
// makes the block's text runs: copies of those of the lines it showed, new ones after them). Time
// per iteration is per line appended, averaged over a block growing from empty to the given number
// of lines. Goal: 1 ms a line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kiv-base/kit/syntax/syntax.h"
#include "kiv-base/text_view/highlight.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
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

namespace highlight = kiv_base::text_view::highlight;

// A block that grows from its own first line (so that no earlier block's text is cached) to
// `lines` lines of the sample, one line at a time; `grow` calls `shown` with each text.
class GrowingBlock {
public:
    explicit GrowingBlock(size_t lines) : m_lines(javascript_lines()), m_limit(std::min(lines, m_lines.size())) {}
    template <typename F>
    void grow(F&& shown) {
        std::string code = "// block " + std::to_string(++m_block) + "\n";
        for (size_t i = 0; i < m_limit; ++i) {
            code += m_lines[i];
            shown(code);
        }
    }
    size_t lines() const { return m_limit; }

private:
    std::vector<std::string> m_lines;
    size_t m_limit;
    size_t m_block = 0;
};

// The time per line appended, beside the goal (Time is that of a whole growth).
void goal_per_line(benchmark::State& state, const GrowingBlock& block) {
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(block.lines()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["goal_ms_per_line"] = 1;
}

void GrowingBlockThroughTheCache(benchmark::State& state) {
    GrowingBlock block(static_cast<size_t>(state.range(0)));
    size_t spans = 0;
    for (auto _ : state) {
        block.grow([&](const std::string& code) { spans += highlight::tokens("js", code).size(); });
    }
    benchmark::DoNotOptimize(spans);
    goal_per_line(state, block);
}
BENCHMARK(GrowingBlockThroughTheCache)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void GrowingBlockRenderedByTheCodeBlock(benchmark::State& state) {
    // The engine thread's surroundings: a deferred block makes a signal and a task.
    kiv_core::element::reactive::Runtime runtime;
    const auto entered = runtime.enter();
    kiv_core::element::ambient::state().executor = kiv_core::element::task::Executor::create();
    // The grammar timed as the first blocks' workers would: the first run's time includes making
    // the grammar's rules, the second's is the parse alone.
    benchmark::DoNotOptimize(highlight::tokens("js", std::string(400, 'x') + " = 1;\n"));
    benchmark::DoNotOptimize(highlight::tokens("js", std::string(400, 'y') + " = 2;\n"));
    GrowingBlock block(static_cast<size_t>(state.range(0)));
    size_t runs = 0;
    size_t deferred = 0;
    for (auto _ : state) {
        block.grow([&](const std::string& code) {
            auto shown = highlight::built_in(highlight::CodeBlock{.language = "js", .code = code});
            runs += shown ? shown->size() : 0;
            // A deferred block is one region, which has no text of its own.
            deferred += shown && shown->size() == 1 && !shown->front().text;
        });
    }
    benchmark::DoNotOptimize(runs);
    goal_per_line(state, block);
    state.counters["deferred"] = static_cast<double>(deferred);
    kiv_core::element::ambient::state().executor = nullptr;
}
BENCHMARK(GrowingBlockRenderedByTheCodeBlock)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The largest block that is highlighted at all (1 MiB of the sample), parsed afresh through the
// cache each time, as the worker of a first showing does.
void OneMebibyteBlockThroughTheCache(benchmark::State& state) {
    std::string body;
    for (const auto& line : javascript_lines()) {
        if (body.size() + line.size() > highlight::MAX_CODE_BYTES - 64) break;
        body += line;
    }
    while (body.size() + 32 < highlight::MAX_CODE_BYTES - 64) body += "x = 1;\n";
    size_t round = 0;
    size_t spans = 0;
    for (auto _ : state) {
        spans += highlight::tokens("js", "// round " + std::to_string(++round) + "\n" + body).size();
    }
    benchmark::DoNotOptimize(spans);
    state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(OneMebibyteBlockThroughTheCache)->Unit(benchmark::kMillisecond);

}  // namespace
