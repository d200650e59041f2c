// Scroll offsets reported by the platform, the first node shown at an offset, and frame waiters.

#include "kiv-core/core/core.h"
#include "kiv-core/core/scroll/culling_state.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_core::core {
namespace {

using ops::Tag;

class ScrollOffsets : public ::testing::Test {
protected:
    testing::CoreHarness h;
};

TEST_F(ScrollOffsets, TheFirstShownNodeIsFoundDownTheTreeAtTheOffset) {
    // A scroll view holding three rows of 100; the second row holds two halves of 50.
    h.view(10, 1, 300, 200, Tag::Scroll);
    h.view(20, 10, 300, 100);
    h.view(22, 10, 300, 100);
    h.view(24, 10, 300, 100);
    h.view(30, 22, 300, 50);
    h.view(32, 22, 300, 50);
    h.view(26, 10, 300, 0);
    h.commit();
    struct Case {
        float offset;
        uint32_t node;
        float top;
    };
    const Case cases[] = {{0, 20, 0}, {99, 20, 0}, {100, 22, 100}, {120, 30, 100}, {160, 32, 150}, {250, 24, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        auto shown = viewport::first_shown(h.core, h.key(10), c.offset);
        ASSERT_TRUE(shown);
        EXPECT_EQ(h.core.node(shown->node).id, c.node);
        EXPECT_EQ(shown->top, c.top);
    }
    EXPECT_FALSE(viewport::first_shown(h.core, h.key(10), 400));
    EXPECT_FALSE(viewport::first_shown(h.core, h.key(20), 0));
}

TEST_F(ScrollOffsets, AReportFinishesAPendingScrollOfTheSameOrAnOlderNumber) {
    h.view(10, 1, 100, 100, Tag::Scroll);
    ScrollState& s = *h.node(10).scroll();
    s.awaited = 5;
    viewport::set_scroll_offset(h.core, 10, 4, 0, 10);
    EXPECT_EQ(s.awaited, std::optional<uint32_t>(5));
    EXPECT_EQ(std::pair(s.offset_x, s.offset_y), std::pair(0.0f, 10.0f));
    viewport::set_scroll_offset(h.core, 10, 5, 0, 20);
    EXPECT_FALSE(s.awaited);
    // Unknown views are ignored.
    viewport::set_scroll_offset(h.core, 99, 1, 0, 0);
}

TEST_F(ScrollOffsets, ScrollingAPointerHintsSubjectDismissesItButNotOneHeldByFocus) {
    h.view(10, 1, 100, 100, Tag::Scroll);
    h.create(20, Tag::Text);
    h.insert(10, 20);
    h.create_text(22, "subject");
    h.insert(20, 22);
    for (uint32_t id : {40u, 42u}) {
        h.create(id, Tag::Overlay);
        h.insert(22, id);
        h.prop(id, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 1}})});
        h.node(id).listeners.set(ops::EventKind::Dismiss, true);
        OverlayState& s = *overlay::state(h.core, h.key(id));
        s.hint_point = std::pair(5.0f, 5.0f);
        s.hovered = true;
        s.shown = true;
        s.focused = id == 42;
    }
    ASSERT_EQ(overlay::hint_anchor(h.core, h.key(40)), h.key(22));
    h.core.events.clear();
    viewport::set_scroll_offset(h.core, 10, 1, 0, 30);
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].node, 40u);
    EXPECT_FALSE(overlay::state(h.core, h.key(40))->hint_point);
    EXPECT_TRUE(overlay::state(h.core, h.key(42))->shown);
}

TEST(StickyOrder, RangesSortByHeaderWithTheRecordedHeaderLast) {
    std::vector<StickyRange> ranges{{std::nullopt, 30, 0, 10}, {std::nullopt, 12, 0, 10},
                                    {std::nullopt, 20, 5, 10}, {std::nullopt, 12, 20, 30}};
    auto nodes = [](const std::vector<StickyRange>& list) {
        std::vector<std::pair<uint32_t, float>> out;
        for (const auto& r : list) out.emplace_back(r.node, r.start);
        return out;
    };
    using Pairs = std::vector<std::pair<uint32_t, float>>;
    EXPECT_EQ(nodes(viewport::order_sticky(ranges, std::nullopt)), (Pairs{{12, 0}, {12, 20}, {20, 5}, {30, 0}}));
    EXPECT_EQ(nodes(viewport::order_sticky(ranges, 12u)), (Pairs{{20, 5}, {30, 0}, {12, 0}, {12, 20}}));
}

TEST(PageLists, AParentViewportListCanOnlyLieBelowNodesWithChildren) {
    testing::CoreHarness h;
    h.view(10, 1, 100, 100);
    h.create(20, Tag::Text);
    h.create_text(22, "x");
    h.insert(20, 22);
    h.create(30, Tag::List);
    EXPECT_FALSE(viewport::may_hold_page_list(h.core, h.key(10)));
    EXPECT_FALSE(viewport::may_hold_page_list(h.core, h.key(20)));
    EXPECT_FALSE(viewport::may_hold_page_list(h.core, h.key(30)));
    h.node(30).list()->parent_viewport = true;
    EXPECT_TRUE(viewport::may_hold_page_list(h.core, h.key(30)));
    EXPECT_TRUE(viewport::may_hold_page_list(h.core, h.key(1)));
    // Scrolling marks the lists in the view's viewport.
    h.view(40, 1, 100, 100, Tag::Scroll);
    h.node(40).scroll()->dependents = {h.key(30)};
    h.node(30).list()->dirty = false;
    viewport::set_scroll_offset(h.core, 40, 1, 0, 10);
    EXPECT_TRUE(h.node(30).list()->dirty);
}

TEST(FrameWaiters, EveryWaiterWakesOnceInOrderAndWaitingAgainNeedsTheNextFrame) {
    testing::CoreHarness h;
    std::vector<int> woken;
    auto a = std::make_shared<FrameSlot>();
    auto b = std::make_shared<FrameSlot>();
    a->waker = [&] { woken.push_back(1); };
    b->waker = [&] { woken.push_back(2); };
    h.core.settling.frame_waiters = {a, b};
    h.core.class_core.focus_blurred = true;
    viewport::run_frame(h.core, 1.5);
    EXPECT_EQ(woken, (std::vector<int>{1, 2}));
    EXPECT_EQ(a->time, std::optional<double>(1.5));
    EXPECT_FALSE(h.core.class_core.focus_blurred);
    EXPECT_TRUE(h.core.settling.frame_waiters.empty());
    viewport::run_frame(h.core, 2.0);
    EXPECT_EQ(woken.size(), 2u);
    EXPECT_EQ(a->time, std::optional<double>(1.5));
}

TEST(CullState, OnlyAScrollViewThatCannotZoomIsAScopeAndListsCellsAndFloatingViewsEndTheSearch) {
    testing::CoreHarness h;
    h.core.cycle.culling_enabled = true;
    // 1 ─ 10 scroll ─ 20 ─ 30 list ─ 40 cell ─ 50
    //                  ├ 60 overlay ─ 62
    //                  └ 70 scroll (zoomable) ─ 80
    h.view(10, 1, 100, 100, Tag::Scroll);
    h.view(20, 10, 100, 100);
    h.create(30, Tag::List);
    h.insert(20, 30);
    h.create(40, Tag::Cell);
    h.insert(30, 40);
    h.view(50, 40, 10, 10);
    h.create(60, Tag::Overlay);
    h.insert(20, 60);
    h.view(62, 60, 10, 10);
    h.view(70, 20, 50, 50, Tag::Scroll);
    h.prop(70, ops::Prop(ops::prop::Scroll{ops::ScrollProp(ops::scroll_prop::MaximumZoomScale{3})}));
    h.view(80, 70, 10, 10);
    struct Case {
        uint32_t node;
        std::optional<uint32_t> scope;
    };
    const Case cases[] = {{20, 10}, {50, std::nullopt}, {40, std::nullopt}, {62, std::nullopt},
                          {80, std::nullopt}, {70, 10}, {10, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        auto scope = cull::cull_scope(h.core, h.key(c.node));
        EXPECT_EQ(scope ? std::optional<uint32_t>(h.core.node(*scope).id) : std::nullopt, c.scope);
    }
    // Culling switched off, or laid out in character cells: no scope at all.
    h.core.cycle.culling_enabled = false;
    EXPECT_FALSE(cull::cull_scope(h.core, h.key(20)));
    h.core.cycle.culling_enabled = true;
    h.core.layout.set_grid(CellGrid{8.0f, 16.0f});
    EXPECT_FALSE(cull::cull_scope(h.core, h.key(20)));
}

TEST(CullState, UncullingMountsEveryCulledAncestorOutermostFirstOrNothing) {
    testing::CoreHarness h;
    h.create(10);
    h.create(20);
    h.create(22);
    h.insert(10, 20);
    h.insert(20, 22);
    h.node(10).created = true;
    h.node(20).held_back = true;
    // 22 is neither mounted nor culled: nothing is mounted.
    EXPECT_FALSE(cull::uncull(h.core, h.key(22)));
    EXPECT_FALSE(h.node(20).created);
    h.node(22).held_back = true;
    h.core.mount.clear();
    EXPECT_TRUE(cull::uncull(h.core, h.key(22)));
    EXPECT_TRUE(h.node(20).created);
    EXPECT_FALSE(h.node(20).held_back);
    std::vector<std::pair<uint32_t, uint32_t>> inserts;
    for (const auto& item : h.core.mount)
        if (auto* i = std::get_if<mount::item::Insert>(&item)) inserts.emplace_back(i->parent, i->child);
    // The outermost culled node goes under the mounted one; the inner one comes with it, once.
    std::sort(inserts.begin(), inserts.end());
    EXPECT_EQ(inserts, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 20}, {20, 22}}));
    EXPECT_TRUE(h.node(22).created);
}

TEST(CullState, ARowIsAskedForOnce) {
    testing::CoreHarness h;
    h.create(10);
    cull::ask_row(h.core, h.key(10));
    cull::ask_row(h.core, h.key(10));
    EXPECT_EQ(h.core.cycle.asked_rows, std::vector<uint32_t>{10});
    // The asked rows go to the script side with the next events, once.
    std::vector<core::JsEvent> events;
    h.core.take_events(events);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<std::vector<uint32_t>>(events[0].payload));
    EXPECT_EQ(std::get<std::vector<uint32_t>>(events[0].payload), std::vector<uint32_t>{10});
    events.clear();
    cull::ask_row(h.core, h.key(10));
    h.core.take_events(events);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace kiv_core::core
