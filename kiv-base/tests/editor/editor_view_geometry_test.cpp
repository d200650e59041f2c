// The editor view's arithmetic: digit counts over the 64-bit range, the number column, the gutter's
// show condition and line-number hit test, fold marker sizes, the content height and the overview
// ruler's placement and lanes.

#include "kiv-base/editor/view/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace kiv_base::editor::view {
namespace {

TEST(EditorViewGeometry, DigitCountsAreExact) {
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 1},        {1, 1},          {9, 1},          {10, 2},          {99, 2},
        {100, 3},      {999999, 6},     {1000000, 7},    {9999999999999999999ull, 19},
        {10000000000000000000ull, 20},  {std::numeric_limits<uint64_t>::max(), 20},
    };
    for (const auto& [n, d] : cases) EXPECT_EQ(digit_count(n), d) << n;
}

TEST(EditorViewGeometry, NumberColumnFollowsTheLineCount) {
    const float w0 = 7.8f;  // one digit of a 13-point monospace face
    const std::tuple<uint64_t, float> cases[] = {
        {0, std::ceil(2 * w0)},  {1, std::ceil(2 * w0)},   {99, std::ceil(2 * w0)},
        {100, std::ceil(3 * w0)}, {10000, std::ceil(5 * w0)}, {1000000, std::ceil(7 * w0)},
    };
    for (const auto& [lines, want] : cases) EXPECT_EQ(number_column_width(true, w0, lines), want) << lines;
    EXPECT_EQ(number_column_width(false, w0, 1000), 0.0f);
    EXPECT_EQ(number_column_width(true, std::nanf(""), 10), 0.0f);
}

TEST(EditorViewGeometry, GutterShowsForAnyColumn) {
    EXPECT_FALSE(gutter_shown(false, false, 0));
    EXPECT_FALSE(gutter_shown(false, false, std::nanf("")));
    EXPECT_TRUE(gutter_shown(false, false, 10));
    EXPECT_TRUE(gutter_shown(true, false, 0));
    EXPECT_TRUE(gutter_shown(false, true, 0));
}

TEST(EditorViewGeometry, LineNumberHitsOnlyTheNumberColumn) {
    // Marks 10 wide, numbers 16 wide, 20-point rows, 5 rows.
    const std::tuple<float, float, bool, std::optional<size_t>> cases[] = {
        {5, 10, true, std::nullopt},    // in the marks column
        {10, 10, true, 0},              // the first point of the numbers
        {25.9f, 45, true, 2},
        {26, 45, true, std::nullopt},   // the first point of the fold column
        {15, 99.9f, true, 4},
        {15, 100, true, std::nullopt},  // below the last row
        {15, -30, true, 0},             // above the first row counts as row 0
        {15, 10, false, std::nullopt},  // line numbers off
        {std::nanf(""), 10, true, std::nullopt},
    };
    for (const auto& [x, y, numbers, want] : cases)
        EXPECT_EQ(line_number_hit(x, y, 10, 16, numbers, 20, 5), want) << x << "," << y;
    EXPECT_EQ(line_number_hit(15, std::nanf(""), 10, 16, true, 20, 5), std::optional<size_t>(0));
    EXPECT_EQ(line_number_hit(15, 0, 10, 16, true, 20, 0), std::nullopt);
}

TEST(EditorViewGeometry, FoldMarkerSizes) {
    const std::pair<float, FoldMarkerSizes> cases[] = {
        {20, {14, 6, 2}},
        {17, {12, 5, 2}},
        {13, {9, 4, 1}},
    };
    for (const auto& [f, want] : cases) EXPECT_EQ(fold_marker_sizes(f), want) << f;
    EXPECT_EQ(round_points(2.5f), 3.0f);
    EXPECT_EQ(round_points(-2.5f), -3.0f);
}

TEST(EditorViewGeometry, ScrollBeyondAndContentHeight) {
    // 20-point rows under a 500-point viewport.
    const std::tuple<BeyondKind, uint32_t, bool, float, float> beyond[] = {
        {BeyondKind::Off, 0, false, 500, 0},
        {BeyondKind::Viewport, 0, false, 500, 480},
        {BeyondKind::Viewport, 0, false, 10, 0},
        {BeyondKind::Viewport, 0, false, std::nanf(""), 0},
        {BeyondKind::Rows, 3, false, 500, 60},
        {BeyondKind::Rows, 3, true, 500, 0},
        {BeyondKind::Viewport, 0, true, 500, 0},
        // A huge count stops at a thousand rows rather than a content no layout can hold.
        {BeyondKind::Rows, 4294967295u, false, 500, 20000},
    };
    for (const auto& [kind, rows, sized, viewport, want] : beyond)
        EXPECT_EQ(scroll_beyond_height(kind, rows, sized, viewport, 20), want)
            << int(kind) << " " << rows << " " << sized << " " << viewport;
    EXPECT_EQ(content_height(10, 20, 60), 260.0f);
    EXPECT_EQ(content_height(10, 20, 480), 680.0f);
    EXPECT_EQ(content_height(10, 20, 0), 200.0f);
    // An empty map is still one row high.
    EXPECT_EQ(content_height(0, 20, 0), 20.0f);
    EXPECT_EQ(content_height(1, 20, 480), 500.0f);
    // A million 19.5-point rows: the product is taken in double before it is narrowed.
    EXPECT_EQ(content_height(1000000, 19.5f, 0), 19500000.0f);
}

TEST(EditorViewGeometry, UsedSizesAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::tuple<float, float, float, float> cases[] = {
        // given, font size, row height, gutter mark lane
        {13, 13, 13, 13},   {0, 1, 1, 0},          {-4, 1, 1, 0},     {1e9f, 512, 1024, 256},
        {inf, 512, 1024, 256}, {-inf, 1, 1, 0},    {nan, 13, 20, 3},  {700, 512, 700, 256},
    };
    for (const auto& [given, font, row, lane] : cases) {
        EXPECT_EQ(used_font_size(given), font) << given;
        EXPECT_EQ(used_line_height(given), row) << given;
        EXPECT_EQ(used_gutter_decorations_width(given), lane) << given;
    }
    const std::pair<uint32_t, uint32_t> tabs[] = {{0, 1}, {1, 1}, {4, 4}, {16, 16}, {40, 16}, {4294967295u, 16}};
    for (const auto& [given, want] : tabs) EXPECT_EQ(used_tab_size(given), want) << given;
    EXPECT_EQ(used_inline_completion_delay(-5), 0.0);
    EXPECT_EQ(used_inline_completion_delay(std::nan("")), 0.0);
    EXPECT_EQ(used_inline_completion_delay(300), 300.0);
}

TEST(EditorViewGeometry, RulerPlacement) {
    // 100 rows of 20 points in a 500-point track: scale 0.25.
    EXPECT_EQ(ruler_place_in(500, 2000, 20, 40, 41), (RulerPlace{200, 6}));
    EXPECT_EQ(ruler_place_in(500, 2000, 20, 40, 80), (RulerPlace{200, 200}));
    // Content shorter than the track keeps real positions.
    EXPECT_EQ(ruler_place_in(500, 300, 20, 3, 4), (RulerPlace{60, 20}));
    // The last row of a long text is pulled up so that the mark ends at the track's end.
    EXPECT_EQ(ruler_place_in(500, 2000, 20, 99, 100), (RulerPlace{494, 6}));
    // An empty or reversed range is still 6 high; a NaN content height is ignored.
    EXPECT_EQ(ruler_place_in(500, 2000, 20, 10, 10), (RulerPlace{50, 6}));
    EXPECT_EQ(ruler_place_in(500, std::nanf(""), 20, 3, 4), (RulerPlace{60, 20}));
    EXPECT_EQ(ruler_place_in(0, 0, 20, 3, 4), (RulerPlace{0, 6}));
}

TEST(EditorViewGeometry, RulerLanes) {
    EXPECT_EQ(ruler_lane(0), (RulerLane{0, 1.0f / 3}));
    EXPECT_EQ(ruler_lane(1), (RulerLane{1.0f / 3, 1.0f / 3}));
    EXPECT_EQ(ruler_lane(2), (RulerLane{2.0f / 3, 1.0f / 3}));
    EXPECT_EQ(ruler_lane(3), (RulerLane{0, 1}));
    EXPECT_EQ(ruler_lane(std::nullopt), (RulerLane{1.0f / 3, 1.0f / 3}));
}

}  // namespace
}  // namespace kiv_base::editor::view
