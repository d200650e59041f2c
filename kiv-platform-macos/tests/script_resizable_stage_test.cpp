// Library components that take their children only once their view has a place for them, as a
// script developer meets them: a panel group given its two panels through `children` shows them
// side by side with a handle between, and a mouse drag on the handle resizes them and reports the
// sizes; a popover, a menu and a sheet show the children they were given when they open, and let
// them go when they close.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

StageOptions deferred_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 400;
    options.height = 300;
    options.name = "Deferred children";
    options.script = std::move(script);
    return options;
}

constexpr std::string_view PANELS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { ResizablePanelGroup, ResizablePanel } from "kiv/base";

const groupSizes = signal("group not resized");
const leftSize = signal("left not resized");

function body(color, label) {
  const view = element("view");
  prop(view, "style", { flexGrow: 1, backgroundColor: color });
  const text = element("text");
  prop(text, "style", { color: "#ffffff", fontSize: 14 });
  insert(text, label);
  append(view, text);
  return view;
}

function line(value) {
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => value());
  return text;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, ResizablePanelGroup({
    style: { height: 200 },
    handleStyle: { backgroundColor: "#202020" },
    onResize: (e) => groupSizes.set("group " + e.sizes.map((s) => Math.round(s)).join(",")),
    children: [
      ResizablePanel({ size: 150, minSize: 50, onResize: (e) => leftSize.set("left " + Math.round(e.size)),
                       children: body("#c04030", "Left") }),
      ResizablePanel({ minSize: 50, children: body("#3060c0", "Right") }),
    ],
  }));
  append(page, line(groupSizes));
  append(page, line(leftSize));
  return page;
}

mount(Page);
)";

// The mounted view of the panel showing `label`: the text's parent chain up to its panel body.
std::optional<MountedView> body_of(const AppStage& stage, std::string_view label) {
    const std::vector<MountedView> views = stage.mounted();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].text != label) continue;
        for (size_t j = i; j-- > 0;)
            if (views[j].depth < views[i].depth) return views[j];
    }
    return std::nullopt;
}

TEST(ScriptDeferredChildren, APanelGroupShowsThePanelsItWasGivenAndADragOnItsHandleResizesThem) {
    AppStage stage(component::Root{}, deferred_window(PANELS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("Left")) << stage.listing();
    ASSERT_TRUE(stage.find_text("Right")) << stage.listing();
    auto left = body_of(stage, "Left");
    auto right = body_of(stage, "Right");
    ASSERT_TRUE(left && right) << stage.listing();
    EXPECT_EQ(left->frame.x, 0) << stage.listing();
    EXPECT_EQ(left->frame.width, 150) << stage.listing();
    EXPECT_EQ(left->frame.height, 200) << stage.listing();
    EXPECT_EQ(right->frame.x, 150) << stage.listing();
    EXPECT_EQ(right->frame.width, 250) << stage.listing();
    EXPECT_TRUE(stage.find_text("group not resized")) << stage.listing();

    auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    auto match = kiv_host::testing::compare_to_reference(
        *shot, "kiv-platform-macos/tests/reference/script_panels_before.png", {2, 0.002});
    EXPECT_TRUE(match) << match.message;

    // The handle sits on the border between the panels: a drag 60 points to the right moves it.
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
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseDown, 150, 100, 0.01)));
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseDragged, 170, 100, 0.05)));
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseDragged, 210, 100, 0.10)));
    ASSERT_TRUE(stage.send(event(EventType::LeftMouseUp, 210, 100, 0.15)));
    EXPECT_TRUE(stage.find_text("group 210,190")) << stage.listing();
    EXPECT_TRUE(stage.find_text("left 210")) << stage.listing();
    left = body_of(stage, "Left");
    right = body_of(stage, "Right");
    ASSERT_TRUE(left && right) << stage.listing();
    EXPECT_EQ(left->frame.width, 210) << stage.listing();
    EXPECT_EQ(right->frame.x, 210) << stage.listing();
    EXPECT_EQ(right->frame.width, 190) << stage.listing();

    shot = stage.screenshot();
    ASSERT_TRUE(shot);
    match = kiv_host::testing::compare_to_reference(
        *shot, "kiv-platform-macos/tests/reference/script_panels_after.png", {2, 0.002});
    EXPECT_TRUE(match) << match.message;
}

// The popover, the menu and the sheet of the library place their children in their panel, which
// exists only while they are open.
constexpr std::string_view OVERLAYS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Popover, Menu, MenuItem, Sheet } from "kiv/base";

const picked = signal("nothing picked");
const sheetOpen = signal(false);

function label(text, style) {
  const view = element("view");
  prop(view, "style", { height: 24, paddingLeft: 4, backgroundColor: "#e0e0e0", ...style });
  const t = element("text");
  prop(t, "style", { fontSize: 14, color: "#202020" });
  insert(t, text);
  append(view, t);
  return view;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8, gap: 8 });
  append(page, Popover({
    trigger: label("Open popover", { width: 140 }),
    children: label("Popover body", { width: 140 }),
  }));
  append(page, Menu({
    trigger: label("Open menu", { width: 140 }),
    children: [
      MenuItem({ onSelect: () => picked.set("picked first"), children: label("First item", { width: 120 }) }),
      MenuItem({ onSelect: () => picked.set("picked second"), children: label("Second item", { width: 120 }) }),
    ],
  }));
  const opener = label("Open sheet", { width: 140 });
  prop(opener, "onPress", () => sheetOpen.set(true));
  append(page, opener);
  append(page, Sheet({
    get open() { return sheetOpen(); },
    onOpenChange: (e) => sheetOpen.set(e.open),
    children: label("Sheet body", { width: 200 }),
  }));
  const line = element("text");
  prop(line, "style", { fontSize: 14, color: "#202020" });
  insert(line, () => picked());
  append(page, line);
  return page;
}

mount(Page);
)";

TEST(ScriptDeferredChildren, OverlaysShowTheChildrenTheyWereGivenWhileTheyAreOpen) {
    AppStage stage(component::Root{}, deferred_window(OVERLAYS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("Open popover")) << stage.listing();
    for (std::string_view hidden : {"Popover body", "First item", "Sheet body"})
        EXPECT_FALSE(stage.find_text(hidden)) << hidden << "\n" << stage.listing();

    ASSERT_TRUE(stage.click_text("Open popover")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Popover body")) << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE, "\x1b")) << stage.listing();
    EXPECT_FALSE(stage.find_text("Popover body")) << stage.listing();

    ASSERT_TRUE(stage.click_text("Open menu")) << stage.listing();
    EXPECT_TRUE(stage.find_text("First item")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Second item")) << stage.listing();
    EXPECT_TRUE(stage.find_text("picked second")) << stage.listing();
    EXPECT_FALSE(stage.find_text("First item")) << stage.listing();

    ASSERT_TRUE(stage.click_text("Open sheet")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Sheet body")) << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE, "\x1b")) << stage.listing();
    EXPECT_FALSE(stage.find_text("Sheet body")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
