// A script application driving the desktop shell, played on the application stage: its menu in the
// host's menu bar with a choice reaching the script, a popup menu answered by the host, a global
// shortcut the headless desktop cannot grab, and a dialog the user closes by Escape and by pressing
// its backdrop.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace hmenu = kiv_host::menu;

constexpr std::string_view DESKTOP_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount, Dialog } from "kiv";
import { Menu, GlobalShortcut } from "kiv/desktop";

const open = signal(false);
const status = signal("idle");
const picks = signal(0);

Menu.setApplicationMenu([
  { label: "File", submenu: [
    { label: "Open Dialog", shortcut: "mod+d", onSelect: () => open.set(true) },
    { type: "separator" },
    { label: "Count", onSelect: () => picks.set(picks() + 1) },
  ] },
]);
GlobalShortcut.register("mod+shift+space", () => status.set("pressed")).then((ok) => status.set(`shortcut ${ok}`));

function label(text, color) {
  const t = element("text");
  prop(t, "style", { fontSize: 16, height: 24, color });
  insert(t, text);
  return t;
}

function button(text, onPress) {
  const b = element("view");
  prop(b, "style", { width: 120, height: 36, marginTop: 8, alignItems: "center", justifyContent: "center",
                     backgroundColor: "#285ac8" });
  prop(b, "onPress", onPress);
  append(b, label(text, "#ffffff"));
  return b;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#f0f0f4", padding: 12 });
  append(page, label(() => `status ${status()}`, "#202020"));
  append(page, label(() => `picks ${picks()}`, "#202020"));
  append(page, button("Open", () => open.set(true)));
  append(page, button("Popup", () => {
    Menu.popup([{ label: "Red", onSelect: () => status.set("picked red") }, { label: "Blue" }], { x: 20, y: 30 })
      .then(() => status.set(`${status()}, popup closed`));
  }));
  insert(page, Dialog({
    get open() { return open(); },
    animation: "none",
    backdropStyle: { position: "absolute", left: 0, top: 0, right: 0, bottom: 0, backgroundColor: "#40404080" },
    style: { position: "absolute", left: 60, top: 120, width: 200, height: 100, backgroundColor: "#ffffff",
             alignItems: "center", justifyContent: "center" },
    onOpenChange: (e) => { open.set(e.open); status.set(`closed by ${e.reason}`); },
    get children() { return label("Are you sure?", "#c83c28"); },
  }));
  return page;
}

mount(Page);
)";

StageOptions desktop_window() {
    StageOptions options;
    options.width = 320;
    options.height = 280;
    options.name = "Desk";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DESKTOP_BUNDLE);
    options.script = std::move(script);
    return options;
}

// The menu bar entries as "title[tag]" lines, submenus indented.
void bar_lines(const hmenu::Menu& menu, std::vector<std::string>& out, int depth = 0) {
    for (const auto& entry : menu) {
        const std::string pad(size_t(depth) * 2, ' ');
        if (entry.kind == hmenu::MenuEntry::Kind::Separator)
            out.push_back(pad + "---");
        else
            out.push_back(fmt::format("{}{}[{}]{}", pad, entry.title, entry.tag, entry.key_equivalent));
        bar_lines(entry.items, out, depth + 1);
    }
}

uint32_t desk_rgb(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST(ScriptDesktop, TheScriptsMenuStandsInTheMenuBarAndAChoiceReachesItsFunction) {
    AppStage stage(component::Root{}, desktop_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    std::vector<std::string> bar;
    bar_lines(stage.services().menus.bar(), bar);
    EXPECT_EQ(bar, (std::vector<std::string>{"File[0]", "  Open Dialog[1]d", "  ---", "  Count[2]"}));
    ASSERT_TRUE(stage.find_text("picks 0")) << stage.listing();
    ASSERT_TRUE(stage.services().menus.choose(2));
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("picks 1")) << stage.listing();
    // The other item opens the dialog.
    ASSERT_TRUE(stage.services().menus.choose(1));
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("Are you sure?")) << stage.listing();
}

TEST(ScriptDesktop, AShortcutTheDesktopCannotGrabFulfilsFalse) {
    AppStage stage(component::Root{}, desktop_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("status shortcut false")) << stage.listing();
}

TEST(ScriptDesktop, APopupMenuAnsweredByTheHostCallsTheItemAndSettles) {
    AppStage stage(component::Root{}, desktop_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The user picks the first item of the popup (ids 1 to 3 went to the menu bar and the shortcut).
    stage.services().menus.script_popup(hmenu::MenuChoice{4, hmenu::StandardAction::None});
    ASSERT_TRUE(stage.click_text("Popup")) << stage.listing();
    ASSERT_TRUE(stage.settle());
    ASSERT_EQ(stage.services().menus.popups().size(), 1u);
    const auto& shown = stage.services().menus.popups()[0];
    ASSERT_EQ(shown.menu.size(), 2u);
    EXPECT_EQ(shown.menu[0].title, "Red");
    EXPECT_EQ(shown.at.x, 20);
    EXPECT_EQ(shown.at.y, 30);
    EXPECT_TRUE(stage.find_text("status picked red, popup closed")) << stage.listing();
}

TEST(ScriptDesktop, EscapeClosesTheDialogAndTheScriptHearsWhy) {
    AppStage stage(component::Root{}, desktop_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_FALSE(stage.find_text("Are you sure?"));
    ASSERT_TRUE(stage.click_text("Open")) << stage.listing();
    ASSERT_TRUE(stage.find_text("Are you sure?")) << stage.listing();
    auto shot = stage.screenshot();
    // The backdrop dims the page; the dialog's content is white.
    EXPECT_EQ(desk_rgb(*shot, 160, 170), 0xffffffu);
    EXPECT_NE(desk_rgb(*shot, 300, 260), 0xf0f0f4u) << "the backdrop covers the page";
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/script_dialog.png",
                                                         {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE));
    ASSERT_TRUE(stage.settle());
    EXPECT_FALSE(stage.find_text("Are you sure?")) << stage.listing();
    EXPECT_TRUE(stage.find_text("status closed by cancel")) << stage.listing();
    EXPECT_EQ(desk_rgb(*stage.screenshot(), 300, 260), 0xf0f0f4u) << "the backdrop went with the dialog";
    // It opens again.
    ASSERT_TRUE(stage.click_text("Open")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Are you sure?")) << stage.listing();
}

TEST(ScriptDesktop, PressingTheBackdropClosesTheDialogButPressingItsContentDoesNot) {
    AppStage stage(component::Root{}, desktop_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.click_text("Open")) << stage.listing();
    ASSERT_TRUE(stage.find_text("Are you sure?")) << stage.listing();
    ASSERT_TRUE(stage.click(160, 170));
    EXPECT_TRUE(stage.find_text("Are you sure?")) << stage.listing();
    ASSERT_TRUE(stage.click(300, 260));
    EXPECT_FALSE(stage.find_text("Are you sure?")) << stage.listing();
    EXPECT_TRUE(stage.find_text("status closed by backdropPress")) << stage.listing();
}

constexpr std::string_view STACK_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { mount, createNavStack, NavStack, NavPage } from "kiv";

const stack = createNavStack(["Home"]);

function label(text, color) {
  const t = element("text");
  prop(t, "style", { fontSize: 16, height: 24, color });
  insert(t, text);
  return t;
}

function Screen(route) {
  const body = element("view");
  prop(body, "style", { flexGrow: 1, padding: 12, backgroundColor: route === "Home" ? "#f0f0f4" : "#fff4e0" });
  append(body, label(`screen ${route}`, "#202020"));
  append(body, label(() => `depth ${stack.routes().length}`, "#606060"));
  const next = element("view");
  prop(next, "style", { width: 120, height: 36, marginTop: 8, alignItems: "center", justifyContent: "center",
                        backgroundColor: "#3c8c50" });
  prop(next, "onPress", () => stack.push(route === "Home" ? "Details" : "More"));
  append(next, label("Next", "#ffffff"));
  append(body, next);
  return NavPage({ children: body });
}

mount(() => NavStack({ state: stack, style: { flexGrow: 1 }, children: (route) => Screen(route) }));
)";

TEST(ScriptDesktop, AStackPushesOnAPressAndGoesBackOnEscape) {
    StageOptions options;
    options.width = 320;
    options.height = 240;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(STACK_BUNDLE);
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("screen Home")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Next")) << stage.listing();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1000)));
    ASSERT_TRUE(stage.find_text("screen Details")) << stage.listing();
    EXPECT_TRUE(stage.find_text("depth 2")) << stage.listing();
    auto shot = stage.screenshot();
    EXPECT_EQ(desk_rgb(*shot, 300, 100), 0xfff4e0u) << "the pushed screen covers the stack";
    // The screen's content grows to the screen's full height.
    EXPECT_EQ(desk_rgb(*shot, 300, 235), 0xfff4e0u) << "the screen's content fills the screen";
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/script_stack.png",
                                                         {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
    // Escape goes back: the platform pops the screen and the script's stack follows.
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE));
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1000)));
    EXPECT_FALSE(stage.find_text("screen Details")) << stage.listing();
    EXPECT_TRUE(stage.find_text("depth 1")) << stage.listing();
    EXPECT_EQ(desk_rgb(*stage.screenshot(), 300, 100), 0xf0f0f4u);
    EXPECT_EQ(desk_rgb(*stage.screenshot(), 300, 235), 0xf0f0f4u);
}

// The headless desktop has no tray: the item never shows, and the platform says so once.
TEST(ScriptDesktop, WithoutATrayTheItemNeverShowsAndThePlatformSaysSoOnce) {
    kiv_core::log::Capture capture;
    StageOptions options;
    options.width = 200;
    options.height = 100;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = R"(
        import { element, insert, prop } from "kiv:rt";
        import { mount } from "kiv";
        import { Tray, isAvailable } from "kiv/desktop";
        Tray.set({ tooltip: "first", title: [{ text: "A" }], onClick: () => {} });
        Tray.set({ tooltip: "second", menu: [{ label: "Quit", role: "quit" }] });
        mount(() => {
          const t = element("text");
          prop(t, "style", { fontSize: 16, height: 24 });
          insert(t, `desktop ${isAvailable}`);
          return t;
        });
    )";
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("desktop true")) << stage.listing();
    EXPECT_FALSE(stage.services().tray.item());
    EXPECT_EQ(capture.messages("kiv_platform_macos::tray"),
              std::vector<std::string>{"the desktop has no tray: the tray item cannot show"});
}

}  // namespace
}  // namespace kiv_platform_macos::testing
