// A script application meeting the desktop it runs on, played on the application stage: the
// system's appearance changing under a page that follows `colorScheme`, the reduced-motion setting
// reaching its accessor, and a shortcut bound with "kiv/keymap" firing on a host key press.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

// A page whose colours and texts follow the environment, with two shortcuts.
constexpr std::string_view SHELL_BUNDLE = R"(
import { element, insert, append, prop, bindProp } from "kiv:rt";
import { signal, mount, colorScheme, reduceMotion, keymap } from "kiv";

const presses = signal(0);
keymap.bind("mod+k", () => presses.set(presses() + 1));
keymap.bind({ "mod+shift+j": () => presses.set(presses() + 10) });

function Page() {
  const page = element("view");
  bindProp(page, "style", () => ({ flexGrow: 1, flexDirection: "column",
                               backgroundColor: colorScheme() === "dark" ? "#202024" : "#f4f4f0" }));
  const scheme = element("text");
  bindProp(scheme, "style", () => ({ fontSize: 16, height: 24, color: colorScheme() === "dark" ? "#ffffff" : "#000000" }));
  insert(scheme, () => `scheme ${colorScheme()}`);
  append(page, scheme);
  const motion = element("text");
  prop(motion, "style", { fontSize: 16, height: 24, color: "#808080" });
  insert(motion, () => `reduced ${reduceMotion()}`);
  append(page, motion);
  const keys = element("text");
  prop(keys, "style", { fontSize: 16, height: 24, color: "#808080" });
  insert(keys, () => `shortcuts ${presses()}`);
  append(page, keys);
  return page;
}

mount(Page);
)";

StageOptions shell_window() {
    StageOptions options;
    options.width = 320;
    options.height = 200;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(SHELL_BUNDLE);
    options.script = std::move(script);
    return options;
}

uint32_t shell_rgb_at(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST(ScriptShell, TheSystemAppearanceReachesAPageThatFollowsIt) {
    AppStage stage(component::Root{}, shell_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("scheme light")) << stage.listing();
    EXPECT_EQ(shell_rgb_at(*stage.screenshot(), 315, 62), 0xf4f4f0u);
    ASSERT_TRUE(stage.set_dark(true));
    EXPECT_TRUE(stage.find_text("scheme dark")) << stage.listing();
    EXPECT_EQ(shell_rgb_at(*stage.screenshot(), 315, 62), 0x202024u);
    ASSERT_TRUE(stage.set_dark(false));
    EXPECT_TRUE(stage.find_text("scheme light")) << stage.listing();
    EXPECT_EQ(shell_rgb_at(*stage.screenshot(), 315, 62), 0xf4f4f0u);
}

TEST(ScriptShell, TheReducedMotionSettingReachesItsAccessor) {
    AppStage stage(component::Root{}, shell_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("reduced false")) << stage.listing();
    ASSERT_TRUE(stage.set_reduce_motion(true));
    EXPECT_TRUE(stage.find_text("reduced true")) << stage.listing();
}

// The stage plays a Linux desktop, where "mod" is the Control key.
TEST(ScriptShell, AShortcutBoundByTheScriptFiresOnAHostKeyPress) {
    AppStage stage(component::Root{}, shell_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("shortcuts 0")) << stage.listing();
    namespace mod = kiv_host::window::modifier;
    constexpr uint16_t KEY_K = 0x28, KEY_J = 0x26;
    ASSERT_TRUE(stage.key(KEY_K, "k", mod::CONTROL));
    EXPECT_TRUE(stage.find_text("shortcuts 1")) << stage.listing();
    // A plain K, and Command-K, are no binding here.
    ASSERT_TRUE(stage.key(KEY_K, "k"));
    ASSERT_TRUE(stage.key(KEY_K, "k", mod::COMMAND));
    EXPECT_TRUE(stage.find_text("shortcuts 1")) << stage.listing();
    ASSERT_TRUE(stage.key(KEY_J, "J", mod::CONTROL | mod::SHIFT));
    EXPECT_TRUE(stage.find_text("shortcuts 11")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
