// The scroll axes and windows: native positions for content offsets of tables beyond the native
// cap (uniform and anchored mappings, pending anchors), the visible rows and scrolling columns,
// the mounted windows with their overscan, the block bases and the slots that follow a window.

#include "kiv-base/data_table/axis.h"
#include "kiv-base/data_table/columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kiv_base::data_table::axis {
namespace {

using columns::Columns;
using columns::Spec;

Columns dt_axis_columns(std::initializer_list<std::pair<float, ColumnFixed>> widths) {
    std::vector<Spec> specs;
    for (const auto& [w, fixed] : widths) specs.push_back(Spec{w, 0, 1e6f, fixed});
    return Columns(std::move(specs));
}

TEST(DataTableAxis, MapsShortAxesOneToOne) {
    const Axis axis{3200, 320};
    EXPECT_FALSE(axis.projected());
    EXPECT_EQ(axis.max_offset(), 2880);
    EXPECT_EQ(axis.max_native(), 2880);
    EXPECT_EQ(axis.scroll_points(1000), 1000.0f);
    EXPECT_EQ(axis.scroll_points(5000), 2880.0f);
    EXPECT_EQ(axis.scroll_points(-4), 0.0f);
    EXPECT_EQ(axis.anchor_at(1000.4, 2), (Anchor{1000.5, 1000.4}));
    for (const bool anchored : {false, true}) {
        EXPECT_EQ(axis.offset_at(700, anchored, Anchor{100, 9000}, std::nullopt), 700);
        EXPECT_EQ(axis.offset_at(9999, anchored, Anchor{}, std::nullopt), 2880);
    }
    // Content shorter than the view scrolls nowhere.
    const Axis short_axis{100, 320};
    EXPECT_EQ(short_axis.max_offset(), 0);
    EXPECT_EQ(short_axis.scroll_points(50), 0.0f);
    EXPECT_EQ(short_axis.offset_at(40, false, Anchor{}, std::nullopt), 0);
}

TEST(DataTableAxis, ProjectsTallTablesOntoTheNativeRange) {
    struct DtAxisCase {
        uint64_t rows;
        double row_height;
        double view;
    };
    const DtAxisCase cases[] = {
        {10'000'000, 32, 500},
        {4'294'967'295u, 32, 500},
        {93'751, 32, 2'000},  // just past the cap
        {1'000'000, 19.5, 700},
    };
    for (const DtAxisCase& c : cases) {
        const Axis axis{static_cast<double>(c.rows) * c.row_height, c.view};
        ASSERT_TRUE(axis.projected()) << c.rows;
        const double t = axis.max_offset();
        const double k = axis.max_native();
        EXPECT_EQ(k, NATIVE_CAP - c.view);
        EXPECT_EQ(axis.scroll_points(0), 0.0f);
        EXPECT_EQ(axis.scroll_points(t), static_cast<float>(k));
        // Uniform: linear with ratio T / K, reaching both ends.
        EXPECT_EQ(axis.offset_at(0, false, Anchor{}, std::nullopt), 0);
        EXPECT_DOUBLE_EQ(axis.offset_at(k, false, Anchor{}, std::nullopt), t);
        EXPECT_DOUBLE_EQ(axis.offset_at(k / 2, false, Anchor{}, std::nullopt), t / 2);
        // The native position for an offset maps back to at least that offset.
        for (const double offset : {1.0, 12'345.678, t / 3, t - 1, t}) {
            const float s = axis.scroll_points(offset);
            const double back = axis.offset_at(s, false, Anchor{}, std::nullopt);
            EXPECT_GE(back, offset - 0.000001) << c.rows << " at " << offset;
            EXPECT_LE(s, static_cast<float>(k));
        }
    }
}

TEST(DataTableAxis, AnchorsKeepNativeRoomOnBothSides) {
    const Axis axis{320'000'000, 500};
    const double t = axis.max_offset();
    const double k = axis.max_native();
    // An offset just past the start does not anchor at native 0, so the user can still scroll up.
    const Anchor near_start = axis.anchor_at(1, 2);
    EXPECT_GE(near_start.point, 1);
    EXPECT_EQ(near_start.offset, 1);
    EXPECT_EQ(axis.anchor_at(0, 2).point, 0);
    EXPECT_EQ(axis.anchor_at(t, 1).point, static_cast<float>(k));
    const Anchor near_end = axis.anchor_at(t - 1, 1);
    EXPECT_LT(near_end.point, static_cast<float>(k));
    EXPECT_EQ(axis.anchor_at(-5, 1).offset, 0);
    EXPECT_EQ(axis.anchor_at(t * 2, 1).offset, t);

    // Through any resting anchor the mapping reaches the first row at native 0, the last at K, shows
    // the anchor's offset at its point, follows one to one around it and never runs backwards.
    for (const double at : {1.0, 5'000.0, t / 2, t - 10'000, t - 1}) {
        const Anchor anchor = axis.anchor_at(at, 2);
        EXPECT_NEAR(axis.offset_at(0, true, anchor, std::nullopt), 0, 1e-3) << at;
        EXPECT_NEAR(axis.offset_at(k, true, anchor, std::nullopt), t, 1e-3) << at;
        EXPECT_DOUBLE_EQ(axis.offset_at(anchor.point, true, anchor, std::nullopt), at);
        if (anchor.point + 10 < k && anchor.point > 10) {
            EXPECT_NEAR(axis.offset_at(anchor.point + 10, true, anchor, std::nullopt), at + 10, 1e-6);
            EXPECT_NEAR(axis.offset_at(anchor.point - 10, true, anchor, std::nullopt), at - 10, 1e-6);
        }
        double last = -1;
        for (int step = 0; step <= 1000; ++step) {
            const double offset = axis.offset_at(k * step / 1000, true, anchor, std::nullopt);
            EXPECT_GE(offset, last) << at << " step " << step;
            last = offset;
        }
    }
    // A pending anchor maps linearly on either side of it, whatever the platform.
    const Anchor pending{1'000, 50'000'000};
    EXPECT_DOUBLE_EQ(axis.offset_at(500, false, Anchor{}, pending), 25'000'000);
    EXPECT_DOUBLE_EQ(axis.offset_at(k, true, Anchor{}, pending), t);
    EXPECT_DOUBLE_EQ(axis.offset_at(1'000, true, Anchor{}, pending), 50'000'000);
    EXPECT_EQ(axis.offset_at(std::nan(""), true, Anchor{}, std::nullopt), 0);
}

TEST(DataTableWindows, FollowTheVisibleRowsWithOverscan) {
    struct DtRowsCase {
        double offset;
        uint64_t rows;
        Range visible;
        Range window;
    };
    const DtRowsCase cases[] = {
        {0, 100, {0, 10}, {0, 14}},
        {2880, 100, {90, 100}, {86, 100}},
        {16, 100, {0, 11}, {0, 15}},
        {320, 100, {10, 20}, {6, 24}},
        {0, 0, {0, 0}, {0, 0}},
        {0, 3, {0, 3}, {0, 3}},
        {1e12, 100, {100, 100}, {96, 100}},
    };
    for (const DtRowsCase& c : cases) {
        const Range visible = visible_rows(32, 320, c.offset, c.rows);
        EXPECT_EQ(visible, c.visible) << c.offset;
        EXPECT_EQ(row_window(visible, c.rows), c.window) << c.offset;
    }
    // A not-a-number quotient counts as 0.
    EXPECT_EQ(visible_rows(32, std::nan(""), std::nan(""), 100), (Range{0, 0}));
    // One-point rows in a 4,000-point window would make a window of 4,008 rows: it stops at the
    // mounting bound, from its first row.
    EXPECT_EQ(row_window(visible_rows(1, 4000, 500'000, 4'294'967'295u), 4'294'967'295u),
              (Range{499'996, 499'996 + MAX_MOUNTED_ROWS}));
    // Bases move in blocks.
    EXPECT_EQ(row_base(Range{1023, 1030}), 0u);
    EXPECT_EQ(row_base(Range{1024, 1030}), 1024u);
    EXPECT_EQ(row_base(Range{4'294'967'000u, 4'294'967'295u}), 4'294'966'272u);
}

TEST(DataTableWindows, MountTheScrollingColumnsInViewAndOneMore) {
    // Left 40 | ten middle columns of 100 | right 60.
    Columns set = dt_axis_columns({{40, ColumnFixed::Left}, {100, ColumnFixed::None}, {100, ColumnFixed::None},
                                   {100, ColumnFixed::None}, {100, ColumnFixed::None}, {100, ColumnFixed::None},
                                   {100, ColumnFixed::None}, {100, ColumnFixed::None}, {100, ColumnFixed::None},
                                   {100, ColumnFixed::None}, {100, ColumnFixed::None}, {60, ColumnFixed::Right}});
    struct DtColsCase {
        double offset, view;
        Range visible;
        std::vector<size_t> window;
        float strip;
    };
    const DtColsCase cases[] = {
        {0, 250, {1, 4}, {1, 2, 3, 4}, 400},
        {150, 250, {2, 5}, {1, 2, 3, 4, 5}, 500},
        {100, 100, {2, 3}, {1, 2, 3}, 300},
        {750, 250, {8, 11}, {7, 8, 9, 10}, 1000},
        {0, 0, {11, 11}, {}, 0},
        {2000, 250, {11, 11}, {}, 0},
    };
    for (const DtColsCase& c : cases) {
        const Range visible = visible_cols(set, c.offset, c.view);
        EXPECT_EQ(visible, c.visible) << c.offset;
        const auto window = col_window(set, visible);
        EXPECT_EQ(window, c.window) << c.offset;
        EXPECT_EQ(strip_width(set, col_base(visible, set.left()), window), c.strip) << c.offset;
    }
    // All fixed: nothing scrolls.
    const Columns fixed = dt_axis_columns({{40, ColumnFixed::Left}, {60, ColumnFixed::Right}});
    const Range none = visible_cols(fixed, 0, 500);
    EXPECT_EQ(none, (Range{1, 1}));
    EXPECT_TRUE(col_window(fixed, none).empty());
    EXPECT_EQ(strip_width(fixed, col_base(none, 1), {}), 0);
    EXPECT_EQ(col_base(Range{300, 310}, 2), 256u);
    // 100,000 columns of width 0 mount a couple, not all of them.
    std::vector<Spec> zero(100'000, Spec{0, 0, 1e6f, ColumnFixed::None});
    const Columns thin(std::move(zero));
    const auto thin_window = col_window(thin, visible_cols(thin, 0, 800));
    EXPECT_LE(thin_window.size(), 2u);
    EXPECT_EQ(col_base(Range{3, 10}, 2), 2u);
}

TEST(DataTableSlots, KeepEachRowInItsSlotAsTheWindowMoves) {
    Slots slots;
    const auto shown = [](size_t count, Range range) {
        std::string out;
        for (size_t k = 0; k < count; ++k) {
            const auto i = Slots::item(k, count, range);
            out += (k ? " " : "") + (i ? std::to_string(*i) : std::string("-"));
        }
        return out;
    };
    EXPECT_EQ(slots.count(Range{10, 20}), 10u);
    EXPECT_EQ(shown(10, Range{10, 20}), "10 11 12 13 14 15 16 17 18 19");
    EXPECT_EQ(shown(10, Range{11, 21}), "20 11 12 13 14 15 16 17 18 19");
    EXPECT_EQ(slots.count(Range{0, 15}), 15u);
    EXPECT_EQ(slots.count(Range{3, 15}), 15u);
    EXPECT_EQ(shown(15, Range{3, 15}), "- - - 3 4 5 6 7 8 9 10 11 12 13 14");
    EXPECT_EQ(Slots::item(0, 0, Range{0, 5}), std::nullopt);
    // Far rows keep their residues without overflow.
    EXPECT_EQ(Slots::item(7, 9, Range{4'294'967'290u, 4'294'967'295u}), std::optional<uint64_t>(4'294'967'290u));
}

TEST(DataTableScrolling, FindsTheNativePositionForATarget) {
    const Axis short_axis{3200, 320};
    EXPECT_EQ(offset_to(true, short_axis, true, 100, 100, 900, 2), (NativeTarget{900, std::nullopt}));
    const Axis tall{320'000'000, 500};
    // Uniform platforms never anchor.
    const NativeTarget uniform = offset_to(false, tall, false, 0, 0, 1'000'000, 2);
    EXPECT_EQ(uniform.anchor, std::nullopt);
    EXPECT_GE(tall.offset_at(uniform.native, false, Anchor{}, std::nullopt), 1'000'000 - 1e-6);
    // An animated short move keeps the anchor and moves natively by the same distance.
    const Anchor rest = tall.anchor_at(50'000'000, 2);
    const NativeTarget near = offset_to(true, tall, true, rest.point, 50'000'000, 50'000'320, 2);
    ASSERT_TRUE(near.anchor);
    EXPECT_EQ(*near.anchor, (Anchor{rest.point, 50'000'000}));
    EXPECT_NEAR(near.native, rest.point + 320, 0.5);
    // A far jump re-anchors at the target: it shows there exactly.
    const NativeTarget far = offset_to(true, tall, true, rest.point, 50'000'000, 300'000'000, 2);
    ASSERT_TRUE(far.anchor);
    EXPECT_EQ(far.anchor->offset, 300'000'000);
    EXPECT_DOUBLE_EQ(tall.offset_at(far.native, true, *far.anchor, std::nullopt), 300'000'000);
    // Not animated: always re-anchored.
    EXPECT_EQ(offset_to(true, tall, false, rest.point, 50'000'000, 50'000'320, 2).anchor->offset, 50'000'320);
}

TEST(DataTableScrolling, RevealsARowByTheLeastScroll) {
    struct DtRevealRowCase {
        double top, height, offset, body, to;
    };
    const DtRevealRowCase cases[] = {
        {320, 32, 400, 300, 320},  // above
        {500, 32, 400, 300, 400},  // inside
        {690, 32, 400, 300, 422},  // below
        {900, 400, 400, 300, 900}, // taller than the body
    };
    for (const DtRevealRowCase& c : cases) EXPECT_EQ(reveal_offset(c.top, c.height, c.offset, c.body), c.to) << c.top;
}

TEST(DataTableScrolling, IgnoresTheMirrorsEcho) {
    ScrollMirror mirror;
    const int64_t ms = 1'000'000;
    EXPECT_TRUE(mirror.moved(Side::Grid, 0));
    EXPECT_FALSE(mirror.moved(Side::Strip, 100 * ms));  // the strip following the grid
    EXPECT_TRUE(mirror.moved(Side::Grid, 120 * ms));
    EXPECT_TRUE(mirror.moved(Side::Strip, 370 * ms));   // 250 ms later: the user's
    EXPECT_FALSE(mirror.moved(Side::Grid, 500 * ms));
    EXPECT_TRUE(mirror.moved(Side::Strip, 510 * ms));   // the same side again is never an echo
}

}  // namespace
}  // namespace kiv_base::data_table::axis
