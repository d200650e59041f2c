#pragma once
// Requests components make of the engine and the platform (each returns the answer a task awaits),
// the watchers they register with the engine's listener registries, and element operations.

#include "kiv-core/color/color.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/notifications/notification.h"
#include "kiv-core/ops/command.h"

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace kiv_core::url_scheme {
class AppUrlChange;
}  // namespace kiv_core::url_scheme
namespace kiv_core::single_instance {
class SecondInstance;
}  // namespace kiv_core::single_instance

namespace kiv_core::element::animated {
class AnimatedValue;
}

namespace kiv_core::element::ambient {

using task::Action;
using task::Answer;
using task::Instant;

// An image on the clipboard, as a data URL with its pixel size.
struct ClipboardImage {
    std::string url;
    geometry::Size<geometry::DevicePixels> size;
    bool operator==(const ClipboardImage&) const = default;
};

// The answer of a wait for the platform's next report of a kind. Only one wait per kind is kept: a
// newer wait ends the older one with the error "superseded" rather than leaving its task parked.
template <typename T>
using Superseded = tl::expected<T, std::string>;

// The largest clipboard image the engine accepts; a larger one is answered with its size instead.
inline constexpr size_t CLIPBOARD_IMAGE_LIMIT = 50'331'648;

// The actions of these requests; the engine tells them apart with `Action::as`.
namespace action {
struct ClipboardString { Answer<std::string> answer; };
struct ClipboardFiles { Answer<std::vector<std::string>> answer; };
struct ClipboardHasString { Answer<bool> answer; };
struct ClipboardHasImage { Answer<bool> answer; };
struct ClipboardCheckedImage { Answer<tl::expected<std::optional<ClipboardImage>, size_t>> answer; };
struct ShowNotification { notifications::Notification notification; Answer<bool> answer; };
struct NotificationPermission { Answer<notifications::NotificationPermission> answer; };
struct RequestNotificationPermission { Answer<notifications::NotificationPermission> answer; };
struct NextNotificationPress { Answer<Superseded<std::string>> answer; };
struct SpeechAvailable { Answer<bool> answer; };
struct PickScreenColor { Answer<std::optional<color::Hsla>> answer; };
struct Dialog { ops::Dialog dialog; Answer<int32_t> answer; };
struct WebViewAvailable { Answer<bool> answer; };
struct WebInputAvailable { Answer<bool> answer; };
struct WebEvaluateAvailable { Answer<bool> answer; };
struct NextFrame { Answer<Instant> answer; };
struct NextOpenFiles { Answer<Superseded<std::vector<std::string>>> answer; };
struct NextUrlSchemeOpen { Answer<Superseded<std::string>> answer; };
struct NextAppUrlChange { Answer<Superseded<std::shared_ptr<const url_scheme::AppUrlChange>>> answer; };
struct NextSecondInstance { Answer<Superseded<std::shared_ptr<const single_instance::SecondInstance>>> answer; };
// A command for one node.
struct NodeCommand {
    uint32_t node = 0;
    ops::Command command;
};
}  // namespace action

// Queues an action for the engine, which wakes it.
void act(Action action);

Answer<std::string> clipboard_string();
Answer<std::vector<std::string>> clipboard_files();
Answer<bool> clipboard_has_string();
Answer<bool> clipboard_has_image();
Answer<tl::expected<std::optional<ClipboardImage>, size_t>> clipboard_checked_image();
Answer<bool> show_notification(notifications::Notification notification);
Answer<notifications::NotificationPermission> notification_permission();
Answer<notifications::NotificationPermission> request_notification_permission();
Answer<Superseded<std::string>> next_notification_press();
Answer<bool> speech_available();
Answer<std::optional<color::Hsla>> pick_screen_color();
Answer<int32_t> dialog(ops::Dialog dialog);
Answer<bool> open_url(std::string url);
Answer<bool> web_view_available();
Answer<bool> web_input_available();
Answer<bool> web_evaluate_available();
Answer<Instant> next_frame();
Answer<Superseded<std::vector<std::string>>> next_open_files();
Answer<Superseded<std::string>> next_url_scheme_open();
Answer<Superseded<std::shared_ptr<const url_scheme::AppUrlChange>>> next_app_url_change();
Answer<Superseded<std::shared_ptr<const single_instance::SecondInstance>>> next_second_instance();

// --- element operations ---
void dismiss_keyboard();
void animate_layout(ops::LayoutAnimation animation);
element_ref::ElementRef element_ref();
// A value in the engine's animation graph, starting at `start`, living as long as the current owner.
animated::AnimatedValue animated_value(float start);

// The context value inside a secondary window: the window's root element.
struct WindowRef {
    element_ref::ElementRef root;
};

// --- watchers ---

struct KeyOptions {
    keymap::When when = keymap::When::Auto;
    bool repeat = false;
    bool pass_through = false;
};

// Binds a keystroke for as long as the current owner lives; `handler` gets the binding text.
// A binding that does not parse, or one the platform keeps for itself, is a programming error.
void on_key_with(std::string_view binding, KeyOptions options, std::function<void(std::string_view)> handler);
void watch_focus(std::function<std::optional<uint32_t>()> node, std::function<void(bool)> callback);
std::shared_ptr<bool> watch_order(std::function<std::vector<element_ref::ElementRef>()> nodes,
                                  std::function<void(const std::vector<size_t>&)> callback);
void watch_scroll(std::function<std::optional<uint32_t>()> node, std::function<void(const scroll::ScrollEvent&)> callback);
void add_watch(watch::Watch w);
void on_back_press(std::function<bool()> listener);

// The registries the executor carries for the component layer.
Registries& registries();

}  // namespace kiv_core::element::ambient
