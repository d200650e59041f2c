// Soft wrapping, visual lines per row and placement: break positions, spans cut per visual line,
// row heights in both layouts, annotation stacks, hunk-action space and row tops.
#include "kiv-base/diff/state.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::diff::geometry {
namespace {

TEST(DiffGeometry, WrapStartsBreakAfterWhiteSpaceElseInsideTheWord) {
    struct GeometryWrapRow {
        const char* text;
        uint32_t columns;
        std::vector<size_t> starts;
    };
    const GeometryWrapRow rows[] = {
        {"abcdefghijklmnopqrstuvwxy", 10, {0, 10, 20}},
        {"abcdef ghijkl", 10, {0, 7}},
        // Trailing spaces past the limit make no empty visual line.
        {"abcdefghij      ", 10, {0}},
        {"", 10, {0}},
        {"abc", 0, {0, 1, 2}},
        // A wide character that does not fit starts the next line; one wider than the limit stands alone.
        {"abcdefghi\xe4\xb8\xad", 10, {0, 9}},
        {"\xe4\xb8\xad\xe4\xb8\xad", 1, {0, 3}},
        // White space may run past the limit.
        {"ab cd ef", 5, {0, 6}},
    };
    for (const GeometryWrapRow& r : rows) EXPECT_EQ(wrap_starts(r.text, r.columns), r.starts) << r.text;
}

TEST(DiffGeometry, WrapSpansCutEachPieceAtTheVisualLines) {
    using controller::Span;
    const std::vector<Span> spans = {{"abcd", false, std::nullopt}, {"efghij", true, syntax::Token::Keyword}};
    const auto lines = wrap_spans(spans, {0, 3, 8});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::vector<Span>{{"abc", false, std::nullopt}}));
    EXPECT_EQ(lines[1], (std::vector<Span>{{"d", false, std::nullopt}, {"efgh", true, syntax::Token::Keyword}}));
    EXPECT_EQ(lines[2], (std::vector<Span>{{"ij", true, syntax::Token::Keyword}}));
    EXPECT_EQ(wrap_spans({}, {}).size(), 1u);
}

TEST(DiffGeometry, RowTopsAndHeights) {
    const Geometry g = Geometry::make({1, 2, 0}, {0, 5}, 20);
    EXPECT_EQ(g.tops, (std::vector<float>{0, 20, 65, 85}));
    EXPECT_EQ(g.heights, (std::vector<float>{20, 40, 20}));
    EXPECT_EQ(g.top(99), 85);
    EXPECT_EQ(g.height(99), 0);
    const Geometry none = Geometry::make({}, {}, 20);
    EXPECT_EQ(none.tops, (std::vector<float>{0}));
    EXPECT_EQ(none.content_height(), 0);
}

TEST(DiffGeometry, SoftWrapSetsVisualLinesPerRow) {
    controller::State s;
    s.char_width = 10;
    s.width = 116;
    s.set_texts("short\nabcdefghijklmnopqrstuvwxy\nsame\n", "short\nabcdefghijklmnopq\nsame\n", {}, {});
    s.relayout({DiffLayout::Split, 3, false, true, false});
    EXPECT_EQ(s.wrap, 10u);
    EXPECT_EQ(s.line_counts, (std::vector<uint32_t>{1, 3, 1}));
    EXPECT_EQ(s.geometry.tops, (std::vector<float>{0, 20, 80, 100}));
    // Unified: each changed line is its own row.
    s.relayout({DiffLayout::Unified, 3, false, true, false});
    EXPECT_EQ(s.line_counts, (std::vector<uint32_t>{1, 3, 2, 1}));
    // Width exactly 16 points, no character width, or wrapping off: every row counts 1.
    for (auto [width, char_width, wrap] : {std::tuple(16.0f, 10.0f, true), std::tuple(116.0f, 0.0f, true),
                                           std::tuple(116.0f, 10.0f, false)}) {
        s.width = width;
        s.char_width = char_width;
        s.relayout({DiffLayout::Split, 3, false, wrap, false});
        EXPECT_FALSE(s.wrap);
        EXPECT_EQ(s.line_counts, (std::vector<uint32_t>{1, 1, 1}));
    }
}

TEST(DiffGeometry, AnnotationsStackUnderTheirRowAndHunkActionsTakeALine) {
    controller::State s;
    s.set_texts("a\nline b\nc\nd\n", "a\nline B\nc\nd\n", {}, {});
    s.annotations = {{SharedString("one"), DiffSide::Old, 1},
                     {SharedString("two"), DiffSide::Old, 1},
                     {SharedString("new side"), DiffSide::New, 1},
                     {SharedString("hidden"), DiffSide::New, 99}};
    s.annotation_heights = {{"one", 30}, {"two", 12}, {"new side", 50}};
    s.relayout({DiffLayout::Split, 3, false, false, false});
    // Split: rows a, b|B, c, d. Old-side stack: 40 then 70; the new side stacks apart.
    ASSERT_EQ(s.placed.size(), 4u);
    EXPECT_EQ(s.placed[0], std::pair(1u, 40.0f));
    EXPECT_EQ(s.placed[1], std::pair(1u, 70.0f));
    EXPECT_EQ(s.placed[2], std::pair(1u, 40.0f));
    EXPECT_EQ(s.placed[3], std::nullopt);
    EXPECT_EQ(s.geometry.tops, (std::vector<float>{0, 20, 90, 110, 130}));
    // Unified: rows a, b, B, c, d; annotations of both sides on one row share one stack.
    s.annotations = {{SharedString("one"), DiffSide::New, 1}, {SharedString("two"), DiffSide::New, 1}};
    s.relayout({DiffLayout::Unified, 3, false, false, false});
    EXPECT_EQ(s.placed[0], std::pair(2u, 60.0f));
    EXPECT_EQ(s.placed[1], std::pair(2u, 90.0f));
    // Hunk actions: the last row of each hunk is one line taller.
    s.annotations.clear();
    s.hunk_action_rows = true;
    s.place();
    EXPECT_EQ(s.geometry.tops, (std::vector<float>{0, 20, 40, 80, 100, 120}));
}

TEST(DiffGeometry, ALongLineWrapsInLinearTime) {
    // 100,000 one-letter words: the carried width is measured from the last break only.
    std::string line;
    for (int i = 0; i < 100000; ++i) line += "a ";
    const std::vector<size_t> starts = wrap_starts(line, 80);
    EXPECT_EQ(starts.size(), 2500u);
    EXPECT_EQ(starts[1], 80u);
}

}  // namespace
}  // namespace kiv_base::diff::geometry
