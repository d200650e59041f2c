// Which rows of a list get cells, when cells are bound, measurement corrections and splices.
#include "kiv-core/core/lists/list_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace {

using kiv_core::core::list::ListState;
using kiv_core::core::list::ScrollTarget;
using WindowBinds = std::vector<std::pair<uint32_t, uint32_t>>;

ListState window_list(uint32_t rows, float viewport, float offset) {
    ListState list;
    list.set_count(rows);
    list.viewport = viewport;
    list.offset = offset;
    return list;
}

std::vector<uint32_t> rows_of_binds(const WindowBinds& binds) {
    std::vector<uint32_t> rows;
    for (auto [slot, row] : binds) rows.push_back(row);
    return rows;
}

std::vector<uint32_t> row_span(uint32_t first, uint32_t last) {
    std::vector<uint32_t> rows;
    for (uint32_t r = first; r <= last; ++r) rows.push_back(r);
    return rows;
}

std::set<uint32_t> wanted_rows(const ListState& list) {
    std::set<uint32_t> rows;
    for (const auto& s : list.slots)
        if (s.wanted) rows.insert(*s.wanted);
    return rows;
}

// Every bound cell reports that it now shows its row, as a cell does once it rendered.
void render_bound(ListState& list) {
    for (auto& s : list.slots) s.rendered = s.bound;
}

TEST(ListWindow, TheWindowReachesOneViewportEachSide) {
    // Rows of 50, viewport 500, view at 1000: the window is positions 500 to 2000, and a row
    // starting exactly on 2000 belongs to the window (a boundary belongs to the later row).
    ListState list = window_list(100, 500, 1000);
    list.paced = true;
    WindowBinds binds;
    list.update_window(binds);
    std::vector<uint32_t> window = row_span(10, 40);
    EXPECT_EQ(wanted_rows(list), std::set<uint32_t>(window.begin(), window.end()));
    // A paced list binds only the rows meeting the view (1000 to 1500) at once.
    EXPECT_EQ(rows_of_binds(binds), row_span(20, 29));
    EXPECT_TRUE(list.has_paced());
    EXPECT_FALSE(list.dirty);
}

TEST(ListWindow, RowsInARangeAndBoundaries) {
    ListState list = window_list(100, 500, 0);
    EXPECT_EQ(list.items_in(1000, 1000), (std::pair<uint32_t, uint32_t>{20, 20}));
    EXPECT_EQ(list.items_in(999, 1001), (std::pair<uint32_t, uint32_t>{19, 20}));
    EXPECT_EQ(list.items_in(6000, 7000), std::nullopt);
    EXPECT_EQ(list.items_in(-500, -1), std::nullopt);
    EXPECT_EQ(window_list(0, 500, 0).items_in(0, 100), std::nullopt);
}

TEST(ListWindow, TheEagerRangeLeadsInTheScrollDirection) {
    struct Lead {
        float velocity;
        uint32_t first, last;
    };
    const Lead cases[] = {
        {100, 20, 37},   // [1000, 1900]: four steps of 100 ahead
        {600, 20, 29},   // faster than a viewport: no lead
        {-100, 12, 29},  // backwards: [600, 1500]
        {0, 20, 29},
    };
    for (const Lead& c : cases) {
        ListState list = window_list(100, 500, 1000);
        list.paced = true;
        list.velocity = c.velocity;
        WindowBinds binds;
        list.update_window(binds);
        EXPECT_EQ(rows_of_binds(binds), row_span(c.first, c.last)) << "velocity " << c.velocity;
    }
}

TEST(ListWindow, AnUnpacedListBindsTheWholeWindowSortedByRow) {
    ListState list = window_list(100, 500, 1000);
    WindowBinds binds{{7, 3}};  // an earlier entry stays in front
    list.rebinds = {{9, 55}};
    list.update_window(binds);
    ASSERT_EQ(binds.size(), 2u + 31u);
    EXPECT_EQ(binds[0], (std::pair<uint32_t, uint32_t>{7, 3}));
    EXPECT_EQ(binds[1], (std::pair<uint32_t, uint32_t>{9, 55}));
    EXPECT_EQ(rows_of_binds(WindowBinds(binds.begin() + 2, binds.end())), row_span(10, 40));
    EXPECT_TRUE(list.rebinds.empty());
}

TEST(ListWindow, PacedBindsComeNearestFirstInTheScrollDirection) {
    ListState list = window_list(100, 500, 1000);
    list.paced = true;
    WindowBinds binds;
    list.update_window(binds);
    binds.clear();
    // Still: rows ahead first (30, 31, ...), then those behind (19, 18, ...).
    EXPECT_EQ(list.take_paced(3, binds), 3u);
    EXPECT_EQ(rows_of_binds(binds), (std::vector<uint32_t>{30, 31, 32}));
    binds.clear();
    list.velocity = -50;
    list.take_paced(3, binds);
    EXPECT_EQ(rows_of_binds(binds), (std::vector<uint32_t>{19, 18, 17}));
    binds.clear();
    EXPECT_EQ(list.take_paced(1000, binds), 31u - 10u - 6u);
    EXPECT_FALSE(list.has_paced());
    EXPECT_EQ(list.take_paced(5, binds), 0u);
}

TEST(ListWindow, NoRowsOrNoViewportReleasesEveryCell) {
    for (auto [rows, viewport] : {std::pair<uint32_t, float>{0, 500}, {100, 0}}) {
        ListState list = window_list(100, 500, 0);
        WindowBinds binds;
        list.update_window(binds);
        ASSERT_FALSE(list.row_slots.empty());
        list.set_count(rows);
        list.viewport = viewport;
        binds.clear();
        EXPECT_EQ(list.update_window(binds), (std::pair<bool, bool>{false, false}));
        EXPECT_TRUE(binds.empty());
        EXPECT_TRUE(list.row_slots.empty());
        EXPECT_EQ(list.free.size(), list.slots.size());
    }
}

TEST(ListWindow, FreeCellsStillShowingTheirRowsAreTakenBackWithoutABind) {
    ListState list = window_list(100, 500, 0);
    WindowBinds binds;
    list.update_window(binds);  // rows 0..20 in slots 0..20
    render_bound(list);
    // The view shrinks: rows 9..20 leave the window and their cells go free, still showing them.
    list.viewport = 200;
    binds.clear();
    list.update_window(binds);
    EXPECT_EQ(list.free.size(), 12u);
    EXPECT_TRUE(binds.empty());
    // Back to the old size: each row finds the cell that still shows it, in any order of `free`.
    std::reverse(list.free.begin(), list.free.end());
    list.viewport = 500;
    list.update_window(binds);
    EXPECT_TRUE(binds.empty());
    for (uint32_t row = 0; row <= 20; ++row) EXPECT_EQ(list.row_slots.at(row), row);
    EXPECT_TRUE(list.free.empty());
}

TEST(ListWindow, StickyHeadersStayWantedOutsideTheWindow) {
    ListState list = window_list(1000, 500, 5000);  // rows 90..120 in the window
    list.set_sticky({2, 40, 500});
    WindowBinds binds;
    list.update_window(binds);
    auto wanted = wanted_rows(list);
    EXPECT_TRUE(wanted.count(40));   // the current section's header
    EXPECT_TRUE(wanted.count(2));    // the previous header
    EXPECT_FALSE(wanted.count(500)); // starts after the view
    list.set_kept({700});
    binds.clear();
    list.update_window(binds);
    EXPECT_TRUE(wanted_rows(list).count(700));
}

TEST(ListWindow, LoadMoreTriggersFireOncePerCount) {
    ListState list = window_list(20, 500, 0);  // 1000 of content
    WindowBinds binds;
    EXPECT_EQ(list.update_window(binds), (std::pair<bool, bool>{true, false}));
    EXPECT_EQ(list.update_window(binds), (std::pair<bool, bool>{false, false}));
    list.set_count(40);
    EXPECT_EQ(list.update_window(binds).first, false);  // 2000 of content, view far from the end
    list.offset = 1100;
    EXPECT_EQ(list.update_window(binds).first, true);
    list.splice(0, 0, 1);  // re-armed by a splice
    EXPECT_EQ(list.update_window(binds).first, true);

    // The start trigger needs a real scroll and re-arms when the view leaves the start zone.
    ListState start = window_list(100, 500, 0);
    EXPECT_FALSE(start.update_window(binds).second);
    start.reported(0, 300);
    EXPECT_TRUE(start.moved);
    EXPECT_TRUE(start.update_window(binds).second);
    EXPECT_FALSE(start.update_window(binds).second);
    start.reported(0, 2000);
    start.update_window(binds);
    start.reported(0, 100);
    EXPECT_TRUE(start.update_window(binds).second);
}

TEST(ListWindow, MeasuringCorrectsOnlyForRowsAboveTheView) {
    ListState list = window_list(100, 500, 1000);
    EXPECT_EQ(list.measured(5, 70), 20.0f);   // above the view, grew by 20
    EXPECT_EQ(list.measured(25, 90), 0.0f);   // in the view
    EXPECT_EQ(list.measured(5, 70), 0.0f);    // unchanged
    EXPECT_EQ(list.measured(500, 10), 0.0f);  // no such row
    EXPECT_EQ(list.pending_shift, 20.0f);
    // The view this update knows of has moved by 20 (to 1020): row 19 now spans 970..1020, so
    // it lies above that view and its growth shifts the offset too.
    EXPECT_EQ(list.measured(19, 80), 30.0f);
    EXPECT_EQ(list.pending_shift, 50.0f);
}

TEST(ListWindow, ViewableRowsHonourTheThresholds) {
    // 100-point rows in a 380-point view from 60: the first and the last show 40 points each.
    ListState list = window_list(10, 380, 60);
    list.set_estimated(100);
    list.offset = 60;
    EXPECT_EQ(list.viewable_items(), (std::pair<uint32_t, uint32_t>{0, 4}));
    list.view_area_threshold = 0.5f;
    EXPECT_EQ(list.viewable_items(), (std::pair<uint32_t, uint32_t>{1, 3}));
    list.view_area_threshold.reset();
    list.item_visible_threshold = 0.5f;
    EXPECT_EQ(list.viewable_items(), (std::pair<uint32_t, uint32_t>{1, 3}));
    list.viewport = 0;
    EXPECT_EQ(list.viewable_items(), std::nullopt);
}

TEST(ListWindow, InsertingAboveTheViewKeepsTheVisibleRowStill) {
    ListState list = window_list(100, 500, 1010);  // row 20 starts 10 above the view
    list.splice(5, 0, 3);
    EXPECT_EQ(list.offset, 1160.0f);
    EXPECT_EQ(list.unsent_shift, 150.0f);
    EXPECT_EQ(list.item_at(23) - list.offset, -10.0f);

    ListState below = window_list(100, 500, 1010);
    below.splice(60, 0, 3);
    EXPECT_EQ(below.offset, 1010.0f);

    // At the very start new rows push the content down, unless rows are loaded at the start.
    ListState top = window_list(100, 500, 0);
    top.splice(0, 0, 3);
    EXPECT_EQ(top.offset, 0.0f);
    ListState loading = window_list(100, 500, 0);
    loading.loads_at_start = true;
    loading.splice(0, 0, 3);
    EXPECT_EQ(loading.offset, 150.0f);
}

TEST(ListWindow, RemovingTheRowsInViewLeavesTheOffset) {
    ListState list = window_list(100, 500, 1000);
    list.target = ScrollTarget{};
    list.splice(15, 30, 0);
    EXPECT_EQ(list.offset, 1000.0f);
    EXPECT_EQ(list.count(), 70u);
    EXPECT_FALSE(list.target);
    EXPECT_TRUE(list.count_changed);
}

TEST(ListWindow, SplicesRenumberCells) {
    ListState list = window_list(100, 500, 0);
    WindowBinds binds;
    list.update_window(binds);  // rows 0..20 in slots 0..20
    render_bound(list);
    list.set_kept({3, 10});
    list.splice(2, 3, 1);  // rows 2..4 become one new row
    // Slot 2..4 wanted removed rows: released and forgotten.
    for (uint32_t s : {2u, 3u, 4u}) {
        EXPECT_FALSE(list.slots[s].wanted);
        EXPECT_FALSE(list.slots[s].bound);
    }
    EXPECT_EQ(list.free, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(list.slots[1].wanted, 1u);
    EXPECT_EQ(list.slots[5].wanted, 3u);
    EXPECT_EQ(list.slots[5].bound, 3u);
    EXPECT_EQ(list.slots[5].rendered, 3u);
    EXPECT_EQ(list.row_slots.at(3), 5u);
    EXPECT_EQ(list.kept, (std::vector<uint32_t>{8}));
    // Cells after the splice learn their new row with the next window's binds.
    ASSERT_EQ(list.rebinds.size(), 16u);
    EXPECT_EQ(list.rebinds.front(), (std::pair<uint32_t, uint32_t>{5, 3}));
    binds.clear();
    list.update_window(binds);
    EXPECT_EQ(binds.front(), (std::pair<uint32_t, uint32_t>{5, 3}));
}

// The list model on 100,000 rows of mixed heights, checked against sums computed row by row.
// Positions are 32-bit floats: around 8,000,000 points they are exact to half a point.
constexpr float MIXED_TOLERANCE = 0.5f;

struct MixedRowsModel : ::testing::Test {
    static constexpr uint32_t ROWS = 100'000;
    static float mixed_height(uint32_t row) { return 20.0f + float((row * 37u) % 13u) * 10.0f; }

    ListState list;
    std::vector<double> starts;

    void SetUp() override {
        list.set_count(ROWS);
        list.viewport = 600;
        starts.assign(ROWS + 1, 0.0);
        for (uint32_t r = 0; r < ROWS; ++r) {
            list.measured(r, mixed_height(r));
            starts[r + 1] = starts[r] + mixed_height(r);
        }
        list.pending_shift = 0;
    }
};

TEST_F(MixedRowsModel, ScrollToAnIndexPutsTheRowAtTheViewStart) {
    for (uint32_t row : {0u, 1u, 777u, 54'321u, 99'000u}) {
        float to = list.target_offset_of(ScrollTarget{ScrollTarget::Kind::Row, row, 0, 0});
        list.jump(to);
        EXPECT_NEAR(list.offset, starts[row], MIXED_TOLERANCE) << row;
        WindowBinds binds;
        list.update_window(binds);
        auto view = list.items_in(list.offset + MIXED_TOLERANCE, list.offset + list.viewport);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->first, row);
        EXPECT_TRUE(list.row_slots.count(row));
    }
    // The end: the last row ends at the view's end.
    list.jump(list.target_offset_of(ScrollTarget{ScrollTarget::Kind::Row, ROWS + 5, 1, 0}));
    EXPECT_NEAR(list.offset + list.viewport, starts[ROWS], MIXED_TOLERANCE);
}

TEST_F(MixedRowsModel, InsertAboveKeepsTheVisibleRowStillAndRemoveDoesToo) {
    uint32_t first = 60'000;
    list.offset = float(starts[first] + 7);
    float on_screen = list.item_at(first) - list.offset;
    list.splice(10'000, 0, 500);
    EXPECT_NEAR(list.item_at(first + 500) - list.offset, on_screen, MIXED_TOLERANCE);
    EXPECT_NEAR(list.offset, starts[first] + 7 + 500 * 50.0, MIXED_TOLERANCE);  // new rows are estimated
    list.splice(20'000, 1'000, 0);
    EXPECT_NEAR(list.item_at(first - 500) - list.offset, on_screen, MIXED_TOLERANCE);
    EXPECT_EQ(list.count(), ROWS - 500);
}

TEST_F(MixedRowsModel, MeasurementsUpdateEveryLaterPosition) {
    list.offset = float(starts[80'000]);
    float shift = list.measured(1'234, mixed_height(1'234) + 15);
    EXPECT_EQ(shift, 15.0f);
    EXPECT_NEAR(list.item_at(80'000), starts[80'000] + 15, MIXED_TOLERANCE);
    EXPECT_EQ(list.item_at(1'234), float(starts[1'234]));
    EXPECT_NEAR(list.content_len(), starts[ROWS] + 15, MIXED_TOLERANCE);
    for (uint32_t r : {1'235u, 50'000u, 99'999u})
        EXPECT_NEAR(list.item_at(r), starts[r] + 15, MIXED_TOLERANCE) << r;
}

}  // namespace
