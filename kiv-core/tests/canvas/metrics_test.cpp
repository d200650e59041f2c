// Canvas text advance and line metrics read through a text engine that, like the platform's,
// leaves a line's trailing spaces out of its measured width.

#include "kiv-core/canvas/metrics.h"

#include "kiv-core/text/attributed.h"
#include "kiv-core/text/text_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

namespace cv = kiv_core::canvas;
namespace text = kiv_core::text;

struct Held : text::Prepared {
    std::string s;
    float size = 0;
};
struct Laid : text::LaidOutText {};

// Every character is 0.5 em wide except trailing spaces, tabs and no-break spaces, which a measured
// line drops; lines are laid out only when `lays_lines` is set.
class TrimmingEngine : public text::TextEngine {
public:
    bool lays_lines = false;
    tl::expected<void, std::string> register_font(std::span<const uint8_t>) override { return {}; }
    std::unique_ptr<text::Prepared> prepare_aligned(std::shared_ptr<const text::AttributedText> t,
                                                    const text::AttachmentAlignments&) override {
        auto held = std::make_unique<Held>();
        held->s = t->text;
        held->size = t->spans.empty() ? 10.0f : t->spans.front().style.font_size;
        return held;
    }
    text::TextLayout layout(const text::Prepared&, float, float) override { return std::make_shared<Laid>(); }
    kiv_core::geometry::Size<float> measure(const text::Prepared& p, bool, float) override {
        const auto& held = static_cast<const Held&>(p);
        std::string_view s = held.s;
        for (;;) {
            if (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
                s.remove_suffix(1);
            else if (s.ends_with("\xC2\xA0"))
                s.remove_suffix(2);
            else
                break;
        }
        const auto chars = std::count_if(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
        return {float(chars) * held.size / 2, held.size * 1.25f};
    }
    std::vector<text::TextLine> lines(const text::TextLayout&) override {
        if (!lays_lines) return {};
        text::TextLine line;
        line.ascender = 9;
        line.descender = 3;
        line.height = 13;
        return {line};
    }
    std::vector<std::optional<kiv_core::geometry::Point<float>>> attachments(const text::TextLayout&) override {
        return {};
    }
};

TEST(CanvasMetrics, AdvancesKeepTrailingSpaces) {
    TrimmingEngine engine;
    cv::CanvasFont font;
    font.size = 20;
    struct Case {
        const char* text;
        float advance;
    };
    const Case cases[] = {
        {"a", 10}, {"a ", 20}, {" ", 10}, {"a\t", 20}, {"a\xC2\xA0", 20}, {"a\n", 20}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cv::advance(engine, font, c.text), c.advance) << c.text;
}

TEST(CanvasMetrics, LineMetricsFromTheFirstLineOrTheFontSize) {
    TrimmingEngine engine;
    cv::CanvasFont font;
    font.size = 20;
    EXPECT_EQ(cv::line_metrics(engine, font, "ab"), (cv::LineMetrics{20, 16, 4, 25}));
    EXPECT_EQ(cv::line_metrics(engine, font, ""), (cv::LineMetrics{0, 16, 4, 25}));
    engine.lays_lines = true;
    EXPECT_EQ(cv::line_metrics(engine, font, "ab "), (cv::LineMetrics{30, 9, 3, 13}));
    EXPECT_EQ(cv::line_metrics(engine, font, ""), (cv::LineMetrics{0, 9, 3, 13}));
}

}  // namespace
