#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/tests/fatal_message.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace kiv_core {
namespace kt = kiv_core::testing;
using core::ApplyError;
using core::NodeKind;
using ops::Tag;

namespace {

struct Store : ::testing::Test {
    kt::CoreHarness h;
};

TEST_F(Store, ANewCoreHoldsOnlyTheCreatedRoot) {
    EXPECT_EQ(h.core.node_count(), 1u);
    ASSERT_EQ(h.core.key(1).value(), 0u);
    const core::Node& root = h.core.node(0);
    EXPECT_EQ(root.id, 1u);
    EXPECT_EQ(root.kind, NodeKind::View);
    EXPECT_TRUE(root.created);
    EXPECT_EQ(root.parent, core::NO_KEY);
}

TEST_F(Store, AnUnknownIdIsAnError) { EXPECT_EQ(h.core.key(7).error(), ApplyError::unknown_node(7)); }

TEST_F(Store, FollowingAVacantKeyIsFatal) {
    EXPECT_EQ(kt::fatal_message([&] { h.core.node(5); }), "invalid key");
}

TEST_F(Store, ADuplicateIdLeavesTheStoreUnchanged) {
    h.create(2);
    EXPECT_EQ(h.apply(ops::op::Create{2, Tag::Image}).error(), ApplyError::duplicate_node(2));
    EXPECT_EQ(h.apply(ops::op::CreateText{2, "x"}).error(), ApplyError::duplicate_node(2));
    EXPECT_EQ(h.core.node_count(), 2u);
    EXPECT_EQ(h.node(2).kind, NodeKind::View);
}

TEST_F(Store, TheNodeLimitStopsCreation) {
    h.core.node_limit = 100;
    for (uint32_t id = 2; id <= 100; ++id) h.create(id);
    EXPECT_EQ(h.apply(ops::op::Create{101, Tag::View}).error(), ApplyError::too_many_nodes(100));
    EXPECT_EQ(h.core.node_count(), 100u);
}

TEST_F(Store, IdsPassTheLimitOnlyByThePagesAlreadyHeld) {
    h.core.node_limit = 100;
    // One page is held (the root's); ids up to the limit plus one page are accepted.
    EXPECT_EQ(h.apply(ops::op::Create{1125, Tag::View}).error(), ApplyError::id_out_of_range(1125));
    EXPECT_TRUE(h.apply(ops::op::Create{1124, Tag::View}));
}

TEST_F(Store, ErrorsPrintTheirDebugForm) {
    EXPECT_EQ(ApplyError::unknown_node(7).debug(), "UnknownNode(7)");
    EXPECT_EQ(ApplyError::too_many_nodes(100).debug(), "TooManyNodes(100)");
    EXPECT_EQ(fmt::format("{}", ApplyError::id_out_of_range(9)), "IdOutOfRange(9)");
}

TEST_F(Store, TheLastReleasedKeyIsReusedFirst) {
    h.create(2);
    h.create(3);
    h.create(4);
    core::Key k2 = h.key(2), k3 = h.key(3);
    h.must(ops::op::Release{2});
    h.must(ops::op::Release{3});
    h.create(5);
    h.create(6);
    EXPECT_EQ(h.key(5), k3);
    EXPECT_EQ(h.key(6), k2);
}

// Slots freed and refilled in mixed orders: each refill takes the most recently freed key still
// free, and every node left in place keeps its key and its fields.
TEST(NodeStoreSlots, FreedSlotsAreRefilledLastFreedFirstWithoutDisturbingLiveNodes) {
    core::NodeStore store;
    auto put = [&](uint32_t id) {
        return store.put(std::make_unique<core::Node>(id, NodeKind::View, Tag::View));
    };
    for (uint32_t id = 0; id < 8; ++id) EXPECT_EQ(put(100 + id), id);
    // Frees, then refills that expect a key (or a new one at the end), interleaved.
    struct Step {
        std::vector<core::Key> freed;
        std::vector<core::Key> refilled;
    };
    const std::vector<Step> steps = {
        {{3, 0, 6}, {6}},    {{7}, {7, 0}},           {{1, 2}, {2, 1, 3, 8, 9}},
        {{9, 5, 4, 8}, {8}}, {{0}, {0, 4, 5, 9, 10}},
    };
    std::map<core::Key, uint32_t> live;
    for (core::Key k = 0; k < 8; ++k) live[k] = 100 + k;
    uint32_t next_id = 200;
    for (const Step& step : steps) {
        for (core::Key k : step.freed) {
            store.free_slot(k);
            live.erase(k);
            EXPECT_FALSE(store.contains(k));
            EXPECT_EQ(store.find(k), nullptr);
        }
        for (core::Key expected : step.refilled) {
            EXPECT_EQ(put(next_id), expected);
            live[expected] = next_id++;
        }
        ASSERT_EQ(store.count(), live.size());
        for (core::Key k = 0; k < store.end(); ++k) {
            auto it = live.find(k);
            if (it == live.end()) {
                EXPECT_FALSE(store.contains(k)) << k;
                continue;
            }
            ASSERT_TRUE(store.contains(k)) << k;
            EXPECT_EQ(store.node(k).id, it->second) << k;
        }
    }
    EXPECT_EQ(store.end(), 11u);
    // A free slot, or one past the end, cannot be freed again.
    store.free_slot(3);
    EXPECT_EQ(kt::fatal_message([&] { store.free_slot(3); }), "invalid key");
    EXPECT_EQ(kt::fatal_message([&] { store.free_slot(11); }), "invalid key");
    EXPECT_EQ(put(300), 3u);
}

TEST_F(Store, MarkingTwiceQueuesOnceWithBothBits) {
    h.create(2);
    h.core.marked.clear();
    core::Key k = h.key(2);
    h.node(2).queued = false;
    h.core.mark(k, core::dirty::VIEW_STYLE);
    h.core.mark(k, core::dirty::LISTENERS);
    EXPECT_EQ(h.core.marked, std::vector<core::Key>{k});
    EXPECT_EQ(h.node(2).dirty & 0x3u, 0x3u);
}

TEST_F(Store, MarkingAHeldBackNodesStyleAsksForCullingAgain) {
    h.create(2);
    h.node(2).held_back = true;
    h.core.mark(h.key(2), core::dirty::LISTENERS);
    EXPECT_FALSE(h.core.recull);
    h.core.mark(h.key(2), core::dirty::CONTENT);
    EXPECT_TRUE(h.core.recull);
}

TEST_F(Store, DenialsAreLoggedOnceAndKeptUpTo256) {
    log::Capture capture;
    h.core.deny("the image x is not granted");
    h.core.deny("the image x is not granted");
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"the image x is not granted"});
    for (int i = 1; i < 256; ++i) h.core.deny("denial " + std::to_string(i));
    EXPECT_EQ(h.core.denials.size(), 256u);
    capture.clear();
    h.core.deny("one too many");
    EXPECT_EQ(h.core.denials.size(), 256u);
    EXPECT_TRUE(capture.messages("js").empty());
}

struct KindCase {
    Tag tag;
    NodeKind kind;
    uint8_t view_class;
};

TEST(NodeKinds, TagsMakeTheirKindsAndViewClasses) {
    const KindCase cases[] = {
        {Tag::View, NodeKind::View, 0},
        {Tag::Text, NodeKind::Text, 1},
        {Tag::Image, NodeKind::Image, 2},
        {Tag::Scroll, NodeKind::Scroll, 3},
        {Tag::List, NodeKind::List, 3},
        {Tag::Cell, NodeKind::Cell, 0},
        {Tag::Input, NodeKind::Input, 4},
        {Tag::Stack, NodeKind::Stack, 5},
        {Tag::Screen, NodeKind::Screen, 6},
        {Tag::Modal, NodeKind::Modal, 7},
        {Tag::HeaderItem, NodeKind::HeaderItem, 8},
        {Tag::InputAccessory, NodeKind::InputAccessory, 9},
        {Tag::Canvas, NodeKind::Canvas, 10},
        {Tag::WebView, NodeKind::WebView, 11},
        {Tag::Video, NodeKind::Video, 13},
        {Tag::Native, NodeKind::Native, 12},
        {Tag::Overlay, NodeKind::Overlay, 0},
        {Tag::Shader, NodeKind::Shader, 0},
        {Tag::ScreenTransition, NodeKind::Shader, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::kind_of(c.tag), c.kind) << ops::debug_name(c.tag);
        EXPECT_EQ(core::view_class(c.kind), c.view_class) << ops::debug_name(c.tag);
    }
    EXPECT_EQ(core::view_class(NodeKind::RawText), 0);
}

TEST_F(Store, NodesGetTheStateRecordsOfTheirKind) {
    h.create(2, Tag::List);
    h.create(3, Tag::Input);
    h.create(4, Tag::ShaderTransition);
    h.create(5, Tag::Video);
    EXPECT_TRUE(h.node(2).scroll && h.node(2).list);
    ASSERT_TRUE(h.node(3).input);
    EXPECT_EQ(h.node(3).input->font_size, 14.0f);
    EXPECT_EQ(h.node(3).input->font_weight, 400.0f);
    ASSERT_TRUE(h.node(4).extras().shader);
    EXPECT_EQ(h.node(4).extras().shader->sub_kind, 2);
    ASSERT_TRUE(h.node(5).native);
    EXPECT_TRUE(h.node(5).native->video);
}

}  // namespace

}  // namespace kiv_core
