// The Markdown reader's passes over raw text on pathological inputs, each at 100 KB and at 1 MB:
// a streaming tail of `\(` openers without a closer, a tail of held lines (bare `-` lines under a
// paragraph), open brackets and links, CJK `**` runs next to CJK punctuation, bare URLs running into
// CJK text, `\(` openers through the LaTeX delimiter pass, and `:::` directives nested 10,000 and
// 100,000 deep.
// Goal: every pass linear, the 1 MB case within 12 times the 100 KB case (its bytes per second at
// least 10/12 of the smaller case's).
#include <benchmark/benchmark.h>

#include "kiv-base/text_view/markdown/autolink.h"
#include "kiv-base/text_view/markdown/cjk.h"
#include "kiv-base/text_view/markdown/container.h"
#include "kiv-base/text_view/markdown/latex.h"
#include "kiv-base/text_view/markdown/streaming.h"

#include <string>
#include <vector>

namespace {

namespace md = kiv_base::text_view::markdown;

std::string bench_repeat(std::string_view head, std::string_view unit, size_t bytes, std::string_view tail = {}) {
    std::string out(head);
    while (out.size() + unit.size() + tail.size() <= bytes) out.append(unit);
    out.append(tail);
    return out;
}

template <typename Pass>
void bench_pass(benchmark::State& state, const std::string& text, Pass pass) {
    for (auto _ : state) benchmark::DoNotOptimize(pass(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_StreamingTexOpenerTail(benchmark::State& state) {
    const std::string text = bench_repeat("Intro ", "\\(", size_t(state.range(0)));
    bench_pass(state, text, [](const std::string& t) { return md::streaming::repair_streaming(t); });
}

void BM_StreamingHeldLines(benchmark::State& state) {
    const std::string text = bench_repeat("Intro\n", "-\n", size_t(state.range(0)), "-");
    bench_pass(state, text, [](const std::string& t) { return md::streaming::repair_streaming(t); });
}

void BM_StreamingOpenMarkers(benchmark::State& state) {
    const std::string text = bench_repeat("", "*a _b ~~c [d ", size_t(state.range(0)));
    bench_pass(state, text, [](const std::string& t) { return md::streaming::repair_streaming(t); });
}

void BM_StreamingBrackets(benchmark::State& state) {
    const std::string text = bench_repeat("", "[a](b(c)) ![d [e](", size_t(state.range(0)));
    bench_pass(state, text, [](const std::string& t) { return md::streaming::repair_streaming(t); });
}

void BM_CjkEmphasisRuns(benchmark::State& state) {
    const std::string text = bench_repeat("", "中**「强调」**に", size_t(state.range(0)));
    bench_pass(state, text, [](const std::string& t) {
        std::vector<size_t> positions;
        return md::cjk::mark(t, positions);
    });
}

void BM_BareUrlsBeforeCjk(benchmark::State& state) {
    const std::string text = bench_repeat("", "见https://example.com中文 www.a.org。", size_t(state.range(0)));
    bench_pass(state, text, [](const std::string& t) {
        std::vector<size_t> positions;
        return md::autolink::end_urls(t, positions);
    });
}

void BM_LatexOpenersWithoutCloser(benchmark::State& state) {
    const std::string text = bench_repeat("", "a \\( b \\[ ", size_t(state.range(0)));
    bench_pass(state, text, [](const std::string& t) { return md::latex::rewrite(t); });
}

void BM_LatexDisplayOpenersWithoutCloser(benchmark::State& state) {
    const std::string text = bench_repeat("", "\\[ x\n", size_t(state.range(0)));
    bench_pass(state, text, [](const std::string& t) { return md::latex::rewrite(t); });
}

// Nesting by level count rather than by bytes: 10,000 and 100,000 levels.
void BM_NestedDirectives(benchmark::State& state) {
    const size_t levels = size_t(state.range(0));
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += ":::note\n";
    text += "x\n";
    for (size_t i = 0; i < levels; ++i) text += ":::\n";
    const std::vector<md::container::Claim> claims = {{"note", "Note"}};
    bench_pass(state, text, [&](const std::string& t) {
        const auto lines = md::container::lines(t);
        return md::container::segments(t, lines, 0, lines.size(), claims).size();
    });
}

}  // namespace

BENCHMARK(BM_StreamingTexOpenerTail)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingHeldLines)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingOpenMarkers)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingBrackets)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjkEmphasisRuns)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUrlsBeforeCjk)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatexOpenersWithoutCloser)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatexDisplayOpenersWithoutCloser)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedDirectives)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
