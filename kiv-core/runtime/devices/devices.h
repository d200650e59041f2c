#pragma once
// The small device modules of scripts, each a table of functions of at most one argument:
// Accessibility, Fps and WebView (in "kiv"), BackHandler and Haptics (in "kiv/mobile"). A command
// function decodes its argument when called (a bad one is thrown and nothing is queued) and hands
// back the operation that queues one node command; the WebView functions answer what the engine
// says is available.

#include "kiv-core/element/module.h"

#include <span>
#include <string_view>

namespace kiv_core::runtime::accessibility {

struct Accessibility {
    static constexpr std::string_view NAME = "Accessibility";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::accessibility::Accessibility";
    static constexpr std::string_view DOC = "Announcements and accessibility focus.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[2];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::accessibility

namespace kiv_core::runtime::fps {

struct Fps {
    static constexpr std::string_view NAME = "Fps";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::fps::Fps";
    static constexpr std::string_view DOC = "The performance overlay.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[1];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::fps

namespace kiv_core::runtime::webview {

struct WebView {
    static constexpr std::string_view NAME = "WebView";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::webview::WebView";
    static constexpr std::string_view DOC = "Whether web views and their features are available.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[3];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::webview

namespace kiv_core::runtime::android {

struct BackHandler {
    static constexpr std::string_view NAME = "BackHandler";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::android::BackHandler";
    static constexpr std::string_view DOC = "Leaving the application.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[1];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::android

namespace kiv_core::runtime::haptics {

struct Haptics {
    static constexpr std::string_view NAME = "Haptics";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::haptics::Haptics";
    static constexpr std::string_view DOC = "Haptic feedback.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[3];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::haptics
