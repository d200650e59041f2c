// A script drives a dock area through its ref on the application stage: the methods that change
// the layout when their targets exist (with the events each change reports), the guards that warn
// about a missing tab group or node, and a bad argument to a method that answers with a promise.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "dock_support.h"

#include "kiv-core/element/component/component.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::dock {
namespace {

using kiv_platform_macos::testing::AppStage;

constexpr std::string_view DOCK_METHODS_BUNDLE = R"js(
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
    defaultLayout: {
      center: { type: "split", id: 1, axis: "horizontal",
                children: [{ type: "tabs", id: 2, panels: ["a", "b"] }, { type: "tabs", id: 3, panels: ["c"] }] },
      left: { layout: { type: "tabs", id: 4, panels: ["d"] }, size: 150 },
    },
    onLayoutChange: (e) => log("layoutChange", JSON.stringify(e.layout)),
    onPanelActiveChange: (e) => log("panelActiveChange", JSON.stringify(e)),
    onPanelRemove: (e) => log("panelRemove", JSON.stringify(e)),
    onDockOpenChange: (e) => log("dockOpenChange", JSON.stringify(e)),
  }));
  append(page, area);
  append(page, button("select", () => { log("-- select"); api.selectTab(2, 1); }));
  append(page, button("toggle", () => { log("-- toggle"); api.toggleDock("left"); }));
  append(page, button("close", () => { log("-- close"); api.closePanel("c"); }));
  append(page, button("guards", () => {
    log("-- guards");
    api.movePanel("a", { group: 1 });
    api.splitAt(99, "a", "left");
    api.movePanel("a", { group: 99, side: "top" });
    api.groupOf(5).then((g) => log("groupOf 5", g), (e) => log("groupOf 5 !!", failure(e)));
    api.groupOf("a").then((g) => log("groupOf a", g));
  }));
  return page;
}
mount(Page);
log("mounted");
)js";

// The console's lines from the one that starts with `from` on.
std::vector<std::string> dock_methods_lines_from(const kiv_core::log::Capture& capture, std::string_view from) {
    namespace services = kiv_platform_macos::testing::services;
    std::vector<std::string> out;
    bool on = false;
    for (const std::string& line : services::console_lines(capture)) {
        if (line == from) on = true;
        if (on) out.push_back(line);
    }
    return out;
}

TEST(DockScriptMethods, SelectTabToggleDockAndClosePanelChangeTheLayoutAndReportIt) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_METHODS_BUNDLE), dir, std::nullopt);
    options.width = 600;
    options.height = 300;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));

    ASSERT_TRUE(stage.click_text("select"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(panelActiveChange {"panel":"b","active":true})"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(dock_methods_lines_from(capture, "-- select"),
              (std::vector<std::string>{
                  "-- select",
                  R"(layoutChange {"center":{"type":"split","id":1,"axis":"horizontal","children":[)"
                  R"({"type":"tabs","id":2,"panels":["a","b"],"activeIndex":1},)"
                  R"({"type":"tabs","id":3,"panels":["c"],"activeIndex":0}],"sizes":[null,null]},)"
                  R"("left":{"layout":{"type":"tabs","id":4,"panels":["d"],"activeIndex":0},"size":150,"open":true,)"
                  R"("collapsible":true}})",
                  R"(panelActiveChange {"panel":"a","active":false})",
                  R"(panelActiveChange {"panel":"b","active":true})"}))
        << services::console_text(capture);
    EXPECT_TRUE(stage.find_text("b")) << stage.listing();

    // Closing the open dock hides its panel; the dock keeps its tree.
    ASSERT_TRUE(stage.click_text("toggle"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(dockOpenChange {"placement":"left","open":false})"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const auto toggled = dock_methods_lines_from(capture, "-- toggle");
    ASSERT_EQ(toggled.size(), 4u) << services::console_text(capture);
    EXPECT_TRUE(toggled[1].starts_with("layoutChange ")) << toggled[1];
    EXPECT_NE(toggled[1].find(R"("left":{"layout":{"type":"tabs","id":4,"panels":["d"],"activeIndex":0},"size":150,"open":false)"),
              std::string::npos)
        << toggled[1];
    // The dock's event comes before the active panel's, as the context's effects run in that order.
    EXPECT_EQ(std::vector<std::string>(toggled.begin() + 2, toggled.end()),
              (std::vector<std::string>{R"(dockOpenChange {"placement":"left","open":false})",
                                        R"(panelActiveChange {"panel":"d","active":false})"}));

    // A closable panel closes: its emptied group goes, and the center's root split keeps its one
    // remaining child. A panel that left the layout is reported removed, not deactivated.
    ASSERT_TRUE(stage.click_text("close"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(panelRemove {"panel":"c"})")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(dock_methods_lines_from(capture, "-- close"),
              (std::vector<std::string>{
                  "-- close",
                  R"(layoutChange {"center":{"type":"split","id":1,"axis":"horizontal","children":[)"
                  R"({"type":"tabs","id":2,"panels":["a","b"],"activeIndex":1}],"sizes":[null]},)"
                  R"("left":{"layout":{"type":"tabs","id":4,"panels":["d"],"activeIndex":0},"size":150,"open":false,)"
                  R"("collapsible":true}})",
                  R"(panelRemove {"panel":"c"})"}))
        << services::console_text(capture);
    EXPECT_FALSE(stage.find_text("c")) << stage.listing();
    EXPECT_TRUE(capture.messages("kiv_base::dock::dock_area").empty());
}

TEST(DockScriptMethods, TheGuardsNameTheMissingGroupOrNodeAndABadPanelRejectsThePromise) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_METHODS_BUNDLE), dir, std::nullopt);
    options.width = 600;
    options.height = 300;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
    ASSERT_TRUE(stage.click_text("guards"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "groupOf a 2")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    // A split's id is a node but not a tab group: a tab target refuses it; a missing id is no node.
    EXPECT_EQ(capture.messages("kiv_base::dock::dock_area"),
              (std::vector<std::string>{"DockArea.movePanel: no tab group 1 in the layout",
                                        "DockArea.splitAt: no group 99 in the layout",
                                        "DockArea.movePanel: no group 99 in the layout"}));
    // The promise of a call whose argument fails is rejected in the script call; nothing changed.
    EXPECT_EQ(dock_methods_lines_from(capture, "-- guards"),
              (std::vector<std::string>{"-- guards",
                                        "groupOf 5 !! TypeError: DockArea.groupOf: `panel`: expected a string, got 5",
                                        "groupOf a 2"}))
        << services::console_text(capture);
}

// Splitting the newest group on alternating sides nests one level deeper each time, until the
// edit that would pass the depth a saved layout may hold: it is refused with one warning and no
// event, and so is every later one; what the area reported last is a layout it can load again.
constexpr std::string_view DOCK_NESTING_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

let api;
let last = "";
async function nest() {
  let group = await api.groupOf("p0");
  let i = 1;
  for (; i <= 40; ++i) {
    api.splitAt(group, "p" + i, i % 2 ? "bottom" : "right");
    const placed = await api.groupOf("p" + i);
    if (placed === null) break;
    group = placed;
  }
  log("refused at", i);
  api.splitAt(group, "late", "right");
  log("late in", await api.groupOf("late"));
  log("last", last);
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const area = element("view");
  prop(area, "style", { height: 200, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(area, DockArea({
    ref: (a) => { api = a; nest().catch((e) => log("nest !!", failure(e))); },
    defaultLayout: { center: { type: "tabs", id: 2, panels: ["p0"] } },
    onLayoutChange: (e) => { last = JSON.stringify(e.layout); log("layoutChange"); },
  }));
  append(page, area);
  return page;
}
mount(Page);
)js";

TEST(DockScriptMethods, AnEditNestingPastTheLimitIsRefusedWithOneWarningEachTime) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_NESTING_BUNDLE), dir, std::nullopt);
    options.width = 600;
    options.height = 300;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "late in null")) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    const auto refused = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("refused at "); });
    ASSERT_NE(refused, lines.end()) << services::console_text(capture);
    const std::string at = refused->substr(std::string_view("refused at ").size());
    // Every accepted split reported its layout; the refused ones nothing.
    EXPECT_EQ(size_t(std::count(lines.begin(), lines.end(), "layoutChange")), size_t(std::stoi(at) - 1));
    EXPECT_GT(std::stoi(at), 20) << "the limit is far from the first splits";
    EXPECT_EQ(capture.messages("kiv_base::dock::area"),
              (std::vector<std::string>{
                  fmt::format("dock layout: moving panel `p{}` would nest the layout deeper than 32 levels", at),
                  "dock layout: moving panel `late` would nest the layout deeper than 32 levels"}));
    const auto last = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("last "); });
    ASSERT_NE(last, lines.end());
    EXPECT_EQ(testing::layout_error(last->substr(5)), "decoded");
}

// Hostile layouts from a script: each is refused with a warning that names the prop and says where
// the decoding stopped, and the area keeps what it showed before (at first the empty center).
constexpr std::string_view DOCK_HOSTILE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DockArea } from "kiv/base";

let api;
const given = signal(null);
const cyclic = () => {
  const node = { type: "split", axis: "horizontal", children: [] };
  node.children.push(node);
  return { center: node };
};
const shared = () => {
  let node = { type: "tabs", panels: ["x"] };
  for (let i = 0; i < 32; ++i) node = { type: "split", axis: i % 2 ? "horizontal" : "vertical", children: [node, node] };
  return { center: node };
};
const deep = () => {
  let node = { type: "tabs", panels: ["x"] };
  for (let i = 0; i < 10000; ++i) node = { type: "split", axis: "horizontal", children: [node] };
  return { center: node };
};
const unknown = () => ({ center: { type: "tabs", panels: ["x"] }, left: { layout: { type: "grid", panels: [] } } });
const good = () => ({ center: { type: "tabs", id: 7, panels: ["kept"] } });
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 16, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
const show = (label) => api.layout().then((l) => log(label, JSON.stringify(l)));
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const area = element("view");
  prop(area, "style", { height: 120, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(area, DockArea({
    ref: (a) => { api = a; },
    defaultLayout: cyclic(),
    get layout() { return given(); },
    onLayoutChange: () => log("layoutChange"),
  }));
  append(page, area);
  append(page, button("first", () => show("first")));
  append(page, button("good", () => { given.set(good()); show("good"); }));
  for (const [name, make] of Object.entries({ deep, shared, unknown }))
    append(page, button("set " + name, () => { log("-- " + name); given.set(make()); show(name); }));
  return page;
}
mount(Page);
log("mounted");
)js";

// Settles the stage until the console has a line that starts with `prefix`, and gives that line.
std::optional<std::string> dock_console_starting(AppStage& stage, const kiv_core::log::Capture& capture,
                                                 std::string_view prefix) {
    namespace services = kiv_platform_macos::testing::services;
    for (int round = 0; round < 200; ++round) {
        for (const std::string& seen : services::console_lines(capture))
            if (seen.starts_with(prefix)) return seen;
        if (!stage.settle()) return std::nullopt;
    }
    return std::nullopt;
}

TEST(DockScriptLayouts, HostileLayoutsAreRefusedWithTheirPathAndTheAreaKeepsItsLayout) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_HOSTILE_BUNDLE), dir, std::nullopt);
    options.width = 600;
    options.height = 300;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
    // The cyclic starting layout is refused: the area starts with the empty center.
    ASSERT_TRUE(stage.click_text("first"));
    const auto first = dock_console_starting(stage, capture, "first ");
    ASSERT_TRUE(first) << services::console_text(capture);
    EXPECT_TRUE(first->starts_with(R"(first {"center":{"type":"split","id":)")) << *first;
    EXPECT_TRUE(first->ends_with(R"("axis":"horizontal","children":[],"sizes":[]}})")) << *first;
    ASSERT_TRUE(stage.click_text("good"));
    const auto good = dock_console_starting(stage, capture, "good ");
    ASSERT_TRUE(good) << services::console_text(capture);
    EXPECT_NE(good->find(R"({"type":"tabs","id":7,"panels":["kept"],"activeIndex":0})"), std::string::npos) << *good;
    for (const char* name : {"deep", "shared", "unknown"}) {
        ASSERT_TRUE(stage.click_text(std::string("set ") + name));
        const auto after = dock_console_starting(stage, capture, std::string(name) + " ");
        ASSERT_TRUE(after) << services::console_text(capture);
        EXPECT_EQ(after->substr(after->find(' ')), good->substr(good->find(' '))) << name;
    }
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("kept")) << stage.listing();

    // The path runs from the outside in: 33 levels of children down to the node past the limit.
    std::string too_deep = "a DockNode nested deeper than 32";
    for (int i = 0; i < 33; ++i) too_deep = "`children`: [0]: " + too_deep;
    // Two branches of one shared object read as two trees: the walk runs out of its budget in
    // the second branch of the first level, long before it visits 2^32 nodes.
    const auto warnings = capture.messages("kiv_js::protocol");
    ASSERT_EQ(warnings.size(), 4u) << services::console_text(capture);
    EXPECT_EQ(warnings[0], "DockArea.defaultLayout: `center`: " + too_deep);
    EXPECT_EQ(warnings[1], "DockArea.layout: `center`: " + too_deep);
    EXPECT_TRUE(warnings[2].starts_with("DockArea.layout: `center`: `children`: [")) << warnings[2];
    EXPECT_TRUE(warnings[2].ends_with("]: a dock layout holds more than 100000 nodes, panels and sizes")) << warnings[2];
    EXPECT_EQ(warnings[3], R"(DockArea.layout: `left`: `layout`: `type`: expected "split" or "tabs", got "grid")");
    const auto lines = services::console_lines(capture);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "layoutChange"), 0);
}

}  // namespace
}  // namespace kiv_base::dock
