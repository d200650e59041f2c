// Measures and lays out 10,000 paragraphs of mixed Latin and CJK text at a fixed width, as a screen of
// feed items does, and reports paragraphs per second.

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/text/engine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int PARAGRAPHS = 10000;
constexpr float WIDTH = 320;

std::vector<std::shared_ptr<kiv_core::text::AttributedText>> paragraphs() {
    static const char* latin[] = {"The quick brown fox", "jumps over the lazy dog;",
                                  "feeds refresh every hour,", "and readers skim headlines", "before lunch."};
    static const char* cjk[] = {"\xE6\x96\xB0\xE9\x97\xBB\xE6\x91\x98\xE8\xA6\x81",
                                "\xE6\xBC\xA2\xE5\xAD\x97",
                                "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"};
    std::vector<std::shared_ptr<kiv_core::text::AttributedText>> out;
    out.reserve(PARAGRAPHS);
    kiv_core::text::ResolvedTextStyle body;
    kiv_core::text::ResolvedTextStyle bold;
    bold.font_weight = 700;
    for (int i = 0; i < PARAGRAPHS; ++i) {
        auto text = std::make_shared<kiv_core::text::AttributedText>();
        text->push_run(std::string(latin[i % 5]) + " ", bold);
        for (int k = 0; k < 4; ++k) {
            text->push_run(std::string(latin[(i + k) % 5]) + " ", body);
            text->push_run(std::string(cjk[(i + k) % 3]) + " ", body);
        }
        text->push_run(std::to_string(i), body);
        out.push_back(std::move(text));
    }
    return out;
}

void MeasureAndLayOutParagraphs(benchmark::State& state) {
    setenv("FONTCONFIG_FILE", KIV_SOURCE_DIR "/tests/fonts/fonts.conf", 0);
    auto texts = paragraphs();
    kiv_platform_macos::text::CoreTextEngine engine;
    kiv_core::text::AttachmentAlignments alignments;
    for (auto _ : state) {
        for (const auto& text : texts) {
            auto prepared = engine.prepare_aligned(text, alignments);
            auto size = engine.measure(*prepared, true, WIDTH);
            auto layout = engine.layout(*prepared, WIDTH, size.height);
            benchmark::DoNotOptimize(engine.lines(layout));
        }
    }
    state.counters["paragraphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * PARAGRAPHS, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(MeasureAndLayOutParagraphs)->Unit(benchmark::kMillisecond);
