#include "kiv-core/ops/command.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "kiv-core/log/quote.h"

namespace kiv_core::ops {

namespace {

constexpr std::array<std::string_view, COMMAND_COUNT> NAMES = {
    "Focus",
    "Blur",
    "ScrollTo",
    "LayoutAnimation",
    "ExitApp",
    "SetAppUrl",
    "PushAppUrl",
    "Back",
    "Reload",
    "GoBack",
    "GoForward",
    "StopLoading",
    "InjectJavaScript",
    "Evaluate",
    "CancelEvaluate",
    "PostMessage",
    "SendInput",
    "Load",
    "Seek",
    "ScrollToIndex",
    "ZoomTo",
    "Reveal",
    "ScrollToEnd",
    "StatusBar",
    "Tokens",
    "SetStatusBar",
    "Dialog",
    "SetJsResponder",
    "ClearJsResponder",
    "CancelPress",
    "SetSelection",
    "InsertText",
    "Announce",
    "PerfMonitor",
    "ImageInfo",
    "AccessibilityFocus",
    "Measure",
    "MeasureScrollPosition",
    "SetClipboard",
    "ReadClipboard",
    "SetClipboardImage",
    "ReadClipboardImage",
    "ReadClipboardFiles",
    "PickImages",
    "PickFiles",
    "OpenUrl",
    "PickScreenColor",
    "FileRequest",
    "Speech",
    "Audio",
    "Notification",
    "Haptic",
    "Desktop",
    "HostCall",
    "HostPost",
    "Native",
    "OpenEditMenu",
    "CloseEditMenu",
};

// A float the way debug output writes it: the shortest text that reads back, with ".0" on whole
// numbers so that floats and integers stay told apart.
std::string dbg(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}
std::string dbg(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}
std::string dbg(bool v) { return v ? "true" : "false"; }
std::string dbg(uint32_t v) { return std::to_string(v); }
std::string dbg(uint64_t v) { return std::to_string(v); }
std::string dbg(const std::string& v) { return debug_quote(v); }
std::string dbg(const element::SharedString& v) { return debug_quote(v.view()); }
std::string dbg(const element::Json& v) { return element::json_text(v); }
std::string dbg(const CommandPoint& p) { return fmt::format("Point {{ x: {}, y: {} }}", dbg(p.x), dbg(p.y)); }
std::string dbg(const CommandBounds& b) {
    return fmt::format("Bounds {{ x: {}, y: {}, width: {}, height: {} }}", dbg(b.x), dbg(b.y), dbg(b.width),
                       dbg(b.height));
}
template <class T>
std::string dbg(const std::optional<T>& v) {
    return v ? fmt::format("Some({})", dbg(*v)) : "None";
}
template <class T>
std::string dbg(const std::shared_ptr<T>&) {
    return "..";
}

struct Fields {
    std::string_view name;
    std::string out;
    template <class T>
    Fields& f(std::string_view field, const T& value) {
        out += out.empty() ? " { " : ", ";
        out += field;
        out += ": ";
        out += dbg(value);
        return *this;
    }
    std::string done() const { return std::string(name) + out + (out.empty() ? "" : " }"); }
};

std::string tuple(std::string_view name, const std::string& inner) {
    return fmt::format("{}({})", name, inner);
}

}  // namespace

namespace command {

HostCall::HostCall() : message(std::make_shared<const HostMessage>()) {}

HostCall::HostCall(uint64_t call, std::string name, element::Json args)
    : id(call), message(std::make_shared<const HostMessage>(HostMessage{std::move(name), std::move(args)})) {}

HostPost::HostPost() : message(std::make_shared<const HostMessage>()) {}

HostPost::HostPost(std::string name, element::Json args)
    : message(std::make_shared<const HostMessage>(HostMessage{std::move(name), std::move(args)})) {}

}  // namespace command

Command::Command(const Command& other) = default;
Command::Command(Command&& other) noexcept = default;
Command& Command::operator=(const Command& other) = default;
Command& Command::operator=(Command&& other) noexcept = default;
Command::~Command() = default;

std::string_view command_name(uint8_t number) { return number < NAMES.size() ? NAMES[number] : "?"; }

std::string_view debug_name(DialogButtonStyle s) {
    constexpr std::string_view n[] = {"Default", "Cancel", "Destructive"};
    return n[static_cast<uint8_t>(s)];
}
std::string_view debug_name(HapticImpact s) {
    constexpr std::string_view n[] = {"Light", "Medium", "Heavy", "Soft", "Rigid"};
    return n[static_cast<uint8_t>(s)];
}
std::string_view debug_name(HapticNotification s) {
    constexpr std::string_view n[] = {"Success", "Warning", "Error"};
    return n[static_cast<uint8_t>(s)];
}
std::string_view debug_name(EditAction s) {
    constexpr std::string_view n[] = {"Cut", "Copy", "Paste", "SelectAll"};
    return n[static_cast<uint8_t>(s)];
}

std::string debug_text(const Haptic& h) {
    switch (h.kind) {
    case Haptic::Kind::Impact: return tuple("Impact", h.impact ? std::string(debug_name(*h.impact)) : "unset");
    case Haptic::Kind::Selection: return "Selection";
    case Haptic::Kind::Notification:
        return tuple("Notification", h.notification ? std::string(debug_name(*h.notification)) : "unset");
    }
    return "";
}

std::string debug_text(const DialogButton& b) {
    return fmt::format("DialogButton {{ text: {}, style: {} }}", debug_quote(b.text), debug_name(b.style));
}

std::string debug_text(const StatusBarConfig& c) {
    return fmt::format("StatusBarConfig {{ style: {}, hidden: {}, animated: {} }}", debug_name(c.style),
                       dbg(c.hidden), dbg(c.animated));
}

std::string debug_text(const Dialog& d) {
    std::string buttons = "[";
    for (size_t i = 0; i < d.buttons.size(); ++i) {
        if (i) buttons += ", ";
        buttons += debug_text(d.buttons[i]);
    }
    buttons += "]";
    return fmt::format("Dialog {{ id: {}, title: {}, message: {}, buttons: {}, cancelable: {}, sheet: {} }}",
                       d.id, dbg(d.title), dbg(d.message), buttons, dbg(d.cancelable), dbg(d.sheet));
}

std::string debug_text(const StatusBarSetting& s) {
    auto style = s.style ? fmt::format("Some({})", debug_name(*s.style)) : std::string("None");
    return fmt::format("StatusBarSetting {{ foreground: {}, hidden: {}, animated: {} }}", style,
                       dbg(s.hidden), dbg(s.animated));
}

std::string debug_text(const WebInput& input) {
    if (auto* c = std::get_if<WebInput::Click>(&input.input)) {
        return fmt::format("Click {{ x: {}, y: {} }}", dbg(c->x), dbg(c->y));
    }
    if (auto* t = std::get_if<WebInput::Text>(&input.input)) return tuple("Text", dbg(t->text));
    return tuple("Key", std::string(debug_name(std::get<WebInput::Key>(input.input).key)));
}

std::string debug_text(const LayoutTransition& t) {
    std::string curve;
    switch (t.curve.kind) {
    case LayoutCurve::Kind::Linear: curve = "Linear"; break;
    case LayoutCurve::Kind::EaseIn: curve = "EaseIn"; break;
    case LayoutCurve::Kind::EaseOut: curve = "EaseOut"; break;
    case LayoutCurve::Kind::EaseInEaseOut: curve = "EaseInEaseOut"; break;
    case LayoutCurve::Kind::Spring: {
        const auto& s = t.curve.spring;
        curve = fmt::format(
            "Spring(Spring {{ stiffness: {}, damping: {}, mass: {}, velocity: {}, frame_rate: {} }})",
            dbg(s.stiffness), dbg(s.damping), dbg(s.mass), dbg(s.velocity), dbg(s.frame_rate));
        break;
    }
    case LayoutCurve::Kind::FittedSpring:
        curve = fmt::format("FittedSpring {{ damping_ratio: {} }}", dbg(t.curve.damping_ratio));
        break;
    case LayoutCurve::Kind::Keyboard: curve = "Keyboard"; break;
    }
    return fmt::format("LayoutTransition {{ curve: {}, property: {}, duration_ms: {}, delay_ms: {} }}", curve,
                       t.property == LayoutProperty::Scale ? "Scale" : "Opacity", dbg(t.duration_ms),
                       dbg(t.delay_ms));
}

std::string debug_text(const LayoutAnimation& a) {
    auto entry = [](const std::optional<LayoutTransition>& t) {
        return t ? fmt::format("Some({})", debug_text(*t)) : std::string("None");
    };
    return fmt::format("LayoutAnimation {{ create: {}, update: {}, delete: {} }}", entry(a.create),
                       entry(a.update), entry(a.remove));
}

std::string debug_text(const Command& command) {
    std::string_view name = command_name(command.number());
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            using namespace command;
            Fields s{name, {}};
            if constexpr (std::is_same_v<T, ScrollTo>) {
                // An offset a float holds exactly is written as that float.
                auto offset = [](double v) { return double(float(v)) == v ? dbg(float(v)) : dbg(v); };
                s.out += s.out.empty() ? " { " : ", ";
                s.out += "x: " + offset(c.x) + ", y: " + offset(c.y);
                return s.f("animated", c.animated).done();
            } else if constexpr (std::is_same_v<T, SetAppUrl> || std::is_same_v<T, PushAppUrl>) {
                return tuple(name, dbg(c.url));
            } else if constexpr (std::is_same_v<T, InjectJavaScript>) {
                return tuple(name, dbg(c.script));
            } else if constexpr (std::is_same_v<T, Evaluate>) {
                return s.f("request", c.request).f("script", c.script).done();
            } else if constexpr (std::is_same_v<T, CancelEvaluate>) {
                return s.f("request", c.request).done();
            } else if constexpr (std::is_same_v<T, PostMessage>) {
                return tuple(name, dbg(c.message));
            } else if constexpr (std::is_same_v<T, Seek>) {
                return tuple(name, dbg(c.seconds));
            } else if constexpr (std::is_same_v<T, ScrollToIndex>) {
                return s.f("index", c.index)
                    .f("animated", c.animated)
                    .f("view_position", c.view_position)
                    .f("view_offset", c.view_offset)
                    .done();
            } else if constexpr (std::is_same_v<T, ZoomTo>) {
                return s.f("scale", c.scale).f("center", c.center).f("animated", c.animated).done();
            } else if constexpr (std::is_same_v<T, ScrollToEnd>) {
                return s.f("animated", c.animated).done();
            } else if constexpr (std::is_same_v<T, StatusBar>) {
                return tuple(name, debug_text(c.config));
            } else if constexpr (std::is_same_v<T, Reveal>) {
                return tuple(name,
                             fmt::format("RevealOptions {{ vertical: {}, horizontal: {}, animated: {} }}",
                                         debug_name(c.options.vertical), debug_name(c.options.horizontal),
                                         dbg(c.options.animated)));
            } else if constexpr (std::is_same_v<T, SetJsResponder>) {
                return s.f("block", c.block).done();
            } else if constexpr (std::is_same_v<T, SetSelection>) {
                return s.f("start", c.start).f("end", c.end).done();
            } else if constexpr (std::is_same_v<T, InsertText> || std::is_same_v<T, Announce>) {
                return tuple(name, dbg(c.text));
            } else if constexpr (std::is_same_v<T, PerfMonitor>) {
                return tuple(name, dbg(c.on));
            } else if constexpr (std::is_same_v<T, ImageInfo>) {
                return s.f("id", c.id).f("uri", c.uri).done();
            } else if constexpr (std::is_same_v<T, Measure> || std::is_same_v<T, MeasureScrollPosition>) {
                return s.f("call", c.call).done();
            } else if constexpr (std::is_same_v<T, SetClipboard>) {
                return tuple(name, dbg(c.text));
            } else if constexpr (std::is_same_v<T, SetClipboardImage>) {
                return tuple(name, dbg(c.data));
            } else if constexpr (std::is_same_v<T, ReadClipboard> || std::is_same_v<T, ReadClipboardImage>) {
                return s.f("id", c.id).f("has_only", c.has_only).done();
            } else if constexpr (std::is_same_v<T, ReadClipboardFiles> ||
                                 std::is_same_v<T, PickScreenColor>) {
                return s.f("id", c.id).done();
            } else if constexpr (std::is_same_v<T, PickImages> || std::is_same_v<T, PickFiles> ||
                                 std::is_same_v<T, FileRequest>) {
                return s.f("id", c.id).f("request", c.request).done();
            } else if constexpr (std::is_same_v<T, OpenUrl>) {
                return s.f("id", c.id).f("url", c.url).done();
            } else if constexpr (std::is_same_v<T, command::LayoutAnimation>) {
                return tuple(name, debug_text(*c.value));
            } else if constexpr (std::is_same_v<T, SendInput>) {
                return tuple(name, debug_text(c.input));
            } else if constexpr (std::is_same_v<T, SetStatusBar>) {
                return tuple(name, debug_text(c.setting));
            } else if constexpr (std::is_same_v<T, command::Dialog>) {
                return tuple(name, c.dialog ? debug_text(*c.dialog) : std::string(".."));
            } else if constexpr (std::is_same_v<T, Load>) {
                return tuple(name, debug_text(*c.load));
            } else if constexpr (std::is_same_v<T, command::Haptic>) {
                return tuple(name, debug_text(c.haptic));
            } else if constexpr (std::is_same_v<T, HostCall>) {
                return s.f("id", c.id).f("name", c.name()).f("args", c.args()).done();
            } else if constexpr (std::is_same_v<T, HostPost>) {
                return s.f("name", c.name()).f("args", c.args()).done();
            } else if constexpr (std::is_same_v<T, Native>) {
                return s.f("name", c.name).f("args", c.args).done();
            } else if constexpr (std::is_same_v<T, OpenEditMenu>) {
                std::string actions = "[";
                for (size_t i = 0; i < c.actions.size(); ++i) {
                    if (i) actions += ", ";
                    actions += debug_name(c.actions[i]);
                }
                actions += "]";
                s.f("bounds", c.bounds);
                s.out += ", actions: " + actions;
                return s.done();
            } else if constexpr (std::is_empty_v<T>) {
                return std::string(name);
            } else {
                // Payloads owned by other services print by their variant name.
                return tuple(name, "..");
            }
        },
        static_cast<const CommandVariant&>(command));
}

}  // namespace kiv_core::ops
