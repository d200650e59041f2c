// The overlay geometry the editor draws from its state: active rows, selection and match
// rectangles, matching brackets, caret points, indent guides and white-space glyphs.

#include "kiv-base/editor/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::editor::state {
namespace {

using rows::Rect;

// Every character 10 points wide, rows 20 points high.
State rows_state(std::string_view text, std::optional<float> wrap = std::nullopt) {
    auto measure = std::make_shared<const std::function<float(std::string_view)>>([](std::string_view t) {
        float n = 0;
        for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
        return 10 * n;
    });
    auto made = State::make(text, language::language("x.js"), EditOptions{}, Font{nullptr, 14, 20}, measure);
    EXPECT_TRUE(made.has_value());
    State s = std::move(*made);
    if (wrap) {
        s.display.set_wrap(wrap);
        s.relayout();
    }
    return s;
}

TEST(EditorRows, ASelectionOverThreeLinesGivesThreeRectangles) {
    auto s = rows_state("l0\nl1\nl2\nline three\nline four\nline five\nl6");
    const uint64_t from = s.buffer.line_start(3) + 5;
    const uint64_t to = s.buffer.line_start(5) + 4;
    s.selections = Selections::one(Selection::span(from, to));
    EXPECT_EQ(s.selection_rects(0, 10), (std::vector<Rect>{
                                            {50, 60, 50 + 10, 20},  // "three" and one space past the end
                                            {0, 80, 90 + 10, 20},   // the whole of "line four" and a space
                                            {0, 100, 40, 20},       // up to the selection's end
                                        }));
    // Only the rows of the window are drawn.
    EXPECT_EQ(s.selection_rects(4, 5), (std::vector<Rect>{{0, 80, 100, 20}}));
    // An empty range draws nothing unless extended.
    EXPECT_TRUE(s.range_rects(from, from, 0, 10, false).empty());
}

TEST(EditorRows, ActiveRowsAreEveryRowOfACaretsLine) {
    auto s = rows_state("abcd efghijk\nsecond", 100.0f);
    ASSERT_EQ(s.display.row_count(), 3u);
    s.selections = Selections{{Selection::caret(2), Selection::span(13, 15)}, 0};
    EXPECT_EQ(s.active_rows(0, 3), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(s.active_rows(1, 3), (std::vector<uint64_t>{1}));
    // Carets at wrap points and beyond the window.
    s.selections = Selections{{Selection::caret(5), Selection::caret(19)}, 1};
    EXPECT_EQ(s.caret_points(0, 3), (std::vector<rows::Point>{{0, 20}, {60, 40}}));
    EXPECT_EQ(s.caret_points(0, 2), (std::vector<rows::Point>{{0, 20}}));
}

TEST(EditorRows, TheCurrentMatchIsThePrimarySelections) {
    auto s = rows_state("ab ab ab\nab");
    s.matches = {{0, 2}, {3, 5}, {6, 8}, {9, 11}};
    s.selections = Selections::one(Selection::span(8, 6));
    const auto rects = s.match_rects(0, 2);
    ASSERT_EQ(rects.size(), 4u);
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i].second, i == 2) << i;
    EXPECT_EQ(rects[2].first, (Rect{60, 0, 20, 20}));
    // A window of the second row only holds the last match.
    const auto second = s.match_rects(1, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].first, (Rect{0, 20, 20, 20}));
}

TEST(EditorRows, MatchingBracketsAroundACaret) {
    auto s = rows_state("f(a[1]);");
    s.selections = Selections::one(Selection::caret(1));
    EXPECT_EQ(s.bracket_rects(0, 1), (std::vector<Rect>{{10, 0, 10, 20}, {60, 0, 10, 20}}));
    s.selections = Selections::one(Selection::span(1, 2));
    EXPECT_TRUE(s.bracket_rects(0, 1).empty());
}

TEST(EditorRows, IndentGuidesCloseInnermostFirst) {
    // Indented 0, 4, 8, blank, 4 and 0 columns at tab size 4.
    auto s = rows_state("a\n    b\n        c\n\n    d\ne");
    const auto guides = s.indent_guides(0, 6);
    EXPECT_EQ(guides, (std::vector<rows::Guide>{{40, 2, 3}, {0, 1, 5}}));
    // Guides still open at the window's end come last, outermost first.
    EXPECT_EQ(s.indent_guides(1, 3), (std::vector<rows::Guide>{{0, 1, 3}, {40, 2, 3}}));
    // A tab counts to the next stop.
    auto tabs = rows_state("a\n\tb\nc");
    EXPECT_EQ(tabs.indent_guides(0, 3), (std::vector<rows::Guide>{{0, 1, 2}}));
}

TEST(EditorRows, WhitespaceGlyphs) {
    auto s = rows_state("a\t b  c\n");
    const auto marks = s.whitespace_marks(0, 5);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0], (rows::Glyphs{{10, 0, 30, 20}, "\u2192"}));
    EXPECT_EQ(marks[1], (rows::Glyphs{{40, 0, 10, 20}, "\u00b7"}));
    EXPECT_EQ(marks[2], (rows::Glyphs{{60, 0, 20, 20}, "\u00b7\u00b7"}));
}

}  // namespace
}  // namespace kiv_base::editor::state
