// Script calls the engine answers, as a user meets them: a bundle measures one of its views and
// shows the frame the engine laid out, and a PanResponder follows a drag of the mouse, which the
// desktop reports as touches, moving its box by the gesture's translation.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

StageOptions bridge_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 400;
    options.height = 300;
    options.script = std::move(script);
    return options;
}

constexpr std::string_view MEASURE_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";

const shown = signal("not measured");
const refusal = signal("not evaluated");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  const holder = element("view");
  prop(holder, "style", { marginTop: 30, marginLeft: 20, padding: 5 });
  const box = element("view");
  prop(box, "style", { width: 120, height: 40, backgroundColor: "#3050c0" });
  append(holder, box);
  append(page, holder);
  const button = element("view");
  prop(button, "style", { width: 100, height: 30, backgroundColor: "#c03030" });
  prop(button, "onPress", () => {
    box.measure().then((m) => {
      const b = m.bounds;
      shown.set(`${b.size.width}x${b.size.height} at ${b.origin.x},${b.origin.y} page ${m.pagePosition.x},${m.pagePosition.y}`);
    }, (e) => shown.set("failed: " + e.message));
  });
  const label = element("text");
  insert(label, "Measure");
  append(button, label);
  append(page, button);
  const result = element("text");
  insert(result, () => shown());
  append(page, result);
  // A view that is no web view evaluates nothing: the engine's refusal settles the call.
  const evaluate = element("view");
  prop(evaluate, "style", { width: 100, height: 30, marginTop: 10, backgroundColor: "#30a030" });
  prop(evaluate, "onPress", () => {
    box.evaluate("document.title", { timeout: 500 }).then((v) => refusal.set("evaluated " + v),
                                                        (e) => refusal.set("refused " + e.code));
  });
  const evaluateLabel = element("text");
  insert(evaluateLabel, "Evaluate");
  append(evaluate, evaluateLabel);
  append(page, evaluate);
  const refused = element("text");
  insert(refused, () => refusal());
  append(page, refused);
  return page;
}

mount(Page);
)";

TEST(ScriptBridge, AMeasurementAnswersWithTheFrameTheEngineLaidOut) {
    AppStage stage(component::Root{}, bridge_window(MEASURE_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("not measured")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Measure")) << stage.listing();
    EXPECT_TRUE(stage.find_text("120x40 at 5,5 page 25,35")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Evaluate")) << stage.listing();
    const auto texts = stage.texts();
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "refused ERR_KIV_WEBVIEW_ABORTED") != texts.end() ||
                std::find(texts.begin(), texts.end(), "refused ERR_FEATURE_UNAVAILABLE_ON_PLATFORM") != texts.end())
        << stage.listing();
}

constexpr std::string_view PAN_BUNDLE = R"(
import { element, insert, append, prop, bindProp, spread } from "kiv:rt";
import { signal, mount, PanResponder } from "kiv";

const offset = signal({ x: 0, y: 0 });
const status = signal("idle");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  let start = { x: 0, y: 0 };
  const responder = PanResponder.create({
    onStartShouldSetPanResponder: () => true,
    onPanResponderGrant: () => { start = offset(); status.set("granted"); },
    onPanResponderMove: (e, g) => {
      offset.set({ x: start.x + g.dx, y: start.y + g.dy });
      status.set(`moving ${g.numberActiveTouches}`);
    },
    onPanResponderRelease: (e, g) => status.set(`released ${Math.round(g.dx)},${Math.round(g.dy)}`),
  });
  const box = element("view");
  bindProp(box, "style", () => ({ position: "absolute", left: 40 + offset().x, top: 40 + offset().y, width: 60, height: 60,
                               backgroundColor: "#20a060" }));
  spread(box, responder.panHandlers);
  append(page, box);
  const text = element("text");
  prop(text, "style", { marginTop: 200 });
  insert(text, () => status());
  append(page, text);
  return page;
}

mount(Page);
)";

TEST(ScriptBridge, APanResponderFollowsAMouseDragAndMovesItsBox) {
    AppStage stage(component::Root{}, bridge_window(PAN_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("idle")) << stage.listing();
    auto shot = stage.screenshot();
    EXPECT_EQ(shot->pixel(70, 70) & 0xffffff, 0x20a060u);
    const double t0 = stage.host().media_clock().now();
    auto event = [&](kiv_host::window::EventType type, float x, float y, double at) {
        kiv_host::window::Event e;
        e.type = type;
        e.location = {x, y};
        e.timestamp = t0 + at;
        e.click_count = 1;
        e.pressed_buttons = type == kiv_host::window::EventType::LeftMouseUp ? 0 : 1;
        return e;
    };
    using kiv_host::window::EventType;
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseDown, 70, 70, 0.01)));
    EXPECT_TRUE(stage.find_text("granted")) << stage.listing();
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseDragged, 90, 80, 0.05)));
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseDragged, 130, 100, 0.10)));
    EXPECT_TRUE(stage.find_text("moving 1")) << stage.listing();
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseUp, 130, 100, 0.15)));
    EXPECT_TRUE(stage.find_text("released 60,30")) << stage.listing();
    // The box went with the drag.
    shot = stage.screenshot();
    EXPECT_EQ(shot->pixel(130, 100) & 0xffffff, 0x20a060u);
    EXPECT_EQ(shot->pixel(50, 50) & 0xffffff, 0xffffffu);
}

constexpr std::string_view TOGGLE_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Toggle } from "kiv/base";

const on = signal(false);
const changes = signal(0);

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff", padding: 20 });
  const label = element("text");
  insert(label, () => (on() ? "On" : "Off"));
  append(page, Toggle({
    get pressed() { return on(); },
    onChange: (e) => { on.set(e.pressed); changes.set(changes() + 1); },
    style: { width: 120, height: 40, alignItems: "center", justifyContent: "center", backgroundColor: "#e0e0e0" },
    children: label,
  }));
  const count = element("text");
  insert(count, () => `changes ${changes()}`);
  append(page, count);
  return page;
}

mount(Page);
)";

TEST(ScriptBridge, ALibraryComponentTakesItsPropsAndItsChangeEventReachesTheScript) {
    AppStage stage(component::Root{}, bridge_window(TOGGLE_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("Off")) << stage.listing();
    ASSERT_TRUE(stage.find_text("changes 0")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Off")) << stage.listing();
    EXPECT_TRUE(stage.find_text("On")) << stage.listing();
    EXPECT_TRUE(stage.find_text("changes 1")) << stage.listing();
    ASSERT_TRUE(stage.click_text("On")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Off")) << stage.listing();
    EXPECT_TRUE(stage.find_text("changes 2")) << stage.listing();
}

constexpr std::string_view SELECT_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Select } from "kiv/base";

const chosen = signal("none");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff", padding: 20 });
  // The visual trigger is the caller's: without one a Select shows nothing but its popup.
  const trigger = element("view");
  prop(trigger, "style", { width: 160, height: 30, backgroundColor: "#e0e0e0" });
  const title = element("text");
  insert(title, () => (chosen() === "none" ? "Pick a fruit" : "Fruit " + chosen()));
  append(trigger, title);
  append(page, Select({
    items: [{ value: "a", title: "Apple" }, { value: "b", title: "Banana" }],
    trigger,
    onChange: (e) => chosen.set(String(e.value)),
  }));
  const shown = element("text");
  insert(shown, () => `chosen ${chosen()}`);
  append(page, shown);
  return page;
}

mount(Page);
)";

TEST(ScriptBridge, ALibrarySelectOpensFromTheScriptsTriggerAndItsChoiceReachesTheScript) {
    AppStage stage(component::Root{}, bridge_window(SELECT_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("chosen none")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Pick a fruit")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Banana")) << stage.listing();
    EXPECT_TRUE(stage.find_text("chosen b")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Fruit b")) << stage.listing();
    EXPECT_FALSE(stage.find_text("Apple")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
