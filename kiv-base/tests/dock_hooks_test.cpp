// The dock area's render hooks as a script meets them on the application stage: a bundle imports
// DockArea from "kiv/base" and draws tabs, panels, docks and the empty center with its own
// functions, each showing the value it was called with as text. The engine's render requests carry
// the values; a tab click re-renders the tabs whose values changed.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/window/event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kiv_base::dock {
namespace {

using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

constexpr std::string_view DOCK_HOOKS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

function line(value) {
  const text = element("text");
  prop(text, "style", { fontSize: 10, color: "#202020" });
  insert(text, value);
  return text;
}

const layout = {
  center: { type: "split", id: 1, axis: "horizontal", children: [
    { type: "tabs", id: 2, panels: ["a", "hidden", "b"] },
    { type: "tabs", id: 3, panels: ["ghost", "c"], activeIndex: 0 }], sizes: [300, null] },
  left: { layout: { type: "tabs", id: 10, panels: ["files"] }, size: 120 },
  bottom: { layout: { type: "tabs", id: 20, panels: ["log"] }, size: 100, open: false, collapsible: false },
};

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const top = element("view");
  prop(top, "style", { height: 300, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(top, DockArea({
    defaultLayout: layout,
    panels: [{ id: "hidden", visible: false }, { id: "ghost", visible: false }],
    renderTab: (t) => line("tab " + JSON.stringify(t)),
    renderPanel: (p) => line("panel " + JSON.stringify(p)),
    renderDock: (d) => line("dock " + JSON.stringify(d)),
    renderEmpty: (e) => line("empty " + JSON.stringify(e)),
  }));
  append(page, top);
  const bottom = element("view");
  prop(bottom, "style", { height: 60, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(bottom, DockArea({ renderEmpty: (e) => line("empty " + JSON.stringify(e)) }));
  append(page, bottom);
  return page;
}

mount(Page);
)";

TEST(DockHooksScript, EveryHookIsCalledWithItsValueThroughTheEnginesRenderRequests) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DOCK_HOOKS_BUNDLE);
    StageOptions options;
    options.width = 900;
    options.height = 400;
    options.name = "Dock hooks";
    options.script = std::move(script);
    AppStage stage(kiv_core::element::component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Tabs: the index counts the visible panels only; a group whose active panel is hidden shows
    // its first visible one.
    for (const char* text : {
             R"(tab {"panel":"a","group":2,"index":0,"active":true,"closable":true,"zoomed":false})",
             R"(tab {"panel":"b","group":2,"index":1,"active":false,"closable":true,"zoomed":false})",
             R"(tab {"panel":"c","group":3,"index":0,"active":true,"closable":true,"zoomed":false})",
             // The only panel of a dock cannot be closed.
             R"(tab {"panel":"files","group":10,"index":0,"active":true,"closable":false,"zoomed":false})",
             R"(tab {"panel":"log","group":20,"index":0,"active":true,"closable":false,"zoomed":false})",
             R"(panel {"id":"a"})",
             R"(panel {"id":"hidden"})",
             R"(panel {"id":"files"})",
             R"(dock {"placement":"left","open":true,"size":120,"collapsible":true})",
             R"(dock {"placement":"bottom","open":false,"size":100,"collapsible":false})",
             R"(empty "center")",
         })
        EXPECT_TRUE(stage.find_text(text)) << text << "\n" << stage.listing();
    // No tab for a hidden panel, and the center with panels renders no empty content.
    for (const auto& text : stage.texts()) {
        EXPECT_EQ(text.find("tab {\"panel\":\"hidden\""), std::string::npos) << text;
        EXPECT_EQ(text.find("tab {\"panel\":\"ghost\""), std::string::npos) << text;
    }
    size_t empties = 0;
    for (const auto& text : stage.texts()) empties += text == R"(empty "center")";
    EXPECT_EQ(empties, 1u);
    // A click on b's tab: both tabs of the group are drawn again with their new values.
    const auto b = stage.find_text(R"(tab {"panel":"b","group":2,"index":1,"active":false,"closable":true,"zoomed":false})");
    ASSERT_TRUE(b);
    ASSERT_TRUE(stage.click(float(b->frame.x + 4), float(b->frame.y + b->frame.height / 2)));
    EXPECT_TRUE(stage.find_text(R"(tab {"panel":"b","group":2,"index":1,"active":true,"closable":true,"zoomed":false})"))
        << stage.listing();
    EXPECT_TRUE(stage.find_text(R"(tab {"panel":"a","group":2,"index":0,"active":false,"closable":true,"zoomed":false})"));
}

constexpr std::string_view DOCK_DRAG_HOOKS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

function line(value) {
  const text = element("text");
  prop(text, "style", { fontSize: 10, color: "#202020" });
  insert(text, value);
  return text;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(page, DockArea({
    defaultLayout: { center: { type: "split", id: 1, axis: "horizontal", children: [
      { type: "tabs", id: 2, panels: ["a", "b"] }, { type: "tabs", id: 3, panels: ["c"] }], sizes: [400, null] } },
    renderTab: (t) => line("tab " + t.panel),
    renderPanel: (p) => line("panel " + p.id),
    renderDropIndicator: (d) => line("indicator " + JSON.stringify(d)),
    renderDragPreview: (t) => line("preview " + JSON.stringify(t)),
  }));
  return page;
}

mount(Page);
)";

bool dock_hooks_drag(AppStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.advance(kiv_core::time::Duration::from_millis(16)) && stage.send(event);
}

TEST(DockHooksScript, TheDropIndicatorAndPreviewHooksFollowADrag) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DOCK_DRAG_HOOKS_BUNDLE);
    StageOptions options;
    options.width = 800;
    options.height = 300;
    options.name = "Dock drag hooks";
    options.script = std::move(script);
    AppStage stage(kiv_core::element::component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto b = stage.find_text("tab b");
    const auto c = stage.find_text("panel c");
    ASSERT_TRUE(b && c) << stage.listing();
    const float sx = float(b->frame.x + 4), sy = float(b->frame.y + b->frame.height / 2);
    ASSERT_TRUE(stage.mouse_move(sx, sy));
    stage.mouse_down(sx, sy);
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(dock_hooks_drag(stage, sx + 8, sy + 8));
    // The centre of the other group: a tab target, the key "group" alone.
    ASSERT_TRUE(dock_hooks_drag(stage, 600, 150));
    EXPECT_TRUE(stage.find_text(R"(indicator {"group":3})")) << stage.listing();
    EXPECT_TRUE(stage.find_text(R"(preview {"panel":"b","group":2,"index":1,"active":false,"closable":true,"zoomed":false})"));
    // Its right edge: "group" and "side".
    ASSERT_TRUE(dock_hooks_drag(stage, 790, 150));
    EXPECT_TRUE(stage.find_text(R"(indicator {"group":3,"side":"right"})")) << stage.listing();
    // Its tab bar: "group" and "index".
    ASSERT_TRUE(dock_hooks_drag(stage, 790, 6));
    EXPECT_TRUE(stage.find_text(R"(indicator {"group":3,"index":1})")) << stage.listing();
    stage.mouse_up(790, 6);
    ASSERT_TRUE(stage.settle());
    EXPECT_FALSE(stage.find_text(R"(indicator {"group":3,"index":1})"));
    // b went to the end of c's group, the right one: its tabs stack, c then b.
    const auto moved = stage.find_text("tab b");
    const auto tab_c = stage.find_text("tab c");
    ASSERT_TRUE(moved && tab_c);
    EXPECT_EQ(moved->frame.x, tab_c->frame.x);
    EXPECT_GT(moved->frame.y, tab_c->frame.y);
}

}  // namespace
}  // namespace kiv_base::dock
