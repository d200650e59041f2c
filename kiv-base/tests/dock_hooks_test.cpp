// The dock area as a script meets it on the application stage: a bundle imports DockArea from
// "kiv/base" and draws tabs, panels, docks, the empty center, the drop indicator and the drag
// preview with its own functions, each showing the value it was called with as text (the engine's
// render requests carry the values; a tab click and a host drag re-render them); and it calls the
// area's methods through its ref (edits, guards with their warnings, answers, argument errors).

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/window/event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
                          "selectTab 1.5 !! TypeError: DockArea.selectTab: `index`: expected an integer that fits usize, got 1.5",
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


// The first start: edits through the ref and the area's own events, each logged as it comes; the
// last layout change is what the application saves.
constexpr std::string_view DOCK_SAVE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

let api;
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
    defaultLayout: { center: { type: "split", id: 1, axis: "horizontal", children: [
      { type: "tabs", id: 2, panels: ["a", "b"] }, { type: "tabs", id: 3, panels: ["c"] }], sizes: [240, null] } },
    onLayoutChange: (e) => log("saved", JSON.stringify(e.layout)),
    onPanelActiveChange: (e) => log("active", JSON.stringify(e)),
    onPanelRemove: (e) => log("remove", JSON.stringify(e)),
    onZoomChange: (e) => log("zoom", JSON.stringify(e)),
    onDockOpenChange: (e) => log("dock", JSON.stringify(e)),
  }));
  append(page, area);
  append(page, button("edit", () => {
    api.addPanel("files", "left", 180);
    api.addPanel("log", "bottom", 120);
    api.setDockOpen("bottom", false);
    api.movePanel("a", { group: 3, index: 0 });
    api.splitAt(3, "b", "bottom");
    api.selectPanel("c");
    api.groupOf("c").then((g) => { api.toggleZoom(g); log("zoomed", g); });
  }));
  append(page, button("unzoom", () => {
    api.zoomedGroup().then((z) => { log("zoomedGroup", z); api.toggleZoom(z); });
    api.removePanel("files");
    api.layout().then((l) => { log("final", JSON.stringify(l)); log("done"); });
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

// A new start from the saved text: the layout comes back as the area's starting layout.
constexpr std::string_view DOCK_RESTORE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

let api;
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const area = element("view");
  prop(area, "style", { height: 200, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(area, DockArea({
    ref: (a) => { api = a; },
    defaultLayout: JSON.parse(SAVED),
    onLayoutChange: (e) => log("changed", JSON.stringify(e.layout)),
  }));
  append(page, area);
  const view = element("view");
  prop(view, "style", { height: 20, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", () => api.layout().then((l) => { log("restored", JSON.stringify(l)); log("done"); }));
  const text = element("text");
  insert(text, "read");
  append(view, text);
  append(page, view);
  return page;
}
mount(Page);
log("mounted");
)js";

std::vector<std::string> dock_lines_from(const kiv_core::log::Capture& capture, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& line : kiv_platform_macos::testing::services::console_lines(capture))
        if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
}

TEST(DockScriptLayout, EveryEventAndASavedLayoutRestoredOnANewStart) {
    namespace services = kiv_platform_macos::testing::services;
    std::string saved;
    {
        services::AppDir dir;
        kiv_core::log::Capture capture;
        auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_SAVE_BUNDLE), dir, std::nullopt);
        options.width = 700;
        options.height = 260;
        AppStage stage(kiv_core::element::component::Root{}, std::move(options));
        ASSERT_TRUE(stage.started()) << services::console_text(capture);
        ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
        ASSERT_TRUE(stage.click_text("edit"));
        ASSERT_TRUE(services::console_reaches(stage, capture, "zoomed 3")) << services::console_text(capture);
        ASSERT_TRUE(stage.settle());
        ASSERT_TRUE(stage.click_text("unzoom"));
        ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
        std::vector<std::string> events;
        for (const std::string& line : services::console_lines(capture))
            if (!line.starts_with("saved ") && !line.starts_with("final ") && line != "mounted" && line != "done")
                events.push_back(line);
        // Every event, in the order the edits made them: docks opening and closing, panels shown
        // and hidden, the zoom on and off, the removal.
        EXPECT_EQ(events, (std::vector<std::string>{
                              R"(active {"panel":"a","active":true})", R"(active {"panel":"c","active":true})", "zoomed 3",
                              R"(dock {"placement":"left","open":true})", R"(active {"panel":"files","active":true})",
                              R"(dock {"placement":"bottom","open":true})", R"(active {"panel":"log","active":true})",
                              R"(dock {"placement":"bottom","open":false})", R"(active {"panel":"log","active":false})",
                              R"(active {"panel":"c","active":false})", R"(active {"panel":"b","active":true})",
                              R"(active {"panel":"a","active":false})", R"(active {"panel":"c","active":true})",
                              R"(zoom {"panel":"c"})", "zoomedGroup 3", R"(remove {"panel":"files"})",
                              R"(zoom {"panel":null})"}))
            << services::console_text(capture);
        const auto changes = dock_lines_from(capture, "saved ");
        ASSERT_FALSE(changes.empty());
        saved = changes.back();
        const auto final_layout = dock_lines_from(capture, "final ");
        ASSERT_EQ(final_layout.size(), 1u);
        EXPECT_EQ(final_layout.front(), saved);
    }
    // Drawn ids, sizes given and left unset, and both docks' flags are in the saved text.
    EXPECT_NE(saved.find(R"("panels":["a","c"],"activeIndex":1})"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("sizes":[null,null]}],"sizes":[null]})"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("panels":[],"activeIndex":0},"size":180,"open":true,"collapsible":true})"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("panels":["log"],"activeIndex":0},"size":120,"open":false,"collapsible":true})"), std::string::npos)
        << saved;

    services::AppDir dir;
    kiv_core::log::Capture capture;
    const std::string bundle = "const SAVED = String.raw`" + saved + "`;\n" + std::string(DOCK_RESTORE_BUNDLE);
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + bundle, dir, std::nullopt);
    options.width = 700;
    options.height = 260;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
    ASSERT_TRUE(stage.click_text("read"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    EXPECT_EQ(dock_lines_from(capture, "restored "), std::vector<std::string>{saved});
    EXPECT_TRUE(dock_lines_from(capture, "changed ").empty()) << "a starting layout is no change";
}

// A controlled owner: one area echoes every change back through its `layout`, the other keeps its
// own value; after the 0 ms timer the first holds the edit and the second is back where it was.
constexpr std::string_view DOCK_CONTROLLED_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DockArea } from "kiv/base";

const start = { center: { type: "tabs", id: 2, panels: ["a", "b", "c"] } };
const echoed = signal(start);
let echoing, fixed;
function holder() {
  const area = element("view");
  prop(area, "style", { height: 100, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  return area;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const one = holder();
  append(one, DockArea({
    ref: (a) => { echoing = a; },
    get layout() { return echoed(); },
    onLayoutChange: (e) => { log("echo", JSON.stringify(e.layout)); echoed.set(e.layout); },
  }));
  append(page, one);
  const two = holder();
  append(two, DockArea({
    ref: (a) => { fixed = a; },
    layout: start,
    onLayoutChange: (e) => log("ignored", JSON.stringify(e.layout)),
  }));
  append(page, two);
  for (const [label, run] of [
    ["edit", () => { echoing.selectPanel("c"); echoing.splitAt(2, "a", "right"); fixed.selectPanel("c"); }],
    ["read", () => {
      echoing.layout().then((l) => log("echoing", JSON.stringify(l)));
      fixed.layout().then((l) => { log("fixed", JSON.stringify(l)); log("done"); });
    }]]) {
    const view = element("view");
    prop(view, "style", { height: 20, width: 120, backgroundColor: "#e0e0e0" });
    prop(view, "onPress", run);
    const text = element("text");
    insert(text, label);
    append(view, text);
    append(page, view);
  }
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(DockScriptLayout, AControlledOwnersEchoKeepsTheEditAndSilenceRevertsIt) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_CONTROLLED_BUNDLE), dir, std::nullopt);
    options.width = 600;
    options.height = 300;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
    ASSERT_TRUE(stage.click_text("edit"));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(16)));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.click_text("read"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const auto echoes = dock_lines_from(capture, "echo ");
    ASSERT_EQ(echoes.size(), 2u) << services::console_text(capture);
    EXPECT_EQ(dock_lines_from(capture, "echoing "), std::vector<std::string>{echoes.back()});
    EXPECT_EQ(dock_lines_from(capture, "ignored ").size(), 1u);
    EXPECT_NE(echoes.back().find(R"("panels":["b","c"],"activeIndex":1},{"type":"tabs")"), std::string::npos) << echoes.back();
    EXPECT_NE(echoes.back().find(R"("panels":["a"],"activeIndex":0}],"sizes":[null,null]})"), std::string::npos);
    const auto fixed = dock_lines_from(capture, "fixed ");
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_NE(fixed.front().find(R"("children":[{"type":"tabs","id":2,"panels":["a","b","c"],"activeIndex":0}],"sizes":[null]})"),
              std::string::npos)
        << fixed.front();
}


// toggleZoom asks the group's active panel: one whose options say `zoomable: false` leaves the
// group as it is (no event); another panel of the same group zooms it, and toggling the zoomed
// group turns the zoom off.
constexpr std::string_view DOCK_ZOOMABLE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

let api;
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
    panels: [{ id: "a", zoomable: false }],
    defaultLayout: { center: { type: "split", id: 1, axis: "horizontal", children: [
      { type: "tabs", id: 2, panels: ["a", "b"], activeIndex: 0 }, { type: "tabs", id: 3, panels: ["c"] }] } },
    onZoomChange: (e) => log("zoom", JSON.stringify(e)),
  }));
  append(page, area);
  append(page, button("try a", () => {
    api.toggleZoom(2);
    api.zoomedGroup().then((z) => log("zoomed", z));
  }));
  append(page, button("try b", () => {
    api.selectPanel("b");
    api.toggleZoom(2);
    api.zoomedGroup().then((z) => {
      log("zoomed", z);
      api.toggleZoom(2);
      api.zoomedGroup().then((w) => { log("zoomed", w); log("done"); });
    });
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(DockScriptApi, ToggleZoomLeavesAGroupWhoseActivePanelIsNotZoomable) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_ZOOMABLE_BUNDLE), dir,
                                        std::nullopt);
    options.width = 700;
    options.height = 260;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
    ASSERT_TRUE(stage.click_text("try a"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "zoomed null")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.click_text("try b"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    std::vector<std::string> lines;
    for (const std::string& line : services::console_lines(capture))
        if (line != "mounted" && line != "done") lines.push_back(line);
    // The promise answers in the call's own turn; the event follows it.
    EXPECT_EQ(lines, (std::vector<std::string>{"zoomed null", "zoomed 2", R"(zoom {"panel":"b"})", "zoomed null",
                                               R"(zoom {"panel":null})"}))
        << services::console_text(capture);
}

}  // namespace
}  // namespace kiv_base::dock
