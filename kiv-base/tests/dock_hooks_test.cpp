// The dock area's render hooks as a script meets them on the application stage: a bundle imports
// DockArea from "kiv/base" and draws tabs, panels, docks and the empty center with its own
// functions, each showing the value it was called with as text. The engine's render requests carry
// the values; a tab click re-renders the tabs whose values changed.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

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

}  // namespace
}  // namespace kiv_base::dock
