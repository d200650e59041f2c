#include "kiv-core/testing/fixed_text_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace kiv_core::text;
using kiv_core::testing::FixedTextEngine;

namespace {

std::shared_ptr<AttributedText> text_of(std::string_view s, float size = 10.0f) {
    auto t = std::make_shared<AttributedText>();
    ResolvedTextStyle style;
    style.font_size = size;
    t->push(s, style);
    return t;
}

}  // namespace

TEST(FixedTextEngine, MeasuresWithFixedAdvances) {
    FixedTextEngine engine;
    auto prepared = engine.prepare_aligned(text_of("hello"), {});
    auto size = engine.measure(*prepared, false, 0);
    EXPECT_EQ(size.width, 25.0f);
    EXPECT_EQ(size.height, 12.5f);
}

TEST(FixedTextEngine, BreaksAtSpacesWhenConstrained) {
    FixedTextEngine engine;
    auto prepared = engine.prepare_aligned(text_of("aaa bbb ccc"), {});
    auto size = engine.measure(*prepared, true, 40);  // 8 characters fit
    EXPECT_EQ(size.width, 35.0f);                      // "aaa bbb", trailing space hangs
    EXPECT_EQ(size.height, 25.0f);
    auto layout = engine.layout(*prepared, 40, 100);
    auto lines = engine.lines(layout);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].start, 0u);
    EXPECT_EQ(lines[0].end, 8u);
    EXPECT_EQ(lines[1].start, 8u);
    EXPECT_EQ(lines[1].end, 11u);
    EXPECT_EQ(lines[1].y, 12.5f);
    EXPECT_EQ(lines[0].ascender, 10.0f);
}

TEST(FixedTextEngine, HonoursLineLimitsNewlinesAndLongWords) {
    FixedTextEngine engine;
    auto t = text_of("abcdefgh\nxy");
    auto prepared = engine.prepare_aligned(t, {});
    EXPECT_EQ(engine.lines(engine.layout(*prepared, 20, 100)).size(), 3u);  // the word is cut
    t->number_of_lines = 1;
    auto limited = engine.prepare_aligned(t, {});
    EXPECT_EQ(engine.measure(*limited, false, 0).height, 12.5f);
}

TEST(FixedTextEngine, PlacesAttachmentsAndIgnoresForeignLayouts) {
    FixedTextEngine engine;
    auto t = std::make_shared<AttributedText>();
    AttachmentAlignments alignments;
    ResolvedTextStyle style;
    style.font_size = 10;
    t->push("ab", style);
    alignments.push(*t, 0, style, 20, 30);
    auto prepared = engine.prepare_aligned(t, alignments);
    auto layout = engine.layout(*prepared, 100, 100);
    auto points = engine.attachments(layout);
    ASSERT_EQ(points.size(), 1u);
    ASSERT_TRUE(points[0]);
    EXPECT_EQ(points[0]->x, 10.0f);
    EXPECT_EQ(engine.measure(*prepared, false, 0), (kiv_core::geometry::Size<float>{30, 30}));
    struct Foreign : LaidOutText {};
    EXPECT_TRUE(engine.lines(std::make_shared<Foreign>()).empty());
}

TEST(FixedTextEngine, AlignsLinesInTheBox) {
    FixedTextEngine engine;
    auto t = text_of("ab");
    t->align = TextAlignment::Center;
    auto lines = engine.lines(engine.layout(*engine.prepare_aligned(t, {}), 30, 10));
    EXPECT_EQ(lines[0].x, 10.0f);
    t->align = TextAlignment::Auto;
    t->rtl = true;
    lines = engine.lines(engine.layout(*engine.prepare_aligned(t, {}), 30, 10));
    EXPECT_EQ(lines[0].x, 20.0f);
}

// A measurement is the size of the lines the layout lays out: the widest line, their heights summed.
// Widths fall on a line's very end too, and letter spacing takes characters back after others went
// on (the larger half first), so that a line ends short of where a character of it reached: a text
// measured on the line it was shaped on is seen to break where its layout breaks.
TEST(FixedTextEngine, MeasuresTheLinesItsLayoutLaysOut) {
    struct Case {
        const char* text;
        uint32_t line_limit;
    };
    const Case cases[] = {
        {"", 0},           {"hello", 0},      {"aaa bbb ccc", 0},   {"aaa   bbb  ", 0}, {"abcdefgh\nxy", 0},
        {"ends in a\n", 0}, {"\n\n", 0},      {"a verylongword b", 0}, {"aaa bbb ccc ddd", 2}, {"one\ntwo\nthree", 1},
    };
    const float widths[] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 3.0f, 12.0f, 20.0f, 26.0f, 34.0f, 35.0f,
                            40.0f, 1000.0f, std::numeric_limits<float>::infinity()};
    FixedTextEngine engine;
    for (const Case& c : cases) for (const float spacing : {0.0f, -6.0f}) {
        auto t = std::make_shared<AttributedText>();
        ResolvedTextStyle small, large;
        small.font_size = 10.0f;
        large.font_size = 16.0f;
        small.letter_spacing = large.letter_spacing = spacing;
        // Two sizes in one text: a line is as tall as its tallest character.
        const std::string_view s = c.text;
        t->push(s.substr(0, s.size() / 2), spacing < 0.0f ? large : small);
        t->push(s.substr(s.size() / 2), spacing < 0.0f ? small : large);
        t->number_of_lines = c.line_limit;
        auto prepared = engine.prepare_aligned(t, {});
        for (float width : widths) {
            SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(width) + ", spaced " + std::to_string(spacing));
            kiv_core::geometry::Size<float> laid{0.0f, 0.0f};
            for (const TextLine& line : engine.lines(engine.layout(*prepared, width, 100))) {
                laid.width = std::max(laid.width, line.width);
                laid.height += line.height;
            }
            EXPECT_EQ(engine.measure(*prepared, !std::isnan(width), width), laid);
        }
    }
}
