#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using core::ApplyError;
using ops::Tag;

namespace {

struct Tree : ::testing::Test {
    kt::CoreHarness h;

    std::vector<uint32_t> child_ids(uint32_t id) {
        std::vector<uint32_t> out;
        for (core::Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
};

TEST_F(Tree, CyclesAreRefusedWithTheChildsId) {
    h.create(2);
    h.create(3);
    h.create(4);
    h.insert(2, 3);
    h.insert(3, 4);
    EXPECT_EQ(h.apply(ops::op::Insert{4, 2, std::nullopt}).error(), ApplyError::cycle(2));
    EXPECT_EQ(h.apply(ops::op::Insert{2, 2, std::nullopt}).error(), ApplyError::cycle(2));
    EXPECT_EQ(h.apply(ops::op::Insert{4, 1, std::nullopt}).error(), ApplyError::cycle(1));
    EXPECT_EQ(child_ids(4), std::vector<uint32_t>{});
    EXPECT_EQ(h.node(2).parent, core::NO_KEY);
}

TEST_F(Tree, AnAnchorMustBeAnotherChildOfTheParent) {
    h.create(2);
    h.create(3);
    h.create(4);
    h.insert(2, 3);
    EXPECT_EQ(h.apply(ops::op::Insert{2, 3, 3}).error(), ApplyError::bad_anchor(3));
    EXPECT_EQ(h.apply(ops::op::Insert{2, 4, 1}).error(), ApplyError::bad_anchor(1));
    EXPECT_EQ(h.apply(ops::op::Insert{2, 4, 9}).error(), ApplyError::unknown_node(9));
    h.insert(2, 4, 3);
    EXPECT_EQ(child_ids(2), (std::vector<uint32_t>{4, 3}));
}

TEST_F(Tree, AppendedChildrenStayBeforeTheBuiltInScrollBar) {
    h.create(2, Tag::Scroll);
    h.create(3);
    h.create(4);
    h.insert(2, 3);
    h.node(2).scroll()->scrollbar = h.key(3);
    h.insert(2, 4);
    EXPECT_EQ(child_ids(2), (std::vector<uint32_t>{4, 3}));
}

TEST_F(Tree, MovingACreatedChildBetweenCreatedParentsIsOneInsert) {
    h.view(2, 1, 50, 50);
    h.view(3, 1, 50, 50);
    h.view(4, 2, 10, 10);
    h.commit();
    h.insert(3, 4);
    EXPECT_EQ(h.commit({"Insert", "Remove"}), "Insert #4 into #3\n");
}

TEST_F(Tree, MovingIntoAParentWithoutAViewRemovesTheChildsView) {
    h.view(2, 1, 50, 50);
    h.view(4, 2, 10, 10);
    h.create(3);
    h.commit();
    h.insert(3, 4);
    EXPECT_EQ(h.commit({"Insert", "Remove", "Delete"}), "Remove #4\n");
    EXPECT_TRUE(h.node(4).created);
}

TEST_F(Tree, ReleasingOrphansTheChildrenWhoseViewsGoOnlyWhenTheyAreReleased) {
    h.view(2, 1, 50, 50);
    h.view(3, 2, 10, 10);
    h.create(4);
    h.insert(2, 4);
    h.create(5);  // never inserted, so it has no view
    h.commit();
    h.must(ops::op::Release{2});
    EXPECT_EQ(h.node(3).parent, core::NO_KEY);
    EXPECT_EQ(h.commit(), "Delete #2\n");
    h.must(ops::op::Release{3});
    h.must(ops::op::Release{5});
    h.must(ops::op::Release{4});
    EXPECT_EQ(h.commit(), "Delete #3\nDelete #4\n");
    EXPECT_EQ(h.core.node_count(), 1u);
    EXPECT_EQ(h.core.layout.size(), 1u);
}

TEST_F(Tree, TheRootIsNeverReleased) {
    EXPECT_TRUE(h.apply(ops::op::Release{1}));
    EXPECT_TRUE(h.core.key(1));
    EXPECT_EQ(h.apply(ops::op::Release{1234}).error(), ApplyError::unknown_node(1234));
}

TEST_F(Tree, InlineChildrenJoinTheTextBlockWithoutViews) {
    h.create(2, Tag::Text);
    h.insert(1, 2);
    h.create_text(3, "hi");
    h.insert(2, 3);
    h.commit();
    h.node(2).dirty = 0;
    h.must(ops::op::Remove{2, 3});
    EXPECT_TRUE(h.node(2).dirty & core::dirty::TEXT_LAYOUT);
    EXPECT_TRUE(h.node(3).in_text_block) << "the flag is reset when it is placed again";
    EXPECT_EQ(h.core.mount.size(), 0u);
}

TEST_F(Tree, ChildrenUnderAScreenEffectAreWarnedAbout) {
    log::Capture capture;
    h.create(2, Tag::ScreenEffect);
    h.create(3);
    h.insert(2, 3);
    EXPECT_EQ(
        capture.messages("js"),
        std::vector<std::string>{"node 3 in screen effect 2: a screen effect or transition has no children"});
    EXPECT_EQ(h.node(3).parent, h.key(2));
}

TEST_F(Tree, MovesRecordTheOldAndNewParentOnce) {
    h.create(2);
    h.create(3);
    h.create(4);
    h.insert(2, 4);
    h.insert(3, 4);
    h.insert(2, 4);
    EXPECT_EQ(h.core.components.reordered, (std::vector<uint32_t>{2, 3, 2}));
}

TEST_F(Tree, RestackingResendsTheNativePosition) {
    h.view(2, 1, 10, 10);
    h.view(3, 1, 10, 10);
    h.commit();
    h.core.restack(h.key(2));
    EXPECT_EQ(h.commit(), "Insert #2 into #1 before #3\n");
    auto [parent, next] = h.core.retag_position(h.key(1), h.key(2));
    EXPECT_EQ(parent, 1u);
    EXPECT_EQ(next, std::optional<uint32_t>(3));
}

// Children of every sort (laid-out views, raw texts with no layout node, modals that host their own
// hierarchy) inserted at the front, in the middle, before a sibling that is not laid out and at the
// end, moved within the parent and taken out: the layout children always follow the children's
// order, whichever neighbour a place was found from.
TEST_F(Tree, LayoutChildrenFollowTheChildrenThroughInsertsMovesAndRemovals) {
    h.create(2);
    uint32_t state = 12345;
    auto next_random = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    std::vector<uint32_t> ids;
    auto check = [&](int step) {
        std::vector<uint32_t> expected;
        const core::Node& parent = h.node(2);
        for (core::Key k : parent.children) {
            const core::Node& c = h.core.node(k);
            if (c.layout_node && c.kind != core::NodeKind::Modal) expected.push_back(*c.layout_node);
        }
        ASSERT_EQ(h.core.layout.children(*parent.layout_node), expected) << "after step " << step;
    };
    for (int step = 0; step < 400; ++step) {
        const std::vector<uint32_t> now = child_ids(2);
        const uint32_t action = next_random(10);
        if (action < 6 || now.empty()) {
            const uint32_t id = 10 + 2 * uint32_t(ids.size());
            const uint32_t sort = next_random(4);
            if (sort == 0)
                h.create_text(id, "t");
            else if (sort == 1)
                h.create(id, Tag::Modal);
            else
                h.create(id);
            ids.push_back(id);
            std::optional<uint32_t> anchor;
            if (!now.empty() && next_random(3) != 0) anchor = now[next_random(uint32_t(now.size()))];
            h.insert(2, id, anchor);
        } else if (action < 9) {
            const uint32_t moved = now[next_random(uint32_t(now.size()))];
            std::optional<uint32_t> anchor;
            if (next_random(4) != 0) anchor = now[next_random(uint32_t(now.size()))];
            if (anchor == moved) anchor.reset();
            h.insert(2, moved, anchor);
        } else {
            h.must(ops::op::Remove{2, now[next_random(uint32_t(now.size()))]});
        }
        check(step);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace

}  // namespace kiv_core
