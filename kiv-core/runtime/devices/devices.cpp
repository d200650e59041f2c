#include "kiv-core/runtime/devices/devices.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/ops/choices.h"
#include "kiv-core/ops/command.h"

namespace kiv_core::runtime {

namespace {

namespace module = element::module;
namespace task = element::task;
using element::Thrown;
using element::js::JsHost;
using module::NativeOperation;

// The root node stands for the whole window.
constexpr uint32_t ROOT = 1;

NativeOperation queue(uint32_t node, ops::Command command) {
    return NativeOperation([node, command = std::move(command)](module::ModuleCx& cx) mutable -> module::CallResult {
        cx.queue(task::Action::of(element::ambient::action::NodeCommand{node, std::move(command)}));
        return element::call::to_js_nothing();
    });
}

// An optional argument: missing, undefined and null leave it unset, anything else decodes.
template <class T>
tl::expected<std::optional<T>, Thrown> optional_arg(const JsHost& host, std::string_view label,
                                                    std::string_view name) {
    const element::js::JsIn value{host, host.arg(0)};
    if (value.is_nullish()) return std::optional<T>();
    auto decoded = element::class_::arg<T>(host, 0, label, name);
    if (!decoded) return tl::unexpected(std::move(decoded.error()));
    return std::optional<T>(std::move(*decoded));
}

tl::expected<NativeOperation, Thrown> announce(const JsHost& host) {
    auto text = element::class_::arg<std::string>(host, 0, "announce", "message");
    if (!text) return tl::unexpected(std::move(text.error()));
    return queue(ROOT, ops::Command(ops::command::Announce{std::move(*text)}));
}

tl::expected<NativeOperation, Thrown> set_accessibility_focus(const JsHost& host) {
    auto node = element::class_::arg<element::value::NodeRef>(host, 0, "setAccessibilityFocus", "node");
    if (!node) return tl::unexpected(std::move(node.error()));
    return queue(node->id, ops::Command(ops::command::AccessibilityFocus{}));
}

tl::expected<NativeOperation, Thrown> set_fps_enabled(const JsHost& host) {
    auto on = element::class_::arg<bool>(host, 0, "setFpsEnabled", "enabled");
    if (!on) return tl::unexpected(std::move(on.error()));
    return queue(ROOT, ops::Command(ops::command::PerfMonitor{*on}));
}

tl::expected<NativeOperation, Thrown> exit_app(const JsHost&) {
    return queue(ROOT, ops::Command(ops::command::ExitApp{}));
}

tl::expected<NativeOperation, Thrown> selection(const JsHost&) {
    return queue(ROOT, ops::Command(ops::command::Haptic{ops::Haptic{ops::Haptic::Kind::Selection}}));
}

tl::expected<NativeOperation, Thrown> impact(const JsHost& host) {
    auto style = optional_arg<ops::HapticImpact>(host, "Haptics.impact", "style");
    if (!style) return tl::unexpected(std::move(style.error()));
    ops::Haptic haptic{ops::Haptic::Kind::Impact};
    haptic.impact = *style;
    return queue(ROOT, ops::Command(ops::command::Haptic{haptic}));
}

tl::expected<NativeOperation, Thrown> notification(const JsHost& host) {
    auto kind = optional_arg<ops::HapticNotification>(host, "Haptics.notification", "kind");
    if (!kind) return tl::unexpected(std::move(kind.error()));
    ops::Haptic haptic{ops::Haptic::Kind::Notification};
    haptic.notification = *kind;
    return queue(ROOT, ops::Command(ops::command::Haptic{haptic}));
}

// A deferred answer from the engine: asked for when the call's work starts, settled with its bool.
template <task::Answer<bool> (*Ask)()>
tl::expected<module::Starter, Thrown> deferred(const JsHost&) {
    return module::Starter([]() -> task::BoxFuture<module::CallResult> {
        return task::poll_fn<module::CallResult>(
            [answer = Ask()](task::Context& cx) -> std::optional<module::CallResult> {
                auto ready = answer.poll(cx);
                if (!ready) return std::nullopt;
                return module::CallResult(element::call::to_js_box(*ready));
            });
    });
}

constexpr module::ArgDecl MESSAGE[] = {{"message"}};
constexpr module::ArgDecl NODE[] = {{"node"}};
constexpr module::ArgDecl ENABLED[] = {{"enabled"}};
constexpr module::ArgDecl STYLE[] = {{"style", module::no_type, true}};
constexpr module::ArgDecl KIND[] = {{"kind", module::no_type, true}};

}  // namespace

const module::Function accessibility::Accessibility::FUNCTIONS[2] = {
    {module::NativeOp{announce}, "announce", "Reads a message out to assistive technology.", MESSAGE, nullptr, {},
     nullptr, false},
    {module::NativeOp{set_accessibility_focus}, "setAccessibilityFocus", "Moves accessibility focus to a node.", NODE,
     nullptr, {}, nullptr, false},
};

const module::Function fps::Fps::FUNCTIONS[1] = {
    {module::NativeOp{set_fps_enabled}, "setFpsEnabled", "Shows or hides the performance overlay.", ENABLED, nullptr,
     {}, nullptr, false},
};

const module::Function webview::WebView::FUNCTIONS[3] = {
    {module::Start{deferred<element::ambient::web_input_available>}, "inputAvailable",
     "Whether trusted input into web views is available.", {}, nullptr, {}, module::no_type, false},
    {module::Start{deferred<element::ambient::web_evaluate_available>}, "evaluateAvailable",
     "Whether scripts can be evaluated in web views.", {}, nullptr, {}, module::no_type, false},
    {module::Start{deferred<element::ambient::web_view_available>}, "available", "Whether web views are available.",
     {}, nullptr, {}, module::no_type, false},
};

const module::Function android::BackHandler::FUNCTIONS[1] = {
    {module::NativeOp{exit_app}, "exitApp", "Leaves the application.", {}, nullptr, {}, nullptr, false},
};

const module::Function haptics::Haptics::FUNCTIONS[3] = {
    {module::NativeOp{selection}, "selection", "Selection feedback.", {}, nullptr, {}, nullptr, false},
    {module::NativeOp{impact}, "impact", "Impact feedback of a style (medium when none is named).", STYLE, nullptr, {},
     nullptr, false},
    {module::NativeOp{notification}, "notification", "Notification feedback of a kind (success when none is named).",
     KIND, nullptr, {}, nullptr, false},
};

}  // namespace kiv_core::runtime
