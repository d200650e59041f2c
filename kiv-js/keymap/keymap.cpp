#include "kiv-js/keymap/keymap.h"

#include "kiv-core/log/quote.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/prop.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/env/env.h"
#include "kiv-js/hot/hot.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_js::keymap {

namespace {

namespace js = web::js;
namespace km = kiv_core::keymap;
using kiv_core::platform::OsKind;

constexpr const char* FIRST_ARGUMENT_ERROR =
    "keymap.bind: expected a keystroke (\"mod+k\") or an object of keystrokes and handlers";
constexpr const char* OPTIONS_ERROR = "keymap.bind: options must be an object";

// The platform whose style keystrokes take, and whether that style is Apple's (mod is Command).
struct Style {
    OsKind os = OsKind::Ios;
    bool apple = true;
    bool meta_as_control = false;
};

Style style_of(JSContext* ctx) {
    const env::Env* e = env::of(ctx);
    const kiv_core::platform::Environment fallback{};
    const kiv_core::platform::Environment& now = e ? e->current() : fallback;
    Style style;
    style.os = now.os;
    switch (now.os) {
    case OsKind::Ios:
    case OsKind::Macos: style.apple = true; break;
    case OsKind::Android:
    case OsKind::Windows:
    case OsKind::Linux: style.apple = false; break;
    case OsKind::Web: style.apple = now.web_apple_keys; break;
    }
    style.meta_as_control = now.meta_as_control != 0;
    return style;
}


JSValue keymap_type_error(JSContext* ctx, std::string message) {
    std::erase(message, '\0');
    js::type_error(ctx, message);
    return JS_EXCEPTION;
}

Keymap& keymap_of(state::State& st) {
    if (!st.keymap) {
        st.keymap = std::make_shared<Keymap>();
        st.on_release(state::Member::Keymap, [](JSContext* cx) {
            state::State* s = state::of(cx);
            if (!s || !s->keymap) return;
            std::shared_ptr<Keymap> gone = std::move(s->keymap);
            gone.reset();
        });
    }
    return *st.keymap;
}

struct Options {
    bool repeat = false;
    bool pass_through = false;
    km::When when = km::When::Auto;
};

Result<Options> read_options(JSContext* ctx, JSValueConst value) {
    Options options;
    if (JS_IsUndefined(value) || JS_IsNull(value)) return options;
    if (!JS_IsObject(value)) return tl::unexpected(js::type_error(ctx, OPTIONS_ERROR));
    auto flag = [&](std::string_view name) -> Result<bool> {
        auto read = js::get(ctx, value, name);
        if (!read) return js::thrown();
        const int truth = JS_ToBool(ctx, read->get());
        if (truth < 0) return js::thrown();
        return truth != 0;
    };
    auto repeat = flag("repeat");
    if (!repeat) return js::thrown();
    auto pass = flag("passThrough");
    if (!pass) return js::thrown();
    options.repeat = *repeat;
    options.pass_through = *pass;
    auto when = js::get(ctx, value, "when");
    if (!when) return js::thrown();
    if (!when->is_undefined()) {
        auto text = js::to_string(ctx, when->get());
        if (!text) return js::thrown();
        if (*text == "always")
            options.when = km::When::Always;
        else if (*text == "notEditing")
            options.when = km::When::NotEditing;
        else
            return tl::unexpected(js::type_error(
                ctx, fmt::format("keymap.bind: when must be \"always\" or \"notEditing\", not {}", kiv_core::debug_quote(*text))));
    }
    return options;
}

JSValue unbind_body_result(JSContext* ctx, Result<void> done) {
    if (!done) return JS_EXCEPTION;
    return reactive::finish(ctx, JS_UNDEFINED);
}

}  // namespace

void undo_with_owner(JSContext* ctx, V function) {
    if (reactive::has_owner(ctx)) {
        reactive::add_cleanup(ctx, function.release());
        return;
    }
    (void)hot::undo_on_rerun(ctx, std::move(function));
}

Result<void> send_if_changed(JSContext* ctx) {
    state::State* st = state::of(ctx);
    dom::Dom* d = dom::of(ctx);
    if (!st || !d || !st->keymap || !st->keymap->unsent) return {};
    Keymap& map = *st->keymap;
    map.unsent = false;
    auto list = std::make_shared<std::vector<km::KeyBinding>>();
    list->reserve(map.bindings.size());
    for (const auto& [id, b] : map.bindings)
        list->push_back(km::KeyBinding{std::nullopt, b.keystroke, id, km::while_editing(b.when, b.keystroke), b.repeat,
                                       b.pass_through});
    kiv_core::ops::KeyBindingList bindings(std::shared_ptr<const std::vector<km::KeyBinding>>(std::move(list)));
    return d->push(ctx, kiv_core::ops::op::SetProp{dom::ROOT_ID, std::make_shared<const kiv_core::ops::Prop>(
                                                                     kiv_core::ops::prop::Keymap{std::move(bindings)})});
}

Result<void> unbind(JSContext* ctx, uint32_t first, uint32_t end) {
    state::State* st = state::of(ctx);
    if (!st) return {};
    Keymap& map = keymap_of(*st);
    auto from = map.bindings.lower_bound(first);
    auto to = map.bindings.lower_bound(end);
    if (from == to) return {};
    std::vector<V> released;
    for (auto it = from; it != to; ++it) released.push_back(std::move(it->second.handler));
    map.bindings.erase(from, to);
    map.unsent = true;
    const bool empty = map.bindings.empty();
    // The handlers go after the list is whole again: releasing one may run a finalizer.
    released.clear();
    if (empty && !dom::set_handler(ctx, dom::ROOT_ID, kiv_core::ops::EventKind::KeyCommand, JS_UNDEFINED))
        return js::thrown();
    return {};
}

JSValue js_bind(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    js::Args args{argc, argv};
    state::State* st = state::of(ctx);
    if (!st) return JS_UNDEFINED;
    JSValueConst first = args[0];
    if (JS_IsUndefined(first) || JS_IsNull(first)) return keymap_type_error(ctx, FIRST_ARGUMENT_ERROR);
    js::Record entries;
    JSValueConst options_value = JS_UNDEFINED;
    if (JS_IsObject(first) && !JS_IsFunction(ctx, first)) {
        auto read = js::record(ctx, first);
        if (!read) return JS_EXCEPTION;
        entries = std::move(*read);
        options_value = args[1];
    } else {
        auto text = js::to_string(ctx, first);
        if (!text) return JS_EXCEPTION;
        entries.emplace_back(std::move(*text), V::dup(ctx, args[1]));
        options_value = args[2];
    }
    auto options = read_options(ctx, options_value);
    if (!options) return JS_EXCEPTION;
    const Style style = style_of(ctx);
    std::vector<Binding> made;
    made.reserve(entries.size());
    for (auto& [text, handler] : entries) {
        auto keystroke = km::Keystroke::parse_with(text, style.apple);
        if (!keystroke) return keymap_type_error(ctx, "keymap.bind: " + keystroke.error());
        if (auto reason = keystroke->reserved(style.os))
            return keymap_type_error(ctx, fmt::format("keymap.bind: {} cannot be bound: {}", kiv_core::debug_quote(text), *reason));
        if (!JS_IsFunction(ctx, handler.get()))
            return keymap_type_error(ctx, fmt::format("keymap.bind: the handler of {} is not a function", kiv_core::debug_quote(text)));
        made.push_back(Binding{text, *keystroke, std::move(handler), 0, options->repeat, options->pass_through,
                               options->when});
    }
    Keymap& map = keymap_of(*st);
    const bool was_empty = map.bindings.empty();
    const uint32_t first_id = map.last_id + 1;
    for (Binding& b : made) {
        b.id = ++map.last_id;
        map.bindings.emplace_hint(map.bindings.end(), b.id, std::move(b));
    }
    if (!made.empty()) map.unsent = true;
    const uint32_t end_id = map.last_id + 1;
    if (!made.empty() && was_empty) {
        auto handler = js::function(ctx, "onKeyCommand", js_on_key_command, 1);
        if (!handler) return JS_EXCEPTION;
        if (!dom::set_handler(ctx, dom::ROOT_ID, kiv_core::ops::EventKind::KeyCommand, handler->get()))
            return JS_EXCEPTION;
    }
    std::vector<V> range;
    range.push_back(V::take(ctx, JS_NewUint32(ctx, first_id)));
    range.push_back(V::take(ctx, JS_NewUint32(ctx, end_id)));
    auto remove = js::closure(
        ctx, std::move(range),
        [](JSContext* cx, std::span<V> captured, js::Args) -> Result<V> {
            uint32_t from = 0, to = 0;
            if (JS_ToUint32(cx, &from, captured[0].get()) < 0 || JS_ToUint32(cx, &to, captured[1].get()) < 0)
                return js::thrown();
            JSValue done = unbind_body_result(cx, unbind(cx, from, to));
            if (JS_IsException(done)) return js::thrown();
            return V::take(cx, done);
        });
    if (!remove) return JS_EXCEPTION;
    undo_with_owner(ctx, remove->copy());
    return reactive::finish(ctx, remove->release());
}

JSValue js_label(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto text = js::to_string(ctx, js::Args{argc, argv}[0]);
    if (!text) return JS_EXCEPTION;
    const Style style = style_of(ctx);
    auto keystroke = km::Keystroke::parse_with(*text, style.apple);
    if (!keystroke) return keymap_type_error(ctx, "keymap.label: " + keystroke.error());
    if (keystroke->modifiers.platform && !keystroke->modifiers.control && style.meta_as_control) {
        keystroke->modifiers.platform = false;
        keystroke->modifiers.control = true;
    }
    const std::string label = keystroke->label(style.os, style.apple);
    return JS_NewStringLen(ctx, label.data(), label.size());
}

JSValue js_on_key_command(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    state::State* st = state::of(ctx);
    if (!st || !st->keymap) return JS_UNDEFINED;
    double number = 0;
    if (JS_ToFloat64(ctx, &number, js::Args{argc, argv}[0]) < 0) return JS_EXCEPTION;
    uint32_t id = 0;
    if (JS_ToUint32(ctx, &id, JS_NewFloat64(ctx, number)) < 0) return JS_EXCEPTION;
    V handler;
    std::string text;
    if (auto found = st->keymap->bindings.find(id); found != st->keymap->bindings.end()) {
        handler = found->second.handler.copy();
        text = found->second.text;
    }
    if (!handler.runtime()) return JS_UNDEFINED;
    V event = V::take(ctx, JS_NewObject(ctx));
    if (event.is_exception()) return JS_EXCEPTION;
    auto keystroke = js::string(ctx, text);
    if (!keystroke || !js::define_property(ctx, event.get(), "keystroke", std::move(*keystroke), true)) return JS_EXCEPTION;
    JSValueConst call_args[] = {event.get()};
    return JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, call_args);
}

JSValue make(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    auto bind = js::function(ctx, "bind", js_bind, 3);
    if (!bind || !js::define_property(ctx, object.get(), "bind", std::move(*bind), true)) return JS_EXCEPTION;
    auto label = js::function(ctx, "label", js_label, 1);
    if (!label || !js::define_property(ctx, object.get(), "label", std::move(*label), true)) return JS_EXCEPTION;
    return object.release();
}

}  // namespace kiv_js::keymap
