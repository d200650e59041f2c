// Reading HTML into text document blocks: a generated article (headings, paragraphs with inline
// markup and links, lists, tables, code, quotes, images) repeated to 1, 10 and 100 MB, read by
// `html::blocks` and by the parse stage alone. Goal: 20 MB/s at 10 MB, linear in time and memory
// (the peak resident size is printed beside the input size).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "kiv-base/text_view/html/reader.h"
#include "kiv-base/text_view/html/tree.h"

namespace {

std::string html_bench_text(size_t bytes) {
    const std::string section =
        "<h2>Section heading</h2>\n"
        "<p>Some <b>bold</b> and <i>italic</i> text with a <a href=\"https://example.com/page\" title=\"t\">link</a>, "
        "<code>inline code</code> and a <mark>highlight</mark>. More running text follows here so that the "
        "paragraph has a realistic length, with an &amp; entity and a <span class=\"x\">span</span>.</p>\n"
        "<ul><li>First item</li><li><input type=checkbox checked> done</li><li>Third <em>item</em></li></ul>\n"
        "<table><thead><tr><th>Name</th><th align=right>Value</th></tr></thead>"
        "<tbody><tr><td>alpha</td><td>1</td></tr><tr><td>beta</td><td>2</td></tr></tbody></table>\n"
        "<pre class=\"language-js\"><code>function f(x) {\n  return x * 2;\n}\n</code></pre>\n"
        "<blockquote><p>A quoted paragraph.</p></blockquote>\n"
        "<p><img src=\"image.png\" alt=\"picture\" width=\"50%\"> and text after.</p>\n";
    std::string out = "<!doctype html><html><head><title>Bench</title></head><body>\n";
    out.reserve(bytes + section.size());
    while (out.size() < bytes) out += section;
    out += "</body></html>\n";
    return out;
}

size_t html_bench_peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) / 1024;
}

void ReadHtml(benchmark::State& state) {
    const std::string html = html_bench_text(static_cast<size_t>(state.range(0)) << 20);
    kiv_base::text_view::extension::Parser parser;
    size_t blocks = 0;
    for (auto _ : state) blocks += kiv_base::text_view::html::blocks(parser, html).size();
    benchmark::DoNotOptimize(blocks);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.counters["input_mb"] = static_cast<double>(html.size() >> 20);
    state.counters["peak_rss_mb"] = static_cast<double>(html_bench_peak_mb());
    state.SetLabel("goal: 20 MB/s at 10 MB, linear");
}
// Wall time: a large text's pieces are read on a few threads at once.
BENCHMARK(ReadHtml)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void ParseHtmlTree(benchmark::State& state) {
    const std::string html = html_bench_text(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        kiv_base::text_view::html::HtmlTree tree(html);
        benchmark::DoNotOptimize(tree.root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.SetLabel("the parse stage alone");
}
BENCHMARK(ParseHtmlTree)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
