#pragma once
// A request to a node's native view or to the platform: focus, scrolling, web view loading,
// clipboard, pickers, dialogs, menus, host calls. Script front ends send commands inside an `Op`;
// native components send them through element references. Payloads owned by the services that run
// them (speech, audio, notifications, pickers, desktop windows, design tokens) travel boxed behind
// shared handles so this vocabulary does not pull those services in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv-core/element/json.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/values.h"

namespace kiv_core::speech {
class SpeechCommand;
}
namespace kiv_core::audio {
class AudioCommand;
}
namespace kiv_core::notifications {
class NotificationCommand;
}
namespace kiv_core::picker {
class PickRequest;
class FilePickRequest;
}
namespace kiv_core::file_dialog {
class FileRequest;
}
namespace kiv_core::desktop {
class DesktopCommand;
}
namespace kiv_core::element::tokens {
class Tokens;
}

namespace kiv_core::ops {

struct StatusBarConfig {
    StatusBarStyle style = StatusBarStyle::Default;
    bool hidden = false;
    bool animated = false;
    bool operator==(const StatusBarConfig&) const = default;
};

enum class DialogButtonStyle : uint8_t { Default, Cancel, Destructive };

struct DialogButton {
    std::string text;
    DialogButtonStyle style = DialogButtonStyle::Default;
    bool operator==(const DialogButton&) const = default;
};

struct Dialog {
    uint32_t id = 0;
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::vector<DialogButton> buttons;
    bool cancelable = false;
    bool sheet = false;
    bool operator==(const Dialog&) const = default;
};

enum class HapticImpact : uint8_t { Light, Medium, Heavy, Soft, Rigid };
enum class HapticNotification : uint8_t { Success, Warning, Error };

struct Haptic {
    enum class Kind : uint8_t { Impact, Selection, Notification };
    Kind kind = Kind::Selection;
    // Unset when the script named none: the platform plays a medium impact and a success
    // notification then.
    std::optional<HapticImpact> impact;              // for Impact
    std::optional<HapticNotification> notification;  // for Notification
    bool operator==(const Haptic&) const = default;
};

enum class EditAction : uint8_t { Cut, Copy, Paste, SelectAll };

// A point or a rectangle in points, as commands carry them.
struct CommandPoint {
    float x = 0, y = 0;
    bool operator==(const CommandPoint&) const = default;
};
struct CommandBounds {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CommandBounds&) const = default;
};

namespace command {
struct Focus {};
struct Blur {};
// Offsets in doubles, exact far down a long content.
struct ScrollTo { double x = 0; double y = 0; bool animated = false; };
// Held behind a shared handle: inline, its three transitions would make every command, and so
// every op in a script's queue, more than twice as large.
struct LayoutAnimation {
    LayoutAnimation() : value(std::make_shared<const ops::LayoutAnimation>()) {}
    LayoutAnimation(ops::LayoutAnimation animation)  // NOLINT(google-explicit-constructor)
        : value(std::make_shared<const ops::LayoutAnimation>(std::move(animation))) {}
    std::shared_ptr<const ops::LayoutAnimation> value;
};
struct ExitApp {};
struct SetAppUrl { std::string url; };
struct PushAppUrl { std::string url; };
struct Back {};
struct Reload {};
struct GoBack {};
struct GoForward {};
struct StopLoading {};
struct InjectJavaScript { std::string script; };
struct Evaluate { uint32_t request = 0; std::string script; };
struct CancelEvaluate { uint32_t request = 0; };
struct PostMessage { std::string message; };
struct SendInput { WebInput input; };
// Held behind a shared handle, like the host call and post below: inline, the address and headers
// would make every command, and so every op, larger.
struct Load {
    Load() : load(std::make_shared<const WebLoad>()) {}
    Load(WebLoad page)  // NOLINT(google-explicit-constructor)
        : load(std::make_shared<const WebLoad>(std::move(page))) {}
    std::shared_ptr<const WebLoad> load;
};
struct Seek { double seconds = 0; };
struct ScrollToIndex { uint32_t index = 0; bool animated = false; float view_position = 0; float view_offset = 0; };
struct ZoomTo { float scale = 1; std::optional<CommandPoint> center; bool animated = false; };
struct Reveal { RevealOptions options; };
struct ScrollToEnd { bool animated = false; };
struct StatusBar { StatusBarConfig config; };
struct Tokens { std::shared_ptr<const element::tokens::Tokens> tokens; };
struct SetStatusBar { StatusBarSetting setting; };
struct Dialog { std::shared_ptr<const ops::Dialog> dialog; };
struct SetJsResponder { bool block = false; };
struct ClearJsResponder {};
struct CancelPress {};
struct SetSelection { uint32_t start = 0; uint32_t end = 0; };
struct InsertText { std::string text; };
struct Announce { std::string text; };
struct PerfMonitor { bool on = false; };
struct ImageInfo { uint32_t id = 0; std::string uri; };
struct AccessibilityFocus {};
struct Measure { uint32_t call = 0; };
struct MeasureScrollPosition { uint32_t call = 0; };
struct SetClipboard { std::string text; };
struct ReadClipboard { uint32_t id = 0; bool has_only = false; };
struct SetClipboardImage { std::string data; };
struct ReadClipboardImage { uint32_t id = 0; bool has_only = false; };
struct ReadClipboardFiles { uint32_t id = 0; };
struct PickImages { uint32_t id = 0; std::shared_ptr<const picker::PickRequest> request; };
struct PickFiles { uint32_t id = 0; std::shared_ptr<const picker::FilePickRequest> request; };
struct OpenUrl { uint32_t id = 0; std::string url; };
struct PickScreenColor { uint32_t id = 0; };
struct FileRequest { uint32_t id = 0; std::shared_ptr<const file_dialog::FileRequest> request; };
struct Speech { std::shared_ptr<const speech::SpeechCommand> command; };
struct Audio { std::shared_ptr<const audio::AudioCommand> command; };
struct Notification { std::shared_ptr<const notifications::NotificationCommand> command; };
struct Haptic { ops::Haptic haptic; };
struct Desktop { std::shared_ptr<const desktop::DesktopCommand> command; };
// The name and arguments of a host call or post.
struct HostMessage {
    std::string name;
    element::Json args;
};
// (The constructors are out of line: each makes a message, whose arguments are a whole JSON value.)
struct HostCall {
    HostCall();
    HostCall(uint64_t call, std::string name, element::Json args);
    const std::string& name() const { return message->name; }
    const element::Json& args() const { return message->args; }
    uint64_t id = 0;
    std::shared_ptr<const HostMessage> message;
};
struct HostPost {
    HostPost();
    HostPost(std::string name, element::Json args);
    const std::string& name() const { return message->name; }
    const element::Json& args() const { return message->args; }
    std::shared_ptr<const HostMessage> message;
};
struct Native { element::SharedString name; element::Json args; };
struct OpenEditMenu { CommandBounds bounds; std::vector<EditAction> actions; };
struct CloseEditMenu {};
}  // namespace command

// The 58 commands, in their fixed order (the index of the alternative is the command's number).
using CommandVariant = std::variant<
    command::Focus, command::Blur, command::ScrollTo, command::LayoutAnimation, command::ExitApp,
    command::SetAppUrl, command::PushAppUrl, command::Back, command::Reload, command::GoBack,
    command::GoForward, command::StopLoading, command::InjectJavaScript, command::Evaluate,
    command::CancelEvaluate, command::PostMessage, command::SendInput, command::Load, command::Seek,
    command::ScrollToIndex, command::ZoomTo, command::Reveal, command::ScrollToEnd, command::StatusBar,
    command::Tokens, command::SetStatusBar, command::Dialog, command::SetJsResponder,
    command::ClearJsResponder, command::CancelPress, command::SetSelection, command::InsertText,
    command::Announce, command::PerfMonitor, command::ImageInfo, command::AccessibilityFocus,
    command::Measure, command::MeasureScrollPosition, command::SetClipboard, command::ReadClipboard,
    command::SetClipboardImage, command::ReadClipboardImage, command::ReadClipboardFiles,
    command::PickImages, command::PickFiles, command::OpenUrl, command::PickScreenColor,
    command::FileRequest, command::Speech, command::Audio, command::Notification, command::Haptic,
    command::Desktop, command::HostCall, command::HostPost, command::Native, command::OpenEditMenu,
    command::CloseEditMenu>;

struct Command : CommandVariant {
    using CommandVariant::CommandVariant;
    // Copying, moving and destroying are out of line: each visits all 58 alternatives, and inline
    // they were built again in every file that queues or hands on a command.
    Command() = default;
    Command(const Command& other);
    Command(Command&& other) noexcept;
    Command& operator=(const Command& other);
    Command& operator=(Command&& other) noexcept;
    ~Command();
    // The command's number in the fixed order (0 Focus … 57 CloseEditMenu).
    uint8_t number() const { return static_cast<uint8_t>(index()); }
};

inline constexpr uint8_t COMMAND_COUNT = 58;
static_assert(std::variant_size_v<CommandVariant> == COMMAND_COUNT);
// A command travels inside an op next to its node: at 48 bytes the op stays 64.
static_assert(sizeof(Command) <= 48, "a command grew past 48 bytes: box its payload");

// The variant name of a command number.
std::string_view command_name(uint8_t number);
// The debug text: the variant name, with its named fields as a struct ("ScrollTo { x: 1.0, y: 2.0,
// animated: true }") or its single value in parentheses.
std::string debug_text(const Command& command);
std::string_view debug_name(DialogButtonStyle style);
std::string_view debug_name(HapticImpact impact);
std::string_view debug_name(HapticNotification notification);
std::string_view debug_name(EditAction action);
std::string debug_text(const Haptic& haptic);
std::string debug_text(const DialogButton& button);
std::string debug_text(const StatusBarConfig& config);
std::string debug_text(const Dialog& dialog);
std::string debug_text(const StatusBarSetting& setting);
std::string debug_text(const WebInput& input);
std::string debug_text(const LayoutTransition& transition);
std::string debug_text(const LayoutAnimation& animation);

}  // namespace kiv_core::ops
