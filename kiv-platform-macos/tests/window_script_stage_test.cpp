// A script application's own windows, played on the application stage: a press opens a second
// window that the host makes with the script's title, size and position; the script renames and
// resizes it; the user resizes it and presses its close button, and the script hears both.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/headless/headless_window.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using Lines = std::vector<std::string>;

constexpr std::string_view WINDOWS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Window, windows } from "kiv/desktop";

const heard = signal([]);
const hear = (text) => heard.set([...heard(), text]);
let tool = null;

function label(text, color) {
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 20, color });
  insert(t, text);
  return t;
}

function button(text, onPress) {
  const b = element("view");
  prop(b, "style", { width: 120, height: 30, marginTop: 6, alignItems: "center", justifyContent: "center",
                     backgroundColor: "#285ac8" });
  prop(b, "onPress", onPress);
  append(b, label(text, "#ffffff"));
  return b;
}

function Tool() {
  const body = element("view");
  prop(body, "style", { flexGrow: 1, backgroundColor: "#e0f0e0", padding: 8 });
  append(body, label("inside the tool window", "#203020"));
  append(body, button("Tool button", () => hear("tool")));
  return body;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#f0f0f4", padding: 10 });
  const corner = element("view");
  prop(corner, "style", { position: "absolute", left: 0, top: 0, width: 10, height: 10 });
  prop(corner, "onPress", () => hear("corner"));
  append(page, corner);
  append(page, label(() => `windows ${windows().map((w) => w.id).join(",")}`, "#202020"));
  append(page, label(() => `heard ${heard().join("; ")}`, "#202020"));
  append(page, button("Open", () => {
    tool = Window.open(Tool, { id: "tool", title: "Tool", defaultSize: { width: 240, height: 160 } });
    tool.on("boundsChange", (e) => hear(`bounds ${e.bounds.width}x${e.bounds.height}`));
    tool.on("closePress", (e) => hear(`press ${e.reason}`));
    tool.on("close", () => hear("closed"));
  }));
  append(page, button("Change", () => {
    hear("change");
    tool.set({ title: "Renamed" });
    tool.setBounds({ origin: { x: 70, y: 90 } });
  }));
  append(page, button("Far", () => {
    Window.open(Tool, { id: "far", kind: "popup", title: "Far", defaultPosition: { x: 1e39, y: -1e39 } });
  }));
  return page;
}

mount(Page);
)";

StageOptions windows_stage() {
    StageOptions options;
    options.width = 400;
    options.height = 240;
    options.name = "Windows";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(WINDOWS_BUNDLE);
    options.script = std::move(script);
    return options;
}

// The host windows shown besides the main one: title, frame and size.
Lines host_windows(AppStage& stage) {
    Lines out;
    for (const auto& w : stage.host().windows()) {
        if (w.get() == &stage.window()) continue;
        const auto* headless = static_cast<const kiv_host::headless::HeadlessWindow*>(w.get());
        if (headless->closed() || !w->is_visible()) continue;
        const auto f = w->frame();
        out.push_back(fmt::format("'{}' at {},{} size {}x{}{}", w->title(), f.x, f.y, f.width, f.height,
                                  w->is_visible() ? " shown" : " hidden"));
    }
    return out;
}

// The host window of that title, held: a test may look at it after the host has let it go.
std::shared_ptr<kiv_host::headless::HeadlessWindow> host_window(AppStage& stage, std::string_view title) {
    for (const auto& w : stage.host().windows())
        if (w.get() != &stage.window() && w->title() == title)
            return std::static_pointer_cast<kiv_host::headless::HeadlessWindow>(w);
    return nullptr;
}

TEST(ScriptWindowsStage, AScriptOpensAWindowTheHostMakesAndHearsItsResizeAndClose) {
    AppStage stage(component::Root{}, windows_stage());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("windows main")) << stage.listing();
    EXPECT_TRUE(host_windows(stage).empty());

    ASSERT_TRUE(stage.click_text("Open")) << stage.listing();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    EXPECT_TRUE(stage.find_text("windows main,tool")) << stage.listing();
    const Lines opened = host_windows(stage);
    ASSERT_EQ(opened.size(), 1u) << fmt::format("{}", fmt::join(opened, "\n"));
    auto tool = host_window(stage, "Tool");
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->is_visible());
    EXPECT_EQ(tool->content_rect().width, 240);
    EXPECT_EQ(tool->content_rect().height, 160);
    // A normal window cascades from the main window.
    EXPECT_EQ(tool->frame().x, stage.window().frame().x + 24);
    EXPECT_EQ(tool->frame().y, stage.window().frame().y + 24);

    // The script renames and moves it.
    ASSERT_TRUE(stage.click_text("Change")) << stage.listing();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    // Moving it is a change of its bounds too.
    const std::string moved = fmt::format("heard change; bounds {}x{}", tool->frame().width, tool->frame().height);
    EXPECT_TRUE(stage.find_text(moved)) << stage.listing();
    EXPECT_EQ(host_windows(stage), (Lines{"'Renamed' at 70,90 size " +
                                          fmt::format("{}x{}", tool->frame().width, tool->frame().height) + " shown"}));

    // The user drags its edge: the new size reaches the script once the burst settles.
    auto frame = tool->frame();
    frame.width += 100;
    frame.height += 50;
    tool->set_frame(frame);
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    const std::string resized = fmt::format("{}; bounds {}x{}", moved, frame.width, frame.height);
    EXPECT_TRUE(stage.find_text(resized)) << stage.listing();

    // The user presses its close button.
    tool->perform_close();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    EXPECT_TRUE(stage.find_text(resized + "; press closeButton; closed")) << stage.listing();
    EXPECT_TRUE(stage.find_text("windows main")) << stage.listing();
    EXPECT_TRUE(host_windows(stage).empty());
    // It opens again.
    ASSERT_TRUE(stage.click_text("Open")) << stage.listing();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    EXPECT_EQ(host_windows(stage).size(), 1u);
}

// A click on a secondary window's content, in its coordinates.
bool click_in(AppStage& stage, kiv_host::window::HostWindow& window, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDown;
    event.timestamp = stage.host().media_clock().now();
    event.location = {x, y};
    event.click_count = 1;
    event.pressed_buttons = 1;
    stage.host().inject(window, event);
    if (!stage.settle()) return false;
    event.type = kiv_host::window::EventType::LeftMouseUp;
    event.timestamp = stage.host().media_clock().now();
    event.pressed_buttons = 0;
    stage.host().inject(window, event);
    return stage.settle();
}

// The script's window node sits in the page's tree; its view lives only in its own window. The main
// window lists no copy of it and a click at its top-left corner reaches the page; a click on the
// window's button reaches the script.
TEST(ScriptWindowsStage, AnOpenedWindowsContentLivesOnlyInItsOwnWindow) {
    AppStage stage(component::Root{}, windows_stage());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.click_text("Open")) << stage.listing();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    auto tool = host_window(stage, "Tool");
    ASSERT_TRUE(tool);

    std::optional<MountedView> tool_text, tool_button;
    for (const auto& v : stage.mounted()) {
        if (v.window == &stage.window()) {
            EXPECT_NE(v.kind, view::ViewKind::Modal) << stage.listing();
            EXPECT_NE(v.text, "inside the tool window") << stage.listing();
        }
        if (v.text == "inside the tool window") tool_text = v;
        if (v.text == "Tool button") tool_button = v;
    }
    ASSERT_TRUE(tool_text && tool_button) << stage.listing();
    EXPECT_EQ(tool_text->window, tool.get()) << stage.listing();
    EXPECT_EQ(tool_button->window, tool.get()) << stage.listing();
    // Its content is laid out at the window's size, in the window's coordinates.
    EXPECT_EQ(tool_text->frame.x, 8) << stage.listing();
    EXPECT_EQ(tool_text->frame.y, 8) << stage.listing();
    EXPECT_EQ(tool_text->frame.width, 240 - 16) << stage.listing();

    ASSERT_TRUE(stage.click(4, 4));
    EXPECT_TRUE(stage.find_text("heard corner")) << stage.listing();
    ASSERT_TRUE(click_in(stage, *tool, float(tool_button->frame.x + 10), float(tool_button->frame.y + 10)));
    EXPECT_TRUE(stage.find_text("heard corner; tool")) << stage.listing();

    // Closed by the user, the window's node goes and the host window closes for good.
    tool->perform_close();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    EXPECT_TRUE(stage.find_text("heard corner; tool; press closeButton; closed")) << stage.listing();
    EXPECT_TRUE(tool->closed());
    EXPECT_FALSE(stage.find_text("inside the tool window")) << stage.listing();
    ASSERT_TRUE(stage.click(4, 4));
    EXPECT_TRUE(stage.find_text("heard corner; tool; press closeButton; closed; corner")) << stage.listing();
}

TEST(ScriptWindowsStage, APositionNoScreenHoldsCentresTheWindow) {
    AppStage stage(component::Root{}, windows_stage());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.click_text("Far")) << stage.listing();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    auto far = host_window(stage, "Far");
    ASSERT_TRUE(far) << fmt::format("{}", fmt::join(host_windows(stage), "\n"));
    EXPECT_TRUE(std::isfinite(far->frame().x) && std::isfinite(far->frame().y));
    EXPECT_TRUE(far->is_visible());
}

// A window node taken out of the tree, whatever still holds it: a `Window` whose `open` turns false,
// and one the page shows through a condition and holds itself.
constexpr std::string_view REMOVED_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Window } from "kiv/desktop";

const open = signal(false);
const shown = signal(false);
let held = null;

function label(text) {
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 20, color: "#202020" });
  insert(t, text);
  return t;
}

function button(text, onPress) {
  const b = element("view");
  prop(b, "style", { width: 120, height: 30, marginTop: 6, backgroundColor: "#c8d8f0" });
  prop(b, "onPress", onPress);
  append(b, label(text));
  return b;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, padding: 10, backgroundColor: "#f0f0f4" });
  append(page, button("Open", () => open.set(true)));
  append(page, button("Shut", () => open.set(false)));
  append(page, button("Show", () => {
    if (!held) held = Window({ id: "held", title: "Held", defaultSize: { width: 200, height: 120 },
                               children: label("inside held") });
    shown.set(true);
  }));
  append(page, button("Hide", () => shown.set(false)));
  insert(page, () => open() ? Window({ id: "tool", title: "Tool", defaultSize: { width: 200, height: 120 },
                                       children: label("inside tool") }) : null);
  insert(page, () => shown() && held ? held() : null);
  return page;
}

mount(Page);
)";

bool host_window_shows(AppStage& stage, std::string_view title) {
    for (const auto& line : host_windows(stage))
        if (line.starts_with(fmt::format("'{}'", title))) return true;
    return false;
}

TEST(ScriptWindowsStage, AWindowNodeTakenOutOfTheTreeClosesItsWindow) {
    StageOptions options = windows_stage();
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(REMOVED_BUNDLE);
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();

    struct Case {
        const char* title;
        const char* show;
        const char* hide;
    } cases[] = {{"Tool", "Open", "Shut"}, {"Held", "Show", "Hide"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(stage.click_text(c.show)) << stage.listing();
        ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
        ASSERT_TRUE(host_window_shows(stage, c.title)) << fmt::format("{}", fmt::join(host_windows(stage), "\n"));
        auto window = host_window(stage, c.title);
        ASSERT_TRUE(window);
        ASSERT_TRUE(stage.click_text(c.hide)) << stage.listing();
        ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
        EXPECT_FALSE(host_window_shows(stage, c.title)) << fmt::format("{}", fmt::join(host_windows(stage), "\n"));
        EXPECT_TRUE(window->closed());
        // Nothing of it is left in the main window either.
        for (const auto& v : stage.mounted()) {
            EXPECT_NE(v.text, fmt::format("inside {}", c.title[0] == 'T' ? "tool" : "held")) << stage.listing();
        }
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
