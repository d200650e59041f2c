// The rich-text view's geometry over 10,000 laid-out text blocks of two 60-character lines each,
// stacked in one column: the position under a point in the middle (goal: under 1 ms), the
// rectangles of a select-all (goal: under 20 ms) and the caret's rectangle in the middle. Widths
// come from a fixed-pitch measurer, as the view's measurer would give them. The 100,000-block and
// 10 MB paragraph cases show how the answers grow.
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/view/geometry.h"

#include <string>

namespace geo = kiv_base::rich_editor::view::geometry;

namespace {

geo::Geometry rich_view_geometry_bench_blocks(size_t count) {
    geo::Geometry g;
    g.measurer = [](std::string_view, std::string_view text) { return 8.0f * float(text.size()); };
    const std::string half = "lorem ipsum dolor sit amet consectetur adipiscing elit sed ";
    size_t pos = 1;
    for (size_t i = 0; i < count; ++i) {
        geo::TextGeo t;
        t.pos = pos;
        geo::Line a, b;
        a.text = half;
        b.text = half;
        a.width = b.width = 8.0f * float(half.size());
        a.height = b.height = 20;
        b.y = 20;
        t.lines = geo::lines_from_texts({a, b});
        t.text_len = t.lines.back().end;
        t.size = t.text_len;
        t.runs = {geo::Run{0, t.size, 0, t.text_len, 0}};
        t.bounds = geo::Rect{0, 0, 600, 40};
        const uint64_t key = i + 1;
        g.texts.emplace(key, std::move(t));
        g.frames.emplace(key, geo::Frame{0, geo::Rect{0, 40.0f * float(i), 600, 40}});
        pos += 2 * half.size() + 2;
    }
    return g;
}

void RichViewHitIn(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    geo::Geometry g = rich_view_geometry_bench_blocks(n);
    const float y = 40.0f * float(n / 2) + 25;
    for (auto _ : bench) benchmark::DoNotOptimize(g.hit_in(geo::Point{200, y}, std::nullopt));
    bench.SetLabel(n == 10'000 ? "goal: under 1 ms" : "growth");
}

void RichViewSelectAllRects(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    geo::Geometry g = rich_view_geometry_bench_blocks(n);
    size_t end = 0;
    for (const auto& [key, t] : g.texts) end = std::max(end, t.pos + t.size + 1);
    for (auto _ : bench) benchmark::DoNotOptimize(g.range_rects(0, end));
    bench.SetLabel(n == 10'000 ? "goal: under 20 ms" : "growth");
}

void RichViewCaretRect(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    geo::Geometry g = rich_view_geometry_bench_blocks(n);
    const size_t middle = g.texts.at(n / 2).pos + 70;
    for (auto _ : bench) benchmark::DoNotOptimize(g.caret_rect(middle, true));
}

// One paragraph of about 10 MB laid out in lines of 60 characters: the caret's rectangle and the
// line's end in the middle (goal: as in a short paragraph).
geo::Geometry rich_view_geometry_bench_paragraph(size_t bytes) {
    geo::Geometry g;
    g.measurer = [](std::string_view, std::string_view text) { return 8.0f * float(text.size()); };
    const std::string piece = "lorem ipsum dolor sit amet consectetur adipiscing elit sed ";
    geo::TextGeo t;
    t.pos = 1;
    std::vector<geo::Line> lines;
    lines.reserve(bytes / piece.size() + 1);
    for (size_t at = 0; at < bytes; at += piece.size()) {
        geo::Line line;
        line.text = piece;
        line.width = 8.0f * float(piece.size());
        line.height = 20;
        line.y = 20.0f * float(lines.size());
        lines.push_back(std::move(line));
    }
    t.lines = geo::lines_from_texts(std::move(lines));
    t.text_len = t.lines.back().end;
    t.size = t.text_len;
    t.runs = {geo::Run{0, t.size, 0, t.text_len, 0}};
    t.bounds = geo::Rect{0, 0, 600, t.lines.back().y + 20};
    g.texts.emplace(1, std::move(t));
    g.frames.emplace(1, geo::Frame{0, geo::Rect{0, 0, 600, g.texts.at(1).bounds.height}});
    return g;
}

void RichViewLongParagraphCaret(benchmark::State& bench) {
    geo::Geometry g = rich_view_geometry_bench_paragraph(size_t(bench.range(0)));
    const size_t middle = 1 + g.texts.at(1).size / 2;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(g.caret_rect(middle, true));
        benchmark::DoNotOptimize(g.line_edge(middle, true, true));
    }
    bench.SetLabel(bench.range(0) >= 10'000'000 ? "goal: as in a short paragraph" : "short paragraph");
}

}  // namespace

BENCHMARK(RichViewHitIn)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichViewLongParagraphCaret)->Arg(600)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RichViewSelectAllRects)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichViewCaretRect)->Arg(10'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
