#include "kiv-core/desktop/names.h"

#include "kiv-core/desktop/window_js.h"
#include "kiv-core/geometry/js_value.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_core::element::value {

Decoded<kiv_core::desktop::window::SizeToContent> JsValue<kiv_core::desktop::window::SizeToContent>::from_js(
    JsIn v) {
    using kiv_core::desktop::window::SizeToContent;
    if (auto b = v.as_bool()) return *b ? SizeToContent::Both : SizeToContent::Off;
    if (auto s = v.as_string()) {
        if (*s == "width") return SizeToContent::Width;
        if (*s == "height") return SizeToContent::Height;
    }
    return tl::make_unexpected(v.expected("a boolean, \"width\" or \"height\""));
}

}  // namespace kiv_core::element::value
namespace kiv_core::desktop::window_state {

element::value::Decoded<DisplayId> display_id_from_js(element::js::JsIn v) {
    auto fail = [&] { return tl::make_unexpected(v.expected("a display id")); };
    auto text = v.as_string();
    if (!text) return fail();
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return fail();
    DisplayId id = 0;
    for (const char c : digits) {
        uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint64_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint64_t(c - 'A' + 10);
        else
            return fail();
        // Leading zeros never overflow; a fifth nibble past 64 bits does.
        if (id >> 60) return fail();
        id = (id << 4) | digit;
    }
    return id;
}

std::string display_id_text(DisplayId id) { return fmt::format("{:016x}", id); }

}  // namespace kiv_core::desktop::window_state

namespace kiv_core::element::value {

namespace {

namespace dw = desktop::window;
using geometry::Points;

bool window_object(JsIn v) { return v.kind() == JsKind::Object; }

// A key of an options object: undefined and null count as missing.
template <class T, class Decode>
Decoded<std::optional<T>> window_key(JsIn object, std::string_view name, Decode decode) {
    auto field = object.field(name);
    if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
    if (field->in().is_nullish()) return std::optional<T>();
    Decoded<T> decoded = decode(field->in());
    if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_field(name));
    return std::optional<T>(std::move(*decoded));
}

template <class T>
Decoded<std::optional<T>> window_key(JsIn object, std::string_view name) {
    return window_key<T>(object, name, [](JsIn v) { return JsValue<T>::from_js(v); });
}

// An attribute key: undefined leaves the attribute unspecified, null is a value like any other.
template <class T>
Result<bool> attribute_key(JsIn object, std::string_view name, std::optional<T>& out, PropError& error) {
    auto field = object.field(name);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (field->in().kind() == JsKind::Undefined) return true;
    Decoded<T> decoded = JsValue<T>::from_js(field->in());
    if (!decoded) {
        error = std::move(decoded.error()).at_field(name);
        return false;
    }
    out = std::move(*decoded);
    return true;
}

// A clearable attribute: null clears it.
template <class T>
Result<bool> clearable_key(JsIn object, std::string_view name, std::optional<std::optional<T>>& out, PropError& error) {
    auto field = object.field(name);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    const JsKind kind = field->in().kind();
    if (kind == JsKind::Undefined) return true;
    if (kind == JsKind::Null) {
        out = std::optional<T>();
        return true;
    }
    Decoded<T> decoded = JsValue<T>::from_js(field->in());
    if (!decoded) {
        error = std::move(decoded.error()).at_field(name);
        return false;
    }
    out = std::optional<T>(std::move(*decoded));
    return true;
}

}  // namespace

Decoded<dw::WindowPosition> JsValue<dw::WindowPosition>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "center") return dw::WindowPosition{dw::WindowPosition::Kind::Center, {}};
        if (*s == "parentCenter") return dw::WindowPosition{dw::WindowPosition::Kind::ParentCenter, {}};
        return tl::make_unexpected(v.expected("a point, \"center\" or \"parentCenter\""));
    }
    auto point = JsValue<geometry::Point<Points>>::from_js(v);
    if (!point) return tl::make_unexpected(std::move(point.error()));
    return dw::WindowPosition{dw::WindowPosition::Kind::At, *point};
}

Decoded<dw::TitleBarOptions> JsValue<dw::TitleBarOptions>::from_js(JsIn v) {
    if (!window_object(v)) return tl::make_unexpected(v.expected("an object"));
    dw::TitleBarOptions out;
    auto style = window_key<desktop::TitleBarStyle>(v, "style");
    if (!style) return tl::make_unexpected(std::move(style.error()));
    if (*style) out.style = **style;
    auto height = window_key<float>(v, "height");
    if (!height) return tl::make_unexpected(std::move(height.error()));
    out.height = *height;
    auto offset = window_key<geometry::Point<Points>>(v, "controlsOffset");
    if (!offset) return tl::make_unexpected(std::move(offset.error()));
    out.controls_offset = *offset;
    return out;
}

Decoded<dw::WindowProgress> JsValue<dw::WindowProgress>::from_js(JsIn v) {
    if (!window_object(v)) return tl::make_unexpected(v.expected("an object"));
    dw::WindowProgress out;
    auto value = window_key<float>(v, "value");
    if (!value) return tl::make_unexpected(std::move(value.error()));
    out.value = *value;
    auto state = window_key<dw::ProgressState>(v, "state");
    if (!state) return tl::make_unexpected(std::move(state.error()));
    if (*state) out.state = **state;
    return out;
}

Decoded<dw::WindowAttributes> JsValue<dw::WindowAttributes>::from_js(JsIn v) {
    if (!window_object(v)) return tl::make_unexpected(v.expected("an object of window attributes"));
    dw::WindowAttributes a;
    PropError error;
    // Every key in the record's order; the first failure ends the reading.
    const auto read = [&]() -> Result<bool> {
        using geometry::Size;
        Result<bool> ok = true;
        auto step = [&](auto&& one) {
            if (ok && *ok) ok = one();
        };
        step([&] { return attribute_key(v, "title", a.title, error); });
        step([&] { return attribute_key(v, "titleBar", a.title_bar, error); });
        step([&] { return attribute_key(v, "frame", a.frame, error); });
        step([&] { return clearable_key(v, "minSize", a.min_size, error); });
        step([&] { return clearable_key(v, "maxSize", a.max_size, error); });
        step([&] { return attribute_key(v, "sizeToContent", a.size_to_content, error); });
        step([&] { return attribute_key(v, "resizable", a.resizable, error); });
        step([&] { return attribute_key(v, "movable", a.movable, error); });
        step([&] { return attribute_key(v, "minimizable", a.minimizable, error); });
        step([&] { return attribute_key(v, "maximizable", a.maximizable, error); });
        step([&] { return attribute_key(v, "closable", a.closable, error); });
        step([&] { return attribute_key(v, "focusable", a.focusable, error); });
        step([&] { return attribute_key(v, "activate", a.activate, error); });
        step([&] { return attribute_key(v, "closeOnPress", a.close_on_press, error); });
        step([&] { return attribute_key(v, "closeOnEscape", a.close_on_escape, error); });
        step([&] { return attribute_key(v, "closeOnBlur", a.close_on_blur, error); });
        step([&] { return attribute_key(v, "level", a.level, error); });
        step([&] { return attribute_key(v, "taskbar", a.taskbar, error); });
        step([&] { return attribute_key(v, "workspaces", a.workspaces, error); });
        step([&] { return attribute_key(v, "pointerEvents", a.pointer_events, error); });
        step([&] { return attribute_key(v, "transparent", a.transparent, error); });
        step([&] { return attribute_key(v, "backdrop", a.backdrop, error); });
        step([&] { return attribute_key(v, "shadow", a.shadow, error); });
        step([&] { return clearable_key(v, "progress", a.progress, error); });
        return ok;
    };
    auto ok = read();
    if (!ok) return tl::make_unexpected(PropError(std::move(ok.error())));
    if (!*ok) return tl::make_unexpected(std::move(error));
    return a;
}

Decoded<dw::WindowOptions> JsValue<dw::WindowOptions>::from_js(JsIn v) {
    if (!window_object(v)) return tl::make_unexpected(v.expected("window options"));
    dw::WindowOptions o;
    auto id = window_key<std::string>(v, "id");
    if (!id) return tl::make_unexpected(std::move(id.error()));
    if (!*id) return tl::make_unexpected(PropError("`id`: a string"));
    o.id = std::move(**id);
    auto kind = window_key<dw::WindowKind>(v, "kind");
    if (!kind) return tl::make_unexpected(std::move(kind.error()));
    if (*kind) o.kind = **kind;
    auto modal = window_key<bool>(v, "modal");
    if (!modal) return tl::make_unexpected(std::move(modal.error()));
    o.modal = modal->value_or(false);
    auto size = window_key<geometry::Size<Points>>(v, "defaultSize");
    if (!size) return tl::make_unexpected(std::move(size.error()));
    o.default_size = *size;
    auto position = window_key<dw::WindowPosition>(v, "defaultPosition");
    if (!position) return tl::make_unexpected(std::move(position.error()));
    o.default_position = *position;
    auto display = window_key<desktop::window_state::DisplayId>(v, "display", desktop::window_state::display_id_from_js);
    if (!display) return tl::make_unexpected(std::move(display.error()));
    o.display = *display;
    auto mode = window_key<dw::WindowMode>(v, "defaultMode");
    if (!mode) return tl::make_unexpected(std::move(mode.error()));
    o.default_mode = *mode;
    auto restore = window_key<bool>(v, "restoreBounds");
    if (!restore) return tl::make_unexpected(std::move(restore.error()));
    o.restore_bounds = restore->value_or(false);
    auto attributes = JsValue<dw::WindowAttributes>::from_js(v);
    if (!attributes) return tl::make_unexpected(std::move(attributes.error()));
    o.attributes = std::move(*attributes);

    auto parent = v.field("parent");
    if (!parent) return tl::make_unexpected(PropError(std::move(parent.error())));
    const JsIn p = parent->in();
    if (!p.is_nullish()) {
        if (auto text = p.as_string()) {
            o.parent = std::move(*text);
        } else if (p.kind() == JsKind::Object) {
            // A window reference: its own id names the parent.
            auto named = window_key<std::string>(p, "id");
            if (!named) return tl::make_unexpected(std::move(named.error()));
            o.parent = std::move(*named);
        } else {
            return tl::make_unexpected(PropError("`parent`: a WindowRef or a window id"));
        }
    }
    if (o.default_size) {
        const float w = o.default_size->width.value, h = o.default_size->height.value;
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
            return tl::make_unexpected(PropError("`defaultSize`: a positive width and height"));
    }
    return o;
}

Decoded<desktop::window_state::WindowPlacement> JsValue<desktop::window_state::WindowPlacement>::from_js(JsIn v) {
    if (!window_object(v)) return tl::make_unexpected(v.expected("an object"));
    desktop::window_state::WindowPlacement out;
    auto mode = window_key<dw::WindowMode>(v, "mode");
    if (!mode) return tl::make_unexpected(std::move(mode.error()));
    if (*mode) out.mode = **mode;
    auto bounds = window_key<geometry::Bounds<Points>>(v, "bounds");
    if (!bounds) return tl::make_unexpected(std::move(bounds.error()));
    if (!*bounds) return tl::make_unexpected(missing_field("bounds"));
    out.bounds = **bounds;
    return out;
}

}  // namespace kiv_core::element::value
