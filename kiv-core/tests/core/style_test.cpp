#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::Tag;

namespace {

struct Styles : ::testing::Test {
    kt::CoreHarness h;
};

TEST_F(Styles, TheSameStyleTwiceChangesNothing) {
    style::Style s = kt::CoreHarness::sized(10, 10);
    s.view.background_color = style::Color(0xFF0000FFu);
    h.create(2);
    h.insert(1, 2);
    h.style(2, s);
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #2 background ff0000ff\n");
    h.style(2, s);
    EXPECT_EQ(h.node(2).dirty, 0u);
    EXPECT_EQ(h.commit(), "");
}

TEST_F(Styles, OneChangedPropertySendsOneViewStyle) {
    style::Style s = kt::CoreHarness::sized(10, 10);
    h.view(2, 1, 10, 10);
    h.commit();
    s.view.opacity = 0.5f;
    h.style(2, s);
    EXPECT_EQ(h.commit(), "ViewStyle #2\n");
}

TEST_F(Styles, FlexContainersStartTheirLinesAtTheStartGridsKeepNormal) {
    style::Style s = kt::CoreHarness::sized(10, 10);
    h.view(2, 1, 10, 10);
    h.style(2, s);
    EXPECT_EQ(h.core.layout.style(*h.node(2).layout_node).align_content,
              kiv_layout::ContentAlignment::FlexStart);
    s.layout.display = kiv_layout::Display::Grid;
    h.style(2, s);
    EXPECT_EQ(h.core.layout.style(*h.node(2).layout_node).align_content, std::nullopt);
}

TEST_F(Styles, ChangingZIndexRestacksTheView) {
    h.view(2, 1, 10, 10);
    h.view(3, 1, 10, 10);
    h.commit();
    style::Style s = kt::CoreHarness::sized(10, 10);
    s.z_index = 1;
    h.style(2, s);
    EXPECT_EQ(h.commit({"Insert"}), "Insert #2 into #1\n");
    s.z_index = 0;
    h.style(2, s);
    EXPECT_EQ(h.commit({"Insert"}), "Insert #2 into #1 before #3\n");
}

TEST_F(Styles, ObjectFitOfAnImageMarksOnlyTheImage) {
    h.create(2, Tag::Image);
    h.insert(1, 2);
    h.commit();
    style::Style s;
    s.object_fit = 2;
    h.style(2, s);
    EXPECT_EQ(h.node(2).dirty, core::dirty::IMAGE);
}

TEST_F(Styles, StickyNodesLeaveTheStickyListByTheirFirstEntry) {
    style::Style s = kt::CoreHarness::sized(10, 10);
    s.sticky = true;
    s.layout.inset_mut().top = kiv_layout::Length::points(4);
    h.view(2, 1, 10, 10);
    h.style(2, s);
    EXPECT_EQ(h.core.sticky_nodes, std::vector<core::Key>{h.key(2)});
    EXPECT_EQ(h.core.layout.style(*h.node(2).layout_node).inset().top, kiv_layout::Length::automatic());
    h.core.sticky_changed = false;
    h.style(2, s);
    EXPECT_FALSE(h.core.sticky_changed) << "unchanged insets";
    s.sticky = false;
    h.style(2, s);
    EXPECT_TRUE(h.core.sticky_nodes.empty());
    EXPECT_TRUE(h.core.sticky_changed);
}

TEST_F(Styles, AReleasedStickyNodeLeavesTheStickyList) {
    style::Style s = kt::CoreHarness::sized(10, 10);
    s.sticky = true;
    h.view(2, 1, 10, 10);
    h.style(2, s);
    h.must(ops::op::Release{2});
    EXPECT_TRUE(h.core.sticky_nodes.empty());
    h.create(3);  // reuses the key, and must not count as sticky
    EXPECT_TRUE(h.core.sticky_nodes.empty());
}

TEST_F(Styles, ATextColourOnAViewReachesTheTextBelowIt) {
    h.view(2, 1, 100, 40);
    h.create(3, Tag::Text);
    h.insert(2, 3);
    h.create_text(4, "hi");
    h.insert(3, 4);
    h.commit();
    style::Style s = kt::CoreHarness::sized(100, 40);
    s.text.color = style::Color(0x00FF00FFu);
    h.style(2, s);
    EXPECT_EQ(h.node(3).current_color, std::optional<style::Color>(style::Color(0x00FF00FFu)));
    EXPECT_EQ(h.commit(), "Text #3 \"hi\" at 0,0 100x18\n");
}

TEST_F(Styles, ADetachedNodeFollowsTheRootsDirection) {
    h.node(1).rtl = true;
    h.create(2);
    h.style(2, kt::CoreHarness::sized(10, 10));
    EXPECT_TRUE(h.node(2).rtl);
    h.node(1).rtl = false;
    style::Style s;
    h.style(1, s);
    EXPECT_FALSE(h.node(1).rtl) << "the root without a direction is left to right";
}

TEST_F(Styles, ListCellsSpanTheirListsCrossAxis) {
    h.create(2, Tag::List);
    h.insert(1, 2);
    h.create(3, Tag::Cell);
    h.style(3, kt::CoreHarness::sized(10, 10));
    h.insert(2, 3);
    const auto& style = h.core.layout.style(*h.node(3).layout_node);
    EXPECT_EQ(style.size.width, kiv_layout::Length::percent(1.0f));
    EXPECT_EQ(style.size.height, kiv_layout::Length::points(10));
}

}  // namespace

}  // namespace kiv_core
