#pragma once
// Five small device modules of scripts, each a table of functions of at most one argument:
// Accessibility, Fps and WebView (in "kiv"), BackHandler and Haptics (in "kiv/mobile"). A decoder
// reads the argument and hands back the call to run, or the bad-argument error; nothing happens
// at decoding time.

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/module.h"
#include "kiv-core/ops/choices.h"
#include "kiv-core/ops/command.h"

#include <span>
#include <string_view>

namespace kiv_core::access::devices {

namespace module = element::module;

#define KIV_DEVICE_MODULE(Type, Name, Doc, Count)                       \
    struct Type {                                                       \
        static constexpr std::string_view NAME = Name;                  \
        static constexpr std::string_view DOC = Doc;                    \
        static constexpr bool FLAT = false;                             \
        static constexpr bool DEFAULT = false;                          \
        static const module::Function FUNCTIONS[Count];                 \
        static constexpr std::span<const module::Constant> CONSTANTS{}; \
    }

KIV_DEVICE_MODULE(Accessibility, "Accessibility", "Announcements and accessibility focus.", 2);
KIV_DEVICE_MODULE(Fps, "Fps", "The performance overlay.", 1);
KIV_DEVICE_MODULE(WebView, "WebView", "Whether web views and their features are available.", 3);
KIV_DEVICE_MODULE(BackHandler, "BackHandler", "Leaving the application.", 1);
KIV_DEVICE_MODULE(Haptics, "Haptics", "Haptic feedback.", 3);

#undef KIV_DEVICE_MODULE

// The decoders behind the tables, and the tables themselves.
namespace detail {

using element::class_::Thrown;
using element::js::JsHost;
using module::NativeOperation;

// The root node stands for the whole window.
constexpr uint32_t ROOT = 1;

inline NativeOperation queue(uint32_t node, ops::Command command) {
    return NativeOperation([node, command = std::move(command)](
                               module::ModuleCx& cx) mutable -> module::CallResult {
        cx.queue(element::task::Action::of(element::ambient::action::NodeCommand{node, std::move(command)}));
        return element::call::to_js_nothing();
    });
}

// An optional argument: undefined and null leave it unset, anything else decodes.
template <class T>
tl::expected<std::optional<T>, Thrown> optional_arg(const JsHost& host, std::string_view label,
                                                    std::string_view name) {
    const element::js::JsIn value{host, host.arg(0)};
    if (value.is_nullish()) return std::optional<T>();
    auto decoded = element::class_::arg<T>(host, 0, label, name);
    if (!decoded) return tl::unexpected(std::move(decoded.error()));
    return std::optional<T>(std::move(*decoded));
}

inline tl::expected<NativeOperation, Thrown> announce(const JsHost& host) {
    auto text = element::class_::arg<std::string>(host, 0, "announce", "message");
    if (!text) return tl::unexpected(std::move(text.error()));
    return queue(ROOT, ops::Command(ops::command::Announce{std::move(*text)}));
}

inline tl::expected<NativeOperation, Thrown> set_accessibility_focus(const JsHost& host) {
    auto node = element::class_::arg<element::value::NodeRef>(host, 0, "setAccessibilityFocus", "node");
    if (!node) return tl::unexpected(std::move(node.error()));
    return queue(node->id, ops::Command(ops::command::AccessibilityFocus{}));
}

inline tl::expected<NativeOperation, Thrown> set_fps_enabled(const JsHost& host) {
    auto on = element::class_::arg<bool>(host, 0, "setFpsEnabled", "enabled");
    if (!on) return tl::unexpected(std::move(on.error()));
    return queue(ROOT, ops::Command(ops::command::PerfMonitor{*on}));
}

inline tl::expected<NativeOperation, Thrown> exit_app(const JsHost&) {
    return queue(ROOT, ops::Command(ops::command::ExitApp{}));
}

inline tl::expected<NativeOperation, Thrown> selection(const JsHost&) {
    return queue(ROOT, ops::Command(ops::command::Haptic{ops::Haptic{ops::Haptic::Kind::Selection}}));
}

inline tl::expected<NativeOperation, Thrown> impact(const JsHost& host) {
    auto style = optional_arg<ops::HapticImpact>(host, "Haptics.impact", "style");
    if (!style) return tl::unexpected(std::move(style.error()));
    ops::Haptic haptic{ops::Haptic::Kind::Impact};
    if (*style) haptic.impact = **style;
    return queue(ROOT, ops::Command(ops::command::Haptic{haptic}));
}

inline tl::expected<NativeOperation, Thrown> notification(const JsHost& host) {
    auto kind = optional_arg<ops::HapticNotification>(host, "Haptics.notification", "kind");
    if (!kind) return tl::unexpected(std::move(kind.error()));
    ops::Haptic haptic{ops::Haptic::Kind::Notification};
    if (*kind) haptic.notification = **kind;
    return queue(ROOT, ops::Command(ops::command::Haptic{haptic}));
}

// A deferred answer from the engine: asked for when the call starts, settled with its bool.
template <element::task::Answer<bool> (*Ask)()>
tl::expected<module::Starter, Thrown> deferred(const JsHost&) {
    return module::Starter([]() -> element::task::BoxFuture<module::CallResult> {
        return element::task::poll_fn<module::CallResult>(
            [answer = Ask()](element::task::Context& cx) -> std::optional<module::CallResult> {
                auto ready = answer.poll(cx);
                if (!ready) return std::nullopt;
                return module::CallResult(element::call::to_js_box(*ready));
            });
    });
}

inline std::string no_type(element::value::TsTypes&) { return {}; }

constexpr module::ArgDecl MESSAGE[] = {{"message", no_type, false}};
constexpr module::ArgDecl NODE[] = {{"node", no_type, false}};
constexpr module::ArgDecl ENABLED[] = {{"enabled", no_type, false}};
constexpr module::ArgDecl STYLE[] = {{"style", no_type, true}};
constexpr module::ArgDecl KIND[] = {{"kind", no_type, true}};

}  // namespace detail

inline const module::Function Accessibility::FUNCTIONS[2] = {
    {module::NativeOp{detail::announce},
     "announce",
     "Reads a message out to assistive technology.",
     detail::MESSAGE,
     nullptr,
     {},
     nullptr,
     false},
    {module::NativeOp{detail::set_accessibility_focus},
     "setAccessibilityFocus",
     "Moves accessibility focus to a node.",
     detail::NODE,
     nullptr,
     {},
     nullptr,
     false},
};

inline const module::Function Fps::FUNCTIONS[1] = {
    {module::NativeOp{detail::set_fps_enabled},
     "setFpsEnabled",
     "Shows or hides the performance overlay.",
     detail::ENABLED,
     nullptr,
     {},
     nullptr,
     false},
};

inline const module::Function WebView::FUNCTIONS[3] = {
    {module::Task{detail::deferred<element::ambient::web_input_available>},
     "inputAvailable",
     "Whether trusted input into web views is available.",
     {},
     nullptr,
     {},
     detail::no_type,
     false},
    {module::Task{detail::deferred<element::ambient::web_evaluate_available>},
     "evaluateAvailable",
     "Whether scripts can be evaluated in web views.",
     {},
     nullptr,
     {},
     detail::no_type,
     false},
    {module::Task{detail::deferred<element::ambient::web_view_available>},
     "available",
     "Whether web views are available.",
     {},
     nullptr,
     {},
     detail::no_type,
     false},
};

inline const module::Function BackHandler::FUNCTIONS[1] = {
    {module::NativeOp{detail::exit_app},
     "exitApp",
     "Leaves the application.",
     {},
     nullptr,
     {},
     nullptr,
     false},
};

inline const module::Function Haptics::FUNCTIONS[3] = {
    {module::NativeOp{detail::selection},
     "selection",
     "Selection feedback.",
     {},
     nullptr,
     {},
     nullptr,
     false},
    {module::NativeOp{detail::impact},
     "impact",
     "Impact feedback of a style.",
     detail::STYLE,
     nullptr,
     {},
     nullptr,
     false},
    {module::NativeOp{detail::notification},
     "notification",
     "Notification feedback of a kind.",
     detail::KIND,
     nullptr,
     {},
     nullptr,
     false},
};

}  // namespace kiv_core::access::devices
