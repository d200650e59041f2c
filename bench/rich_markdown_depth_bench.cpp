// Markdown lists nested deep, read into the starter schema: "- " repeated n times before a word
// (each item opens with the next list) at 1,000, 2,000 and 10,000 levels [goal linear in the
// levels; 10,000 under 100 ms in a Release build]. Counters: microseconds per level.
#include <benchmark/benchmark.h>

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-markdown/markdown.h"

#include <string>

namespace {

using kiv_base::rich_editor::formats::markdown::MarkdownFormat;

void RichMarkdownNestedLists(benchmark::State& state) {
    const size_t levels = static_cast<size_t>(state.range(0));
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "- ";
    text += "deep";
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    for (auto _ : state) {
        auto doc = MarkdownFormat().parse(schema, text);
        if (!doc) {
            state.SkipWithError(doc.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(doc.value());
    }
    state.counters["us_per_level"] =
        benchmark::Counter(static_cast<double>(levels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

// The same nesting written one level a line, each line indented two more spaces than the one before.
void RichMarkdownNestedListLines(benchmark::State& state) {
    const size_t levels = static_cast<size_t>(state.range(0));
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += std::string(2 * i, ' ') + "- item\n";
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    for (auto _ : state) {
        auto doc = MarkdownFormat().parse(schema, text);
        if (!doc) {
            state.SkipWithError(doc.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(doc.value());
    }
}

// The parse of those lines alone, without the reader.
void RichMarkdownNestedListLinesParsed(benchmark::State& state) {
    const size_t levels = static_cast<size_t>(state.range(0));
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += std::string(2 * i, ' ') + "- item\n";
    for (auto _ : state) benchmark::DoNotOptimize(kiv_markdown::parse(text, kiv_markdown::Constructs::gfm()));
}

}  // namespace

BENCHMARK(RichMarkdownNestedListLinesParsed)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichMarkdownNestedLists)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RichMarkdownNestedListLines)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
