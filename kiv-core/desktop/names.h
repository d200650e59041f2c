#pragma once
// The script names of the desktop vocabularies (window kinds, modes, levels, frames, title bars,
// workspaces, pointer events, backdrops, progress states, sizing to content, menu roles), and their
// decoding from script and JSON values: an exact, case-sensitive name, else an error listing every
// name. The names are kept here once; the main-window options and the saved placement read them
// from here too.

#include "kiv-core/desktop/menu.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/value.h"

#include <array>
#include <string>
#include <string_view>

namespace kiv_core::desktop {

template <class T>
struct Names;

#define KIV_DESKTOP_NAMES(Type, ...)                                       \
    template <>                                                            \
    struct Names<Type> {                                                   \
        static constexpr std::string_view list[] = {__VA_ARGS__};          \
    }

KIV_DESKTOP_NAMES(window::WindowKind, "normal", "dialog", "panel", "popup", "overlay");
KIV_DESKTOP_NAMES(window_state::WindowMode, "normal", "maximized", "fullScreen");
KIV_DESKTOP_NAMES(WindowLevel, "normal", "floating", "aboveDock", "desktopIcon");
KIV_DESKTOP_NAMES(WindowFrameStyle, "default", "none");
KIV_DESKTOP_NAMES(TitleBarStyle, "default", "hidden");
KIV_DESKTOP_NAMES(window::Workspaces, "current", "all");
KIV_DESKTOP_NAMES(window::WindowPointerEvents, "auto", "none");
KIV_DESKTOP_NAMES(window::Backdrop, "none", "window", "sidebar", "popover", "hud");
KIV_DESKTOP_NAMES(window::ProgressState, "normal", "indeterminate", "paused", "error");
KIV_DESKTOP_NAMES(MenuRole, "about", "hide", "hideOthers", "showAll", "quit", "undo", "redo", "cut", "copy",
                  "paste", "selectAll", "minimize", "zoom", "toggleFullScreen", "close");

#undef KIV_DESKTOP_NAMES

template <class T>
constexpr std::string_view name_of(T value) {
    return Names<T>::list[static_cast<size_t>(value)];
}

// The value named exactly `name`, if any.
template <class T>
std::optional<T> named(std::string_view name) {
    const auto& list = Names<T>::list;
    for (size_t i = 0; i < std::size(list); ++i)
        if (list[i] == name) return static_cast<T>(i);
    return std::nullopt;
}

// The expected-text of a failed decoding: one of "a" | "b" | ….
template <class T>
std::string one_of() {
    std::string out = "one of ";
    bool first = true;
    for (std::string_view name : Names<T>::list) {
        if (!std::exchange(first, false)) out += " | ";
        out += '"';
        out += name;
        out += '"';
    }
    return out;
}

}  // namespace kiv_core::desktop

namespace kiv_core::element::value {

// Every named desktop vocabulary decodes the same way.
template <class T>
    requires requires { kiv_core::desktop::Names<T>::list; }
struct JsValue<T> {
    static Decoded<T> from_js(JsIn v) {
        if (auto s = v.as_string())
            if (auto found = kiv_core::desktop::named<T>(*s)) return *found;
        return tl::make_unexpected(v.expected(kiv_core::desktop::one_of<T>()));
    }
    static Result<JsOwned> to_js(T value, const JsHost& host) {
        return JsValue<std::string>::to_js(kiv_core::desktop::name_of(value), host);
    }
};

// false is Off, true Both, or "width" or "height".
template <>
struct JsValue<kiv_core::desktop::window::SizeToContent> {
    static Decoded<kiv_core::desktop::window::SizeToContent> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
