// A list's configuration, offset tree and block geometry.
#include "kiv-core/core/lists/list_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kiv_core::core::list::CellKind;
using kiv_core::core::list::ListState;

ListState state_with_rows(uint32_t rows, float viewport = 500, float offset = 0) {
    ListState list;
    list.set_count(rows);
    list.viewport = viewport;
    list.offset = offset;
    return list;
}

TEST(ListStateConfig, ANewListStartsEmptyWithDefaults) {
    ListState list;
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.columns(), 1u);
    EXPECT_EQ(list.estimated(), 50.0f);
    EXPECT_EQ(list.load_more_threshold, 1.0f);
    EXPECT_EQ(list.load_more_at_start_threshold, 1.0f);
    EXPECT_EQ(list.offset, 0.0f);
    EXPECT_TRUE(list.dirty);
    EXPECT_TRUE(std::isnan(list.end_anchor));
    EXPECT_TRUE(list.slots.empty());
    EXPECT_FALSE(list.target);
}

TEST(ListStateConfig, HeaderAndFooterWithoutRowsOrEmptyCell) {
    ListState list;
    list.set_content({4, 0, 6, 0, 10, 0});  // top 4, bottom 6, row gap 10
    list.add_slot_cell(CellKind::Header, 0, 7);
    list.add_slot_cell(CellKind::Footer, 0, 8);
    list.measured_extra(CellKind::Header, 30);
    list.measured_extra(CellKind::Footer, 20);
    auto b = list.blocks();
    EXPECT_EQ(b.header_start, 4);
    // No rows and no empty cell: the rows collapse onto the header's end without a gap.
    EXPECT_EQ(b.rows_start, 34);
    EXPECT_EQ(b.footer_start, 44);
    EXPECT_EQ(list.content_len(), 4 + 30 + 10 + 20 + 6);
}

TEST(ListStateConfig, BlocksWithRowsAndAnEmptyCell) {
    ListState list;
    list.set_content({0, 0, 0, 0, 10, 0});
    list.add_slot_cell(CellKind::Header, 0, 7);
    list.add_slot_cell(CellKind::Empty, 0, 9);
    list.measured_extra(CellKind::Header, 30);
    list.measured_extra(CellKind::Empty, 200);
    EXPECT_EQ(list.blocks().rows_start, 40);
    EXPECT_EQ(list.content_len(), 240);  // the empty cell stands in for the rows
    list.set_count(3);
    // Three rows of 50 with two gaps between them.
    EXPECT_EQ(list.blocks().rows_start, 40);
    EXPECT_EQ(list.content_len(), 40 + 3 * 50 + 2 * 10);
    EXPECT_EQ(list.item_at(2), 40 + 2 * 60);
}

TEST(ListStateConfig, ColumnsGroupRowsIntoLines) {
    ListState list = state_with_rows(7);
    list.set_columns(0);
    EXPECT_EQ(list.columns(), 1u);
    list.set_columns(3);
    EXPECT_EQ(list.lines(), 3u);
    // The last line holds one row and is still one estimate tall.
    EXPECT_EQ(list.row_extent(6), 50.0f);
    EXPECT_EQ(list.content_len(), 150.0f);
}

TEST(ListStateConfig, ALineIsAsTallAsItsTallestRowPlusTheGap) {
    ListState list = state_with_rows(4);
    list.set_columns(2);
    list.set_content({0, 0, 0, 0, 10, 0});
    list.measured(0, 30);
    list.measured(1, 80);
    EXPECT_EQ(list.row_extent(0), 80.0f);
    EXPECT_EQ(list.sizes().prefix(1), 90.0);
    EXPECT_EQ(list.item_at(2), 90.0f);
}

TEST(ListStateConfig, ColumnRule) {
    ListState list;
    list.set_content({0, 5, 0, 5, 0, 5});
    list.set_columns(3);
    auto [start0, w] = list.column(0, false, 100, 0);
    EXPECT_EQ(start0, 5.0f);
    EXPECT_NEAR(w, 26.6667f, 1e-3);
    auto [start2, w2] = list.column(2, false, 100, 0);
    EXPECT_NEAR(start2, 5 + 2 * (5 + 26.6667f), 1e-3);
    EXPECT_EQ(w2, w);
    // In character-cell mode the width snaps down to whole cells.
    EXPECT_EQ(list.column(1, true, 100, 1).second, 26.0f);
    // Too narrow for its paddings: no negative width.
    EXPECT_EQ(list.column(0, false, 5, 0).second, 0.0f);
}

TEST(ListStateConfig, SettersThatChangeNothingLeaveTheListClean) {
    ListState list = state_with_rows(10);
    list.dirty = false;
    list.set_estimated(0);
    list.set_estimated(-5);
    list.set_estimated(50);
    list.set_columns(1);
    list.set_count(10);
    list.set_content({0, 0, 0, 0, 0, 0});
    list.set_mirrored(true);  // vertical list: the mirror does not touch its geometry
    EXPECT_FALSE(list.dirty);
    list.set_estimated(60);
    EXPECT_TRUE(list.dirty);
    EXPECT_EQ(list.content_len(), 600.0f);
}

TEST(ListStateConfig, StickyAndKeptRowsAreSortedWithoutDuplicates) {
    ListState list;
    list.set_sticky({5, 2, 5});
    EXPECT_EQ(list.sticky, (std::vector<uint32_t>{2, 5}));
    list.set_kept({9, 1, 9, 3});
    EXPECT_EQ(list.kept, (std::vector<uint32_t>{1, 3, 9}));
    list.dirty = false;
    list.set_sticky({2, 5, 2});
    EXPECT_FALSE(list.dirty);
}

TEST(ListStateConfig, ExplicitContentStyleWinsUnlessAllZero) {
    ListState list = state_with_rows(2);
    list.set_class_content({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(list.padding(), (std::array<float, 4>{1, 2, 3, 4}));
    list.set_content({10, 0, 0, 0, 0, 0});
    EXPECT_EQ(list.padding(), (std::array<float, 4>{10, 0, 0, 0}));
    EXPECT_EQ(list.gaps(), (std::array<float, 2>{0, 0}));
    list.set_content({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(list.gaps(), (std::array<float, 2>{5, 6}));
    // Changing the cross padding asks the round to size the columns again.
    list.cross_extent = 300;
    list.set_class_content({1, 7, 3, 4, 5, 6});
    EXPECT_TRUE(std::isnan(list.cross_extent));
}

TEST(ListStateConfig, HorizontalPaddingFollowsTheMirror) {
    ListState list = state_with_rows(2);
    list.set_horizontal(true);
    list.set_content({1, 20, 3, 10, 0, 0});
    EXPECT_EQ(list.start_padding(), 10.0f);
    EXPECT_EQ(list.content_len(), 10 + 100 + 20);
    list.set_mirrored(true);
    EXPECT_EQ(list.start_padding(), 20.0f);
    EXPECT_EQ(list.item_at(0), 20.0f);
}

TEST(ListStateConfig, ParentViewportSavesAndRestoresDirection) {
    ListState list;
    list.inverted = true;
    list.set_follow_end(10.0f);
    list.set_parent(true);
    EXPECT_FALSE(list.inverted);
    EXPECT_FALSE(list.follow_end);
    EXPECT_EQ(list.ignored, ListState::IGNORED_INVERTED | ListState::IGNORED_FOLLOW_END);
    // While in the parent's viewport a threshold is only noted as ignored.
    list.set_follow_end(4.0f);
    EXPECT_FALSE(list.follow_end);
    list.set_parent(false);
    EXPECT_TRUE(list.inverted);
    EXPECT_EQ(list.follow_end, 10.0f);
    EXPECT_TRUE(std::isnan(list.end_anchor));
}

TEST(ListStateConfig, InvertedAndEndAlignedGeometry) {
    ListState list = state_with_rows(4, 500, 0);  // 200 of content in a 500 viewport
    list.inverted = true;
    EXPECT_EQ(list.content_len(), 500.0f);
    // Row 0 sits at the far end of the content.
    EXPECT_EQ(list.to_content(list.item_at(0), 50), 450.0f);
    EXPECT_EQ(list.natural_offset(), 0.0f);
    list.inverted = false;
    list.align_end = true;
    EXPECT_EQ(list.to_content(0, 50), 300.0f);
    EXPECT_EQ(list.natural_offset(), -300.0f);
}

TEST(ListStateConfig, ShrinkingTheCountUnbindsCellsBeyondIt) {
    ListState list = state_with_rows(10);
    list.slots.resize(2);
    list.slots[0].bound = 3;
    list.slots[0].rendered = 3;
    list.slots[1].bound = 8;
    list.slots[1].rendered = 8;
    list.end_latch = 10;
    list.set_count(5);
    EXPECT_EQ(list.slots[0].bound, 3u);
    EXPECT_FALSE(list.slots[1].bound);
    EXPECT_FALSE(list.slots[1].rendered);
    EXPECT_FALSE(list.end_latch);
    EXPECT_TRUE(list.count_changed);
    // Rows that come back are new rows: they start from the estimate.
    list.measured(4, 90);
    list.set_count(10);
    EXPECT_EQ(list.row_extent(4), 90.0f);
    EXPECT_TRUE(std::isnan(list.measured_extent(7)));
}

TEST(ListStateConfig, CellsRegisterAndReportWhatTheyShow) {
    ListState list;
    list.add_slot_cell(CellKind::Row, 3, 40);
    ASSERT_EQ(list.slots.size(), 4u);
    EXPECT_EQ(list.slots[3].node, 40u);
    list.rendered(40, 12);
    EXPECT_EQ(list.slots[3].rendered, 12u);
    list.rendered(99, 1);  // no such cell: nothing happens
    EXPECT_TRUE(list.frees(40));
    list.slots[3].wanted = 12;
    EXPECT_FALSE(list.frees(40));
    EXPECT_TRUE(list.has_paced());
    list.slots[3].bound = 12;
    EXPECT_FALSE(list.has_paced());
}

}  // namespace
