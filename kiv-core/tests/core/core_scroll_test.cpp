#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/ops/prop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::EventKind;
using ops::Tag;

namespace {

struct ScrollContent : ::testing::Test {
    kt::CoreHarness h;

    // A horizontal scroll view, right to left when asked.
    void scroll(uint32_t id, float width, bool rtl) {
        h.create(id, Tag::Scroll);
        h.node(id).scroll()->horizontal = true;
        style::Style s = kt::CoreHarness::sized(width, 100);
        if (rtl) s.direction = true;
        h.style(id, s);
        h.insert(1, id);
    }
    std::vector<ops::command::ScrollTo> scroll_tos(uint32_t id) {
        std::vector<ops::command::ScrollTo> out;
        for (const auto& item : h.sink.last().items)
            if (auto* c = std::get_if<mount::item::Command>(&item); c && c->id == id)
                if (auto* to = std::get_if<ops::command::ScrollTo>(&*c->command)) out.push_back(*to);
        return out;
    }
};

TEST_F(ScrollContent, TwoSizesInOneFrameLeaveOneItemWithTheSecond) {
    scroll(2, 300, false);
    h.commit();
    h.core.set_scroll_content(h.key(2), 500, 100);
    h.core.set_scroll_content(h.key(2), 600, 100);
    EXPECT_EQ(h.commit({"ScrollContent"}), "ScrollContent #2 600x100\n");
    h.core.set_scroll_content(h.key(2), 600, 100);
    EXPECT_EQ(h.commit(), "") << "an unchanged size is not sent again";
}

TEST_F(ScrollContent, ARightToLeftViewStaysAnchoredAtItsRightEdge) {
    scroll(2, 300, true);
    h.view(3, 2, 1000, 50);
    EXPECT_NE(h.commit({"ScrollContent"}).find("ScrollContent #2 1000x"), std::string::npos);
    auto first = scroll_tos(2);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].x, 700.0f) << "it starts at its right edge";

    h.core.set_scroll_content(h.key(2), 1200, 100);
    EXPECT_EQ(h.commit({"ScrollContent", "ScrollBy"}), "ScrollContent #2 1200x100\nScrollBy #2 200,0\n");
    h.core.set_scroll_content(h.key(2), 1200, 140);
    EXPECT_EQ(h.commit({"ScrollContent", "ScrollBy"}), "ScrollContent #2 1200x140\n") << "height only";
}

TEST_F(ScrollContent, AShortRightToLeftContentStartsAtZero) {
    scroll(2, 300, true);
    h.view(3, 2, 200, 50);
    h.commit();
    auto tos = scroll_tos(2);
    ASSERT_EQ(tos.size(), 1u);
    EXPECT_EQ(tos[0].x, 0.0f);
}

TEST_F(ScrollContent, AShrinkAfterAnOffsetChangeIsSentAfterIt) {
    scroll(2, 300, true);
    h.commit();
    h.core.set_scroll_content(h.key(2), 500, 100);
    h.commit();
    h.core.set_scroll_content(h.key(2), 700, 100);
    h.core.set_scroll_content(h.key(2), 600, 100);
    EXPECT_EQ(h.commit({"ScrollContent", "ScrollBy"}),
              "ScrollContent #2 700x100\n"
              "ScrollBy #2 200,0\n"
              "ScrollContent #2 600x100\n"
              "ScrollBy #2 -100,0\n");
}

TEST_F(ScrollContent, AnInputReportsTheSizeOfItsValueNotOfItsPlaceholder) {
    h.create(2, Tag::Input);
    style::Style own;
    own.layout.align_self = kiv_layout::ItemAlignment::Start;
    h.style(2, own);
    h.node(2).input()->placeholder = "a long placeholder";
    h.core.measure_input(h.key(2));
    h.must(ops::op::Listen{2, EventKind::ContentSizeChange, true});
    h.insert(1, 2);
    h.commit();
    std::vector<core::JsEvent> events;
    h.core.take_events(events);
    std::vector<std::pair<float, float>> sizes;
    for (const auto& e : events) {
        if (e.kind != EventKind::ContentSizeChange) continue;
        const auto& fields = std::get<ops::PayloadFields>(e.payload);
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0].name.view(), "width");
        EXPECT_EQ(fields[1].name.view(), "height");
        sizes.push_back({h.node(2).input()->reported_size->first, h.node(2).input()->reported_size->second});
    }
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::pair(7.0f, 18.0f)) << "one empty line (the fixed engine gives it one advance)";

    h.core.input_changed(2, "abcd", 1);
    h.commit();
    events.clear();
    h.core.take_events(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*h.node(2).input()->reported_size, std::pair(28.0f, 18.0f));
}

TEST_F(ScrollContent, AbsoluteNodesArePositionedByTheirNearestPositionedAncestor) {
    auto positioned = [&](uint32_t id, uint32_t parent, kiv_layout::Position position, float left,
                          float top) {
        style::Style s = kt::CoreHarness::sized(100, 100);
        s.layout.position = position;
        s.layout.margin.left = kiv_layout::Length::points(left);
        s.layout.margin.top = kiv_layout::Length::points(top);
        h.create(id);
        h.style(id, s);
        h.insert(parent, id);
    };
    positioned(2, 1, kiv_layout::Position::Relative, 10, 20);
    positioned(3, 2, kiv_layout::Position::Static, 5, 5);
    positioned(4, 3, kiv_layout::Position::Absolute, 0, 0);
    positioned(5, 3, kiv_layout::Position::Fixed, 0, 0);
    positioned(6, 3, kiv_layout::Position::Relative, 0, 0);
    h.commit();
    auto ln = [&](uint32_t id) { return *h.node(id).layout_node; };
    const auto& tree = h.core.layout;
    EXPECT_EQ(core::Core::positioning_parent(tree, ln(4)), ln(2));
    EXPECT_EQ(core::Core::positioning_parent(tree, ln(5)), ln(1));
    EXPECT_EQ(core::Core::positioning_parent(tree, ln(6)), ln(3));
    EXPECT_EQ(core::Core::positioning_parent(tree, ln(1)), std::nullopt);
    EXPECT_EQ(core::Core::layout_origin(tree, ln(4)), std::pair(10.0f, 20.0f));
    EXPECT_EQ(core::Core::layout_origin(tree, ln(6)), std::pair(15.0f, 25.0f));
}

TEST_F(ScrollContent, ScrollEventsCarryTheZoomedContentAndTheFrame) {
    scroll(2, 300, false);
    h.view(3, 2, 1000, 50);
    h.commit();
    EXPECT_EQ(h.core.scroll_listener(2), std::nullopt) << "not listened to";
    EXPECT_EQ(h.core.scroll_listener(99), std::nullopt);
    h.must(ops::op::Listen{2, EventKind::Scroll, true});
    h.core.set_scroll_content(h.key(2), 1000, 100);
    h.node(2).scroll()->zoom_scale = 2;
    // The throttle the scrollEventThrottle property sets.
    h.must(ops::op::SetProp{2, std::make_shared<const ops::Prop>(ops::prop::Scroll{
                                   ops::ScrollProp(ops::scroll_prop::ScrollEventThrottle{16})})});
    auto listener = h.core.scroll_listener(2);
    ASSERT_TRUE(listener);
    EXPECT_EQ(*listener, (core::ScrollListener{2000, 200, 300, 100, 16, 2}));
}

TEST_F(ScrollContent, ANativeComponentsReportedSizeSizesItsLeaf) {
    h.create(2, Tag::Native);
    style::Style own;
    own.layout.align_self = kiv_layout::ItemAlignment::Start;
    h.style(2, own);
    h.insert(1, 2);
    h.commit();
    h.core.set_component_size(2, 50, 30);
    EXPECT_NE(h.commit({"Frame"}).find("Frame #2 0,0 50x30"), std::string::npos);
    h.core.set_component_size(2, 50, 30);
    EXPECT_FALSE(h.core.layout_dirty);
    h.core.set_component_size(77, 1, 1);  // unknown ids are ignored
}

TEST_F(ScrollContent, AViewLeftBehindByAListIsHidden) {
    h.view(2, 1, 10, 10);
    h.commit();
    h.core.set_left_behind(h.key(2), true);
    EXPECT_EQ(h.commit({"ViewProps"}), "ViewProps #2 hidden\n");
    h.core.set_left_behind(h.key(2), true);
    EXPECT_EQ(h.commit(), "");
    h.core.set_left_behind(h.key(2), false);
    EXPECT_EQ(h.commit({"ViewProps"}), "ViewProps #2\n");
}

}  // namespace
}  // namespace kiv_core
