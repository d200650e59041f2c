// Overlays: pixel snapping of their placement, the reports to the overlay, which open overlays are
// shown and where they are hosted, their watches, tooltips, the dismissal paths, and hints under
// the pointer.

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/overlays/overlay_place.h"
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
using overlay::Rect;

TEST(OverlayPlace, OriginsSnapToTheDevicePixelGrid) {
    EXPECT_FLOAT_EQ(overlay::snap_to_pixels(10.3f, 2.0f), 10.5f);
    EXPECT_FLOAT_EQ(overlay::snap_to_pixels(10.2f, 2.0f), 10.0f);
    EXPECT_FLOAT_EQ(overlay::snap_to_pixels(10.2f, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(overlay::snap_to_pixels(-3.7f, 1.0f), -4.0f);
}

class OverlaySync : public ::testing::Test {
protected:
    testing::CoreHarness h;
    void overlay_prop(uint32_t id, ops::OverlayProp setting) { h.prop(id, ops::prop::Overlay{std::move(setting)}); }
    void anchor_to(uint32_t id, uint32_t node) {
        overlay_prop(id, ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, node, {}, 0}}));
    }
    void listen(uint32_t id, ops::EventKind kind) { h.node(id).listeners.set(kind, true); }
    std::vector<std::string> items() {
        std::vector<std::string> out;
        for (const auto& item : h.core.mount) {
            if (auto* i = std::get_if<mount::item::Insert>(&item))
                out.push_back("insert " + std::to_string(i->child) + " into " + std::to_string(i->parent));
            else if (auto* r = std::get_if<mount::item::Remove>(&item))
                out.push_back("remove " + std::to_string(r->id));
        }
        return out;
    }
    RootState& root_state(uint32_t id) { return *h.node(id).root_state(); }
};

TEST_F(OverlaySync, AnOverlayIsShownWhileItsAncestorsAreAndHostedByTheRootOrAModal) {
    h.view(10, 1, 200, 200);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.core.mount.clear();
    h.core.layout_dirty = false;
    round::sync_overlays(h.core);
    EXPECT_TRUE(root_state(40).anchor_active);
    EXPECT_EQ(root_state(40).anchor_host, std::optional<uint32_t>(1));
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_TRUE(h.core.settling.overlays.native_overlay);
    EXPECT_EQ(items(), std::vector<std::string>{"insert 40 into 1"});

    // Nothing changed: nothing is sent.
    h.core.mount.clear();
    round::sync_overlays(h.core);
    EXPECT_TRUE(items().empty());

    // An ancestor hidden by display none takes the overlay off its host.
    style::Style hidden = testing::CoreHarness::sized(200, 200);
    hidden.layout.display = kiv_layout::Display::None;
    h.style(10, hidden);
    h.core.mount.clear();
    round::sync_overlays(h.core);
    EXPECT_FALSE(root_state(40).anchor_active);
    EXPECT_EQ(items(), std::vector<std::string>{"remove 40"});
}

TEST_F(OverlaySync, AHoveredHintWhoseAncestorIsHiddenIsDetachedAndToldToHide) {
    h.view(10, 1, 200, 200);
    h.view(12, 10, 20, 20);
    h.create(42, Tag::Overlay);
    h.insert(12, 42);
    overlay_prop(42, ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 1}}));
    listen(42, ops::EventKind::Dismiss);
    h.commit();
    // Not hovered: the hint waits unshown.
    round::sync_overlays(h.core);
    EXPECT_FALSE(root_state(42).anchor_active);
    overlay::state(h.core, h.key(42))->hovered = true;
    overlay::touched(h.core, h.key(42));
    round::sync_overlays(h.core);
    EXPECT_TRUE(root_state(42).anchor_active);
    EXPECT_TRUE(h.core.settling.overlays.hint_interest);

    style::Style hidden = testing::CoreHarness::sized(200, 200);
    hidden.layout.display = kiv_layout::Display::None;
    h.style(10, hidden);
    h.core.mount.clear();
    h.core.events.clear();
    round::sync_overlays(h.core);
    EXPECT_FALSE(root_state(42).anchor_active);
    EXPECT_FALSE(overlay::state(h.core, h.key(42))->hovered);
    EXPECT_EQ(items(), std::vector<std::string>{"remove 42"});
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].kind, ops::EventKind::Dismiss);
    EXPECT_EQ(*std::get<ops::PayloadFields>(h.core.events[0].payload)[0].value.as_text(), "pointer");
}

TEST_F(OverlaySync, MovingUnderAModalRehostsTheOverlayThereDetachFirst) {
    h.view(10, 1, 200, 200);
    h.create(20, Tag::Modal);
    h.insert(1, 20);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.commit();
    round::sync_overlays(h.core);
    ASSERT_EQ(root_state(40).anchor_host, std::optional<uint32_t>(1));
    h.insert(20, 40);
    h.core.mount.clear();
    round::sync_overlays(h.core);
    EXPECT_EQ(root_state(40).anchor_host, std::optional<uint32_t>(20));
    EXPECT_EQ(items(), (std::vector<std::string>{"remove 40", "insert 40 into 20"}));
}

// Where an overlay is hosted does not depend on whether the view above it moved before or after
// the overlay was made in the same round, nor on whether another overlay was open meanwhile: a
// move is looked at for the overlays open at the time, and one made later is looked at anyway.
TEST(OverlaySyncMoves, AViewMovedInTheRoundAnOverlayUnderItIsMadeHostsItWhereItEnds) {
    struct Case {
        const char* name;
        bool overlay_first;
        bool another_open;
    };
    for (const Case c : {Case{"moved, then made", false, false}, Case{"made, then moved", true, false},
                         Case{"moved, then made, another open", false, true},
                         Case{"made, then moved, another open", true, true}}) {
        SCOPED_TRACE(c.name);
        testing::CoreHarness h;
        h.view(10, 1, 200, 200);
        h.create(20, Tag::Modal);
        h.insert(1, 20);
        if (c.another_open) {
            h.create(44, Tag::Overlay);
            h.insert(1, 44);
        }
        h.commit();
        round::sync_overlays(h.core);
        auto make = [&] {
            h.create(40, Tag::Overlay);
            h.insert(10, 40);
        };
        if (c.overlay_first) make();
        h.insert(20, 10);
        if (!c.overlay_first) make();
        round::sync_overlays(h.core);
        EXPECT_TRUE(h.node(40).root_state()->anchor_active);
        EXPECT_EQ(h.node(40).root_state()->anchor_host, std::optional<uint32_t>(20));
    }
}

TEST_F(OverlaySync, OverlaysAnchoredInOneRoundKeepTheirOrderOnTopOfTheStack) {
    h.view(10, 1, 200, 200);
    for (uint32_t id : {40u, 42u, 44u}) h.create(id, Tag::Overlay);
    h.insert(10, 40);
    h.commit();
    round::sync_overlays(h.core);
    h.insert(10, 44);
    h.insert(10, 42);
    round::sync_overlays(h.core);
    std::vector<uint32_t> order;
    for (Key k : h.core.settling.overlays.open) order.push_back(h.core.node(k).id);
    EXPECT_EQ(order, (std::vector<uint32_t>{40, 42, 44}));
}

TEST_F(OverlaySync, PressWatchesFollowOverlaysThatCloseOnOutsidePressesAndHoverNeedsAPointer) {
    h.view(10, 1, 200, 200);
    h.view(12, 10, 20, 20);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    anchor_to(40, 12);
    listen(40, ops::EventKind::PressOutside);
    listen(40, ops::EventKind::Cancel);
    h.commit();
    round::sync_overlays(h.core);
    const auto& world = h.core.settling.overlays;
    // The overlay, its native host (the root) and its anchor.
    std::vector<Key> watched;
    for (auto [k, id] : world.press_watches) watched.push_back(k);
    std::vector<Key> expected{h.key(1), h.key(12), h.key(40)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(watched, expected);
    EXPECT_TRUE(h.node(12).extras().watchers & 1);
    EXPECT_TRUE(world.escape_interest);
    EXPECT_FALSE(world.hint_interest);
    // The change reached the root's key settings in the same commit.
    EXPECT_FALSE(world.interest_changed);
    EXPECT_TRUE(h.node(1).listeners.has(ops::EventKind::BackPress));

    // A hint anchored to 12, with a pointer that cannot hover, then one that can.
    h.create(42, Tag::Overlay);
    h.insert(12, 42);
    overlay_prop(42, ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 1}}));
    round::sync_overlays(h.core);
    EXPECT_TRUE(world.hover_watches.empty());
    h.core.settling.overlays.pointing = {2, 0};
    round::sync_overlays(h.core);
    ASSERT_EQ(world.hover_watches.size(), 1u);
    EXPECT_EQ(world.hover_watches[0].first, h.key(12));
    EXPECT_TRUE(h.node(12).extras().watchers & 2);
    EXPECT_TRUE(h.node(12).mounted_events().has(ops::EventKind::MouseEnter));
    h.core.settling.overlays.pointing = {1, 0};
    round::sync_overlays(h.core);
    EXPECT_TRUE(world.hover_watches.empty());
    EXPECT_FALSE(h.node(12).extras().watchers & 2);
}

TEST_F(OverlaySync, PlacementReportsOnceAndAgainWhenItsSettingsChange) {
    h.view(10, 1, 400, 300);
    h.view(12, 10, 40, 20);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    anchor_to(40, 12);
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Placement{ops::Placement::Bottom}));
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Offset{4}));
    listen(40, ops::EventKind::Position);
    Key o = h.key(40);
    // No host: the laid-out place, no report.
    auto unhosted = overlay::overlay_origin(h.core, o, {7, 8, 100, 50});
    EXPECT_EQ(unhosted, std::make_pair(7.0f, 8.0f));
    EXPECT_TRUE(h.core.events.empty());

    // The commit places the overlay and reports its side once.
    h.commit();
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].kind, ops::EventKind::Position);
    const auto& fields = std::get<ops::PayloadFields>(h.core.events[0].payload);
    EXPECT_EQ(*fields[0].value.as_text(), "bottom");
    auto origin = overlay::overlay_origin(h.core, o, {0, 0, 100, 50});
    // Centred under the anchor at (0, 0, 40, 20), clamped to the host's left edge.
    EXPECT_EQ(origin, std::make_pair(0.0f, 24.0f));
    const auto* s = overlay::state(h.core, o);
    EXPECT_EQ(s->native_kind, 1);
    EXPECT_EQ(s->native_node, 12u);

    h.core.events.clear();
    overlay::overlay_origin(h.core, o, {0, 0, 100, 50});
    EXPECT_TRUE(h.core.events.empty());
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Margin{8}));
    overlay::overlay_origin(h.core, o, {0, 0, 100, 50});
    EXPECT_EQ(h.core.events.size(), 1u);

    // A changed setting reports again even when the placement comes out the same: aligned to the
    // start or centred, the overlay is held at the host area's left edge.
    h.core.events.clear();
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Align{ops::Align::Start}));
    overlay::overlay_origin(h.core, o, {0, 0, 100, 50});
    EXPECT_EQ(h.core.events.size(), 1u);
    overlay::overlay_origin(h.core, o, {0, 0, 100, 50});
    EXPECT_EQ(h.core.events.size(), 1u);
}

TEST_F(OverlaySync, ACoverTallerThanItsHostSitsAtTheTopAndABesideAnchorFallsBackToItsCrossNode) {
    h.view(10, 1, 400, 300);
    h.view(12, 10, 40, 20);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.view(42, 40, 100, 30);
    anchor_to(40, 12);
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Placement{ops::Placement::Bottom}));
    h.commit();
    round::sync_overlays(h.core);
    Key o = h.key(40);
    // The selected item lies 100 points down a 400-point list: centred over the anchor it would
    // start above the window.
    h.node(40).last_frame = {0, 0, 100, 400};
    h.node(42).last_frame = {0, 100, 100, 30};
    overlay::state(h.core, o)->cover = 42;
    EXPECT_EQ(overlay::overlay_origin(h.core, o, {0, 0, 100, 400}), std::make_pair(0.0f, 0.0f));

    // Beside an item (12) and a menu edge that has no layout yet: the item's rectangle alone.
    overlay::state(h.core, o)->cover.reset();
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{5, 12, {}, 99}}));
    EXPECT_EQ(overlay::overlay_origin(h.core, o, {0, 0, 100, 50}), std::make_pair(0.0f, 20.0f));
    const OverlayState* s = overlay::state(h.core, o);
    EXPECT_EQ(s->native_kind, 0);
    EXPECT_EQ(s->native_rect, (std::array<float, 4>{0, 0, 40, 20}));
}

TEST_F(OverlaySync, AnchoringMovesTheOverlayOnlyWhenItsOriginChanges) {
    h.view(10, 1, 400, 300);
    h.view(12, 10, 40, 20);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    anchor_to(40, 12);
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Placement{ops::Placement::Bottom}));
    h.commit();
    round::sync_overlays(h.core);
    h.commit();
    Node& n = h.node(40);
    n.last_frame = {0, 0, 100, 50};
    round::anchor_overlays(h.core);
    EXPECT_EQ(n.last_frame, (std::array<float, 4>{0, 20, 100, 50}));
    h.core.mount.clear();
    round::anchor_overlays(h.core);
    bool framed = std::any_of(h.core.mount.begin(), h.core.mount.end(), [](const mount::MountItem& item) {
        return std::holds_alternative<mount::item::Frame>(item);
    });
    EXPECT_FALSE(framed);
    // An overlay without an anchor lets the platform anchor nothing.
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Anchor{std::nullopt}));
    round::anchor_overlays(h.core);
    EXPECT_EQ(overlay::state(h.core, h.key(40))->native_kind, 2);
}

TEST_F(OverlaySync, ATooltipIsMadeOnceAndItsRemovalKeepsTheContent) {
    h.view(10, 1, 100, 100);
    h.create(50);
    h.prop(10, ops::prop::Tooltip{ops::TooltipValue{1, 50, 0}});
    auto& tooltips = h.core.settling.overlays.tooltips;
    ASSERT_EQ(tooltips.count(10), 1u);
    CoreTooltip record = tooltips.at(10);
    EXPECT_EQ(record.state, 1);
    EXPECT_EQ(record.content, 50u);
    uint32_t overlay_id = record.overlay;
    Key o = h.key(overlay_id);
    EXPECT_EQ(h.core.node(o).kind, NodeKind::Overlay);
    EXPECT_EQ(h.core.node(h.key(50)).parent, o);
    const OverlayState* s = overlay::state(h.core, o);
    ASSERT_TRUE(s && s->hint);
    EXPECT_EQ(s->hint->nanos, 500'000'000u);
    EXPECT_EQ(s->placement, 0);
    EXPECT_EQ(s->offset, 4.0f);
    EXPECT_EQ(s->margin, 4.0f);
    EXPECT_EQ(overlay::hint_anchor(h.core, o), h.key(10));
    // The tooltip takes no pointer input from its subject.
    EXPECT_EQ(h.core.node(o).mounted_props()->pointer_events, 1);

    size_t nodes = h.core.node_count();
    h.prop(10, ops::prop::Tooltip{ops::TooltipValue{1, 50, 0}});
    EXPECT_EQ(h.core.node_count(), nodes);
    EXPECT_EQ(tooltips.at(10), record);

    h.prop(10, ops::prop::Tooltip{ops::TooltipValue{0, 0, 0}});
    EXPECT_EQ(tooltips.count(10), 0u);
    EXPECT_FALSE(h.core.ids.contains(overlay_id));
    ASSERT_TRUE(h.core.ids.contains(50));
    EXPECT_EQ(h.node(50).parent, NO_KEY);
}

TEST_F(OverlaySync, EscapeDismissesTheTopmostHintAndCancelNeedsAListener) {
    h.view(10, 1, 100, 100);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    listen(40, ops::EventKind::Cancel);
    h.create(42, Tag::Overlay);
    h.insert(10, 42);
    overlay_prop(42, ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 1}}));
    listen(42, ops::EventKind::Dismiss);
    EXPECT_FALSE(overlay::cancel(h.core));  // no overlay has a host yet
    h.commit();
    round::sync_overlays(h.core);
    overlay::state(h.core, h.key(42))->shown = true;
    overlay::touched(h.core, h.key(42));
    round::sync_overlays(h.core);
    h.core.events.clear();
    overlay::escape(h.core);
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].node, 42u);
    EXPECT_EQ(h.core.events[0].kind, ops::EventKind::Dismiss);
    EXPECT_EQ(*std::get<ops::PayloadFields>(h.core.events[0].payload)[0].value.as_text(), "escape");

    h.core.events.clear();
    EXPECT_TRUE(overlay::cancel(h.core));
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].node, 40u);
}

TEST_F(OverlaySync, EscapeAndBackAsThePlatformSendsThemCancelTheTopOverlayThatListens) {
    h.view(10, 1, 100, 100);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.must(ops::op::Listen{40, ops::EventKind::Cancel, true});
    h.commit();
    // The commit gave the root the engine's Escape binding and the back press.
    ASSERT_TRUE(h.node(1).listeners.has(ops::EventKind::BackPress));
    ASSERT_TRUE(h.node(1).listeners.has(ops::EventKind::KeyCommand));
    struct Case {
        const char* name;
        ops::EventKind kind;
        ops::EventPayload payload;
    };
    const Case cases[] = {
        {"escape", ops::EventKind::KeyCommand,
         ops::EventPayload(ops::payload::Value{ops::PayloadValue::number(4294967295.0)})},
        {"back", ops::EventKind::BackPress, ops::EventPayload{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.core.events.clear();
        h.core.commands.clear();
        EXPECT_TRUE(h.core.component_event(1, c.kind, c.payload));
        ASSERT_EQ(h.core.events.size(), 1u);
        EXPECT_EQ(h.core.events[0].node, 40u);
        EXPECT_EQ(h.core.events[0].kind, ops::EventKind::Cancel);
        EXPECT_TRUE(h.core.commands.empty()) << "the platform does not go back";
    }

    // Once the overlay stops listening, a back press is the platform's again.
    h.must(ops::op::Listen{40, ops::EventKind::Cancel, false});
    h.commit();
    h.core.events.clear();
    h.core.commands.clear();
    EXPECT_TRUE(h.core.component_event(1, ops::EventKind::BackPress, ops::EventPayload{}));
    EXPECT_TRUE(h.core.events.empty());
    ASSERT_EQ(h.core.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ops::command::Back>(h.core.commands[0].second));
}

TEST_F(OverlaySync, APressOnTheAnchorOrInsideANestedOverlayIsNotOutside) {
    h.view(10, 1, 100, 100);
    h.view(12, 10, 20, 20);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    anchor_to(40, 12);
    listen(40, ops::EventKind::PressOutside);
    h.create(42, Tag::Overlay);
    h.insert(40, 42);
    h.commit();
    round::sync_overlays(h.core);
    h.core.events.clear();
    overlay::press_outside(h.core, {12, 10, 1}, 5, 5);
    overlay::press_outside(h.core, {42, 40}, 5, 5);
    EXPECT_TRUE(h.core.events.empty());
    overlay::press_outside(h.core, {10, 1}, 5, 6);
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].kind, ops::EventKind::PressOutside);

    // A context menu elsewhere presses outside too; its events come back to the caller.
    h.core.events.clear();
    auto taken = overlay::context_menu_presses_outside(h.core, 10, 7, 8, 0);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].node, 40u);
    EXPECT_TRUE(h.core.events.empty());
    EXPECT_TRUE(overlay::context_menu_presses_outside(h.core, 12, 7, 8, 0).empty());
    EXPECT_TRUE(overlay::context_menu_presses_outside(h.core, 10, 7, 8, 1).empty());
    EXPECT_TRUE(overlay::context_menu_presses_outside(h.core, 999, 7, 8, 0).empty());
}

// --- hints under the pointer: hovering a hint's anchor opens it after its delay, leaving closes
// it, a touch on the anchor closes it ---

using ops::EventKind;

// View #10 under the root holds hint #40 (half a second of delay); the overlays watch #10's hover.
class HintsUnderThePointer : public ::testing::Test {
protected:
    testing::CoreHarness h;

    void SetUp() override {
        h.view(10, 1, 100, 40);
        h.create(40, Tag::Overlay);
        h.insert(10, 40);
        h.prop(40, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 500'000'000}})});
        for (EventKind kind : {EventKind::Show, EventKind::Dismiss}) h.node(40).listeners.set(kind, true);
        // The anchor's view is made, so a touch on it names it.
        h.commit();
        h.node(10).extras_mut().watchers |= 2;
        h.core.events.clear();
    }
    OverlayState& hint() { return *overlay::state(h.core, h.key(40)); }
    void pointer(uint32_t node, EventKind kind) { h.core.component_event(node, kind, ops::EventPayload{}); }
    // Moves the clock on and runs what became due, as the engine's turn does.
    void wait_ms(uint64_t ms) {
        h.clock.advance_by(time::Duration::from_millis(ms));
        h.core.run_component_tasks();
        h.core.apply_actions();
    }
    // The hint events so far, as "Show pointer" lines; taken.
    std::vector<std::string> taken() {
        std::vector<std::string> out;
        for (const JsEvent& e : h.core.events) {
            std::string line = std::string(ops::debug_name(e.kind));
            if (const auto* fields = std::get_if<ops::PayloadFields>(&e.payload))
                for (const auto& f : *fields)
                    if (f.name.view() == "reason" && f.value.as_text()) line += " " + *f.value.as_text();
            out.push_back(line);
        }
        h.core.events.clear();
        return out;
    }
    ops::TouchEvent touch_on(std::vector<uint32_t> path) {
        ops::TouchEvent event;
        ops::TouchPoint point;
        point.path = std::move(path);
        point.target = point.path.front();
        point.changed = true;
        event.touches.push_back(point);
        event.phase = ops::TouchPhase::Start;
        return event;
    }
};

TEST_F(HintsUnderThePointer, TheHintOpensOnceItsDelayRanOutAndClosesWhenThePointerLeaves) {
    pointer(10, EventKind::MouseEnter);
    ASSERT_TRUE(hint().hint_task);
    wait_ms(499);
    EXPECT_TRUE(taken().empty());
    wait_ms(1);
    EXPECT_EQ(taken(), std::vector<std::string>{"Show pointer"});
    EXPECT_TRUE(hint().hovered);
    EXPECT_FALSE(hint().hint_task);
    EXPECT_TRUE(h.core.event_state().hint_tasks.empty());

    pointer(10, EventKind::MouseEnter);
    EXPECT_FALSE(hint().hint_task) << "an open hint waits for nothing";
    pointer(10, EventKind::MouseLeave);
    EXPECT_EQ(taken(), std::vector<std::string>{"Dismiss pointer"});
    EXPECT_FALSE(hint().hovered);
}

TEST_F(HintsUnderThePointer, LeavingBeforeTheDelayDropsTheOpening) {
    pointer(10, EventKind::MouseEnter);
    wait_ms(200);
    pointer(10, EventKind::MouseLeave);
    EXPECT_FALSE(hint().hint_task);
    wait_ms(1000);
    EXPECT_TRUE(taken().empty()) << "nothing opened, so nothing closes either";
}

TEST_F(HintsUnderThePointer, ANodeTheOverlaysDoNotWatchOpensNothing) {
    h.node(10).extras_mut().watchers = 0;
    pointer(10, EventKind::MouseEnter);
    EXPECT_FALSE(hint().hint_task);
}

TEST_F(HintsUnderThePointer, AHintHeldOpenByFocusStaysWhenThePointerLeaves) {
    pointer(10, EventKind::MouseEnter);
    wait_ms(500);
    taken();
    hint().shown = true;
    pointer(10, EventKind::MouseLeave);
    EXPECT_TRUE(taken().empty());
}

// A hint whose application shows it while it is wanted (a tooltip) must hear the pointer leave,
// or it would never be wanted closed.
TEST_F(HintsUnderThePointer, AHintTheApplicationHoldsOpenHearsThePointerLeave) {
    pointer(10, EventKind::MouseEnter);
    wait_ms(500);
    EXPECT_EQ(taken(), std::vector<std::string>{"Show pointer"});
    hint().hint_open = true;
    pointer(10, EventKind::MouseLeave);
    EXPECT_EQ(taken(), std::vector<std::string>{"Dismiss pointer"});
    hint().hint_open = false;
    pointer(10, EventKind::MouseEnter);
    wait_ms(500);
    pointer(10, EventKind::MouseLeave);
    EXPECT_EQ(taken(), (std::vector<std::string>{"Show pointer", "Dismiss pointer"}));
}

// Escape lets go of a hint the pointer holds open; what the application says of it stays its own.
TEST_F(HintsUnderThePointer, EscapeLetsGoOfAHoveredHintAndLeavesTheApplicationsSay) {
    pointer(10, EventKind::MouseEnter);
    wait_ms(500);
    hint().hint_open = true;
    round::sync_overlays(h.core);
    taken();
    overlay::escape(h.core);
    EXPECT_EQ(taken(), std::vector<std::string>{"Dismiss escape"});
    EXPECT_FALSE(hint().hovered);
    EXPECT_EQ(hint().hint_open, std::optional<bool>(true));
    pointer(10, EventKind::MouseLeave);
    EXPECT_TRUE(taken().empty()) << "dismissed already";
}

TEST_F(HintsUnderThePointer, ATouchOnTheAnchorClosesTheHintAndDropsItsOpening) {
    pointer(10, EventKind::MouseEnter);
    wait_ms(500);
    taken();
    h.core.touches(touch_on({10, 1}));
    EXPECT_EQ(taken(), std::vector<std::string>{"Dismiss pointer"});
    EXPECT_FALSE(hint().hovered);

    pointer(10, EventKind::MouseEnter);
    h.core.touches(touch_on({10, 1}));
    EXPECT_FALSE(hint().hint_task);
    wait_ms(1000);
    EXPECT_TRUE(taken().empty());

    pointer(10, EventKind::MouseEnter);
    h.core.touches(touch_on({1}));
    EXPECT_TRUE(hint().hint_task) << "a touch elsewhere leaves the hint alone";
}

}  // namespace
}  // namespace kiv_core::core
