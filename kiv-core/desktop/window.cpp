#include "kiv-core/desktop/window.h"

#include "kiv-core/core/windows/windows.h"
#include "kiv-core/desktop/names.h"
#include "kiv-core/log/log.h"
#include "kiv-core/storage/backend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace kiv_core::desktop::window {

namespace {

using Json = kiv_core::element::Json;
using geometry::Points;
using Size = geometry::Size<Points>;
using Error = tl::unexpected<std::string>;

constexpr std::array<std::string_view, 24> ATTRIBUTE_KEYS = {
    "title",      "titleBar",      "frame",         "minSize",     "maxSize",  "sizeToContent",
    "resizable",  "movable",       "minimizable",   "maximizable", "closable", "focusable",
    "activate",   "closeOnPress",  "closeOnEscape", "closeOnBlur", "level",    "taskbar",
    "workspaces", "pointerEvents", "transparent",   "backdrop",    "shadow",   "progress"};
// The attributes that are plain switches.
constexpr std::array<std::string_view, 13> SWITCH_KEYS = {
    "resizable",    "movable",       "minimizable", "maximizable", "closable",    "focusable", "activate",
    "closeOnPress", "closeOnEscape", "closeOnBlur", "taskbar",     "transparent", "shadow"};
constexpr std::array<std::string_view, 6> OPTION_KEYS = {"defaultSize", "defaultPosition", "display",
                                                         "defaultMode", "defaultVisible",  "restoreBounds"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::string_view k : keys)
        if (k == key) return true;
    return false;
}

// A value as messages show it: its JSON text (texts in double quotes).
std::string describe(const Json& v) { return v.dump(); }

std::string expected(std::string_view what, const Json& got) {
    std::string out = "expected ";
    out += what;
    out += ", got ";
    out += describe(got);
    return out;
}

// Missing and null both count as absent.
const Json* present(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

tl::expected<float, std::string> points_field(const Json& object, std::string_view key) {
    auto it = object.find(key);
    std::string prefix(1, '`');
    prefix.append(key).append("`: ");
    if (it == object.end()) return Error(prefix + "expected a number, got undefined");
    if (!it->is_number()) return Error(prefix + expected("a number", *it));
    return static_cast<float>(it->get<double>());
}

tl::expected<Size, std::string> size_of(const Json& v) {
    if (!v.is_object()) return Error(expected("an object with width and height", v));
    auto w = points_field(v, "width");
    if (!w) return Error(w.error());
    auto h = points_field(v, "height");
    if (!h) return Error(h.error());
    return Size{Points(*w), Points(*h)};
}

tl::expected<WindowPosition, std::string> position_of(const Json& v) {
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == "center") return WindowPosition{WindowPosition::Kind::Center, {}};
        if (s == "parentCenter") return WindowPosition{WindowPosition::Kind::ParentCenter, {}};
        return Error(expected("a point, \"center\" or \"parentCenter\"", v));
    }
    if (!v.is_object()) return Error(expected("an object with x and y", v));
    auto x = points_field(v, "x");
    if (!x) return Error(x.error());
    auto y = points_field(v, "y");
    if (!y) return Error(y.error());
    return WindowPosition{WindowPosition::Kind::At, {Points(*x), Points(*y)}};
}

tl::expected<DisplayId, std::string> display_of(const Json& v) {
    auto fail = [&] { return Error(expected("a display id", v)); };
    if (!v.is_string()) return fail();
    std::string_view s = v.get_ref<const std::string&>();
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return fail();
    DisplayId id = 0;
    for (char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return fail();
        if (id >> 60) return fail();
        id = (id << 4) | digit;
    }
    return id;
}

tl::expected<WindowMode, std::string> mode_of(const Json& v) {
    if (v.is_string())
        if (auto mode = named<WindowMode>(v.get_ref<const std::string&>())) return *mode;
    return Error(expected(desktop::one_of<WindowMode>(), v));
}

// Clearable sizes: null clears; a size that is not positive and finite is dropped by cleaning.
tl::expected<SizeLimit, std::string> limit_of(const Json& v) {
    if (v.is_null()) return SizeLimit(std::optional<Size>());
    auto s = size_of(v);
    if (!s) return Error(s.error());
    return SizeLimit(std::optional<Size>(*s));
}

bool usable(const Size& s) {
    auto ok = [](float f) { return std::isfinite(f) && f > 0.0f; };
    return ok(s.width.value) && ok(s.height.value);
}

void clean(SizeLimit& limit) {
    if (limit && *limit && !usable(**limit)) limit.reset();
}

template <typename T, typename Read>
tl::expected<std::optional<T>, std::string> option(const Json& object, std::string_view key, Read read) {
    const Json* v = present(object, key);
    if (!v) return std::optional<T>();
    auto got = read(*v);
    if (!got) return Error("\"window." + std::string(key) + "\": " + got.error());
    return std::optional<T>(std::move(*got));
}

tl::expected<bool, std::string> boolean_of(const Json& v) {
    if (!v.is_boolean()) return Error(expected("a boolean", v));
    return v.get<bool>();
}

}  // namespace

tl::expected<MainWindowOptions, std::string> MainWindowOptions::from_json(const Json& value) {
    if (!value.is_object()) return Error("\"window\" is an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!one_of(ATTRIBUTE_KEYS, it.key()) && !one_of(OPTION_KEYS, it.key()))
            return Error("\"window\": unknown key " + Json(it.key()).dump());
    }

    MainWindowOptions out;
    auto attribute_error = [](std::string_view key, const std::string& message) {
        return Error("\"window\": `" + std::string(key) + "`: " + message);
    };
    // Attributes are read in the order of their table, whatever the order of the text.
    for (std::string_view key : ATTRIBUTE_KEYS) {
        auto it = value.find(key);
        if (it == value.end()) continue;
        const Json& v = *it;
        if (key == "title") {
            if (!v.is_string()) return attribute_error(key, expected("a string", v));
            out.title = v.get<std::string>();
        } else if (key == "minSize" || key == "maxSize") {
            auto limit = limit_of(v);
            if (!limit) return attribute_error(key, limit.error());
            (key == "minSize" ? out.min_size : out.max_size) = *limit;
        } else {
            if (one_of(SWITCH_KEYS, key) && !v.is_boolean())
                return attribute_error(key, expected("a boolean", v));
            out.other_attributes[std::string(key)] = v;
        }
    }
    clean(out.min_size);
    clean(out.max_size);

    auto size = option<Size>(value, "defaultSize", size_of);
    if (!size) return Error(size.error());
    auto position = option<WindowPosition>(value, "defaultPosition", position_of);
    if (!position) return Error(position.error());
    auto display = option<DisplayId>(value, "display", display_of);
    if (!display) return Error(display.error());
    auto mode = option<WindowMode>(value, "defaultMode", mode_of);
    if (!mode) return Error(mode.error());
    auto visible = option<bool>(value, "defaultVisible", boolean_of);
    if (!visible) return Error(visible.error());
    auto restore = option<bool>(value, "restoreBounds", boolean_of);
    if (!restore) return Error(restore.error());
    if (*size && !usable(**size)) return Error("\"window.defaultSize\": a positive width and height");

    out.default_size = *size;
    out.default_position = *position;
    out.display = *display;
    out.default_mode = *mode;
    out.default_visible = *visible;
    out.restore_bounds = restore->value_or(false);
    return out;
}

namespace {

template <typename T>
void over(std::optional<T>& base, const std::optional<T>& update) {
    if (update) base = update;
}

}  // namespace

void WindowAttributes::merge(const WindowAttributes& u) {
    over(title, u.title);
    over(title_bar, u.title_bar);
    over(frame, u.frame);
    over(min_size, u.min_size);
    over(max_size, u.max_size);
    over(size_to_content, u.size_to_content);
    over(resizable, u.resizable);
    over(movable, u.movable);
    over(minimizable, u.minimizable);
    over(maximizable, u.maximizable);
    over(closable, u.closable);
    over(focusable, u.focusable);
    over(activate, u.activate);
    over(close_on_press, u.close_on_press);
    over(close_on_escape, u.close_on_escape);
    over(close_on_blur, u.close_on_blur);
    over(level, u.level);
    over(taskbar, u.taskbar);
    over(workspaces, u.workspaces);
    over(pointer_events, u.pointer_events);
    over(transparent, u.transparent);
    over(backdrop, u.backdrop);
    over(shadow, u.shadow);
    over(progress, u.progress);
}

void WindowAttributes::sanitize() {
    clean(min_size);
    clean(max_size);
    if (progress && *progress && (*progress)->value) {
        float& value = *(*progress)->value;
        if (!std::isfinite(value))
            (*progress)->value.reset();
        else
            value = std::clamp(value, 0.0f, 1.0f);
    }
    if (title_bar && title_bar->height) {
        const float height = *title_bar->height;
        if (!(height > 0.0f) || !std::isfinite(height))
            title_bar->height.reset();
        else
            title_bar->height = std::min(height, 200.0f);
    }
}

WindowAttributes WindowAttributes::resolve(WindowKind kind, const WindowAttributes& given) {
    // Columns: normal, dialog, panel, popup, overlay.
    const size_t k = static_cast<size_t>(kind) < 5 ? static_cast<size_t>(kind) : 0;
    auto pick = [k](std::array<bool, 5> values) { return values[k]; };
    WindowAttributes out;
    out.title = std::string();
    out.title_bar = TitleBarOptions{};
    out.frame = k >= 3 ? WindowFrameStyle::None : WindowFrameStyle::Default;
    out.min_size = SizeLimit(std::optional<Size>());
    out.max_size = SizeLimit(std::optional<Size>());
    out.size_to_content = SizeToContent::Off;
    out.resizable = pick({true, true, true, false, false});
    out.movable = pick({true, true, true, true, false});
    out.minimizable = pick({true, false, false, false, false});
    out.maximizable = pick({true, false, false, false, false});
    out.closable = pick({true, true, true, true, false});
    out.focusable = pick({true, true, true, true, false});
    out.activate = pick({true, true, false, true, false});
    out.close_on_press = true;
    out.close_on_escape = pick({false, true, false, true, false});
    out.close_on_blur = pick({false, false, false, true, false});
    static constexpr std::array<WindowLevel, 5> LEVELS = {WindowLevel::Normal, WindowLevel::Normal, WindowLevel::Floating,
                                                          WindowLevel::Floating, WindowLevel::AboveDock};
    out.level = LEVELS[k];
    out.taskbar = pick({true, false, false, false, false});
    out.workspaces = k >= 3 ? Workspaces::All : Workspaces::Current;
    out.pointer_events = k == 4 ? WindowPointerEvents::None : WindowPointerEvents::Auto;
    out.transparent = pick({false, false, false, false, true});
    out.backdrop = Backdrop::None;
    out.shadow = pick({true, true, true, true, false});
    out.progress = std::optional<WindowProgress>();
    out.merge(given);
    return out;
}

namespace {

// The desired value when it is specified and differs from the applied one (a cleared value is a
// value of its own here: it differs from a size and equals a cleared one).
template <typename T>
bool attribute_changed(const std::optional<T>& applied, const std::optional<T>& desired, std::optional<T>& out) {
    if (!desired || applied == desired) return false;
    out = desired;
    return true;
}

}  // namespace

std::optional<WindowAttributes> WindowAttributes::diff(const WindowAttributes& a, const WindowAttributes& d) {
    WindowAttributes out;
    bool any = false;
    any |= attribute_changed(a.title, d.title, out.title);
    any |= attribute_changed(a.title_bar, d.title_bar, out.title_bar);
    any |= attribute_changed(a.frame, d.frame, out.frame);
    any |= attribute_changed(a.min_size, d.min_size, out.min_size);
    any |= attribute_changed(a.max_size, d.max_size, out.max_size);
    any |= attribute_changed(a.size_to_content, d.size_to_content, out.size_to_content);
    any |= attribute_changed(a.resizable, d.resizable, out.resizable);
    any |= attribute_changed(a.movable, d.movable, out.movable);
    any |= attribute_changed(a.minimizable, d.minimizable, out.minimizable);
    any |= attribute_changed(a.maximizable, d.maximizable, out.maximizable);
    any |= attribute_changed(a.closable, d.closable, out.closable);
    any |= attribute_changed(a.focusable, d.focusable, out.focusable);
    any |= attribute_changed(a.activate, d.activate, out.activate);
    any |= attribute_changed(a.close_on_press, d.close_on_press, out.close_on_press);
    any |= attribute_changed(a.close_on_escape, d.close_on_escape, out.close_on_escape);
    any |= attribute_changed(a.close_on_blur, d.close_on_blur, out.close_on_blur);
    any |= attribute_changed(a.level, d.level, out.level);
    any |= attribute_changed(a.taskbar, d.taskbar, out.taskbar);
    any |= attribute_changed(a.workspaces, d.workspaces, out.workspaces);
    any |= attribute_changed(a.pointer_events, d.pointer_events, out.pointer_events);
    any |= attribute_changed(a.transparent, d.transparent, out.transparent);
    any |= attribute_changed(a.backdrop, d.backdrop, out.backdrop);
    any |= attribute_changed(a.shadow, d.shadow, out.shadow);
    any |= attribute_changed(a.progress, d.progress, out.progress);
    if (!any) return std::nullopt;
    return out;
}

// The main window's kept placement, read back at start-up so that it opens where it was left.
std::optional<window_state::WindowPlacement> MainWindowOptions::kept_placement(
    const MainWindowOptions& options, storage::StorageBackend& storage,
    const std::vector<window_state::Display>& displays) {
    if (!options.restore_bounds) return std::nullopt;
    auto entries = storage.load();
    if (!entries) {
        log::warn("kiv_core::desktop::window", "kiv: the main window's placement could not be read: {}",
                  entries.error());
        return std::nullopt;
    }
    auto found = entries->find(placement_key("main"));
    if (found == entries->end()) return std::nullopt;
    auto placement = window_state::read_stored_placement(found->second);
    if (!placement) return std::nullopt;
    return placement->fit_on_displays(displays);
}

}  // namespace kiv_core::desktop::window
