#include "kiv-platform-macos/text/geometry.h"
#include "kiv-platform-macos/text/engine.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv_platform_macos::text;
using kiv_test::ascent;
using kiv_test::descent;
using kiv_test::line_height;
using kiv_test::style;
using kiv_test::text_of;
using kiv_test::width_of;
namespace ct = kiv_core::text;

namespace {

struct HitLaid {
    std::unique_ptr<ct::Prepared> prepared;
    ct::TextLayout handle;
    const CoreTextLayout* layout;
};

HitLaid lay_for_hits(CoreTextEngine& engine, std::shared_ptr<ct::AttributedText> text, float width, float height) {
    HitLaid out;
    out.prepared = engine.prepare_aligned(std::move(text), {});
    out.handle = engine.layout(*out.prepared, width, height);
    out.layout = core_text_layout(out.handle);
    return out;
}

std::vector<RangeRect> rects(const HitLaid& laid, uint32_t s, uint32_t e) {
    std::vector<RangeRect> out;
    laid.layout->range_rects(s, e, out);
    return out;
}

}  // namespace

TEST(HitTest, NoLinesGiveTheStart) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of(""), 100, 100);
    EXPECT_EQ(laid.layout->hit_test(50, 50), (HitPosition{0, true}));
}

TEST(HitTest, PointsAboveAndBelowTheTextHitTheFirstAndLastLines) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("one two"), float(width_of(u"one") + 1), 100);
    EXPECT_EQ(laid.layout->hit_test(0, -20).index, 0u);
    EXPECT_EQ(laid.layout->hit_test(0, 90).index, 4u);
    EXPECT_EQ(laid.layout->hit_test(500, 90), (HitPosition{7, true}));
}

TEST(HitTest, APointPastALineBreakLandsBeforeTheBreak) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("ab\ncd"), 100, 100);
    EXPECT_EQ(laid.layout->hit_test(80, 5), (HitPosition{2, true}));
    // The character there is the break itself.
    EXPECT_EQ(char_at(laid.handle, {0, 0}, width_of(u"ab") + 1, 5), std::optional<uint32_t>(2));
}

TEST(HitTest, TheEndOfASoftWrappedLineIsUpstream) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("one two"), float(width_of(u"one") + 1), 100);
    // The first line is "one " (its space hangs); its end offset 4 is also the next line's start.
    EXPECT_EQ(laid.layout->hit_test(90, 5), (HitPosition{4, false}));
    EXPECT_EQ(laid.layout->hit_test(-5, line_height() + 5), (HitPosition{4, true}));
}

TEST(HitTest, HitsSplitCharactersAtTheirMiddle) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("abc"), 100, 100);
    double a = width_of(u"a");
    EXPECT_EQ(laid.layout->hit_test(a * 0.45, 5).index, 0u);
    EXPECT_EQ(laid.layout->hit_test(a * 0.55, 5).index, 1u);
}

TEST(CharAt, FindsLinesWithinFourPointsOnly) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("abc"), 100, 100);
    double bottom = line_height();
    double a = width_of(u"a");
    EXPECT_EQ(char_at(laid.handle, {0, 0}, a * 0.6, bottom + 3), std::optional<uint32_t>(0));
    EXPECT_EQ(char_at(laid.handle, {0, 0}, a * 0.6, bottom + 5), std::nullopt);
    EXPECT_EQ(char_at(laid.handle, {0, 0}, a * 1.2, 5), std::optional<uint32_t>(1));
    // The origin of the text in the view is taken off first.
    EXPECT_EQ(char_at(laid.handle, {10, 20}, 10 + a * 1.2, 25), std::optional<uint32_t>(1));
    // Past the last character of the line nothing is hit.
    EXPECT_EQ(char_at(laid.handle, {0, 0}, width_of(u"abc") + 2, 5), std::nullopt);
    ct::TextLayout none;
    EXPECT_EQ(char_at(none, {0, 0}, 1, 1), std::nullopt);
}

TEST(CharAt, APointThatIsNotFiniteHitsNothing) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("abc"), 100, 100);
    const std::pair<double, double> points[] = {
        {NAN, 5}, {5, NAN}, {NAN, NAN}, {INFINITY, 5}, {5, -INFINITY}};
    for (auto [x, y] : points) EXPECT_EQ(char_at(laid.handle, {0, 0}, x, y), std::nullopt) << x << " " << y;
    EXPECT_EQ(char_at(laid.handle, {NAN, 0}, 5, 5), std::nullopt);
}

TEST(RangeRects, ARangeAcrossALineEndReachesTheLastGlyphNotTheBoxEdge) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("one two"), float(width_of(u"one") + 20), 100);
    auto r = rects(laid, 2, 6);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].x, width_of(u"on"), 1e-4);
    EXPECT_NEAR(r[0].x + r[0].width, width_of(u"one "), 1e-4);
    EXPECT_NEAR(r[0].y, 0, 1e-4);
    EXPECT_NEAR(r[0].height, line_height(), 1e-4);
    EXPECT_NEAR(r[1].x, 0, 1e-4);
    EXPECT_NEAR(r[1].width, width_of(u"tw"), 1e-4);
    EXPECT_NEAR(r[1].y, line_height(), 1e-4);
}

TEST(RangeRects, AnEmptyOrReversedRangeGivesNothing) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("abc"), 100, 100);
    EXPECT_TRUE(rects(laid, 1, 1).empty());
    EXPECT_TRUE(rects(laid, 2, 1).empty());
}

TEST(RangeRects, InsideARightToLeftRunTheEdgesComeFromCaretOffsets) {
    CoreTextEngine engine;
    // "ab " then three Hebrew letters.
    auto laid = lay_for_hits(engine, text_of("ab \xD7\x90\xD7\x91\xD7\x92"), 200, 100);
    auto r = rects(laid, 4, 5);
    ASSERT_EQ(r.size(), 1u);
    const auto& line = *laid.layout->laid().lines[0].line;
    double a = line.offset_for_index(4), b = line.offset_for_index(5);
    EXPECT_NEAR(r[0].x, std::min(a, b), 1e-4);
    EXPECT_NEAR(r[0].width, std::abs(a - b), 1e-4);
    EXPECT_GT(r[0].width, 1);
    // Mixed directions: "b" and the first Hebrew letter are apart on the line.
    auto mixed = rects(laid, 1, 4);
    EXPECT_EQ(mixed.size(), 2u);
}

TEST(RangeRects, TheEllipsisIsNeverHighlighted) {
    CoreTextEngine engine;
    auto text = text_of("abcdef ghijkl");
    text->number_of_lines = 1;
    auto laid = lay_for_hits(engine, text, float(width_of(u"abcdef")), 100);
    auto r = rects(laid, 0, 13);
    ASSERT_EQ(r.size(), 1u);
    const auto& line = *laid.layout->laid().lines[0].line;
    double token_left = 0;
    for (const auto& run : line.runs())
        if (run.token) token_left = run.x;
    EXPECT_GT(token_left, 0);
    EXPECT_LE(r[0].x + r[0].width, token_left + 1e-4);
}

TEST(HitTest, InARightToLeftLineTheLeftEndIsTheTextsEnd) {
    CoreTextEngine engine;
    auto laid = lay_for_hits(engine, text_of("\xD7\x90\xD7\x91\xD7\x92"), 100, 100);
    const LaidLine& line = laid.layout->laid().lines[0];
    EXPECT_GT(line.x, 50);  // right-aligned by its own direction
    EXPECT_EQ(laid.layout->hit_test(line.x - 10, 5).index, 3u);
    EXPECT_EQ(laid.layout->hit_test(99, 5).index, 0u);
    auto r = rects(laid, 0, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x + r[0].width, line.x + line.line->width(), 1e-4);
}
