#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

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

// Children moved one at a time among more parents than there are lists a search starts near,
// mostly next to where the previous move into the same parent went, sometimes anywhere, with
// parents released and made again under new ids (their records may reuse the slots of the gone
// ones): every parent's children keep the order the ops gave them, and so do its layout children.
TEST_F(Tree, ChildrenMovedAmongManyParentsKeepTheirOrder) {
    constexpr uint32_t PARENTS = 12;
    uint32_t state = 777;
    auto next_random = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    uint32_t next_id = 100;
    std::vector<uint32_t> parents;
    std::vector<std::vector<uint32_t>> model(PARENTS);
    std::vector<size_t> last(PARENTS, 0);
    auto make_parent = [&](size_t slot) {
        parents[slot] = next_id++;
        h.create(parents[slot]);
        h.insert(1, parents[slot]);
    };
    parents.resize(PARENTS);
    for (size_t p = 0; p < PARENTS; ++p) make_parent(p);
    std::vector<size_t> where;  // by child: its parent's slot, or none (SIZE_MAX)
    std::vector<uint32_t> children;
    for (uint32_t i = 0; i < 600; ++i) {
        children.push_back(next_id++);
        h.create(children.back());
        where.push_back(SIZE_MAX);
    }
    auto check = [&](int step) {
        for (size_t p = 0; p < PARENTS; ++p) {
            ASSERT_EQ(child_ids(parents[p]), model[p]) << "parent " << p << " after step " << step;
            std::vector<uint32_t> laid;
            for (core::Key k : h.node(parents[p]).children) laid.push_back(*h.core.node(k).layout_node);
            ASSERT_EQ(h.core.layout.children(*h.node(parents[p]).layout_node), laid) << "after step " << step;
        }
    };
    for (int step = 0; step < 3000; ++step) {
        if (next_random(200) == 0) {
            // A parent goes, and a new one takes its place with none of the children.
            const size_t p = next_random(PARENTS);
            for (uint32_t id : model[p]) h.must(ops::op::Remove{parents[p], id});
            h.must(ops::op::Remove{1, parents[p]});
            h.must(ops::op::Release{parents[p]});
            for (uint32_t id : model[p])
                for (size_t c = 0; c < children.size(); ++c)
                    if (children[c] == id) where[c] = SIZE_MAX;
            model[p].clear();
            last[p] = 0;
            make_parent(p);
            continue;
        }
        const size_t c = next_random(uint32_t(children.size()));
        const size_t to = next_random(PARENTS);
        if (where[c] != SIZE_MAX) {
            auto& from = model[where[c]];
            from.erase(std::find(from.begin(), from.end(), children[c]));
        }
        auto& into = model[to];
        // Near the last place mostly, anywhere sometimes, at the end when the parent is empty.
        size_t at = into.size();
        if (!into.empty()) {
            at = next_random(4) == 0 ? next_random(uint32_t(into.size()) + 1)
                                     : std::min(into.size(), last[to] + next_random(3));
        }
        std::optional<uint32_t> anchor;
        if (at < into.size()) anchor = into[at];
        h.insert(parents[to], children[c], anchor);
        into.insert(into.begin() + std::ptrdiff_t(at), children[c]);
        last[to] = at;
        where[c] = to;
        if (step % 50 == 0) check(step);
        if (::testing::Test::HasFatalFailure()) return;
    }
    check(3000);
}

}  // namespace

}  // namespace kiv_core
