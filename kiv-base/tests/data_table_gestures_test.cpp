// The column gestures' arithmetic: the rows a fit measures, the part of a long text it measures,
// the fitted width with header, sort room and padding, the double release that fits, and where a
// dragged column lands.

#include "kiv-base/data_table/columns.h"
#include "kiv-base/data_table/gestures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kiv_base::data_table::gestures {
namespace {

using axis::Range;

TEST(DataTableFit, MeasuresTheVisibleRowsAndFiveHundredMoreLoadedOnes) {
    EXPECT_EQ(fit_rows(Range{10'000, 10'030}, 0, 1'000'000, 1'000'000), (Range{9'500, 10'530}));
    EXPECT_EQ(fit_rows(Range{10'000, 10'030}, 9'800, 100, 1'000'000), (Range{9'800, 9'900}));
    EXPECT_EQ(fit_rows(Range{0, 20}, 0, 0, 0), (Range{0, 0}));
    EXPECT_EQ(fit_rows(Range{100, 120}, 5'000, 10, 6'000), (Range{5'000, 5'000}));
}

TEST(DataTableFit, MeasuresOnlyWhatCouldShow) {
    // 1,200 points at a quarter of 14 points: 343 characters.
    const std::string long_text(100'000, 'x');
    EXPECT_EQ(shown_prefix(long_text, 1200, 14), 343u);
    EXPECT_EQ(shown_prefix("short", 1200, 14), 5u);
    EXPECT_EQ(shown_prefix("", 1200, 14), 0u);
    // Whole characters: four two-byte letters fit in 4 characters' room.
    EXPECT_EQ(shown_prefix("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 14, 14), 8u);
    EXPECT_EQ(shown_prefix(long_text, 0, 14), 1u);
    EXPECT_EQ(shown_prefix(long_text, std::nanf(""), std::nanf("")), 1u);
    EXPECT_EQ(shown_prefix(long_text, 1e30f, 14), long_text.size());
}

TEST(DataTableFit, TakesTheWidestTextWithRoomAndPadding) {
    DataTableColumn column;
    column.key = "k";
    column.sortable = true;
    column.fit_padding = Points(6.5f);
    std::vector<size_t> measured;
    const auto measure = [&](std::string_view text) {
        measured.push_back(text.size());
        return static_cast<float>(text.size()) * 7.0f;
    };
    const std::vector<std::string> cells = {"abc", "", "abcdefgh", std::string(100'000, 'y')};
    const auto texts = [&](const std::function<void(std::string_view)>& sink) {
        for (const auto& c : cells) sink(c);
    };
    // The long cell measures 343 characters (2,401 points); header 30 + 20.
    EXPECT_EQ(fit_width(column, 30, texts, measure, 14, 1200), std::ceil(6.5f + 343 * 7.0f));
    EXPECT_EQ(measured, (std::vector<size_t>{3, 8, 343}));
    // An empty table: the title, the sort room and the padding.
    const auto none = [](const std::function<void(std::string_view)>&) {};
    EXPECT_EQ(fit_width(column, 30.2f, none, measure, 14, 1200), 57);
    column.fit_padding = Points(std::nanf(""));
    column.sortable = false;
    EXPECT_EQ(fit_width(column, 30.2f, none, measure, 14, 1200), 31);
}

TEST(DataTableFit, FitsOnTwoShortReleasesOfOneHandle) {
    struct DtReleaseCase {
        size_t column;
        double dx;
        int64_t at_ms;
        bool fits;
    };
    const DtReleaseCase steps[] = {
        {1, 0, 0, false},      {1, 3, 399, true},     // two short releases within 400 ms
        {1, 0, 1'000, false},  {1, 0, 1'400, false},  // 400 ms apart: not yet, but recorded again
        {1, 0, 1'500, true},   {2, 0, 2'000, false},  // another column's handle
        {3, 0, 2'100, false},  {3, 5, 2'200, false},  // a drag clears the record
        {3, 0, 2'300, false},  {3, -4, 2'350, true},
    };
    ReleaseClock clock;
    for (const DtReleaseCase& s : steps)
        EXPECT_EQ(clock.release(s.column, s.dx, s.at_ms * 1'000'000), s.fits) << s.at_ms;
}

TEST(DataTableMove, LandsWithinTheColumnsRegion) {
    // Left: two of 50; middle: three of 100; right: one of 60.
    const columns::Columns set(std::vector<columns::Spec>{
        {50, 0, 1e6f, ColumnFixed::Left}, {50, 0, 1e6f, ColumnFixed::Left}, {100, 0, 1e6f, ColumnFixed::None},
        {100, 0, 1e6f, ColumnFixed::None}, {100, 0, 1e6f, ColumnFixed::None}, {60, 0, 1e6f, ColumnFixed::Right}});
    struct DtMoveCase {
        size_t from;
        double x;
        size_t target;
    };
    const DtMoveCase cases[] = {
        {0, 260, 1},   // a fixed-left column stops at the last fixed-left position
        {3, 10, 2},    // the middle's first position, left of the middle
        {3, -20, 2},   // left of everything: first of its region
        {2, 260, 3},
        {2, 1000, 4},  // past everything: last of its region
        {5, 0, 5},
    };
    for (const DtMoveCase& c : cases) EXPECT_EQ(move_target(set, c.from, c.x, 0, 460), c.target) << c.from << " " << c.x;
}

}  // namespace
}  // namespace kiv_base::data_table::gestures
