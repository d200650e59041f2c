// The status-bar item and system-wide shortcuts of script applications.

#include "kiv-js/desktop/desktop.h"

#include "kiv-core/color/color.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/protocol/read.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace kiv_js::desktop {

namespace {

namespace js = web::js;
namespace kd = kiv_core::desktop;

constexpr const char* TRAY_ARGUMENT = "kiv/desktop: Tray.set takes an object or null";
constexpr const char* TRAY_ICON = "kiv/desktop: the tray's `icon` is a URL or an imported image";
constexpr const char* TRAY_TITLE = "kiv/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string";
constexpr const char* TRAY_PLACEMENT = "kiv/desktop: the tray's `titlePlacement` is \"right\" or \"left\"";
constexpr const char* REGISTER_FUNCTION = "kiv/desktop: GlobalShortcut.register takes a function to call at each press";

bool tray_nullish(JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v); }

// The title runs of a tray description.
Result<std::vector<kd::TrayTitleRun>> title_runs(JSContext* ctx, JSValueConst value) {
    std::vector<kd::TrayTitleRun> runs;
    if (tray_nullish(value)) return runs;
    if (!JS_IsArray(ctx, value)) return tl::unexpected(throw_type(ctx, TRAY_TITLE));
    uint32_t budget = ITEM_BUDGET;
    auto length = dom::take_len(ctx, value, budget);
    if (!length) {
        V error = js::take_exception(ctx);
        std::string message;
        if (auto read = js::get(ctx, error.get(), "message")) {
            if (auto text = js::to_string(ctx, read->get())) message = std::move(*text);
        }
        JS_FreeValue(ctx, JS_GetException(ctx));
        return tl::unexpected(throw_type(ctx, message));
    }
    runs.reserve(std::min<uint32_t>(*length, 1024));
    for (uint32_t i = 0; i < *length; ++i) {
        V run = V::take(ctx, JS_GetPropertyUint32(ctx, value, i));
        if (run.is_exception()) return js::thrown();
        if (!run.is_object()) return tl::unexpected(throw_type(ctx, TRAY_TITLE));
        auto text = js::get(ctx, run.get(), "text");
        if (!text) return js::thrown();
        if (!JS_IsString(text->get())) return tl::unexpected(throw_type(ctx, TRAY_TITLE));
        auto content = js::to_string(ctx, text->get());
        if (!content) return js::thrown();
        kd::TrayTitleRun out{std::move(*content), std::nullopt};
        auto color = js::get(ctx, run.get(), "color");
        if (!color) return js::thrown();
        if (!tray_nullish(color->get())) {
            auto css = js::to_string(ctx, color->get());
            if (!css) return js::thrown();
            auto parsed = kiv_core::color::Hsla::from_str(*css);
            if (!parsed)
                return tl::unexpected(throw_type(ctx, fmt::format("kiv/desktop: the tray's title color `{}` is not a CSS color", *css)));
            out.color = *parsed;
        }
        runs.push_back(std::move(out));
    }
    return runs;
}

Result<kd::TitlePlacement> title_placement(JSContext* ctx, JSValueConst value) {
    if (tray_nullish(value)) return kd::TitlePlacement::Right;
    auto text = js::to_string(ctx, value);
    if (!text) {
        // A value with no string form counts as none.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return kd::TitlePlacement::Right;
    }
    if (*text == "left") return kd::TitlePlacement::Left;
    if (*text == "right") return kd::TitlePlacement::Right;
    return tl::unexpected(throw_type(ctx, TRAY_PLACEMENT));
}

JSValue set_tray(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    Menus* m = of(ctx);
    if (!m || !on_desktop(ctx)) return JS_UNDEFINED;
    const JSValueConst description = args[0];
    if (tray_nullish(description)) {
        std::exchange(m->tray, Callbacks{}).clear();
        m->tray_click = 0;
        if (!send(ctx, kd::DesktopCommand{kd::command::SetTray{}})) return JS_EXCEPTION;
        return JS_UNDEFINED;
    }
    if (!JS_IsObject(description)) return JS_Throw(ctx, js::type_error_value(ctx, TRAY_ARGUMENT).release());

    kd::Tray tray;
    auto icon_value = js::get(ctx, description, "icon");
    if (!icon_value) return JS_EXCEPTION;
    auto image = icon(ctx, icon_value->get());
    if (!image) {
        if (image.error()) return JS_EXCEPTION;
        throw_type(ctx, TRAY_ICON);
        return JS_EXCEPTION;
    }
    tray.icon = std::move(*image);
    auto title_value = js::get(ctx, description, "title");
    if (!title_value) return JS_EXCEPTION;
    auto runs = title_runs(ctx, title_value->get());
    if (!runs) return JS_EXCEPTION;
    tray.title = std::move(*runs);
    auto placement_value = js::get(ctx, description, "titlePlacement");
    if (!placement_value) return JS_EXCEPTION;
    auto placement = title_placement(ctx, placement_value->get());
    if (!placement) return JS_EXCEPTION;
    tray.placement = *placement;

    auto menu_value = js::get(ctx, description, "menu");
    if (!menu_value) return JS_EXCEPTION;
    Callbacks callbacks;
    if (!tray_nullish(menu_value->get())) {
        auto decoded = decode(ctx, menu_value->get());
        if (!decoded) return JS_EXCEPTION;
        tray.menu = std::make_shared<const std::vector<kd::MenuItem>>(std::move(decoded->items));
        callbacks = std::move(decoded->callbacks);
    }
    auto click = js::get(ctx, description, "onClick");
    if (!click) return JS_EXCEPTION;
    if (JS_IsFunction(ctx, click->get())) {
        tray.click = m->next_id();
        callbacks.emplace_back(tray.click, std::move(*click));
    }
    std::exchange(m->tray, std::move(callbacks)).clear();
    m->tray_click = tray.click;

    auto tooltip = js::get(ctx, description, "tooltip");
    if (!tooltip) return JS_EXCEPTION;
    if (!tray_nullish(tooltip->get())) {
        auto text = js::to_string(ctx, tooltip->get());
        if (!text) return JS_EXCEPTION;
        tray.tooltip = std::move(*text);
    }
    if (!listen(ctx)) return JS_EXCEPTION;
    if (!send(ctx, kd::DesktopCommand{kd::command::SetTray{std::move(tray)}})) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// The keystroke argument of `register` and `unregister`.
Result<kd::Shortcut> shortcut_argument(JSContext* ctx, const js::Args& args, std::string_view method) {
    const JSValueConst given = args[0];
    const std::string missing =
        fmt::format("kiv/desktop: GlobalShortcut.{} takes a keystroke such as \"mod+shift+k\"", method);
    if (args.size() < 1 || tray_nullish(given)) return tl::unexpected(throw_type(ctx, missing));
    auto text = js::to_string(ctx, given);
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return tl::unexpected(throw_type(ctx, missing));
    }
    auto parsed = kd::Shortcut::parse(*text, on_macos(ctx));
    if (!parsed)
        return tl::unexpected(throw_type(ctx, fmt::format("kiv/desktop: GlobalShortcut.{}: {}", method, parsed.error().message())));
    return *parsed;
}

// Takes the matching globals out (the others keep their order); for each: the engine is told, a
// pending promise fulfils with false, the function goes. All are processed; the first failed send
// is reported (its exception left pending).
Result<void> remove_globals(JSContext* ctx, Menus& m, const std::function<bool(const Global&)>& matches) {
    auto keep = std::stable_partition(m.globals.begin(), m.globals.end(), [&](const Global& g) { return !matches(g); });
    std::vector<Global> gone;
    std::move(keep, m.globals.end(), std::back_inserter(gone));
    m.globals.erase(keep, m.globals.end());
    V failure;
    bool failed = false;
    for (Global& g : gone) {
        if (!send(ctx, kd::DesktopCommand{kd::command::UnregisterGlobalShortcut{g.id}})) {
            V error = js::take_exception(ctx);
            if (!failed) failure = std::move(error);
            failed = true;
        }
        if (JS_IsFunction(ctx, g.resolver.get())) {
            JSValueConst answer[] = {JS_FALSE};
            if (!js::call(ctx, g.resolver.get(), JS_UNDEFINED, answer)) JS_FreeValue(ctx, JS_GetException(ctx));
        }
    }
    gone.clear();
    if (failed) {
        JS_Throw(ctx, failure.release());
        return js::thrown();
    }
    return {};
}

JSValue register_global(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto shortcut = shortcut_argument(ctx, args, "register");
    if (!shortcut) return JS_EXCEPTION;
    if (!JS_IsFunction(ctx, args[1])) return JS_Throw(ctx, js::type_error_value(ctx, REGISTER_FUNCTION).release());
    auto deferred = js::Deferred::make(ctx);
    if (!deferred) return JS_EXCEPTION;
    deferred->reject_fn = V();
    Menus* m = of(ctx);
    if (!m || !on_desktop(ctx)) {
        deferred->resolve(ctx, JS_FALSE);
        return deferred->promise.release();
    }
    const kd::Shortcut wanted = *shortcut;
    if (!remove_globals(ctx, *m, [&](const Global& g) { return g.shortcut == wanted; })) {
        V error = js::take_exception(ctx);
        deferred->resolve(ctx, JS_FALSE);
        return JS_Throw(ctx, error.release());
    }
    const uint32_t id = m->next_id();
    m->globals.push_back(Global{V::dup(ctx, args[1]), deferred->resolve_fn.copy(), id, wanted});
    const auto undo = [&]() -> JSValue {
        V error = js::take_exception(ctx);
        if (Menus* again = of(ctx)) (void)remove_globals(ctx, *again, [id](const Global& g) { return g.id == id; });
        JS_FreeValue(ctx, JS_GetException(ctx));
        return JS_Throw(ctx, error.release());
    };
    if (!listen(ctx)) return undo();
    if (!send(ctx, kd::DesktopCommand{kd::command::RegisterGlobalShortcut{id, wanted}})) return undo();
    return deferred->promise.release();
}

JSValue unregister_global(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto shortcut = shortcut_argument(ctx, args, "unregister");
    if (!shortcut) return JS_EXCEPTION;
    Menus* m = of(ctx);
    if (!m) return JS_UNDEFINED;
    const kd::Shortcut wanted = *shortcut;
    if (!remove_globals(ctx, *m, [&](const Global& g) { return g.shortcut == wanted; })) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue unregister_all_globals(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    Menus* m = of(ctx);
    if (!m) return JS_UNDEFINED;
    if (!remove_globals(ctx, *m, [](const Global&) { return true; })) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

struct TrayMember {
    const char* name;
    JSCFunction* body;
    int length;
};

JSValue object_of(JSContext* ctx, std::initializer_list<TrayMember> members) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    for (const TrayMember& member : members) {
        auto function = js::function(ctx, member.name, member.body, member.length);
        if (!function || !js::define_property(ctx, object.get(), member.name, std::move(*function), true)) return JS_EXCEPTION;
    }
    return object.release();
}

}  // namespace

JSValue make_tray(JSContext* ctx) { return object_of(ctx, {TrayMember{"set", set_tray, 1}}); }

JSValue make_global_shortcut(JSContext* ctx) {
    return object_of(ctx, {TrayMember{"register", register_global, 2}, TrayMember{"unregister", unregister_global, 1},
                           TrayMember{"unregisterAll", unregister_all_globals, 0}});
}

}  // namespace kiv_js::desktop
