// Typical formulas laid out by the TeX math layout and recorded onto a painter, as the text view's
// math blocks and inline math draw them: each case parses, lays out, validates and records its
// formula afresh (nothing is cached between formulas but the font table and its glyph boxes and
// outlines, loaded before timing). Goal: under 200 µs a formula.
#include <benchmark/benchmark.h>

#include "kiv-base/text_view/math/face.h"
#include "kiv-base/text_view/math/formula.h"

#include <optional>
#include <string>

namespace {

namespace math = kiv_base::text_view::math;

struct MathBenchCase {
    const char* name;
    const char* tex;
    bool display;
};

constexpr MathBenchCase math_bench_cases[] = {
    {"inline_x", "x", false},
    {"quadratic", "x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}", true},
    {"scripts", "e^{i\\pi} + 1 = 0, \\quad a_n = a_{n-1} + a_{n-2}", false},
    {"sum_limit", "\\sum_{k=1}^{n} k^2 = \\frac{n(n+1)(2n+1)}{6}, \\quad \\lim_{x \\to 0} \\frac{\\sin x}{x} = 1", true},
    {"integral", "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}", true},
    {"matrix", "A = \\begin{pmatrix} a_{11} & a_{12} & a_{13} \\\\ a_{21} & a_{22} & a_{23} \\\\ a_{31} & a_{32} & a_{33} \\end{pmatrix}", true},
    {"cases", "|x| = \\begin{cases} x & x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}", true},
    {"coloured", "\\textcolor{red}{\\alpha} + \\mathbb{R}^n \\cdot \\vec{v} \\le \\hat{\\theta}", false},
};

void BM_MathFormula(benchmark::State& state) {
    const MathBenchCase& c = math_bench_cases[state.range(0)];
    // The font table is built once per process, before the first formula is timed.
    (void)math::lay_out(c.tex, c.display);
    size_t items = 0;
    for (auto _ : state) {
        const std::optional<math::Formula> f = math::lay_out(c.tex, c.display);
        if (!f) {
            state.SkipWithError("the formula does not lay out");
            break;
        }
        items = f->items.size();
        math::Drawn drawn = math::draw(*f, c.display, c.display ? 16.5f : 15.0f);
        benchmark::DoNotOptimize(drawn.painter.drawing.ops.data());
    }
    state.counters["items"] = double(items);
    state.SetLabel(std::string(c.name) + " (goal: under 200 us)");
}
BENCHMARK(BM_MathFormula)->DenseRange(0, std::size(math_bench_cases) - 1)->Unit(benchmark::kMicrosecond);

void BM_MathLayoutOnly(benchmark::State& state) {
    const MathBenchCase& c = math_bench_cases[state.range(0)];
    (void)math::lay_out(c.tex, c.display);
    for (auto _ : state) benchmark::DoNotOptimize(math::lay_out(c.tex, c.display));
    state.SetLabel(c.name);
}
BENCHMARK(BM_MathLayoutOnly)->DenseRange(0, std::size(math_bench_cases) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
