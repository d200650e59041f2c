// The desktop vocabularies decoded through the JSON host, with their messages, and encoded back.

#include "kiv-core/desktop/names.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::desktop {
namespace {

using Json = kiv_core::element::Json;
using element::json_host::from_json;

template <class T>
std::string decoded(const char* text) {
    auto got = from_json<T>(Json::parse(text));
    if (!got) return got.error().message();
    return std::string(name_of(*got));
}

TEST(DesktopNames, EveryNamedVocabularyDecodesItsNamesAndNothingElse) {
    struct Case {
        std::string got;
        const char* want;
    };
    const Case cases[] = {
        {decoded<window::WindowKind>(R"("overlay")"), "overlay"},
        {decoded<window::WindowKind>(R"("Normal")"),
         R"(expected one of "normal" | "dialog" | "panel" | "popup" | "overlay", got "Normal")"},
        {decoded<window_state::WindowMode>(R"("fullScreen")"), "fullScreen"},
        {decoded<window_state::WindowMode>(R"("fullscreen")"),
         R"(expected one of "normal" | "maximized" | "fullScreen", got "fullscreen")"},
        {decoded<WindowLevel>(R"("aboveDock")"), "aboveDock"},
        {decoded<WindowLevel>("1"),
         R"(expected one of "normal" | "floating" | "aboveDock" | "desktopIcon", got 1)"},
        {decoded<WindowFrameStyle>(R"("none")"), "none"},
        {decoded<WindowFrameStyle>("null"), R"(expected one of "default" | "none", got null)"},
        {decoded<TitleBarStyle>(R"("hidden")"), "hidden"},
        {decoded<window::Workspaces>(R"("all")"), "all"},
        {decoded<window::WindowPointerEvents>(R"("auto")"), "auto"},
        {decoded<window::Backdrop>(R"("hud")"), "hud"},
        {decoded<window::Backdrop>(R"(" hud")"),
         R"(expected one of "none" | "window" | "sidebar" | "popover" | "hud", got " hud")"},
        {decoded<window::ProgressState>(R"("indeterminate")"), "indeterminate"},
        {decoded<MenuRole>(R"("hideOthers")"), "hideOthers"},
        {decoded<MenuRole>(R"("hideothers")"),
         R"(expected one of "about" | "hide" | "hideOthers" | "showAll" | "quit" | "undo" | "redo" | "cut" | "copy" | "paste" | "selectAll" | "minimize" | "zoom" | "toggleFullScreen" | "close", got "hideothers")"},
        {decoded<MenuRole>("3"),
         R"(expected one of "about" | "hide" | "hideOthers" | "showAll" | "quit" | "undo" | "redo" | "cut" | "copy" | "paste" | "selectAll" | "minimize" | "zoom" | "toggleFullScreen" | "close", got 3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DesktopNames, SizingToContent) {
    using window::SizeToContent;
    auto decode = [](const char* text) { return from_json<SizeToContent>(Json::parse(text)); };
    EXPECT_EQ(decode("true"), SizeToContent::Both);
    EXPECT_EQ(decode("false"), SizeToContent::Off);
    EXPECT_EQ(decode(R"("width")"), SizeToContent::Width);
    EXPECT_EQ(decode(R"("height")"), SizeToContent::Height);
    auto both = decode(R"("both")");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().message(), R"(expected a boolean, "width" or "height", got "both")");
}

TEST(DesktopNames, ModesEncodeToTheirNames) {
    element::JsonHost host;
    auto encoded = element::value::to_js(window_state::WindowMode::FullScreen, host);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(host.to_json(encoded->raw()), Json("fullScreen"));
}

}  // namespace
}  // namespace kiv_core::desktop
