// A list's scroll model: issued scrolls and their acknowledgement, velocity, targets, end
// anchoring, the position reported to scripts and sticky ranges.
#include "kiv-core/core/lists/list_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kiv_core::core::list::ListState;
using kiv_core::core::list::PinStep;
using kiv_core::core::list::ScrollTarget;

ListState scroll_list(uint32_t rows, float viewport, float offset) {
    ListState list;
    list.set_count(rows);
    list.viewport = viewport;
    list.offset = offset;
    return list;
}

ScrollTarget row_target(uint32_t index, float position = 0, float offset = 0) {
    return ScrollTarget{ScrollTarget::Kind::Row, index, position, offset};
}

TEST(ListScroll, AnOlderReportReplaysTheScrollsStillOnTheirWay) {
    ListState list = scroll_list(100, 500, 200);
    list.issue_scroll_by(100);
    list.offset += 100;
    list.issue_scroll_to(900);
    list.offset = 900;
    ASSERT_EQ(list.issued.size(), 2u);
    // The platform has applied neither: 250 + 100, then to 900.
    list.reported(0, 250);
    EXPECT_EQ(list.offset, 900.0f);
    EXPECT_EQ(list.issued.size(), 2u);
    // It applied the scroll-by only: its report plus nothing but the scroll-to still to come.
    list.reported(1, 350);
    EXPECT_EQ(list.offset, 900.0f);
    ASSERT_EQ(list.issued.size(), 1u);
    EXPECT_EQ(list.issued[0].seq, 2u);
    list.reported(2, 880);
    EXPECT_EQ(list.offset, 880.0f);
    EXPECT_TRUE(list.issued.empty());
}

TEST(ListScroll, ReportsSettleOrDropTheTarget) {
    ListState list = scroll_list(100, 500, 0);
    list.target = row_target(20);
    list.target_offset = 1000;
    list.target_waiting = true;
    list.dirty = false;
    list.reported(0, 999.5f);
    EXPECT_FALSE(list.target_waiting);
    EXPECT_TRUE(list.target);
    EXPECT_TRUE(list.dirty);
    // Nothing waiting, and the view lands 30 points away: the user scrolled away.
    list.reported(0, 1030);
    EXPECT_FALSE(list.target);

    // While a scroll is still issued the target is left alone.
    ListState busy = scroll_list(100, 500, 0);
    busy.target = row_target(20);
    busy.target_offset = 1000;
    busy.issue_scroll_to(1000);
    busy.reported(0, 300);
    EXPECT_TRUE(busy.target);
}

TEST(ListScroll, VelocityDecaysOnSmallStepsInTheSameDirection) {
    ListState list = scroll_list(1000, 500, 0);
    list.reported(0, 100);
    EXPECT_EQ(list.velocity, 100.0f);
    list.reported(0, 150);  // 50 < 75: decays by a quarter
    EXPECT_EQ(list.velocity, 75.0f);
    list.reported(0, 230);  // 80 >= 56.25: the step itself
    EXPECT_EQ(list.velocity, 80.0f);
    list.reported(0, 220);  // other direction
    EXPECT_EQ(list.velocity, -10.0f);
    list.reported(0, 220.5f);
    EXPECT_EQ(list.velocity, 0.5f);
    EXPECT_TRUE(list.moved);
    // An inverted list counts steps towards its natural end as forward.
    ListState inverted = scroll_list(1000, 500, 500);
    inverted.inverted = true;
    inverted.reported(0, 400);
    EXPECT_EQ(inverted.velocity, 100.0f);
    ListState still = scroll_list(1000, 500, 0);
    still.reported(0, 0.5f);
    EXPECT_FALSE(still.moved);
}

TEST(ListScroll, TargetOffsets) {
    ListState list = scroll_list(100, 400, 0);
    EXPECT_EQ(list.target_offset_of(row_target(10, 0.5f)), 325.0f);
    EXPECT_EQ(list.target_offset_of(row_target(10, 0, 20)), 480.0f);
    // Beyond the last row: the last row; beyond the end: clamped to the end.
    EXPECT_EQ(list.target_offset_of(row_target(5000)), 4600.0f);
    EXPECT_EQ(list.target_offset_of(row_target(99, 1)), 4600.0f);
    EXPECT_EQ(list.target_offset_of(ScrollTarget{}), 4600.0f);
    EXPECT_EQ(list.clamped(99999), 4600.0f);
    EXPECT_EQ(list.clamped(-5), 0.0f);
    list.inverted = true;
    EXPECT_EQ(list.target_offset_of(ScrollTarget{}), 0.0f);
    // Row 0 of an inverted list sits at the far end of the content.
    EXPECT_EQ(list.target_offset_of(row_target(0, 1)), 4600.0f);
    // A short list has nowhere to scroll.
    ListState short_list = scroll_list(3, 400, 0);
    EXPECT_EQ(short_list.target_offset_of(row_target(2, 0.5f)), 0.0f);
    EXPECT_EQ(short_list.target_offset_of(ScrollTarget{}), 0.0f);
}

TEST(ListScroll, FollowingATargetUntilTheRowsInViewAreMeasured) {
    ListState list = scroll_list(100, 500, 0);
    list.target = row_target(20);
    PinStep step = list.follow_pin(0);
    EXPECT_EQ(step.kind, PinStep::Kind::Jumped);
    EXPECT_EQ(step.value, 1000.0f);
    EXPECT_EQ(list.offset, 1000.0f);
    EXPECT_TRUE(list.target);  // rows in view are still estimates
    // Rows above grow when measured: the target follows them.
    for (uint32_t r = 0; r < 20; ++r) list.measured(r, 60);
    step = list.follow_pin(0);
    EXPECT_EQ(step.kind, PinStep::Kind::Jumped);
    EXPECT_EQ(step.value, 200.0f);
    for (uint32_t r = 20; r < 40; ++r) list.measured(r, 50);
    step = list.follow_pin(0);
    EXPECT_EQ(step.kind, PinStep::Kind::Nothing);
    EXPECT_FALSE(list.target);
    EXPECT_EQ(list.follow_pin(0).kind, PinStep::Kind::Nothing);
}

TEST(ListScroll, AnAnimatedTargetIsAimedAgainOnlyWhenItMoved) {
    ListState list = scroll_list(100, 500, 0);
    list.target = row_target(20);
    list.target_offset = 1000;
    list.target_waiting = true;
    EXPECT_EQ(list.follow_pin(0).kind, PinStep::Kind::Nothing);
    list.measured(3, 90);  // the target moves by 40
    PinStep step = list.follow_pin(0);
    EXPECT_EQ(step.kind, PinStep::Kind::Animate);
    EXPECT_EQ(step.value, 1040.0f);
    EXPECT_EQ(list.target_offset, 1040.0f);
}

TEST(ListScroll, FollowingTheEnd) {
    struct EndCase {
        float from_end;
        bool follows;
    };
    for (EndCase c : {EndCase{5, true}, EndCase{20, false}}) {
        ListState list = scroll_list(100, 500, 0);  // 5000 of content, end at 4500
        list.set_follow_end(10.0f);
        EXPECT_EQ(list.anchor_end(0), 0.0f);  // the first call learns where the end is
        list.offset = 4500 - c.from_end;
        list.set_count(110);
        float d = list.anchor_end(0);
        if (c.follows) {
            EXPECT_EQ(list.offset, 5000.0f);
            EXPECT_EQ(d, 500.0f + c.from_end);
        } else {
            EXPECT_EQ(list.offset, 4500 - c.from_end);
            EXPECT_EQ(d, 0.0f);
        }
        EXPECT_EQ(list.end_anchor, 5000.0f);
    }
}

TEST(ListScroll, EndAlignedListsGoToTheEndFirstAndWaitForTheLastRow) {
    ListState list = scroll_list(20, 500, 0);  // 1000 of content
    list.align_end = true;
    EXPECT_EQ(list.anchor_end(0), 500.0f);
    EXPECT_EQ(list.offset, 500.0f);
    // A new last row, not yet measured, close to the view: following waits.
    list.set_count(21);
    EXPECT_EQ(list.anchor_end(0), 0.0f);
    EXPECT_EQ(list.offset, 500.0f);
    list.measured(20, 50);
    EXPECT_EQ(list.anchor_end(0), 50.0f);
    EXPECT_EQ(list.offset, 550.0f);
}

TEST(ListScroll, InvertedListsAreAnchoredAtTheirEnd) {
    ListState list = scroll_list(20, 500, 0);
    list.inverted = true;
    EXPECT_EQ(list.anchor_end(0), 500.0f);  // unknown anchor: from the current offset
    list.set_count(30);                      // rows arrive at the natural end (the top)
    EXPECT_EQ(list.anchor_end(0), 500.0f);
    EXPECT_EQ(list.offset, 1000.0f);
    EXPECT_EQ(list.natural_offset(), 0.0f);  // still showing row 0 at the bottom
    EXPECT_EQ(list.pending_shift, 0.0f);
}

TEST(ListScroll, ParentViewport) {
    ListState list = scroll_list(100, 0, 0);
    list.set_parent(true);
    EXPECT_TRUE(list.set_outer(false, 300, 0, 600, 8000));
    EXPECT_EQ(list.viewport, 600.0f);
    EXPECT_EQ(list.offset, -300.0f);
    EXPECT_EQ(list.outer_min, -300.0f);
    EXPECT_EQ(list.outer_max, 7700.0f);
    EXPECT_FALSE(list.set_outer(false, 300, 0, 600, 8000));
    list.target = row_target(10);
    list.target_offset = 500;
    list.target_waiting = true;
    // The list moved down inside its parent by 100: the target moves with it.
    EXPECT_TRUE(list.set_outer(true, 400, 0, 600, 8000));
    EXPECT_EQ(list.target_offset, 400.0f);
    EXPECT_EQ(list.clamped(-1000), -400.0f);
    EXPECT_EQ(list.target_offset_of(row_target(10)), 500.0f);
}

TEST(ListScroll, ScrollPositionForScripts) {
    ListState list = scroll_list(100, 500, 1030);
    auto pos = list.scroll_position();
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->row, 20u);
    EXPECT_EQ(pos->inside, 30.0f);
    EXPECT_FALSE(scroll_list(0, 500, 0).scroll_position());
    EXPECT_FALSE(scroll_list(10, 0, 0).scroll_position());
}

TEST(ListScroll, StickyRanges) {
    ListState list = scroll_list(100, 500, 0);
    list.set_sticky({5, 20});
    list.sticky_offset = 10;
    list.sticky_tag = 7;
    auto first = list.sticky_range(5, 33, 40);
    EXPECT_EQ(first.value, 7u);
    EXPECT_EQ(first.node, 33u);
    EXPECT_EQ(first.start, 240.0f);
    EXPECT_EQ(first.end, 1000.0f - 40 - 10);
    // The last sticky row of an own-viewport list never stops sticking.
    EXPECT_EQ(list.sticky_range(20, 34, 40).end, std::numeric_limits<float>::infinity());
    // In a parent's viewport it leaves with the end of the list, in the parent's offsets.
    list.set_parent(true);
    list.set_outer(false, 300, 0, 600, 8000);
    auto last = list.sticky_range(20, 34, 40);
    EXPECT_EQ(last.start, 990.0f + 300);
    EXPECT_EQ(last.end, 5000.0f - 40 - 10 + 300);
}

TEST(ListScroll, JumpsAndIssuedScrollsKeepTheirOrder) {
    ListState list = scroll_list(100, 500, 0);
    list.issue_scroll_by(5);
    list.issue_scroll_to(10);
    EXPECT_EQ(list.issued[0].kind, 0u);
    EXPECT_EQ(list.issued[1].kind, 1u);
    EXPECT_EQ(list.issued[1].seq, 2u);
    list.inverted = true;
    list.jump(300);
    EXPECT_EQ(list.offset, 300.0f);
    EXPECT_EQ(list.end_anchor, 4500.0f);
}

}  // namespace
