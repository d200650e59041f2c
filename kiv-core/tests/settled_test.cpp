// The passes over the settled tree: scroll requests into commands and scroll-by items, the tree
// order of native views, and the native view that precedes each overlay.

#include "kiv-core/core/core.h"
#include "kiv-core/core/round_phases.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using ops::Tag;

std::vector<std::string> item_names(const std::vector<mount::MountItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.emplace_back(mount::item_name(item));
    return out;
}

class SettledPasses : public ::testing::Test {
protected:
    testing::CoreHarness h;
};

TEST_F(SettledPasses, AScrollRequestBecomesACommandThenAScrollByThatGoesBeforeTheContentSizeWhenScrollingBack) {
    h.view(10, 1, 100, 100, Tag::Scroll);
    h.commit();
    Node& n = h.node(10);
    struct Case {
        const char* name;
        uint8_t mode;
        float delta;
        bool content_in_batch;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"absolute and back", 0, -10, true, {"Frame", "ScrollBy", "ScrollContent", "Frame", "Command"}},
        {"forward is appended", 2, 10, true, {"Frame", "ScrollContent", "Frame", "ScrollBy"}},
        {"back without the content item in this batch", 2, -10, false, {"Frame", "ScrollContent", "Frame", "ScrollBy"}},
        {"no request", 255, -10, true, {"Frame", "ScrollContent", "Frame"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.core.mount.clear();
        h.core.mount.push_back(mount::item::Frame{0, 0, 1, 1, 10});
        h.core.mount.push_back(mount::item::ScrollContent{100, 500, 10});
        h.core.mount.push_back(mount::item::Frame{0, 0, 1, 1, 12});
        n.scroll->content_item = std::pair(c.content_in_batch ? h.core.batches : h.core.batches + 7, size_t{1});
        n.scroll->request_mode = c.mode;
        n.scroll->request_offset = 40;
        n.scroll->request_delta = c.delta;
        h.core.settling.settled.pending_scrolls = {h.key(10), h.key(10)};
        // The second entry finds the request taken.
        round::list_scrolls(h.core);
        EXPECT_EQ(item_names(h.core.mount), c.items);
        EXPECT_EQ(n.scroll->request_mode, 255);
        EXPECT_TRUE(h.core.settling.settled.pending_scrolls.empty());
    }
    // A vertical view scrolls along y.
    h.core.mount.clear();
    n.scroll->request_mode = 1;
    n.scroll->request_delta = 0;
    h.core.settling.settled.pending_scrolls = {h.key(10)};
    round::list_scrolls(h.core);
    ASSERT_EQ(h.core.mount.size(), 1u);
    const auto& command = std::get<mount::item::Command>(h.core.mount[0]);
    const auto& to = std::get<ops::command::ScrollTo>(command.command);
    EXPECT_EQ(to.x, 0);
    EXPECT_EQ(to.y, 40);
    EXPECT_TRUE(to.animated);
}

TEST_F(SettledPasses, TheTreeOrderListsNativeViewsWithListChildrenByPosition) {
    h.view(10, 1, 100, 100);
    h.create(12);  // never inserted: no native view
    h.create(20, Tag::List);
    h.insert(1, 20);
    h.create(22, Tag::Cell);
    h.create(24, Tag::Cell);
    h.insert(20, 22);
    h.insert(20, 24);
    h.commit();
    // The second cell lies above the first.
    h.node(22).last_frame = {0, 50, 100, 50};
    h.node(24).last_frame = {0, 0, 100, 50};
    h.core.settling.settled.tree_order_wanted = true;
    h.core.settling.settled.tree_order_dirty = true;
    h.core.mount.clear();
    round::tree_order(h.core);
    ASSERT_EQ(h.core.mount.size(), 1u);
    std::vector<uint32_t> expected;
    for (uint32_t id : {1u, 10u, 20u, 24u, 22u})
        if (h.node(id).created) expected.push_back(id);
    EXPECT_EQ(std::get<mount::item::Order>(h.core.mount[0]).ids, expected);
    EXPECT_FALSE(h.core.settling.settled.tree_order_dirty);
    // The same order is not sent twice.
    h.core.mount.clear();
    h.core.settling.settled.tree_order_dirty = true;
    round::tree_order(h.core);
    EXPECT_TRUE(h.core.mount.empty());
}

TEST_F(SettledPasses, AnOverlaysPrecedingViewIsSentOnlyWhenItChanges) {
    // The overlay's props, as the settled pass sends them, among the items of one batch.
    auto overlay_props = [](const std::vector<mount::MountItem>& items) {
        int sent = 0;
        for (const auto& item : items)
            if (auto* props = std::get_if<mount::item::ViewProps>(&item); props && props->id == 40) ++sent;
        return sent;
    };
    h.view(10, 1, 100, 100);
    h.view(12, 10, 10, 10);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    // The commit that places the overlay sends the view that precedes it once.
    std::optional<mount::MountBatch> batch = h.core.commit();
    ASSERT_TRUE(batch);
    EXPECT_EQ(overlay_props(batch->items), 1);
    EXPECT_EQ(h.node(40).root_state->overlay->preceding, std::optional<uint32_t>(12));
    // Unchanged, it is not sent again.
    h.core.mount.clear();
    h.core.settling.overlays.anchors_dirty = true;
    round::settled_overlay_anchors(h.core);
    EXPECT_TRUE(h.core.mount.empty());
    EXPECT_EQ(h.core.commit(), std::nullopt);
    // The earlier sibling goes: the parent precedes the overlay now.
    ASSERT_TRUE(h.core.release(12));
    batch = h.core.commit();
    ASSERT_TRUE(batch);
    EXPECT_EQ(overlay_props(batch->items), 1);
    EXPECT_EQ(h.node(40).root_state->overlay->preceding, std::optional<uint32_t>(10));
}

}  // namespace
}  // namespace kiv_core::core
