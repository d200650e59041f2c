#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

namespace kiv_core::element::builder {
namespace {

namespace payload = ops::payload;

// The smallest builder: an element description and the listener methods of a view.
class Probe : public ViewEvents<Probe>, public mixin::OnPan<Probe> {
public:
    ElNode& node() { return m_node; }
    ElNode take() && { return std::move(m_node); }

private:
    ElNode m_node;
};

// Calls every listener of `kind` with `p`, as the engine does.
void dispatch(const ElNode& element, EventKind kind, const ops::EventPayload& p) {
    for (const auto& [k, listener] : element.listeners)
        if (k == kind) listener(p);
}

TEST(OnEvents, FocusListenersRunWhateverThePayload) {
    int runs = 0;
    ElNode e = Probe().on_focus([&] { ++runs; }).on_blur([&](const Unit&) { ++runs; }).take();
    dispatch(e, EventKind::Focus, ops::EventPayload());
    dispatch(e, EventKind::Focus, ops::EventPayload(payload::Text{"x"}));
    dispatch(e, EventKind::Blur, ops::EventPayload(payload::Bounds{}));
    EXPECT_EQ(runs, 3);
}

TEST(OnEvents, LayoutListenersSkipOtherPayloads) {
    std::vector<events::Rect> seen;
    ElNode e = Probe().on_layout([&](const events::Rect& r) { seen.push_back(r); }).take();
    dispatch(e, EventKind::Layout, ops::EventPayload(payload::Text{"x"}));
    EXPECT_TRUE(seen.empty());
    events::Rect r{{geometry::Points(1), geometry::Points(2)}, {geometry::Points(3), geometry::Points(4)}};
    dispatch(e, EventKind::Layout, ops::EventPayload(payload::Bounds{r}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], r);
}

TEST(OnEvents, PressListenersGetADefaultPressForOtherPayloads) {
    std::vector<uint32_t> clicks;
    int plain = 0;
    ElNode e = Probe()
                   .on_press([&](const ops::PressEvent& p) { clicks.push_back(p.click_count); })
                   .on_press([&] { ++plain; })
                   .take();
    // Two calls, two entries: the first is not replaced.
    ASSERT_EQ(e.listeners.size(), 2u);
    EXPECT_EQ(e.listeners[0].first, EventKind::Press);
    EXPECT_EQ(e.listeners[1].first, EventKind::Press);
    ops::PressEvent twice;
    twice.click_count = 2;
    dispatch(e, EventKind::Press, ops::EventPayload(payload::Press{twice}));
    dispatch(e, EventKind::Press, ops::EventPayload(payload::Message{"not a press"}));
    EXPECT_EQ(clicks, (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(plain, 2);
}

TEST(OnEvents, EachMethodRegistersItsEventKind) {
    auto noop = [] {};
    ElNode e = Probe()
                   .on_long_press(noop)
                   .on_press_down(noop)
                   .on_mouse_enter(noop)
                   .on_mouse_leave(noop)
                   .on_mouse_move(noop)
                   .on_touch(noop)
                   .on_wheel(noop)
                   .on_context_menu(noop)
                   .on_pan_start(noop)
                   .on_pan_end(noop)
                   .on_accessibility_action(noop)
                   .on_text_selection_change(noop)
                   .on(EventKind::Scroll, noop)
                   .take();
    std::vector<std::string_view> names;
    for (const auto& [kind, listener] : e.listeners) names.push_back(ops::prop_name(kind));
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "onLongPress", "onPressIn", "onMouseEnter", "onMouseLeave", "onMouseMove", "onTouch",
                         "onWheel", "onContextMenu", "onPanStart", "onPanEnd", "onAccessibilityAction",
                         "onSelectionChange", "onScroll"}));
}

TEST(OnEvents, PanListenersSeeWhetherThePanWasCancelled) {
    std::vector<bool> cancelled;
    ElNode e = Probe()
                   .on_pan_start([&](const events::PanEvent& p) { cancelled.push_back(p.cancelled); })
                   .on_pan_end([&](const events::PanEvent& p) { cancelled.push_back(p.cancelled); })
                   .take();
    dispatch(e, EventKind::PanStart, ops::EventPayload(payload::PanCancel{}));
    dispatch(e, EventKind::PanEnd, ops::EventPayload(payload::Pan{}));
    dispatch(e, EventKind::PanEnd, ops::EventPayload(payload::Touch{}));
    EXPECT_EQ(cancelled, (std::vector<bool>{true, false}));
}

TEST(OnEvents, TheRawListenerGetsThePayloadItself) {
    std::vector<ops::EventPayload> seen;
    ElNode e = Probe().on(EventKind::Scroll, [&](const ops::EventPayload& p) { seen.push_back(p); }).take();
    ops::EventPayload p(payload::Offset{});
    dispatch(e, EventKind::Scroll, p);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], p);
}

TEST(OnEvents, AccessibilityActionsReceiveTheActionName) {
    std::vector<std::string> names;
    ElNode e = Probe().on_accessibility_action([&](const std::string& n) { names.push_back(n); }).take();
    ops::PayloadFields f{{SharedString("actionName"), ops::PayloadValue::text("magicTap")}};
    dispatch(e, EventKind::AccessibilityAction, ops::EventPayload::fields(f));
    dispatch(e, EventKind::AccessibilityAction, ops::EventPayload());
    EXPECT_EQ(names, (std::vector<std::string>{"magicTap"}));
}

TEST(OnEvents, ASecondResponderListenerReplacesTheFirst) {
    std::vector<int> runs;
    ElNode e = Probe()
                   .on_responder_move([&](const responder::ResponderEvent&) { runs.push_back(1); })
                   .on_responder_move([&](const responder::ResponderEvent&) { runs.push_back(2); })
                   .on_responder_grant([&](const responder::ResponderEvent&) { runs.push_back(3); })
                   .take();
    EXPECT_TRUE(e.listeners.empty());
    ASSERT_TRUE(e.responder);
    const auto& move = e.responder->slot(responder::Slot::Move);
    ASSERT_TRUE(move);
    (*move)(responder::ResponderEvent{});
    EXPECT_EQ(runs, (std::vector<int>{2}));
    EXPECT_TRUE(e.responder->slot(responder::Slot::Grant));
    EXPECT_FALSE(e.responder->slot(responder::Slot::Release));
}

TEST(OnEvents, ListenersCaptureTheOwnerWhenARuntimeIsCurrent) {
    ElNode outside = Probe().on_press([] {}).take();
    EXPECT_FALSE(outside.listeners[0].second.owner().has_value());

    reactive::Runtime rt;
    reactive::Entered entered(rt.enter());
    auto [root, inside] = reactive::create_root([] { return Probe().on_press([] {}).take(); });
    ASSERT_TRUE(inside.listeners[0].second.owner().has_value());
    EXPECT_EQ(*inside.listeners[0].second.owner(), root);
    root.dispose();
}

template <typename B>
concept HasOnFocus = requires(B b) {
    std::move(b).on_focus([] {});
};
template <typename B>
concept HasOnWheel = requires(B b) {
    std::move(b).on_wheel([] {});
};

TEST(OnEvents, EachBuilderOffersItsElementsListeners) {
    int presses = 0;
    ElNode view = View().on_press([&] { ++presses; }).on_layout([](const events::Rect&) {});
    ElNode text = Text("hi").on_press([&] { ++presses; });
    ASSERT_EQ(view.listeners.size(), 2u);
    ASSERT_EQ(text.listeners.size(), 1u);
    dispatch(text, EventKind::Press, ops::EventPayload());
    EXPECT_EQ(presses, 1);
    static_assert(HasOnFocus<View> && HasOnWheel<View>);
    static_assert(!HasOnFocus<Text> && !HasOnWheel<Text>);
    static_assert(HasOnFocus<SlotElement> && !HasOnWheel<SlotElement>);
    static_assert(!HasOnFocus<VirtualList>);
    static_assert(HasOnFocus<element::host::Input> && !HasOnWheel<element::host::Input>);
    static_assert(!HasOnFocus<element::host::Overlay> && !HasOnFocus<element::host::Scroll> &&
                  !HasOnFocus<element::host::CanvasView>);
    ElNode overlay = element::host::Overlay().on_pan_end([](const events::PanEvent&) {});
    ASSERT_EQ(overlay.listeners.size(), 1u);
    EXPECT_EQ(overlay.listeners[0].first, EventKind::PanEnd);
}

}  // namespace
}  // namespace kiv_core::element::builder

namespace kiv_core::element::builder {
namespace {

TEST(OnEvents, TouchClaimsGoToTheResponderRecordWithTheirActivation) {
    auto claim = responder::TouchClaim::deciding(
        [](const responder::ClaimRequest& request) { request.claim = request.pan.translation.x.value > 10; },
        responder::ClaimPhase::Move);
    ops::PanActivation activation;
    activation.active_offset_x = 8.0f;
    claim.activation = activation;
    ElNode e = View().claim_touches(claim).claim_touches(responder::TouchClaim{});
    ASSERT_TRUE(e.responder);
    ASSERT_EQ(e.responder->claims.size(), 2u);
    ASSERT_EQ(e.attrs->props.size(), 1u);
    const auto* set = get_if<ops::prop::PanActivation>(&e.attrs->props[0]);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->value, activation);

    responder::ClaimRequest request;
    request.pan.translation.x = geometry::Points(12);
    (*e.responder->claims[0].listener)(request);
    EXPECT_TRUE(request.claim);
    EXPECT_EQ(e.responder->claims[0].phase, responder::ClaimPhase::Move);
}

}  // namespace
}  // namespace kiv_core::element::builder

namespace kiv_core::element::builder {
namespace {

TEST(OnEvents, AnInputsChangeListenerReceivesTheText) {
    std::vector<std::string> texts;
    ElNode e = element::host::Input().on_change([&](const std::string& t) { texts.push_back(t); });
    ASSERT_EQ(e.listeners.size(), 1u);
    EXPECT_EQ(ops::prop_name(e.listeners[0].first), "onChangeText");
    dispatch(e, EventKind::ChangeText, ops::EventPayload(ops::payload::TextInput{"hello", 2}));
    dispatch(e, EventKind::ChangeText, ops::EventPayload(ops::payload::Text{"hi"}));
    dispatch(e, EventKind::ChangeText, ops::EventPayload());
    EXPECT_EQ(texts, (std::vector<std::string>{"hello", "hi"}));
}

}  // namespace
}  // namespace kiv_core::element::builder
