// The text engine's speed.
// - MeasureAndLayOutParagraphs: 10,000 paragraphs of mixed Latin and CJK text at a fixed width, as a
//   screen of feed items does (prepare, measure, lay out, read the lines).
// - RawShapeAndBreakParagraphs: the same paragraphs shaped with HarfBuzz and broken with ICU directly,
//   with nothing of the engine: the floor the engine is measured against.
// - EngineAgainstRaw: the two in turn, printing the engine's time over the floor's (`engine_to_raw`).
// - LongMixedText*: one text of 1 MB of mixed Latin and CJK, prepared, measured (breaking it anew each
//   time) and laid out; each step must grow linearly with the text.
// - ManyAttachments: a text with thousands of inline attachments, prepared and laid out.
// - ListRowTexts: the title and summary of each of 10,000 feed rows ("Item 123 of the week"), prepared
//   and measured once, as a long list's rows are: the words come again from row to row, the numbers
//   seldom do.

#include "kiv-core/text/attributed.h"
#include "kiv-host/text/font_system.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/text/engine.h"

#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/ubrk.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ct = kiv_core::text;
namespace ht = kiv_host::text;

constexpr int PARAGRAPHS = 10000;
constexpr float WIDTH = 320;

void pin_fonts() { setenv("FONTCONFIG_FILE", KIV_SOURCE_DIR "/tests/fonts/fonts.conf", 0); }

const char* const LATIN[] = {"The quick brown fox", "jumps over the lazy dog;", "feeds refresh every hour,",
                             "and readers skim headlines", "before lunch."};
const char* const CJK[] = {"\xE6\x96\xB0\xE9\x97\xBB\xE6\x91\x98\xE8\xA6\x81", "\xE6\xBC\xA2\xE5\xAD\x97",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"};

ct::ResolvedTextStyle bold_style() {
    ct::ResolvedTextStyle bold;
    bold.font_weight = 700;
    return bold;
}

// Paragraph i: a bold lead, then Latin and CJK phrases in turn, then its number.
template <typename Push>
void paragraph(int i, Push push) {
    push(std::string(LATIN[i % 5]) + " ", true);
    for (int k = 0; k < 4; ++k) {
        push(std::string(LATIN[(i + k) % 5]) + " ", false);
        push(std::string(CJK[(i + k) % 3]) + " ", false);
    }
    push(std::to_string(i), false);
}

const std::vector<std::shared_ptr<ct::AttributedText>>& paragraphs() {
    static const auto texts = [] {
        std::vector<std::shared_ptr<ct::AttributedText>> out;
        out.reserve(PARAGRAPHS);
        const ct::ResolvedTextStyle body, bold = bold_style();
        for (int i = 0; i < PARAGRAPHS; ++i) {
            auto text = std::make_shared<ct::AttributedText>();
            paragraph(
                i, [&](const std::string& piece, bool lead) { text->push_run(piece, lead ? bold : body); });
            out.push_back(std::move(text));
        }
        return out;
    }();
    return texts;
}

// One pass of the engine over the paragraphs: prepare, measure, lay out, read the lines.
void engine_pass(kiv_platform_macos::text::CoreTextEngine& engine) {
    ct::AttachmentAlignments alignments;
    for (const auto& text : paragraphs()) {
        auto prepared = engine.prepare_aligned(text, alignments);
        auto size = engine.measure(*prepared, true, WIDTH);
        auto layout = engine.layout(*prepared, WIDTH, size.height);
        benchmark::DoNotOptimize(engine.lines(layout));
    }
}

// The floor: per paragraph, convert to UTF-16, find the break opportunities with one ICU line
// iterator, shape each stretch of one face and weight with HarfBuzz, and fill lines greedily at the
// width, keeping each line's width and height. No caret positions, no line objects, no glyph copies.
class RawFloor {
public:
    RawFloor() {
        ht::FontSystem& fonts = ht::FontSystem::shared();
        m_regular = fonts.generic(ht::Generic::System, 400, false);
        m_bold = fonts.generic(ht::Generic::System, 700, false);
        m_cjk = fonts.fallback_for(U'\u6F22', *m_regular);
        m_cjk_bold = fonts.fallback_for(U'\u6F22', *m_bold);
        for (int i = 0; i < PARAGRAPHS; ++i) {
            Raw raw{{}, 0};
            paragraph(i, [&](const std::string& piece, bool lead) {
                raw.text += piece;
                if (lead) raw.lead = uint32_t(ht::utf16_from_utf8(raw.text).size());
            });
            m_raws.push_back(std::move(raw));
        }
        UErrorCode status = U_ZERO_ERROR;
        m_lines = ubrk_open(UBRK_LINE, "en", nullptr, 0, &status);
        m_buffer = hb_buffer_create();
    }
    ~RawFloor() {
        hb_buffer_destroy(m_buffer);
        ubrk_close(m_lines);
    }
    RawFloor(const RawFloor&) = delete;
    RawFloor& operator=(const RawFloor&) = delete;

    void pass() {
        const double size = 14;
        for (const Raw& raw : m_raws) {
            m_text = ht::utf16_from_utf8(raw.text);
            const std::u16string& text = m_text;
            const uint32_t n = uint32_t(text.size());
            const uint32_t lead = raw.lead;
            m_advance.assign(n, 0.0);
            // Stretches of one face: the Latin face, or the CJK face for what it lacks.
            for (uint32_t start = 0; start < n;) {
                const ht::Face& latin = start < lead ? *m_bold : *m_regular;
                const ht::Face& other = start < lead ? *m_cjk_bold : *m_cjk;
                auto face_of = [&](uint32_t i) {
                    char16_t c = text[i];
                    return c == u' ' || latin.has_glyph(c) ? &latin : &other;
                };
                const ht::Face* face = face_of(start);
                uint32_t end = start + 1;
                while (end < n && (end < lead) == (start < lead) && face_of(end) == face) ++end;
                hb_buffer_clear_contents(m_buffer);
                hb_buffer_add_utf16(m_buffer, reinterpret_cast<const uint16_t*>(text.data()), int(n), start,
                                    int(end - start));
                hb_buffer_guess_segment_properties(m_buffer);
                hb_shape(face->hb_font(), m_buffer, nullptr, 0);
                unsigned count = 0;
                const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &count);
                const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, &count);
                double scale = size / face->units_per_em();
                for (unsigned g = 0; g < count; ++g) m_advance[info[g].cluster] += pos[g].x_advance * scale;
                start = end;
            }
            UErrorCode status = U_ZERO_ERROR;
            ubrk_setText(m_lines, reinterpret_cast<const UChar*>(text.data()), int32_t(n), &status);
            double line_width = 0, widest = 0, height = 0;
            uint32_t line_count = 0;
            int32_t previous = 0;
            ubrk_first(m_lines);
            for (int32_t pos = ubrk_next(m_lines); pos != UBRK_DONE; pos = ubrk_next(m_lines)) {
                double word = 0;
                for (int32_t i = previous; i < pos; ++i) word += m_advance[size_t(i)];
                if (line_width > 0 && line_width + word > WIDTH) {
                    widest = std::max(widest, line_width);
                    ++line_count;
                    line_width = word;
                } else {
                    line_width += word;
                }
                previous = pos;
            }
            widest = std::max(widest, line_width);
            ++line_count;
            ht::FontMetrics m = m_regular->metrics(size);
            height = line_count * (m.ascent + m.descent + m.leading);
            benchmark::DoNotOptimize(widest);
            benchmark::DoNotOptimize(height);
        }
    }

private:
    struct Raw {
        std::string text;
        uint32_t lead;  // UTF-16 units of the bold lead
    };
    ht::FaceRef m_regular, m_bold, m_cjk, m_cjk_bold;
    std::vector<Raw> m_raws;
    UBreakIterator* m_lines = nullptr;
    hb_buffer_t* m_buffer = nullptr;
    std::vector<double> m_advance;
    std::u16string m_text;
};

void MeasureAndLayOutParagraphs(benchmark::State& state) {
    pin_fonts();
    paragraphs();
    kiv_platform_macos::text::CoreTextEngine engine;
    for (auto _ : state) engine_pass(engine);
    state.counters["paragraphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * PARAGRAPHS, benchmark::Counter::kIsRate);
}

void RawShapeAndBreakParagraphs(benchmark::State& state) {
    pin_fonts();
    RawFloor raw;
    for (auto _ : state) raw.pass();
    state.counters["paragraphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * PARAGRAPHS, benchmark::Counter::kIsRate);
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The engine against the floor, a pass of each in turn within every iteration, so that a busy machine
// slows both alike, timed by the processor time of this thread. `engine_to_raw` is the engine's time
// over the floor's (the goal: at most 1.3); `best_engine_to_raw` the same of the fastest pass of each,
// which other work on the machine disturbs least.
void EngineAgainstRaw(benchmark::State& state) {
    pin_fonts();
    paragraphs();
    kiv_platform_macos::text::CoreTextEngine engine;
    RawFloor raw;
    double engine_seconds = 0, raw_seconds = 0;
    double best_engine = 1e9, best_raw = 1e9;
    for (auto _ : state) {
        double t0 = thread_seconds();
        engine_pass(engine);
        double t1 = thread_seconds();
        raw.pass();
        double t2 = thread_seconds();
        engine_seconds += t1 - t0;
        raw_seconds += t2 - t1;
        best_engine = std::min(best_engine, t1 - t0);
        best_raw = std::min(best_raw, t2 - t1);
    }
    state.counters["engine_ms"] = engine_seconds * 1e3 / double(state.iterations());
    state.counters["raw_ms"] = raw_seconds * 1e3 / double(state.iterations());
    state.counters["engine_to_raw"] = raw_seconds > 0 ? engine_seconds / raw_seconds : 0.0;
    state.counters["best_engine_to_raw"] = best_engine / best_raw;
}

// `bytes` of the paragraphs above (a megabyte unless asked otherwise), one after another, a line
// break between each.
std::shared_ptr<ct::AttributedText> long_text(size_t bytes = size_t(1) << 20) {
    auto text = std::make_shared<ct::AttributedText>();
    const ct::ResolvedTextStyle body, bold = bold_style();
    for (int i = 0; text->text.size() < bytes; ++i) {
        paragraph(i, [&](const std::string& piece, bool lead) { text->push_run(piece, lead ? bold : body); });
        text->push_run("\n", body);
    }
    return text;
}

void LongMixedTextPrepare(benchmark::State& state) {
    pin_fonts();
    auto text = long_text();
    kiv_platform_macos::text::CoreTextEngine engine;
    for (auto _ : state) benchmark::DoNotOptimize(engine.prepare_aligned(text, {}));
    state.SetBytesProcessed(int64_t(state.iterations() * text->text.size()));
}

// A prepared text keeps the line breaks of the last widths it was measured at: the widths go round
// three values so that every measurement breaks the whole text anew.
void LongMixedTextMeasure(benchmark::State& state) {
    pin_fonts();
    kiv_platform_macos::text::CoreTextEngine engine;
    auto prepared = engine.prepare_aligned(long_text(), {});
    int turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.measure(*prepared, true, WIDTH + float(turn)));
        turn = (turn + 1) % 3;
    }
}

// Laying out a quarter of the text and all of it: linear work takes four times as long for the whole.
void LongMixedTextLayOut(benchmark::State& state) {
    pin_fonts();
    kiv_platform_macos::text::CoreTextEngine engine;
    auto prepared = engine.prepare_aligned(long_text(size_t(state.range(0)) << 10), {});
    auto size = engine.measure(*prepared, true, WIDTH);
    for (auto _ : state) {
        auto layout = engine.layout(*prepared, WIDTH, size.height);
        benchmark::DoNotOptimize(engine.lines(layout));
    }
}

// Words with an attachment after each, `state.range(0)` attachments in all.
void ManyAttachments(benchmark::State& state) {
    pin_fonts();
    auto text = std::make_shared<ct::AttributedText>();
    ct::AttachmentAlignments alignments;
    const ct::ResolvedTextStyle body;
    for (int64_t i = 0; i < state.range(0); ++i) {
        text->push_run(LATIN[i % 5], body);
        alignments.push(*text, uint8_t(i % 4), body, 12, 12);
        text->push_run(" ", body);
    }
    kiv_platform_macos::text::CoreTextEngine engine;
    for (auto _ : state) {
        auto prepared = engine.prepare_aligned(text, alignments);
        auto size = engine.measure(*prepared, true, WIDTH);
        auto layout = engine.layout(*prepared, WIDTH, size.height);
        benchmark::DoNotOptimize(engine.attachments(layout));
    }
}

void ListRowTexts(benchmark::State& state) {
    pin_fonts();
    constexpr int ROWS = 10000;
    ct::ResolvedTextStyle title, summary;
    title.font_weight = 600;
    title.font_size = 16;
    summary.font_size = 12;
    std::vector<std::shared_ptr<ct::AttributedText>> texts;
    for (int i = 0; i < ROWS; ++i) {
        auto t = std::make_shared<ct::AttributedText>();
        t->push_run("Item " + std::to_string(i) + " of the week", title);
        texts.push_back(std::move(t));
        auto s = std::make_shared<ct::AttributedText>();
        s->push_run("Summary of item " + std::to_string(i) + ".", summary);
        texts.push_back(std::move(s));
    }
    kiv_platform_macos::text::CoreTextEngine engine;
    for (auto _ : state)
        for (const auto& text : texts) {
            auto prepared = engine.prepare_aligned(text, {});
            benchmark::DoNotOptimize(engine.measure(*prepared, true, 300));
        }
    state.counters["rows_per_second"] =
        benchmark::Counter(double(state.iterations()) * ROWS, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(MeasureAndLayOutParagraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(RawShapeAndBreakParagraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineAgainstRaw)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(LongMixedTextPrepare)->Unit(benchmark::kMillisecond);
BENCHMARK(LongMixedTextMeasure)->Unit(benchmark::kMillisecond);
BENCHMARK(LongMixedTextLayOut)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(ManyAttachments)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(ListRowTexts)->Unit(benchmark::kMillisecond);
