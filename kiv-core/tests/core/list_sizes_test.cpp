#include "kiv-core/core/lists/list_sizes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using kiv_core::core::ListSizes;
using kiv_core::core::RowRange;

constexpr uint32_t ROWS = 100'000;

// Mixed heights from 20 to 140 points, repeating with a period that does not match any line size.
float height(uint32_t row) { return 20.0f + float((row * 37u) % 13u) * 10.0f; }

// A list of 100,000 rows, all measured, with the brute-force start of every row alongside.
struct Mixed {
    ListSizes list;
    std::vector<double> starts;  // starts[r] = sum of heights of rows before r

    explicit Mixed(float viewport = 600) {
        list.set_viewport(viewport);
        list.set_count(ROWS);
        starts.resize(ROWS + 1, 0.0);
        for (uint32_t r = 0; r < ROWS; ++r) {
            list.measured(r, height(r));
            starts[r + 1] = starts[r] + height(r);
        }
        list.take_pending_shift();
    }
};

ListSizes uniform(uint32_t rows, float viewport, double offset) {
    ListSizes list;
    list.set_count(rows);
    list.set_viewport(viewport);
    list.set_offset(offset);
    return list;
}

TEST(ListSizes, WindowCoversOneViewportEachSide) {
    struct Case {
        double offset;
        float viewport;
        std::optional<RowRange> window;
    };
    // Rows of 50: the window is [offset - viewport, offset + 2 viewports], a boundary position
    // belonging to the later row, so offset 1000 in a 500 viewport gives rows 10 to 40.
    const Case cases[] = {
        {1000, 500, RowRange{10, 40}}, {0, 500, RowRange{0, 20}},
        {975, 500, RowRange{9, 39}},   {4500, 500, RowRange{80, 99}},  // clamped to the last row
        {1000, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        ListSizes list = uniform(100, c.viewport, c.offset);
        EXPECT_EQ(list.window(), c.window) << "offset " << c.offset << " viewport " << c.viewport;
    }
    EXPECT_EQ(uniform(0, 500, 0).window(), std::nullopt);
}

TEST(ListSizes, RowsInARange) {
    struct Case {
        double start, end;
        std::optional<RowRange> rows;
    };
    const Case cases[] = {
        {1000, 1500, RowRange{20, 30}}, {49.9, 50, RowRange{0, 1}},
        {-100, -1, std::nullopt},    // before the rows
        {5001, 6000, std::nullopt},  // after the rows' end (5000)
        {-100, 0, RowRange{0, 0}},      {4990, 9000, RowRange{99, 99}},
    };
    ListSizes list = uniform(100, 500, 0);
    for (const Case& c : cases) EXPECT_EQ(list.items_in(c.start, c.end), c.rows) << c.start << ".." << c.end;
}

TEST(ListSizes, ColumnsShareALine) {
    ListSizes list = uniform(7, 500, 0);
    list.set_columns(3);
    EXPECT_EQ(list.lines(), 3u);
    EXPECT_EQ(list.row_extent(6), 50.0);
    EXPECT_EQ(list.item_at(4), 50.0);
    EXPECT_EQ(list.items_in(60, 120), (RowRange{3, 6}));
    list.measured(4, 80);
    list.measured(5, 30);
    EXPECT_EQ(list.row_extent(3), 80.0);
    EXPECT_EQ(list.item_at(6), 130.0);
}

TEST(ListSizes, MixedHeightsMatchTheirSums) {
    Mixed m;
    for (uint32_t row : {0u, 1u, 2u, 12'345u, 65'535u, 65'536u, 99'998u, 99'999u}) {
        EXPECT_DOUBLE_EQ(m.list.item_at(row), m.starts[row]) << row;
        EXPECT_EQ(m.list.row_extent(row), height(row)) << row;
        // The start of a row, and any point inside it, finds that row.
        EXPECT_EQ(m.list.search(m.starts[row]), row) << row;
        EXPECT_EQ(m.list.search(m.starts[row] + height(row) - 0.5), row) << row;
    }
    EXPECT_DOUBLE_EQ(m.list.rows_end(), m.starts[ROWS]);
}

TEST(ListSizes, ScrollToIndexPutsTheRowAtTheViewStart) {
    struct Case {
        uint32_t row;
        uint32_t shown;  // the row at the view's start afterwards
        bool at_end;     // the view is clamped to the end of the rows
    };
    const Case cases[] = {
        {1, 1, false}, {5'000, 5'000, false}, {77'777, 77'777, false}, {0, 0, false}, {ROWS - 1, 0, true},
    };
    Mixed m;
    m.list.set_loads_at_start(true);  // so the anchor is reported at offset 0 too
    for (const Case& c : cases) {
        m.list.scroll_to(c.row);
        auto anchor = m.list.visible_anchor();
        ASSERT_TRUE(anchor) << c.row;
        if (c.at_end) {
            EXPECT_DOUBLE_EQ(m.list.offset(), m.starts[ROWS] - m.list.viewport());
            continue;
        }
        EXPECT_DOUBLE_EQ(m.list.offset(), m.starts[c.row]);
        EXPECT_EQ(anchor->row, c.shown);
        EXPECT_EQ(anchor->delta, 0.0f);
        auto window = m.list.window();
        ASSERT_TRUE(window);
        EXPECT_LE(window->first, c.row);
        EXPECT_GE(window->last, c.row);
    }
}

TEST(ListSizes, SplicesKeepTheVisibleRowStill) {
    struct Case {
        const char* name;
        uint32_t index, removed, inserted;
        bool moves;  // whether the offset changes
    };
    // The view starts 30 points into row 50,000.
    const Case cases[] = {
        {"insert 3 above", 100, 0, 3, true},
        {"insert 1000 above", 0, 0, 1'000, true},
        {"remove 10 above", 49'000, 10, 0, true},
        {"replace above", 10, 5, 20, true},
        {"insert after the view", 50'100, 0, 7, false},
        {"append at the end", ROWS, 0, 500, false},
        {"remove the shown rows", 49'990, 30, 0, false},
    };
    for (const Case& c : cases) {
        Mixed m;
        m.list.set_offset(m.starts[50'000] + 30);
        auto before = m.list.visible_anchor();
        ASSERT_TRUE(before);
        ASSERT_EQ(before->row, 50'000u);
        double offset = m.list.offset();

        m.list.splice(c.index, c.removed, c.inserted);
        EXPECT_EQ(m.list.count(), ROWS - c.removed + c.inserted) << c.name;
        EXPECT_EQ(m.list.offset() != offset, c.moves) << c.name;
        EXPECT_DOUBLE_EQ(m.list.unsent_shift(), m.list.offset() - offset) << c.name;
        if (!c.moves) continue;
        uint32_t row = 50'000 - c.removed + c.inserted;
        EXPECT_EQ(m.list.row_extent(row), height(50'000)) << c.name;  // the measurement moved with it
        auto after = m.list.visible_anchor();
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->row, row) << c.name;
        EXPECT_FLOAT_EQ(after->delta, before->delta) << c.name;
        // Inserted rows count at the estimate; removed ones no longer count.
        double expected =
            m.starts[50'000] + 30 + 50.0 * c.inserted - (m.starts[c.index + c.removed] - m.starts[c.index]);
        EXPECT_NEAR(m.list.offset(), expected, 1e-6) << c.name;
    }
}

TEST(ListSizes, InsertAtTheStartPushesContentUnlessItLoadsThere) {
    for (bool loads_at_start : {false, true}) {
        ListSizes list = uniform(100, 500, 0);
        list.set_loads_at_start(loads_at_start);
        list.splice(0, 0, 3);
        EXPECT_EQ(list.offset(), loads_at_start ? 150.0 : 0.0) << loads_at_start;
    }
}

TEST(ListSizes, MeasuringCorrectsOnlyForRowsAboveTheView) {
    struct Case {
        uint32_t row;
        float extent;
        double correction;
    };
    // Rows of 50, view [1000, 1500]: rows 0..19 are above it.
    const Case cases[] = {
        {5, 70, 20},    // above, grows by 20
        {19, 10, -40},  // above, its end exactly at the view's start
        {20, 90, 0},    // visible
        {35, 90, 0},    // below
        {5, 50, 0},     // unchanged
        {100, 80, 0},   // beyond the rows
    };
    for (const Case& c : cases) {
        ListSizes list = uniform(100, 500, 1000);
        double end = list.rows_end();
        double after = list.item_at(60);
        EXPECT_EQ(list.measured(c.row, c.extent), c.correction) << c.row;
        EXPECT_EQ(list.pending_shift(), c.correction) << c.row;
        double growth = c.row < 100 ? c.extent - 50.0 : 0.0;
        EXPECT_EQ(list.rows_end(), end + growth) << c.row;
        EXPECT_EQ(list.item_at(60), after + (c.row < 60 ? growth : 0.0)) << c.row;
    }
}

TEST(ListSizes, CorrectionsInOneUpdateSeeTheShiftedView) {
    ListSizes list = uniform(100, 500, 1000);
    EXPECT_EQ(list.measured(19, 100), 50.0);  // the view now starts at 1050 for this update
    // Row 20 starts at 1050: on the view's start, so it is not above it.
    EXPECT_EQ(list.measured(20, 100), 0.0);
    EXPECT_EQ(list.take_pending_shift(), 50.0);
}

TEST(ListSizes, MeasureUpdatesOnMixedRows) {
    Mixed m;
    m.list.set_offset(m.starts[60'000]);
    EXPECT_EQ(m.list.measured(10, height(10) + 33), 33.0);
    EXPECT_EQ(m.list.measured(60'000, height(60'000) + 33), 0.0);
    EXPECT_DOUBLE_EQ(m.list.item_at(60'001), m.starts[60'001] + 66);
    EXPECT_DOUBLE_EQ(m.list.rows_end(), m.starts[ROWS] + 66);
}

TEST(ListSizes, ResizingAtTheEndMatchesARebuild) {
    struct Case {
        uint32_t columns, from, to;
    };
    const Case cases[] = {{1, 100, 1'000}, {1, 1'000, 37}, {3, 7, 11}, {3, 11, 7}, {4, 0, 9}, {2, 9, 0}};
    for (const Case& c : cases) {
        ListSizes grown;
        grown.set_columns(c.columns);
        grown.set_gap(4);
        grown.set_count(c.from);
        for (uint32_t r = 0; r < c.from; r += 3) grown.measured(r, 20.0f + float(r % 50));
        grown.set_count(c.to);

        ListSizes rebuilt = grown;
        rebuilt.rebuild_offsets();
        for (uint32_t line = 0; line <= grown.lines(); ++line)
            EXPECT_DOUBLE_EQ(grown.prefix(line), rebuilt.prefix(line)) << c.from << "->" << c.to;
    }
}

}  // namespace

namespace {

TEST(ListSizes, ViewableRowsHonourTheirThresholds) {
    struct Case {
        const char* name;
        std::optional<float> area, item;
        std::optional<RowRange> rows;
    };
    // Rows of 100 in a 400 viewport starting at 60: row 0 shows 40 points (a tenth of the
    // viewport, 0.4 of itself), rows 1..3 show whole, row 4 shows 60 points.
    const Case cases[] = {
        {"any part", std::nullopt, std::nullopt, RowRange{0, 4}},
        {"half the row", std::nullopt, 0.5f, RowRange{1, 4}},
        {"half the view", 0.5f, std::nullopt, RowRange{1, 3}},  // whole rows always count
        {"under a tenth of the view", 0.09f, std::nullopt, RowRange{0, 4}},
        {"view wins over row", 0.12f, 0.1f, RowRange{1, 4}},
        {"zero means any part", 0.0f, std::nullopt, RowRange{0, 4}},
    };
    for (const Case& c : cases) {
        ListSizes list;
        list.set_estimated(100);
        list.set_count(10);
        list.set_viewport(400);
        list.set_offset(60);
        list.set_view_area_threshold(c.area);
        list.set_item_visible_threshold(c.item);
        EXPECT_EQ(list.viewable_items(), c.rows) << c.name;
    }
}

}  // namespace
