// The commit round's list phases against a real core: lists updated with their viewports, sticky
// ranges of sticky views and built-in bars.
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
using ops::Tag;

struct ListRoundPhases : ::testing::Test {
    kt::CoreHarness h;

    // A fixed-size child that keeps its size in a smaller parent.
    void block(uint32_t id, uint32_t parent, float width, float height, Tag tag = Tag::View) {
        h.create(id, tag);
        style::Style s = kt::CoreHarness::sized(width, height);
        s.layout.flex_shrink = 0;
        h.style(id, s);
        h.insert(parent, id);
    }

    size_t sticky_items(uint32_t host) {
        size_t n = 0;
        for (const auto& item : h.core.mount)
            if (auto* s = std::get_if<mount::item::Sticky>(&item); s && s->id == host) ++n;
        return n;
    }
};

TEST_F(ListRoundPhases, AStickyHeaderSticksUntilItsSectionEnds) {
    block(2, 1, 300, 400, Tag::Scroll);
    block(3, 2, 300, 900);  // the section
    block(4, 3, 300, 500);
    h.create(5);
    style::Style header = kt::CoreHarness::sized(300, 30);
    header.layout.flex_shrink = 0;
    header.sticky = true;
    header.layout.inset_mut().top = kiv_layout::Length::percent(0.1f);
    h.style(5, header);
    h.insert(3, 5);
    h.sink.clear();
    h.commit();  // the commit's own sticky phase computes the range and sends it in the batch
    const auto& ranges = h.core.list_round().host_ranges[h.key(2)];
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].node, 5u);
    EXPECT_EQ(ranges[0].start, 460.0f);  // top 500 less 10% of 400
    EXPECT_EQ(ranges[0].end, 830.0f);    // pushed out when the section's end reaches it
    ASSERT_EQ(h.sink.batches().size(), 1u);
    size_t sent = 0;
    for (const auto& item : h.sink.batches()[0].items)
        if (auto* s = std::get_if<mount::item::Sticky>(&item); s && s->id == 2) {
            ++sent;
            // The platform pins the header over the same range.
            ASSERT_TRUE(s->cells);
            EXPECT_EQ(*s->cells, (std::vector<mount::StickyCell>{{std::nullopt, 5, 460.0f, 830.0f}}));
        }
    EXPECT_EQ(sent, 1u);
    // Nothing changed: nothing is sent again.
    h.core.mount.clear();
    core::round::update_sticky(h.core, true);
    EXPECT_EQ(sticky_items(2), 0u);
    // Without a layout and without a sticky change the phase does not run.
    h.core.list_round().host_ranges.clear();
    core::round::update_sticky(h.core, false);
    EXPECT_TRUE(h.core.list_round().host_ranges.empty());
}

TEST_F(ListRoundPhases, StickyViewsWithOnlyABottomInsetGetNoRange) {
    block(2, 1, 300, 400, Tag::Scroll);
    for (uint32_t id : {3u, 5u}) {
        h.create(id);
        style::Style s = kt::CoreHarness::sized(300, 30);
        s.sticky = true;
        s.layout.inset_mut().bottom = kiv_layout::Length::points(0);
        h.style(id, s);
        h.insert(2, id);
    }
    h.commit();
    core::round::update_sticky(h.core, true);
    EXPECT_TRUE(h.core.list_round().host_ranges[h.key(2)].empty());
    EXPECT_TRUE(h.core.list_round().warned_sticky_bottom);
}

TEST_F(ListRoundPhases, ABuiltInBarStaysPinnedOverTheWholeContent) {
    block(2, 1, 300, 400, Tag::Scroll);
    block(3, 2, 10, 400);  // stands in for the bar's view
    h.commit();
    h.node(2).scroll()->scrollbar = h.key(3);
    h.core.list_round().bar_hosts.push_back(h.key(2));
    core::round::update_sticky(h.core, true);
    const auto& ranges = h.core.list_round().host_ranges[h.key(2)];
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].node, 3u);
    EXPECT_EQ(ranges[0].start, 0.0f);
    EXPECT_EQ(ranges[0].end, 1e9f);
}

TEST_F(ListRoundPhases, ListsInTheirOwnViewAndInAParentsViewAreUpdated) {
    block(2, 1, 300, 200, Tag::List);
    h.prop(2, ops::prop::Count{100});
    block(3, 1, 300, 400, Tag::Scroll);
    block(4, 3, 300, 150);
    block(5, 3, 300, 1000, Tag::List);
    h.prop(5, ops::prop::Viewport{ops::ListViewport::Parent});
    h.prop(5, ops::prop::Count{100});
    h.commit();
    h.core.list_round().layout_ran = true;
    core::round::update_lists(h.core);

    const core::list::ListState& own = *h.node(2).list()->model;
    EXPECT_EQ(own.viewport, 200.0f);
    EXPECT_FALSE(own.row_slots.empty());

    const core::list::ListState& inner = *h.node(5).list()->model;
    EXPECT_TRUE(inner.parent_viewport);
    EXPECT_EQ(inner.list_start, 150.0f);
    EXPECT_EQ(inner.viewport, 400.0f);
    EXPECT_EQ(inner.offset, -150.0f);
    // The view shows rows 0..4 (the list starts 150 down a 400 view); the window reaches one
    // viewport further, to position 650, where row 13 starts.
    EXPECT_TRUE(inner.row_slots.count(0));
    EXPECT_TRUE(inner.row_slots.count(13));
    EXPECT_FALSE(inner.row_slots.count(14));
    const auto& deps = h.node(3).scroll()->dependents;
    EXPECT_NE(std::find(deps.begin(), deps.end(), h.key(5)), deps.end());
}

}  // namespace
}  // namespace kiv_core
