// Touch negotiation, which kinds a node reports, emits and the key map, and the links the
// platform hands over.

#include "kiv-core/tests/events/events_fixture.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"

#include <map>

namespace kiv_core::core::events_test {
namespace {

namespace rs = element::responder;
using element::task::Action;
using element::task::Answer;

class Touch : public EventsTest {
protected:
    // Node 10 (outer) holds node 11 (inner, the touched node); instance 20 made both.
    void SetUp() override {
        h.create(10);
        h.create(11);
        h.insert(1, 10);
        h.insert(10, 11);
        instance(20);
        c.owners[10] = 20;
        c.owners[11] = 20;
    }

    // A responder record that logs its slots under `name`.
    std::shared_ptr<rs::ResponderEl> responder(const std::string& name, std::vector<rs::TouchClaim> claims,
                                               bool keeps = false) {
        auto record = std::make_shared<rs::ResponderEl>();
        record->claims = std::move(claims);
        record->keeps_touch = keeps;
        const char* slots[] = {"grant", "reject", "start", "move", "end", "release", "terminate"};
        for (size_t i = 0; i < 7; ++i)
            record->slots[i] = element::builder::Listener<rs::ResponderEvent>::of_event(
                [this, name, slot = std::string(slots[i])](const rs::ResponderEvent&) { calls.push_back(name + " " + slot); });
        return record;
    }
    static rs::TouchClaim claim(bool capture, bool block = false, rs::ClaimPhase phase = rs::ClaimPhase::Start) {
        rs::TouchClaim c;
        c.capture = capture;
        c.block_native = block;
        c.phase = phase;
        return c;
    }
    // Gives the node the record, replacing what it had.
    void attach(uint32_t node, std::shared_ptr<rs::ResponderEl> record) {
        masks[node] = h.core.apply_handlers(20, node, {}, std::move(record), masks[node]);
    }
    std::map<uint32_t, mount::EventSet> masks;
    static ops::TouchPoint point(uint32_t id, bool changed) {
        ops::TouchPoint p;
        p.path = {11, 10, 1};
        p.identifier = id;
        p.target = 11;
        p.changed = changed;
        return p;
    }
    void touch(ops::TouchPhase phase, std::vector<ops::TouchPoint> points) {
        ops::TouchEvent e;
        e.touches = std::move(points);
        e.phase = phase;
        EXPECT_FALSE(h.core.dispatch_event(1, EventKind::Touch, EventPayload(ops::payload::Touch{e})));
    }
};

TEST_F(Touch, CaptureAsksTheOuterElementFirstAndBubbleTheInnerOne) {
    attach(10, responder("A", {claim(true)}));
    attach(11, responder("B", {claim(true)}));
    touch(ops::TouchPhase::Start, {point(1, true)});
    EXPECT_EQ(calls, (std::vector<std::string>{"A grant", "A start"}));
    EXPECT_EQ(ev.touch.responder_node, 10u);

    touch(ops::TouchPhase::Cancel, {point(1, true)});
    calls.clear();
    attach(10, responder("A", {claim(false)}));
    attach(11, responder("B", {claim(false)}));
    touch(ops::TouchPhase::Start, {point(1, true)});
    EXPECT_EQ(calls, (std::vector<std::string>{"B grant", "B start"}));
}

TEST_F(Touch, AResponderThatKeepsTheTouchIsNotReplaced) {
    attach(11, responder("B", {claim(false)}, true));
    attach(10, responder("A", {claim(false, false, rs::ClaimPhase::Move)}));
    touch(ops::TouchPhase::Start, {point(1, true)});
    calls.clear();
    touch(ops::TouchPhase::Move, {point(1, true)});
    EXPECT_EQ(calls, (std::vector<std::string>{"A reject", "B move"}));
    EXPECT_EQ(ev.touch.responder_node, 11u);
}

TEST_F(Touch, LiftingTheLastFingerEndsAndReleasesAndClearsTheNativeBlock) {
    attach(11, responder("B", {claim(false, true)}));
    touch(ops::TouchPhase::Start, {point(1, true), point(2, true)});
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{11, "SetJsResponder"}}));
    calls.clear();
    h.core.commands.clear();
    touch(ops::TouchPhase::End, {point(1, true), point(2, false)});
    EXPECT_EQ(calls, std::vector<std::string>{"B end"});
    touch(ops::TouchPhase::End, {point(2, true)});
    EXPECT_EQ(calls, (std::vector<std::string>{"B end", "B end", "B release"}));
    EXPECT_FALSE(ev.touch.responder);
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{1, "ClearJsResponder"}}));
    EXPECT_TRUE(ev.touch.records.empty());
}

TEST_F(Touch, ACancelTerminatesTheResponderAndForgetsTheTouches) {
    attach(11, responder("B", {claim(false)}));
    touch(ops::TouchPhase::Start, {point(1, true)});
    calls.clear();
    touch(ops::TouchPhase::Cancel, {point(1, true)});
    EXPECT_EQ(calls, std::vector<std::string>{"B terminate"});
    EXPECT_FALSE(ev.touch.responder);
    EXPECT_TRUE(ev.touch.records.empty());
}

TEST_F(Touch, AClaimListenerThatDoesNotClaimLetsTheNextClaimBeTried) {
    rs::TouchClaim declining = claim(false);
    declining.listener = element::builder::Listener<rs::ClaimRequest>::of_event([this](const rs::ClaimRequest&) {
        calls.push_back("asked");
    });
    rs::TouchClaim accepting = claim(false);
    accepting.listener = element::builder::Listener<rs::ClaimRequest>::of_event([](const rs::ClaimRequest& r) { r.claim = true; });
    attach(11, responder("B", {declining, accepting}));
    touch(ops::TouchPhase::Start, {point(1, true)});
    EXPECT_EQ(calls, (std::vector<std::string>{"asked", "B grant", "B start"}));
}

TEST_F(Touch, AReleasedInstanceTakesItsResponderRecordsAlong) {
    attach(11, responder("B", {claim(false)}));
    ASSERT_TRUE(h.core.responder_el(20, 11));
    h.core.release_component(20, {});
    EXPECT_FALSE(h.core.responder_el(20, 11));
    touch(ops::TouchPhase::Start, {point(1, true)});
    EXPECT_TRUE(calls.empty());
}

TEST_F(Touch, TouchListenersHearTheWholeEvent) {
    listen(20, 11, EventKind::Touch, "inner");
    listen(20, 10, EventKind::Touch, "outer");
    touch(ops::TouchPhase::Start, {point(1, true)});
    EXPECT_EQ(calls, (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(Touch, TheLastSetActiveBlockRequestDecides) {
    auto names = [&] {
        auto out = command_names();
        h.core.commands.clear();
        return out;
    };
    using Commands = std::vector<std::pair<uint32_t, std::string>>;
    h.core.block_native(0, true, 5);
    EXPECT_EQ(names(), (Commands{{5, "SetJsResponder"}}));
    h.core.block_native(1, true, 9);
    EXPECT_EQ(names(), (Commands{{9, "SetJsResponder"}}));
    h.core.block_native(1, true, 9);
    EXPECT_EQ(names(), Commands{});
    h.core.block_native(1, false, 9);
    EXPECT_EQ(names(), (Commands{{5, "SetJsResponder"}}));
    h.core.block_native(0, false, 5);
    EXPECT_EQ(names(), (Commands{{1, "ClearJsResponder"}}));
    // The components reach slot 0 through their commands.
    ASSERT_TRUE(h.apply(ops::op::Command{ops::command::SetJsResponder{true}, 10}));
    EXPECT_EQ(names(), (Commands{{10, "SetJsResponder"}}));
}

// --- listener registration ---

TEST_F(EventsTest, AChangedElementTurnsOffOnlyTheKindsItNoLongerHears) {
    h.create(30);
    instance(20);
    auto noop = element::builder::Listener<EventPayload>::of_event([](const EventPayload&) {});
    auto first = h.core.apply_handlers(20, 30, {{EventKind::Press, noop}, {EventKind::Scroll, noop}}, nullptr, {});
    h.core.commit();
    auto second = h.core.apply_handlers(20, 30, {{EventKind::Press, noop}}, nullptr, first);
    EXPECT_TRUE(second.has(EventKind::Press));
    EXPECT_FALSE(second.has(EventKind::Scroll));
    EXPECT_FALSE(h.node(30).listeners.has(EventKind::Scroll));
    EXPECT_TRUE(h.node(30).listeners.has(EventKind::Press));
    // The instance keeps one entry per listener of the element.
    EXPECT_EQ(c.instance(20)->listeners.size(), 1u);
    // A responder without a touch listener still hears touches.
    auto third = h.core.apply_handlers(20, 30, {}, std::make_shared<rs::ResponderEl>(), second);
    EXPECT_TRUE(third.has(EventKind::Touch));
    EXPECT_TRUE(h.node(30).listeners.has(EventKind::Touch));
}

// --- emits ---

struct Picked final : element::builder::AnyEvent {
    int n = 0;
    explicit Picked(int v) : n(v) {}
    std::string_view name() const override { return "picked"; }
};

TEST_F(EventsTest, AnEmitRaisedWhileRoutingIsRoutedInTheSameFlush) {
    h.create(40);
    instance(20);
    instance(40);
    c.owners[40] = 20;
    c.instance(20)->value_listeners.emplace_back(
        40, element::builder::Listener<element::builder::AnyEvent>::of_event([this](const element::builder::AnyEvent& e) {
            int n = static_cast<const Picked&>(e).n;
            calls.push_back(std::to_string(n));
            if (n == 1) element::reactive::emit(40, std::make_unique<Picked>(2));
        }));
    element::reactive::emit(40, std::make_unique<Picked>(1));
    // Without a placer, the script side hears the emit as a named native event of the node.
    element::reactive::emit(41, std::make_unique<Picked>(3));
    h.core.events.clear();
    h.core.flush_component_emits();
    EXPECT_EQ(calls, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(ev.script_emits.empty());
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].node, 41u);
    EXPECT_EQ(h.core.events[0].kind, ops::EventKind::NativeEvent);
    const auto* payload = std::get_if<ops::EventPayload>(&h.core.events[0].payload);
    ASSERT_TRUE(payload);
    const auto* native = payload->get_if<ops::payload::Native>();
    ASSERT_TRUE(native);
    EXPECT_EQ(native->name.view(), "picked");
}

// --- key map ---

TEST_F(EventsTest, TheKeyMapIsTheApplicationsOwnUntilViewsAddShortcuts) {
    keymap::KeyBinding app;
    app.keystroke = *keymap::Keystroke::parse_with("mod+s", false);
    app.command = 5;
    auto list = std::make_shared<const std::vector<keymap::KeyBinding>>(std::vector<keymap::KeyBinding>{app});
    ASSERT_TRUE(h.apply(ops::op::SetProp{1, std::make_shared<const ops::Prop>(ops::prop::Keymap{ops::KeyBindingList(list)})}));
    EXPECT_EQ(h.core.keymap().bindings, list);

    registries().keys->borrow()->add(*keymap::Keystroke::parse_with("mod+k", false), keymap::When::Auto, false, false,
                                     "mod+k", [](std::string_view) {}, std::nullopt);
    auto composed = h.core.keymap();
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ((*composed.bindings)[0].command, 5u);
    EXPECT_EQ((*composed.bindings)[1].command, 2147483648u);

    ev.escape_overlay = true;
    composed = h.core.keymap();
    ASSERT_EQ(composed.size(), 3u);
    EXPECT_EQ((*composed.bindings)[2].command, 4294967295u);
}

TEST_F(EventsTest, TheKeyMapSetOnTheRootReachesThePlatformWithTheViewsShortcuts) {
    registries().keys->borrow()->add(*keymap::Keystroke::parse_with("mod+k", false), keymap::When::Auto, false, false,
                                     "mod+k", [](std::string_view) {}, std::nullopt);
    keymap::KeyBinding app;
    app.keystroke = *keymap::Keystroke::parse_with("mod+s", false);
    app.command = 5;
    auto list = std::make_shared<const std::vector<keymap::KeyBinding>>(std::vector<keymap::KeyBinding>{app});
    h.core.mount.clear();
    ASSERT_TRUE(h.apply(ops::op::SetProp{1, std::make_shared<const ops::Prop>(ops::prop::Keymap{ops::KeyBindingList(list)})}));
    std::vector<uint32_t> sent;
    for (const mount::MountItem& item : h.core.mount)
        if (const auto* keys = std::get_if<mount::item::Keymap>(&item); keys && keys->keymap && keys->keymap->bindings)
            for (const keymap::KeyBinding& b : *keys->keymap->bindings) sent.push_back(b.command);
    EXPECT_EQ(sent, (std::vector<uint32_t>{5u, 2147483648u}));
}

TEST_F(EventsTest, ABackPressListenStaysOnWhileBackListenersExist) {
    registries().back->borrow()->add([] { return false; });
    ASSERT_TRUE(h.apply(ops::op::Listen{1, EventKind::BackPress, false}));
    EXPECT_TRUE(h.node(1).listeners.has(EventKind::BackPress));
    EXPECT_FALSE(ev.root_back_press);
}

// --- links, files and app-URL changes ---

TEST_F(EventsTest, LinksAreCheckedRecordedAndQueuedWithinBounds) {
    h.core.set_url_schemes({"kiv"});
    log::Capture capture;
    h.core.url_scheme("other://x", false, false, 255);
    EXPECT_EQ(capture.messages("kiv_core::core::components").size(), 1u);
    EXPECT_FALSE(ev.app_url->url);

    capture.clear();
    for (int i = 0; i < 17; ++i) h.core.url_scheme("kiv://" + std::to_string(i), false, false, 255);
    EXPECT_EQ(capture.messages("kiv_core::core::components"),
              std::vector<std::string>{"link dropped: 16 came while nothing listened"});
    ASSERT_EQ(ev.links.items.size(), 16u);
    EXPECT_EQ(ev.links.items.front(), "kiv://1");

    Answer<element::ambient::Superseded<std::string>> next;
    h.core.apply_action(Action::of(element::ambient::action::NextUrlSchemeOpen{next}));
    element::task::Context cx;
    EXPECT_EQ(next.poll(cx), opt(element::ambient::Superseded<std::string>("kiv://1")));
}

TEST_F(EventsTest, AQuietLinkOnlyChangesTheAppUrl) {
    h.core.set_url_schemes({"kiv"});
    Answer<element::ambient::Superseded<std::string>> next;
    h.core.apply_action(Action::of(element::ambient::action::NextUrlSchemeOpen{next}));
    h.core.url_scheme("kiv://quiet", false, true, 255);
    EXPECT_EQ(ev.app_url->url, "kiv://quiet");
    element::task::Context cx;
    EXPECT_FALSE(next.poll(cx));
    EXPECT_TRUE(ev.links.items.empty());
}

TEST_F(EventsTest, FilesNeedTheFileTypeEvenWhenSomebodyWaits) {
    Answer<element::ambient::Superseded<std::vector<std::string>>> files;
    h.core.apply_action(Action::of(element::ambient::action::NextOpenFiles{files}));
    log::Capture capture;
    h.core.url_scheme("file:///a.txt", false, false, 255);
    EXPECT_EQ(capture.messages("kiv_core::core::components"),
              std::vector<std::string>{"file dropped: the app declares no file types (kiv.json `fileTypes`)"});
    h.core.set_url_schemes({"file"});
    h.core.url_scheme("file://server/a.txt", false, false, 255);
    h.core.url_scheme("file:///a.txt", false, false, 255);
    element::task::Context cx;
    EXPECT_EQ(files.poll(cx), opt(element::ambient::Superseded<std::vector<std::string>>(std::vector<std::string>{"/a.txt"})));
}

TEST_F(EventsTest, AppUrlChangesAreIgnoredWhileNobodyObservesThem) {
    h.core.set_url_schemes({"kiv"});
    h.core.url_scheme("kiv://a", false, false, 2);
    EXPECT_EQ(ev.app_url->url, "kiv://a");
    EXPECT_TRUE(ev.app_url_changes.items.empty());
}

}  // namespace
}  // namespace kiv_core::core::events_test
