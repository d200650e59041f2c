// Focus-within along the focus path, hints that follow focus, views lifted by their fixed
// position, and the pointer-events marks of regions below `none`.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/state.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using ops::Tag;
constexpr uint16_t FOCUSED = ::kiv_core::classes::state::FOCUSED;
constexpr uint16_t WITHIN = ::kiv_core::classes::state::FOCUS_WITHIN;

class FocusWithin : public ::testing::Test {
protected:
    testing::CoreHarness h;
    // 1 ─ 10 ─ 20 ─ 30
    //        └ 22
    void SetUp() override {
        h.view(10, 1, 100, 100);
        h.view(20, 10, 50, 50);
        h.view(22, 10, 50, 50);
        h.view(30, 20, 10, 10);
    }
    bool within(uint32_t id) { return h.node(id).cls.states & WITHIN; }
    std::vector<uint32_t> holding() {
        std::vector<uint32_t> out;
        for (uint32_t id : {1u, 10u, 20u, 22u, 30u})
            if (h.core.ids.contains(id) && within(id)) out.push_back(id);
        return out;
    }
    void focus(uint32_t id) { h.core.set_node_states(h.key(id), FOCUSED); }
    void blur(uint32_t id) { h.core.set_node_states(h.key(id), 0); }
};

TEST_F(FocusWithin, FocusWithinFollowsThePathAndTouchesOnlyWhatChanged) {
    focus(30);
    round::settle_focus(h.core);
    EXPECT_EQ(holding(), (std::vector<uint32_t>{1, 10, 20, 30}));
    EXPECT_TRUE(std::exchange(h.core.settling.focus.changed, false));

    // To the sibling branch: the shared ancestors keep their bit.
    blur(30);
    focus(22);
    round::settle_focus(h.core);
    EXPECT_EQ(holding(), (std::vector<uint32_t>{1, 10, 22}));
    EXPECT_TRUE(std::exchange(h.core.settling.focus.changed, false));
    ASSERT_EQ(h.core.settling.focus.path.size(), 3u);
    EXPECT_EQ(h.core.settling.focus.path.front().second, 22u);

    // Nothing reported: nothing changes.
    round::settle_focus(h.core);
    EXPECT_FALSE(h.core.settling.focus.changed);
}

TEST_F(FocusWithin, ABlurWhileAPathIsKnownKeepsTheBitsAndTheReport) {
    focus(30);
    round::settle_focus(h.core);
    blur(30);
    round::settle_focus(h.core);
    EXPECT_EQ(holding(), (std::vector<uint32_t>{1, 10, 20, 30}));
    EXPECT_TRUE(h.core.class_core.focus_blurred);
    EXPECT_TRUE(h.core.class_core.focus_changed);
    // Focus coming back elsewhere settles the path.
    focus(22);
    round::settle_focus(h.core);
    EXPECT_EQ(holding(), (std::vector<uint32_t>{1, 10, 22}));
}

TEST_F(FocusWithin, AFocusedNodeThatWentAwayEmptiesThePath) {
    focus(30);
    round::settle_focus(h.core);
    h.core.class_core.focus_changed = true;
    h.core.class_core.focus_blurred = false;
    ASSERT_TRUE(h.core.release(30));
    round::settle_focus(h.core);
    EXPECT_TRUE(h.core.settling.focus.path.empty());
    EXPECT_FALSE(h.core.class_core.focus_record.set);
    EXPECT_EQ(holding(), std::vector<uint32_t>{});
}

TEST_F(FocusWithin, AHintShowsForKeyboardFocusOnItsAnchorAndHidesWhenFocusLeaves) {
    // A hint overlay whose subject is 20.
    h.create(40, Tag::Overlay);
    h.insert(20, 40);
    h.prop(40, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 1}})});
    h.core.node(h.key(40)).listeners.set(ops::EventKind::Show, true);
    h.core.node(h.key(40)).listeners.set(ops::EventKind::Dismiss, true);
    ASSERT_EQ(overlay::hint_anchor(h.core, h.key(40)), h.key(20));

    struct Step {
        const char* name;
        uint32_t focus;  // 0: blur the focused node
        bool pointer;
        bool hovered;
        bool shown;
        std::vector<ops::EventKind> events;
    };
    const Step steps[] = {
        {"pointer focus inside the anchor", 30, true, false, false, {}},
        {"keyboard focus elsewhere", 22, false, false, false, {}},
        {"keyboard focus on the anchor", 20, false, false, true, {ops::EventKind::Show}},
        {"focus moves away", 22, false, false, false, {ops::EventKind::Dismiss}},
        {"keyboard focus while hovered", 20, false, true, true, {}},
    };
    std::optional<uint32_t> focused;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        overlay::state(h.core, h.key(40))->hovered = step.hovered;
        if (focused) blur(*focused);
        h.core.class_core.pointer_focus = step.pointer;
        focus(step.focus);
        focused = step.focus;
        h.core.events.clear();
        round::settle_focus(h.core);
        EXPECT_EQ(overlay::state(h.core, h.key(40))->shown, step.shown);
        std::vector<ops::EventKind> kinds;
        for (const JsEvent& e : h.core.events) kinds.push_back(e.kind);
        EXPECT_EQ(kinds, step.events);
    }
}

// --- fixed views ---

class FixedViews : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
    void wish(uint32_t id, bool on) {
        style::Style s = testing::CoreHarness::sized(20, 20);
        s.fixed = on;
        h.style(id, s);
    }
};

TEST_F(FixedViews, LiftingAndLoweringKeepTheNodeBetweenTheSameSiblings) {
    h.view(10, 1, 100, 100);
    for (uint32_t id : {20u, 22u, 24u}) h.view(id, 10, 10, 10);
    wish(22, true);
    round::place_fixed(h.core);
    Node& n = h.node(22);
    EXPECT_TRUE(n.fixed);
    ASSERT_TRUE(n.root_state() && n.root_state()->overlay);
    EXPECT_EQ(children(10), (std::vector<uint32_t>{20, 22, 24}));
    EXPECT_EQ(h.core.settling.overlays.fixed_views, std::vector<Key>{h.key(22)});
    EXPECT_EQ(h.core.settling.overlays.open, std::vector<Key>{h.key(22)});
    // Lifted views are not laid out in their parent.
    EXPECT_EQ(h.core.layout.children(*h.node(10).layout_node).size(), 2u);

    wish(22, false);
    round::place_fixed(h.core);
    EXPECT_FALSE(h.node(22).fixed);
    EXPECT_FALSE(h.node(22).root_state());
    EXPECT_EQ(children(10), (std::vector<uint32_t>{20, 22, 24}));
    EXPECT_TRUE(h.core.settling.overlays.open.empty());
    EXPECT_EQ(h.core.layout.children(*h.node(10).layout_node).size(), 3u);
}

TEST_F(FixedViews, KindsThatFloatOnTheirOwnAreNeverLifted) {
    h.view(10, 1, 100, 100);
    h.create(20, Tag::Overlay);
    h.insert(10, 20);
    h.create(22, Tag::Modal);
    h.insert(10, 22);
    wish(20, true);
    wish(22, true);
    round::place_fixed(h.core);
    EXPECT_FALSE(h.node(20).fixed);
    EXPECT_FALSE(h.node(22).fixed);
    // A detached node is lifted without being put back anywhere.
    h.view(30, 1, 10, 10);
    h.core.detach(h.key(30));
    wish(30, true);
    round::place_fixed(h.core);
    EXPECT_TRUE(h.node(30).fixed);
    EXPECT_EQ(h.node(30).parent, NO_KEY);
}

// --- pointer-events marks ---

void set_pointer(testing::CoreHarness& h, uint32_t id, std::optional<uint8_t> value) {
    Node& n = h.node(id);
    if (!value) {
        n.cls.class_props.reset();
        return;
    }
    ::kiv_core::classes::ClassProps props;
    props.extra_u8 = *value;
    n.cls.class_props = classes::SharedProps::make(props);
}

class PointerMarks : public ::testing::Test {
protected:
    testing::CoreHarness h;
    void set(uint32_t id, std::optional<uint8_t> value) { set_pointer(h, id, value); }
    uint8_t mode(uint32_t id) { return h.node(id).class_pointer_events; }
};

TEST(PointerModes, EffectiveModesFollowTheRegionsOfTheTree) {
    // 10 ─ 20 ─ 30
    //         └ 32
    struct Case {
        const char* name;
        std::optional<uint8_t> v10, v20, v30;
        uint8_t m10, m20, m30, m32;
    };
    const Case cases[] = {
        {"nothing set", {}, {}, {}, 0, 0, 0, 0},
        {"none blocks its subtree once", 1, {}, {}, 1, 0, 0, 0},
        {"none under none adds nothing", 1, 1, {}, 1, 0, 0, 0},
        {"auto under none takes pointers back for its branch only", 1, {}, 0, 2, 2, 0, 1},
        {"box-only keeps its own mode and hands auto down", {}, 3, {}, 0, 3, 0, 0},
        {"box-none is the node's own", {}, 2, {}, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CoreHarness h;
        h.view(10, 1, 100, 100);
        h.view(20, 10, 50, 50);
        h.view(30, 20, 10, 10);
        h.view(32, 20, 10, 10);
        set_pointer(h, 10, c.v10);
        set_pointer(h, 20, c.v20);
        set_pointer(h, 30, c.v30);
        // The nodes whose values changed are queued.
        h.core.class_core.pointer_queue = {h.key(30), h.key(20), h.key(10)};
        h.core.marked.clear();
        for (uint32_t id : {10u, 20u, 30u, 32u}) h.node(id).queued = false;
        round::mark_pointer_events(h.core);
        auto mode = [&](uint32_t id) { return h.node(id).class_pointer_events; };
        EXPECT_EQ(mode(10), c.m10);
        EXPECT_EQ(mode(20), c.m20);
        EXPECT_EQ(mode(30), c.m30);
        EXPECT_EQ(mode(32), c.m32);
        EXPECT_TRUE(h.core.class_core.pointer_queue.empty());
        // Every node whose mode changed is queued once for the flush, with its view props dirty.
        for (uint32_t id : {10u, 20u, 30u, 32u}) {
            bool changed = mode(id) != 0;
            EXPECT_EQ(h.node(id).queued, changed) << id;
            if (changed) {
                EXPECT_TRUE(h.node(id).dirty & dirty::VIEW_PROPS) << id;
            }
        }
    }
}

TEST_F(PointerMarks, AQueuedNodeBelowNoneRecomputesFromTheOutermostNone) {
    h.view(10, 1, 100, 100);
    h.view(20, 10, 50, 50);
    h.view(30, 20, 10, 10);
    set(10, 1);
    set(20, 1);
    h.core.class_core.pointer_queue = {h.key(30), h.key(30)};
    round::mark_pointer_events(h.core);
    EXPECT_EQ(mode(10), 1);
    EXPECT_EQ(mode(20), 0);
    EXPECT_EQ(mode(30), 0);
    // Gone nodes are dropped.
    h.core.class_core.pointer_queue = {h.key(30)};
    ASSERT_TRUE(h.core.release(30));
    round::mark_pointer_events(h.core);
}

}  // namespace
}  // namespace kiv_core::core
