// A script that places a dock area and listens to its events with its own `onNativeEvent`, turned
// on and off while the area lives: the script hears the area's events exactly while it listens,
// from the start through a handler among the area's props, in a handler of the same turn as the
// event that made the area emit, or again after it stopped.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/driver/control.h"
#include "kiv-engine/driver/messages.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Two areas: the script hears the lower one's events from the start through a handler among its
// props, and the upper one's only once a button listened to it, directly in the press's handler or
// in the work the handler left for later.
constexpr std::string_view TWO_DOCKS_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea } from "kiv/base";

const hearUpper = (e) => {
  if (e.name === "panelActiveChange") log("upper", e.data.panel, e.data.active);
};
let upper;
const listen = () => { prop(upper, "onNativeEvent", hearUpper); log("on"); };
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 80, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function area(dock) {
  const view = element("view");
  prop(view, "style", { height: 110, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(view, dock);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, button("listen", listen));
  append(page, button("microtask", () => queueMicrotask(listen)));
  append(page, button("promise", () => { Promise.resolve().then(listen); }));
  upper = DockArea({ defaultLayout: { center: { type: "tabs", id: 2, panels: ["a", "b", "c"] } } });
  append(page, area(upper));
  append(page, area(DockArea({
    defaultLayout: { center: { type: "tabs", id: 2, panels: ["x", "y", "z"] } },
    onPanelActiveChange: (e) => log("lower", e.panel, e.active),
  })));
  return page;
}
mount(Page);
log("mounted");
)js";

struct TwoDocks {
    kiv_platform_macos::testing::services::AppDir dir;
    kiv_core::log::Capture capture;
    std::optional<AppStage> stage;
    // Console lines before the user's first move.
    size_t before = 0;

    TwoDocks() {
        namespace services = kiv_platform_macos::testing::services;
        auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(TWO_DOCKS_BUNDLE),
                                            dir, std::nullopt);
        options.width = 400;
        options.height = 320;
        stage.emplace(kiv_core::element::component::Root{}, std::move(options));
    }
    bool ready() {
        namespace services = kiv_platform_macos::testing::services;
        if (!stage->started() || !services::console_reaches(*stage, capture, "mounted") || !stage->settle()) return false;
        before = services::console_lines(capture).size();
        return true;
    }
    // Presses and releases the middle of each text's view, all in one turn of the engine's.
    bool clicks_in_one_turn(const std::vector<std::string_view>& texts) {
        std::vector<std::pair<float, float>> points;
        for (std::string_view text : texts) {
            const auto view = stage->find_text(text);
            if (!view) return false;
            points.emplace_back(float(view->frame.x + view->frame.width / 2), float(view->frame.y + view->frame.height / 2));
        }
        // The engine waits in a message of its own until every click is in its inbox, so it takes
        // them all before it hands the script anything.
        std::mutex lock;
        std::condition_variable changed;
        bool holding = false, released = false, posted = false;
        stage->surface().control([&](const kiv_engine::driver::EngineControl& control) {
            posted = true;
            control.post(kiv_engine::driver::message::Advance{kiv_core::time::Duration{}, [&] {
                std::unique_lock held(lock);
                holding = true;
                changed.notify_all();
                changed.wait(held, [&] { return released; });
            }});
        });
        if (!posted) return false;
        {
            std::unique_lock held(lock);
            changed.wait(held, [&] { return holding; });
        }
        for (const auto& [x, y] : points) {
            stage->mouse_down(x, y);
            stage->mouse_up(x, y);
        }
        {
            std::lock_guard held(lock);
            released = true;
        }
        changed.notify_all();
        return stage->settle();
    }
    std::vector<std::string> lines() const {
        const auto all = kiv_platform_macos::testing::services::console_lines(capture);
        return {all.begin() + std::ptrdiff_t(std::min(before, all.size())), all.end()};
    }
};

// The press that listens to the upper area, a tab click there and one in the lower area arrive in
// one turn: the script hears the areas' events in the order they were raised, the upper area's
// (made before the listen was applied) ahead of the lower one's.
TEST(DockScriptListen, EmitsHeardAfterASameTurnListenKeepTheOrderTheyWereRaisedIn) {
    TwoDocks docks;
    ASSERT_TRUE(docks.ready()) << kiv_platform_macos::testing::services::console_text(docks.capture);
    ASSERT_TRUE(docks.clicks_in_one_turn({"listen", "c", "y"}));
    EXPECT_EQ(docks.lines(),
              (std::vector<std::string>{"on", "upper a false", "upper c true", "lower x false", "lower y true"}))
        << kiv_platform_macos::testing::services::console_text(docks.capture);
}

// The listen is made by work the press's handler posted for the script itself to run before its
// next event: the tab click of the same turn is heard still.
TEST(DockScriptListen, AListenInTheScriptsPostedWorkHearsTheEmitsOfTheEventsAfterIt) {
    for (const std::string_view button : {"microtask", "promise"}) {
        TwoDocks docks;
        ASSERT_TRUE(docks.ready()) << button;
        ASSERT_TRUE(docks.clicks_in_one_turn({button, "c", "y"})) << button;
        EXPECT_EQ(docks.lines(),
                  (std::vector<std::string>{"on", "upper a false", "upper c true", "lower x false", "lower y true"}))
            << button << "\n" << kiv_platform_macos::testing::services::console_text(docks.capture);
    }
}

}  // namespace
}  // namespace kiv_base::dock
