// The dock area as a script meets it on the application stage: a bundle imports DockArea from
// "kiv/base" and draws tabs, panels, docks, the empty center, the drop indicator and the drag
// preview with its own functions, each showing the value it was called with as text (the engine's
// render requests carry the values; a tab click and a host drag re-render them); and it calls the
// area's methods through its ref (edits, guards with their warnings, answers, argument errors).

#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/tests/script_services_support.h"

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

constexpr std::string_view DOCK_API_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

let api;
const trying = (label, f) => {
  try {
    f();
  } catch (e) {
    log(label, "!!", failure(e));
  }
};
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const area = element("view");
  prop(area, "style", { height: 200, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(area, DockArea({
    ref: (a) => { api = a; },
    defaultLayout: { center: { type: "tabs", id: 2, panels: ["a", "b"] } },
    panels: [{ id: "b", closable: false }],
    onLayoutChange: (e) => log("layoutChange", JSON.stringify(e.layout)),
    onPanelRemove: (e) => log("panelRemove", JSON.stringify(e)),
    onDockOpenChange: (e) => log("dockOpenChange", JSON.stringify(e)),
  }));
  append(page, area);
  append(page, button("edit", () => {
    api.addPanel("c", "left", 40);
    api.setDockSize("left", Infinity);
    api.selectTab(2, 5);
    api.closePanel("b");
    api.removePanel("zz");
    api.setDockOpen("left", false);
    api.setDockOpen("center", true);
    api.groupOf("a").then((g) => log("groupOf a", g));
    api.groupOf("zz").then((g) => log("groupOf zz", g));
    api.zoomedGroup().then((z) => log("zoomedGroup", z));
    trying("addPanel 3", () => api.addPanel(3));
    trying("selectTab 1.5", () => api.selectTab(2, 1.5));
    trying("movePanel {}", () => api.movePanel("a", {}));
    trying("toggleDock Left", () => api.toggleDock("Left"));
    api.layout().then((l) => log("layout", JSON.stringify(l)));
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(DockScriptApi, TheMethodsEditGuardAndAnswerThroughTheRef) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_API_BUNDLE), dir, std::nullopt);
    options.width = 600;
    options.height = 260;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
    ASSERT_TRUE(stage.click_text("edit"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "zoomedGroup null")) << services::console_text(capture);
    std::vector<std::string> errors, answers, changes, events;
    for (const std::string& line : services::console_lines(capture)) {
        if (line.find(" !! ") != std::string::npos) errors.push_back(line);
        else if (line.starts_with("groupOf") || line.starts_with("zoomedGroup")) answers.push_back(line);
        else if (line.starts_with("layoutChange ") || line.starts_with("layout ")) changes.push_back(line);
        else if (line != "mounted") events.push_back(line);
    }
    // Argument errors throw in the script call; nothing of the method runs.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "addPanel 3 !! TypeError: DockArea.addPanel: `panel`: expected a string, got 3",
                          "selectTab 1.5 !! TypeError: DockArea.selectTab: `index`: expected an integer that fits u64, got 1.5",
                          "movePanel {} !! TypeError: DockArea.movePanel: `target`: `group` is missing",
                          "toggleDock Left !! TypeError: DockArea.toggleDock: `placement`: expected one of \"center\" | "
                          "\"left\" | \"bottom\" | \"right\", got \"Left\""}));
    EXPECT_EQ(answers, (std::vector<std::string>{"groupOf a 2", "groupOf zz null", "zoomedGroup null"}));
    // The new left dock of 40 is stored at 100; an infinite size at the largest finite one; the
    // close of a panel that may not close, the out-of-range tab and the missing targets change
    // nothing. "layout" answers after the queued edits ran.
    ASSERT_EQ(changes.size(), 4u) << services::console_text(capture);
    EXPECT_NE(changes[0].find(R"("size":100000,"open":false)"), std::string::npos) << changes[0];
    EXPECT_TRUE(changes[0].starts_with("layout {"));
    EXPECT_NE(changes[1].find(R"("panels":["c"],"activeIndex":0},"size":100,"open":true)"), std::string::npos) << changes[1];
    EXPECT_NE(changes[1].find(R"("panels":["a","b"])"), std::string::npos) << changes[1];
    EXPECT_NE(changes[2].find(R"("size":100000,"open":true)"), std::string::npos) << changes[2];
    EXPECT_NE(changes[3].find(R"("size":100000,"open":false)"), std::string::npos) << changes[3];
    EXPECT_EQ(events, (std::vector<std::string>{R"(dockOpenChange {"placement":"left","open":true})",
                                                R"(dockOpenChange {"placement":"left","open":false})"}));
    EXPECT_EQ(capture.messages("kiv_base::dock::dock_area"),
              (std::vector<std::string>{"DockArea.selectTab: tab 5 out of range (group 2 has 2 tabs)",
                                        "DockArea.removePanel: no panel `zz` in the layout",
                                        "DockArea.setDockOpen: the layout has no dock at Center"}));
}

}  // namespace
}  // namespace kiv_base::dock
