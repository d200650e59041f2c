// Lists laid out in a parent's viewport: switching the mode before and after the list's view is
// made, the spacer that gives the list its length, the warnings for properties such a list cannot
// honour, and the sticky ranges of a scroll view with lists in its viewport.
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
namespace lp = ops::prop;
using ops::Tag;

struct ListViewport : ::testing::Test {
    static constexpr uint32_t SCROLL = 2, LIST = 3;
    kt::CoreHarness h{400, 600};
    log::Capture logs;

    core::list::ListState& model() { return *h.node(LIST).list()->model; }

    // A scroll view 400 high holding a list of 100 rows of 50.
    void page(bool parent) {
        h.create(SCROLL, Tag::Scroll);
        h.style(SCROLL, kt::CoreHarness::sized(300, 400));
        h.insert(1, SCROLL);
        h.create(LIST, Tag::List);
        style::Style s;
        s.layout.flex_shrink = 0;
        h.style(LIST, s);
        if (parent) h.prop(LIST, lp::Viewport{ops::ListViewport::Parent});
        h.prop(LIST, lp::Count{100});
        h.insert(SCROLL, LIST);
    }

    std::vector<std::string> warnings() { return logs.messages("js"); }

    uint8_t created_class(uint32_t id) {
        for (const auto& item : h.sink.last().items)
            if (auto* create = std::get_if<mount::item::Create>(&item); create && create->id == id)
                return create->view_class;
        ADD_FAILURE() << "no Create for " << id;
        return 255;
    }
};

TEST_F(ListViewport, AParentViewportListIsAsLongAsItsContentInsideTheScrollView) {
    page(true);
    h.commit();
    EXPECT_EQ(created_class(LIST), 0) << "a plain view, not a scroll view";
    ASSERT_TRUE(model().spacer);
    EXPECT_EQ(model().spacer->length, 5000.0f);
    EXPECT_EQ(h.node(LIST).last_frame[3], 5000.0f);
    EXPECT_EQ(h.node(SCROLL).scroll()->dependents, std::vector<core::Key>{h.key(LIST)});
    // More rows lengthen the spacer and with it the list.
    h.prop(LIST, lp::Count{120});
    h.commit();
    EXPECT_EQ(model().spacer->length, 6000.0f);
    EXPECT_EQ(h.node(LIST).last_frame[3], 6000.0f);
}

TEST_F(ListViewport, AnUnchangedLengthLeavesTheSpacerAloneUnlessForced) {
    page(true);
    h.commit();
    const uint32_t spacer = model().spacer->layout_node;
    h.core.layout_dirty = false;
    core::viewport::sync_spacer(h.core, h.key(LIST), false);
    EXPECT_FALSE(h.core.layout_dirty);
    core::viewport::sync_spacer(h.core, h.key(LIST), true);
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_TRUE(h.core.layout.dirty(spacer));
}

TEST_F(ListViewport, SwitchingToParentAndBackBeforeTheViewIsMadeLeavesAScrollView) {
    page(true);
    h.prop(LIST, lp::Viewport{ops::ListViewport::Own});
    h.commit();
    EXPECT_FALSE(model().spacer);
    EXPECT_FALSE(model().parent_viewport);
    EXPECT_TRUE(h.node(SCROLL).scroll()->dependents.empty());
    EXPECT_TRUE(h.core.layout.children(*h.node(LIST).layout_node).empty());
    EXPECT_EQ(created_class(LIST), core::view_class(core::NodeKind::List));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ListViewport, AViewMadeInThisBatchIsMadeAgainOfTheOtherKind) {
    page(false);
    // The list's view is made by the insert; the batch is not sent yet.
    ASSERT_TRUE(h.node(LIST).created);
    h.prop(LIST, lp::Viewport{ops::ListViewport::Parent});
    h.commit();
    EXPECT_EQ(created_class(LIST), 0);
    EXPECT_TRUE(model().spacer);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ListViewport, TheModeOfAListMadeEarlierIsFixedAndSaysSoOnce) {
    page(false);
    h.commit();
    h.prop(LIST, lp::Viewport{ops::ListViewport::Own});  // the same value: nothing at all
    EXPECT_TRUE(warnings().empty());
    h.prop(LIST, lp::Viewport{ops::ListViewport::Parent});
    h.prop(LIST, lp::Viewport{ops::ListViewport::Parent});
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "List 3: `viewport` is fixed when the list is made; the change is ignored (render a new list)"});
    EXPECT_FALSE(model().parent_viewport);
    EXPECT_FALSE(model().spacer);
}

TEST_F(ListViewport, EachIgnoredPropertyIsWarnedOnceInTheTablesOrder) {
    h.create(LIST, Tag::List);
    h.apply(ops::op::Listen{LIST, ops::EventKind::Scroll, true});
    h.prop(LIST, lp::Inverted{true});
    h.prop(LIST, lp::Viewport{ops::ListViewport::Parent});
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "List 3 (viewport=\"parent\") ignores `inverted`: it needs a scroll view of its own (viewport=\"own\")",
                  "List 3 (viewport=\"parent\") ignores `onScroll` and the other scroll events: the scroll view around "
                  "the list scrolls it"}));
    logs.clear();
    h.apply(ops::op::Listen{LIST, ops::EventKind::ScrollEnd, true});
    h.prop(LIST, lp::ScrollValue{ops::AnimatedRef{7}});
    h.prop(LIST, lp::ScrollValue{ops::AnimatedRef{8}});
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "List 3 (viewport=\"parent\") ignores `scrollValue`: the scroll view around the list "
                              "scrolls it"});
}

TEST_F(ListViewport, AReleasedListLeavesItsScrollViewAndTakesItsSpacer) {
    page(true);
    h.commit();
    const uint32_t spacer = model().spacer->layout_node;
    h.must(ops::op::Release{LIST});
    EXPECT_TRUE(h.node(SCROLL).scroll()->dependents.empty());
    EXPECT_FALSE(h.core.layout.contains(spacer));
    h.commit();
}

TEST_F(ListViewport, AScrollToARowOfAParentViewportListScrollsTheViewAroundIt) {
    h.create(SCROLL, Tag::Scroll);
    h.style(SCROLL, kt::CoreHarness::sized(300, 400));
    h.insert(1, SCROLL);
    style::Style heading = kt::CoreHarness::sized(300, 150);
    heading.layout.flex_shrink = 0;
    h.create(5);
    h.style(5, heading);
    h.insert(SCROLL, 5);
    h.create(LIST, Tag::List);
    style::Style s;
    s.layout.flex_shrink = 0;
    h.style(LIST, s);
    h.prop(LIST, lp::Viewport{ops::ListViewport::Parent});
    h.prop(LIST, lp::Count{100});
    h.insert(SCROLL, LIST);
    h.commit();
    h.must(ops::op::Command{ops::command::ScrollToIndex{20, false, 0, 0}, LIST});
    h.commit();
    std::vector<std::pair<uint32_t, float>> scrolled;
    for (const auto& item : h.sink.last().items)
        if (auto* c = std::get_if<mount::item::Command>(&item))
            if (auto* to = std::get_if<ops::command::ScrollTo>(&*c->command)) scrolled.emplace_back(c->id, to->y);
    // Row 20 starts 1000 into the list, which starts 150 into the scroll view's content.
    EXPECT_EQ(scrolled, (std::vector<std::pair<uint32_t, float>>{{SCROLL, 1150.0f}}));
    // The scroll is numbered, so that the list expects its offset until the platform reports it.
    const core::ScrollState& outer = *h.node(SCROLL).scroll();
    ASSERT_EQ(outer.issued_scrolls.size(), 1u);
    EXPECT_EQ(core::parent_viewport::scroll_offset(outer), 1150.0f);
    core::viewport::set_scroll_offset(h.core, SCROLL, std::get<0>(outer.issued_scrolls[0]), 0, 1150);
    EXPECT_TRUE(outer.issued_scrolls.empty());
}

TEST(ListStickyRanges, AScrollViewPinsItsListsRowsAndItsOwnViewsInHeaderOrder) {
    kt::CoreHarness h;
    h.view(2, 1, 300, 400, Tag::Scroll);
    h.view(3, 2, 300, 100, Tag::List);
    h.view(4, 2, 300, 100, Tag::List);
    h.commit();
    core::Key scroll = h.key(2);
    auto range = [](uint32_t node, float start) { return core::StickyRange{std::nullopt, node, start, start + 10}; };
    h.node(2).scroll()->dependents = {h.key(3), h.key(4)};
    h.node(3).list()->model->sticky_ranges = {range(30, 0), range(12, 5)};
    h.node(4).list()->model->sticky_ranges = {range(20, 7)};
    h.core.list_round().host_ranges[scroll] = {range(15, 1)};
    auto ranges = core::viewport::sticky_ranges(h.core, scroll);
    std::vector<uint32_t> order;
    for (const auto& r : ranges) order.push_back(r.node);
    EXPECT_EQ(order, (std::vector<uint32_t>{12, 15, 20, 30}));
    // A list in its parent's viewport pins nothing itself.
    h.create(5, Tag::List);
    h.prop(5, lp::Viewport{ops::ListViewport::Parent});
    h.node(5).list()->model->sticky_ranges = {range(40, 0)};
    EXPECT_TRUE(core::viewport::sticky_ranges(h.core, h.key(5)).empty());
}

}  // namespace
}  // namespace kiv_core
