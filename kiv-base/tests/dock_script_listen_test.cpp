// A script that places a dock area and listens to its events with its own `onNativeEvent`, turned
// on and off while the area lives: the script hears the area's events exactly while it listens,
// from the start through a handler among the area's props, in a handler of the same turn as the
// event that made the area emit, or again after it stopped.

#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/element/component/component.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::dock {
namespace {

using kiv_platform_macos::testing::AppStage;

// The area listens from the start, before its instance is made: a handler among the area's props
// has the component's bridge set `onNativeEvent` on the node as the node is made. The buttons set
// the script's own handler, or none.
constexpr std::string_view DOCK_LISTEN_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

const hear = (e) => {
  if (e.name === "panelActiveChange") log("heard", e.data.panel, e.data.active);
};
let dock;
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 80, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, button("listen", () => { prop(dock, "onNativeEvent", hear); log("on"); }));
  append(page, button("deaf", () => { prop(dock, "onNativeEvent", undefined); log("off"); }));
  const area = element("view");
  prop(area, "style", { height: 160, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  dock = DockArea({
    defaultLayout: { center: { type: "tabs", id: 2, panels: ["a", "b", "c"] } },
    onPanelActiveChange: (e) => log("heard", e.panel, e.active),
  });
  append(area, dock);
  append(page, area);
  return page;
}
mount(Page);
log("mounted");
)js";

std::vector<std::string> dock_listen_lines(const kiv_core::log::Capture& capture) {
    std::vector<std::string> out;
    for (const std::string& line : kiv_platform_macos::testing::services::console_lines(capture))
        if (line != "mounted") out.push_back(line);
    return out;
}

TEST(DockScriptListen, EventsArriveExactlyWhileTheScriptListens) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_LISTEN_BUNDLE), dir,
                                        std::nullopt);
    options.width = 400;
    options.height = 220;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));

    ASSERT_TRUE(stage.click_text("b"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "heard b true")) << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("deaf"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "off"));
    // Stopped, the area's events reach nobody.
    ASSERT_TRUE(stage.click_text("c"));
    ASSERT_TRUE(stage.click_text("a"));
    ASSERT_TRUE(stage.click_text("listen"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "on"));
    ASSERT_TRUE(stage.click_text("b"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "heard b true")) << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("deaf"));
    ASSERT_TRUE(stage.click_text("c"));
    ASSERT_TRUE(stage.click_text("listen"));
    ASSERT_TRUE(stage.click_text("a"));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(dock_listen_lines(capture),
              (std::vector<std::string>{"heard a true", "heard a false", "heard b true", "off", "on", "heard a false",
                                        "heard b true", "off", "on", "heard c false", "heard a true"}))
        << services::console_text(capture);
}

// The press that makes the script listen and the tab click that makes the area emit arrive in one
// turn: the emit was made before the listen's op was applied, and the script hears it still.
TEST(DockScriptListen, AListenInAHandlerOfTheSameTurnHearsTheEmitAfterIt) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DOCK_LISTEN_BUNDLE), dir,
                                        std::nullopt);
    options.width = 400;
    options.height = 220;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted"));
    ASSERT_TRUE(stage.click_text("deaf"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "off"));
    const auto listen = stage.find_text("listen");
    const auto tab = stage.find_text("c");
    ASSERT_TRUE(listen && tab);
    const float lx = float(listen->frame.x + listen->frame.width / 2), ly = float(listen->frame.y + listen->frame.height / 2);
    const float tx = float(tab->frame.x + tab->frame.width / 2), ty = float(tab->frame.y + tab->frame.height / 2);
    stage.mouse_down(lx, ly);
    stage.mouse_up(lx, ly);
    stage.mouse_down(tx, ty);
    stage.mouse_up(tx, ty);
    ASSERT_TRUE(services::console_reaches(stage, capture, "heard c true")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(dock_listen_lines(capture),
              (std::vector<std::string>{"heard a true", "off", "on", "heard a false", "heard c true"}))
        << services::console_text(capture);
}

}  // namespace
}  // namespace kiv_base::dock
