// The text view's pure work: a cell table's column fit over 1,000 columns [goal: under 1 ms], and
// the selection export of a generated 1 MB Markdown document (about 4,000 blocks of every kind):
// the whole document and a 500 KB selection in Markdown and HTML [goal: under 50 ms each], and the
// search of a 500 KB selection in 1 MB of one repeated line [goal: under 50 ms].
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kiv-base/text_view/markdown/reader.h"
#include "kiv-base/text_view/selection.h"
#include "kiv-base/text_view/view_render.h"

namespace {

namespace tv = kiv_base::text_view;

std::string text_view_bench_markdown(size_t bytes) {
    const std::string section =
        "## Section heading\n\n"
        "Some **bold** and *italic* text with a [link](https://example.com/page \"t\"), `inline code`, "
        "~~struck~~ and $x^2$ math. More running text follows so that the paragraph has a realistic length.[^n]\n\n"
        "- First item\n- [x] done task\n  1. nested\n  2. again\n\n"
        "| Name | Value |\n| :-- | --: |\n| alpha | 1 |\n| beta | 2 |\n\n"
        "```js\nfunction f(x) {\n  return x * 2;\n}\n```\n\n"
        "> [!NOTE]\n> A quoted paragraph.\n\n"
        "$$\n\\frac{a}{b}\n$$\n\n---\n\n";
    std::string out;
    out.reserve(bytes + section.size());
    while (out.size() < bytes) out += section;
    return out + "[^n]: The note.\n";
}

void FitColumns(benchmark::State& state) {
    std::vector<uint32_t> natural(1000);
    for (size_t i = 0; i < natural.size(); ++i) natural[i] = uint32_t(6 + (i * 37) % 250);
    uint32_t width = 2000;
    for (auto _ : state) {
        auto fitted = tv::view::fit_columns(natural, width);
        benchmark::DoNotOptimize(fitted.data());
        width = width == 2000 ? 20'000 : 2000;
    }
    state.SetLabel("goal: under 1 ms over 1,000 columns");
}
BENCHMARK(FitColumns)->Unit(benchmark::kMicrosecond);

struct TextViewBenchDoc {
    std::string source = text_view_bench_markdown(1 << 20);
    tv::document::Document doc = tv::markdown::parse(tv::extension::Parser{}, source);
    std::string plain = doc.plain_text();
    // What the host's selection holds: the plain text without what the view draws (formulas, images).
    std::string shown = [this] {
        std::string out;
        size_t at = 0;
        for (const auto& [a, b] : tv::selection::unseen_ranges(doc)) {
            out.append(plain, at, a - at);
            at = b;
        }
        out.append(plain, at);
        return out;
    }();
};

const TextViewBenchDoc& text_view_bench_doc() {
    static const TextViewBenchDoc doc;
    return doc;
}

void ExportSelection(benchmark::State& state) {
    const auto& d = text_view_bench_doc();
    const bool whole = state.range(0) == 0;
    const auto format = state.range(1) == 0 ? tv::selection::TextSelectionFormat::Markdown
                                            : tv::selection::TextSelectionFormat::Html;
    tv::selection::Reported reported{whole ? d.shown : d.shown.substr(250'000, 500'000), std::nullopt};
    size_t bytes = 0;
    for (auto _ : state) bytes += tv::selection::selected(d.doc, std::nullopt, reported, format).size();
    benchmark::DoNotOptimize(bytes);
    state.counters["blocks"] = double(d.doc.blocks.size());
    state.SetLabel(std::string(whole ? "whole document" : "500 KB selection") +
                   (state.range(1) == 0 ? ", Markdown" : ", HTML") + "; goal: under 50 ms");
}
BENCHMARK(ExportSelection)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void LocateRepeated(benchmark::State& state) {
    std::string plain;
    while (plain.size() < (1 << 20)) plain += "the same line again\n";
    const std::string needle = plain.substr(200'000, 500'000);
    for (auto _ : state) benchmark::DoNotOptimize(tv::selection::locate(plain, needle, uint32_t(300'000)));
    state.SetLabel("500 KB in 1 MB of one line; goal: under 50 ms");
}
BENCHMARK(LocateRepeated)->Unit(benchmark::kMillisecond);

}  // namespace
