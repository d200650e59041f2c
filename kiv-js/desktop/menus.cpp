// Menus of script applications: decoding menu items from script values, the application menu,
// popup menus, the menu bar's mode, and the root's "onMenu" handler that every menu choice, popup
// closing, tray click and global-shortcut report comes through.

#include "kiv-js/desktop/desktop.h"

#include "kiv-core/log/quote.h"
#include "kiv-core/desktop/names.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/decode.h"
#include "kiv-core/ops/op.h"
#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/env/env.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/blob.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_js::desktop {

namespace {

namespace js = web::js;
namespace kd = kiv_core::desktop;
using kiv_core::platform::OsKind;


bool nullish(JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v); }

kd::Shortcut key_of(char32_t c, bool ctrl, bool alt, bool shift, bool meta) {
    return kd::Shortcut{kd::Key{kd::Key::Kind::Char, c, 0}, ctrl, alt, shift, meta};
}
kd::Shortcut function_key(uint8_t number, bool alt) {
    return kd::Shortcut{kd::Key{kd::Key::Kind::F, 0, number}, false, alt, false, false};
}

// The shortcut a role brings when the item names none.
std::optional<kd::Shortcut> role_shortcut(kd::MenuRole role, bool mac) {
    using R = kd::MenuRole;
    const bool cmd = mac, ctrl = !mac;
    switch (role) {
    case R::About:
    case R::ShowAll:
    case R::Zoom: return std::nullopt;
    case R::Hide: return mac ? std::optional(key_of('h', false, false, false, true)) : std::nullopt;
    case R::HideOthers: return mac ? std::optional(key_of('h', false, true, false, true)) : std::nullopt;
    case R::Minimize: return mac ? std::optional(key_of('m', false, false, false, true)) : std::nullopt;
    case R::Quit: return mac ? key_of('q', false, false, false, true) : function_key(4, true);
    case R::Undo: return key_of('z', ctrl, false, false, cmd);
    case R::Redo: return mac ? key_of('z', false, false, true, true) : key_of('y', true, false, false, false);
    case R::Cut: return key_of('x', ctrl, false, false, cmd);
    case R::Copy: return key_of('c', ctrl, false, false, cmd);
    case R::Paste: return key_of('v', ctrl, false, false, cmd);
    case R::SelectAll: return key_of('a', ctrl, false, false, cmd);
    case R::ToggleFullScreen: return mac ? key_of('f', true, false, false, true) : function_key(11, false);
    case R::Close: return key_of('w', ctrl, false, false, cmd);
    }
    return std::nullopt;
}

// The state of one decoding.
class Decoder {
public:
    Decoder(JSContext* ctx, Menus& menus, bool mac) : m_ctx(ctx), m_menus(menus), m_mac(mac) {}

    tl::expected<std::vector<kd::MenuItem>, DecodeError> items(JSValueConst value);
    Callbacks take_callbacks() { return std::move(m_callbacks); }

private:
    using Failed = tl::unexpected<DecodeError>;
    static Failed text(std::string message) { return tl::unexpected(DecodeError{std::move(message)}); }
    static Failed pending() { return tl::unexpected(DecodeError{}); }

    tl::expected<kd::MenuItem, DecodeError> item(JSValueConst value);
    // The text of a property converted to a string; none for undefined (and null when asked).
    tl::expected<std::optional<std::string>, DecodeError> text_of(JSValueConst object, std::string_view key, bool null_absent);

    JSContext* m_ctx;
    Menus& m_menus;
    Callbacks m_callbacks;
    uint32_t m_depth = 0;
    uint32_t m_budget = ITEM_BUDGET;
    bool m_mac;
};

tl::expected<std::optional<std::string>, DecodeError> Decoder::text_of(JSValueConst object, std::string_view key,
                                                                       bool null_absent) {
    auto value = js::get(m_ctx, object, key);
    if (!value) return pending();
    if (value->is_undefined() || (null_absent && JS_IsNull(value->get()))) return std::optional<std::string>();
    auto converted = js::to_string(m_ctx, value->get());
    if (!converted) return pending();
    return std::optional<std::string>(std::move(*converted));
}

tl::expected<std::vector<kd::MenuItem>, DecodeError> Decoder::items(JSValueConst value) {
    const int array = JS_IsArray(m_ctx, value);
    if (array < 0) return pending();
    if (array == 0) return text("a menu is an array of items");
    if (m_depth > MAX_DEPTH) return text("submenus nested too deeply");
    auto length = dom::take_len(m_ctx, value, m_budget);
    if (!length) {
        // The budget's exception becomes the decoding text.
        V error = js::take_exception(m_ctx);
        std::string message;
        if (error.is_object()) {
            auto read = js::get(m_ctx, error.get(), "message");
            if (read) {
                auto converted = js::to_string(m_ctx, read->get());
                if (converted) message = std::move(*converted);
            }
        } else if (auto converted = js::to_string(m_ctx, error.get())) {
            message = std::move(*converted);
        }
        JS_FreeValue(m_ctx, JS_GetException(m_ctx));
        return text(std::move(message));
    }
    std::vector<kd::MenuItem> out;
    out.reserve(std::min<uint32_t>(*length, 1024));
    ++m_depth;
    for (uint32_t i = 0; i < *length; ++i) {
        V element = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, value, i));
        if (element.is_exception()) return pending();
        auto made = item(element.get());
        if (!made) return tl::unexpected(std::move(made.error()));
        out.push_back(std::move(*made));
    }
    --m_depth;
    return out;
}

tl::expected<kd::MenuItem, DecodeError> Decoder::item(JSValueConst value) {
    if (!JS_IsObject(value)) return text("a menu item is an object");
    auto type = text_of(value, "type", false);
    if (!type) return tl::unexpected(type.error());
    if (*type && **type == "separator") return kd::MenuItem(kd::Separator{});
    auto label = text_of(value, "label", true);
    if (!label) return tl::unexpected(label.error());
    auto disabled = js::get(m_ctx, value, "disabled");
    if (!disabled) return pending();
    const bool enabled = !JS_ToBool(m_ctx, disabled->get());
    auto icon_value = js::get(m_ctx, value, "icon");
    if (!icon_value) return pending();
    auto image = icon(m_ctx, icon_value->get());
    if (!image) {
        if (image.error()) return pending();
        return text("an item's `icon` is a URL or an imported image");
    }

    auto submenu = js::get(m_ctx, value, "submenu");
    if (!submenu) return pending();
    if (!nullish(submenu->get())) {
        auto inner = items(submenu->get());
        if (!*label) return text("a submenu needs a label");
        if (!inner) return tl::unexpected(std::move(inner.error()));
        return kd::MenuItem(kd::Submenu{std::move(**label), enabled, std::move(*inner), std::move(*image)});
    }

    auto role_text = text_of(value, "role", true);
    if (!role_text) return tl::unexpected(role_text.error());
    std::optional<kd::MenuRole> role;
    if (*role_text) {
        role = kd::named<kd::MenuRole>(**role_text);
        if (!role) return text(fmt::format("unknown menu role `{}`", **role_text));
    }
    if (!*label && !role) return text("a menu item needs a label or a role");

    auto shortcut_text = text_of(value, "shortcut", true);
    if (!shortcut_text) return tl::unexpected(shortcut_text.error());
    std::optional<kd::Shortcut> shortcut;
    if (*shortcut_text) {
        auto parsed = kd::Shortcut::parse(**shortcut_text, m_mac);
        if (!parsed) return text(parsed.error().message());
        shortcut = *parsed;
    } else if (role) {
        shortcut = role_shortcut(*role, m_mac);
    }

    auto when_text = text_of(value, "when", false);
    if (!when_text) return tl::unexpected(when_text.error());
    kiv_core::keymap::When when = kiv_core::keymap::When::Always;
    if (*when_text) {
        if (**when_text == "auto")
            when = kiv_core::keymap::When::Auto;
        else if (**when_text == "notEditing")
            when = kiv_core::keymap::When::NotEditing;
        else if (**when_text != "always")
            return text(fmt::format("when must be \"always\", \"auto\" or \"notEditing\", not {}", kiv_core::debug_quote(**when_text)));
    }

    auto on_select = js::get(m_ctx, value, "onSelect");
    if (!on_select) return pending();
    uint32_t id = 0;
    if (JS_IsFunction(m_ctx, on_select->get())) {
        id = m_menus.next_id();
        m_callbacks.emplace_back(id, std::move(*on_select));
    }
    auto checked_value = js::get(m_ctx, value, "checked");
    if (!checked_value) return pending();
    std::optional<bool> checked;
    if (!nullish(checked_value->get())) checked = JS_ToBool(m_ctx, checked_value->get()) != 0;

    kd::MenuAction action;
    action.id = id;
    action.label = *label ? std::move(**label) : std::string();
    action.shortcut = shortcut;
    action.enabled = enabled;
    action.checked = checked;
    action.role = role;
    action.when = when;
    action.icon = std::move(*image);
    return kd::MenuItem(std::move(action));
}

Menus& menus_of(state::State& st) {
    if (!st.menus) {
        st.menus = std::make_shared<Menus>();
        st.on_release(state::Member::Menus, [](JSContext* cx) {
            state::State* s = state::of(cx);
            if (!s || !s->menus) return;
            // Taken out first: a function released here may run a finalizer that looks for the record.
            std::shared_ptr<Menus> gone = std::move(s->menus);
            gone.reset();
        });
    }
    return *st.menus;
}

// Replaces a callback list; the old functions go after the list is whole again.
void replace(Callbacks& list, Callbacks fresh) {
    Callbacks old = std::exchange(list, std::move(fresh));
    old.clear();
}

// The first callback listed under `id`, a new reference; undefined when none.
V find_callback(JSContext* ctx, const Callbacks& list, uint32_t id) {
    for (const auto& [cid, function] : list)
        if (cid == id) return V::dup(ctx, function.get());
    return V();
}

JSValue set_application_menu(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    Menus* m = of(ctx);
    if (!m || !on_desktop(ctx)) return JS_UNDEFINED;
    if (nullish(args[0])) {
        replace(m->application, {});
        if (!send(ctx, kd::DesktopCommand{kd::command::SetMenu{}})) return JS_EXCEPTION;
        return JS_UNDEFINED;
    }
    auto decoded = decode(ctx, args[0]);
    if (!decoded) return JS_EXCEPTION;
    replace(m->application, std::move(decoded->callbacks));
    if (!listen(ctx)) return JS_EXCEPTION;
    if (!send(ctx, kd::DesktopCommand{kd::command::SetMenu{std::move(decoded->items)}})) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue popup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto deferred = js::Deferred::make(ctx);
    if (!deferred) return JS_EXCEPTION;
    deferred->reject_fn = V();
    Menus* m = of(ctx);
    if (!m || !on_desktop(ctx)) {
        deferred->resolve(ctx, JS_UNDEFINED);
        return deferred->promise.release();
    }
    const auto rejected = [&]() -> JSValue {
        V reason = js::take_exception(ctx);
        auto promise = js::rejected(ctx, reason.get());
        return promise ? promise->release() : JS_EXCEPTION;
    };
    auto decoded = decode(ctx, args[0]);
    if (!decoded) return rejected();
    replace(m->popup, std::move(decoded->callbacks));
    V earlier = std::exchange(m->popup_resolver, deferred->resolve_fn.copy());
    if (JS_IsFunction(ctx, earlier.get()))
        if (!js::call(ctx, earlier.get(), JS_UNDEFINED)) JS_FreeValue(ctx, JS_GetException(ctx));
    earlier = V();
    std::optional<kiv_core::geometry::Point<kiv_core::geometry::Points>> at;
    if (JS_IsObject(args[1])) {
        auto x = js::get(ctx, args[1], "x");
        if (!x) return rejected();
        const auto [x_failed, x_number] = js::to_number(ctx, x->get());
        if (x_failed) return rejected();
        auto y = js::get(ctx, args[1], "y");
        if (!y) return rejected();
        const auto [y_failed, y_number] = js::to_number(ctx, y->get());
        if (y_failed) return rejected();
        at = kiv_core::geometry::Point<kiv_core::geometry::Points>{kiv_core::geometry::Points(float(x_number)),
                                                                    kiv_core::geometry::Points(float(y_number))};
    }
    auto shared = std::make_shared<const std::vector<kd::MenuItem>>(std::move(decoded->items));
    if (!listen(ctx) || !send(ctx, kd::DesktopCommand{kd::command::PopupMenu{std::move(shared), at}})) return rejected();
    return deferred->promise.release();
}

constexpr const char* MENU_BAR_ERROR = "Menu.setMenuBar: the mode is \"shown\" or \"autoHide\"";

JSValue set_menu_bar(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto mode = js::to_string(ctx, js::Args{argc, argv}[0]);
    if (!mode) JS_FreeValue(ctx, JS_GetException(ctx));
    if (!mode || (*mode != "shown" && *mode != "autoHide")) {
        js::type_error(ctx, MENU_BAR_ERROR);
        return JS_EXCEPTION;
    }
    // The engine's menu bar command has no mode of its own: the desktops this build runs on show
    // their menu bar always, so the mode is checked and the bar is asked to show.
    if (!send(ctx, kd::DesktopCommand{kd::command::SetMenuBar{}})) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

}  // namespace

uint32_t Menus::next_id() {
    if (++last_id == 0) ++last_id;
    return last_id;
}

Menus* of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    return st ? &menus_of(*st) : nullptr;
}

bool on_desktop(JSContext* ctx) {
    const env::Env* e = env::of(ctx);
    return e && env::is_desktop_os(e->current().os);
}

bool on_macos(JSContext* ctx) {
    const env::Env* e = env::of(ctx);
    return e && e->current().os == OsKind::Macos;
}

js::Throw throw_type(JSContext* ctx, std::string text) {
    if (text.find('\0') != std::string::npos) text.clear();
    return js::type_error(ctx, text);
}

tl::expected<std::optional<kiv_core::ops::ImageSource>, bool> icon(JSContext* ctx, JSValueConst value) {
    using Out = std::optional<kiv_core::ops::ImageSource>;
    if (nullish(value)) return Out();
    if (JS_IsString(value)) {
        auto text = js::to_string(ctx, value);
        if (!text) return tl::unexpected(true);
        if (text->empty()) return Out();
    }
    classes::CallHost host(ctx);
    Out source = kiv_core::ops::decode_image_source(kiv_core::element::js::JsIn{host, classes::raw_of(value)});
    if (host.thrown()) return tl::unexpected(true);
    if (!source) return tl::unexpected(false);
    if (source->uri.view().starts_with("blob:"))
        if (auto resolved = web::blob::resolve_image_url(ctx, source->uri.view())) source = std::move(*resolved);
    return source;
}

tl::expected<Decoded, DecodeError> decode_items(JSContext* ctx, JSValueConst value) {
    Menus* m = of(ctx);
    if (!m) return tl::unexpected(DecodeError{"the script VM is stopping"});
    Decoder decoder(ctx, *m, on_macos(ctx));
    auto items = decoder.items(value);
    Callbacks callbacks = decoder.take_callbacks();
    if (!items) {
        callbacks.clear();
        return tl::unexpected(std::move(items.error()));
    }
    return Decoded{std::move(*items), std::move(callbacks)};
}

Result<Decoded> decode(JSContext* ctx, JSValueConst value) {
    auto decoded = decode_items(ctx, value);
    if (decoded) return std::move(*decoded);
    if (!decoded.error().text) return js::thrown();
    return tl::unexpected(throw_type(ctx, "kiv/desktop: " + *decoded.error().text));
}

Result<void> listen(JSContext* ctx) {
    Menus* m = of(ctx);
    if (!m || m->listening) return {};
    auto handler = js::function(ctx, "onMenu", js_on_menu, 1);
    if (!handler) return js::thrown();
    if (!dom::set_handler(ctx, dom::ROOT_ID, kiv_core::ops::EventKind::Menu, handler->get())) return js::thrown();
    m->listening = true;
    return {};
}

Result<void> send(JSContext* ctx, kd::DesktopCommand command) {
    dom::Dom* d = dom::of(ctx);
    if (!d) return {};
    return d->push(ctx, kiv_core::ops::op::Command{
                            kiv_core::ops::Command(kiv_core::ops::command::Desktop{
                                std::make_shared<const kd::DesktopCommand>(std::move(command))}),
                            dom::ROOT_ID});
}

JSValue js_on_menu(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const JSValueConst event = js::Args{argc, argv}[0];
    Menus* m = of(ctx);
    if (!m) return JS_UNDEFINED;
    const auto field = [&](std::string_view name) -> Result<V> {
        if (!JS_IsObject(event)) return V();
        return js::get(ctx, event, name);
    };
    auto id_value = field("id");
    if (!id_value) return JS_EXCEPTION;
    const auto [failed, number] = js::to_number(ctx, id_value->get());
    if (failed) return JS_EXCEPTION;
    uint32_t id = 0;
    if (JS_ToUint32(ctx, &id, JS_NewFloat64(ctx, number)) < 0) return JS_EXCEPTION;

    auto registered = field("registered");
    if (!registered) return JS_EXCEPTION;
    if (!nullish(registered->get())) {
        V resolver;
        for (Global& g : m->globals)
            if (g.id == id) {
                resolver = std::exchange(g.resolver, V());
                break;
            }
        const bool granted = JS_ToBool(ctx, registered->get()) != 0;
        if (!granted) {
            std::vector<Global> gone;
            auto keep = std::stable_partition(m->globals.begin(), m->globals.end(), [&](const Global& g) { return g.id != id; });
            std::move(keep, m->globals.end(), std::back_inserter(gone));
            m->globals.erase(keep, m->globals.end());
            gone.clear();
        }
        if (JS_IsFunction(ctx, resolver.get())) {
            JSValueConst answer[] = {JS_NewBool(ctx, granted)};
            if (!js::call(ctx, resolver.get(), JS_UNDEFINED, answer)) return JS_EXCEPTION;
        }
        return JS_UNDEFINED;
    }

    auto closed = field("closed");
    if (!closed) return JS_EXCEPTION;
    if (!nullish(closed->get()) && JS_ToBool(ctx, closed->get())) {
        V resolver = std::exchange(m->popup_resolver, V());
        if (JS_IsFunction(ctx, resolver.get()))
            if (!js::call(ctx, resolver.get(), JS_UNDEFINED)) return JS_EXCEPTION;
        return JS_UNDEFINED;
    }

    V callback = find_callback(ctx, m->application, id);
    if (callback.is_undefined()) callback = find_callback(ctx, m->popup, id);
    if (callback.is_undefined()) callback = find_callback(ctx, m->tray, id);
    if (callback.is_undefined())
        for (const Global& g : m->globals)
            if (g.id == id) {
                callback = V::dup(ctx, g.callback.get());
                break;
            }
    if (!JS_IsFunction(ctx, callback.get())) return JS_UNDEFINED;
    if (id != 0 && id == m->tray_click) {
        auto bounds = field("bounds");
        if (!bounds) return JS_EXCEPTION;
        V argument = V::take(ctx, JS_NewObject(ctx));
        if (argument.is_exception()) return JS_EXCEPTION;
        V shown = nullish(bounds->get()) ? V::take(ctx, JS_NULL) : std::move(*bounds);
        if (!js::define_property(ctx, argument.get(), "bounds", std::move(shown), true)) return JS_EXCEPTION;
        JSValueConst call_args[] = {argument.get()};
        auto result = js::call(ctx, callback.get(), JS_UNDEFINED, call_args);
        return result ? JS_UNDEFINED : JS_EXCEPTION;
    }
    auto result = js::call(ctx, callback.get(), JS_UNDEFINED);
    return result ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue make_is_available(JSContext* ctx) { return JS_NewBool(ctx, on_desktop(ctx)); }

JSValue make_menu(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    struct Member {
        const char* name;
        JSCFunction* body;
        int length;
    };
    for (const Member& member : {Member{"setApplicationMenu", set_application_menu, 1}, Member{"popup", popup, 2},
                                 Member{"setMenuBar", set_menu_bar, 1}}) {
        auto function = js::function(ctx, member.name, member.body, member.length);
        if (!function || !js::define_property(ctx, object.get(), member.name, std::move(*function), true)) return JS_EXCEPTION;
    }
    return object.release();
}

}  // namespace kiv_js::desktop
