// The prop readers, event forwarding and insets plumbing that screens and dialogs share.

#include "kiv-js/navigation/navigation.h"

#include "kiv-js/dom/boundary.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/env/env.h"
#include "kiv-js/reactive/graph.h"

#include <array>
#include <vector>

namespace kiv_js::navigation {

namespace {

namespace js = web::js;
namespace rx = reactive;

constexpr std::array<std::string_view, 4> INSET_SIDES{"top", "right", "bottom", "left"};

// props[name] for an object, undefined otherwise; a getter runs (and is tracked) here.
Result<V> prop_value(JSContext* ctx, JSValueConst props, JSValueConst name) {
    if (!JS_IsObject(props)) return V();
    auto text = js::to_string(ctx, name);
    if (!text) return js::thrown();
    return js::get(ctx, props, *text);
}

// The inset sides of a script object as a new {top, right, bottom, left}; all undefined for a
// value that is no object. `top` replaces the top side when given.
Result<V> sides_of(JSContext* ctx, JSValueConst from, const std::optional<double>& top) {
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return js::thrown();
    for (std::string_view side : INSET_SIDES) {
        V value;
        if (side == "top" && top) {
            value = V::take(ctx, JS_NewFloat64(ctx, *top));
        } else if (JS_IsObject(from)) {
            auto read = js::get(ctx, from, side);
            if (!read) return js::thrown();
            value = std::move(*read);
        }
        if (!js::define_property(ctx, out.get(), side, std::move(value), true)) return js::thrown();
    }
    return out;
}

}  // namespace

std::string_view reason_name(CloseReason reason) {
    switch (reason) {
    case CloseReason::Cancel: return "cancel";
    case CloseReason::Swipe: return "swipe";
    case CloseReason::BackdropPress: return "backdropPress";
    }
    return "cancel";
}

std::string_view gate_of(CloseReason reason) {
    switch (reason) {
    case CloseReason::Cancel: return "closeOnEscape";
    case CloseReason::Swipe: return "closeOnSwipe";
    case CloseReason::BackdropPress: return "closeOnBackdropPress";
    }
    return "closeOnEscape";
}

Result<V> read_prop(JSContext* ctx, JSValueConst props, std::string_view name) {
    auto name_value = js::string(ctx, name);
    if (!name_value) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    captured.push_back(std::move(*name_value));
    return js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> { return prop_value(cx, c[0].get(), c[1].get()); },
        "read_prop", 0);
}

Result<V> call_prop(JSContext* ctx, JSValueConst props, std::string_view name) {
    auto name_value = js::string(ctx, name);
    if (!name_value) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    captured.push_back(std::move(*name_value));
    return js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
            auto function = prop_value(cx, c[0].get(), c[1].get());
            if (!function) return js::thrown();
            if (!JS_IsFunction(cx, function->get())) return V();
            return js::call(cx, function->get(), JS_UNDEFINED, std::span<const JSValueConst>(args.values, size_t(args.count)));
        },
        "call_prop", 0);
}

Result<void> forward(JSContext* ctx, uint32_t node, kiv_core::ops::EventKind kind, JSValueConst props,
                     std::string_view name) {
    auto handler = call_prop(ctx, props, name);
    if (!handler) return js::thrown();
    return dom::set_handler(ctx, node, kind, handler->get());
}

Result<V> read_insets(JSContext* ctx, JSValueConst insets_signal, bool without_top) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, insets_signal));
    captured.push_back(V::take(ctx, JS_NewBool(ctx, without_top)));
    return js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            auto reported = js::call(cx, c[0].get(), JS_UNDEFINED);
            if (!reported) return js::thrown();
            if (!JS_IsNull(reported->get())) return reported;
            V safe_area = V::take(cx, env::accessor(cx, env::Value::SafeArea));
            if (safe_area.is_exception()) return js::thrown();
            auto area = js::call(cx, safe_area.get(), JS_UNDEFINED);
            if (!area) return js::thrown();
            if (!JS_ToBool(cx, c[1].get())) return area;
            return sides_of(cx, area->get(), 0.0);
        },
        "read_insets", 0);
}

Result<V> on_insets(JSContext* ctx, JSValueConst insets_signal) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, insets_signal));
    return js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
            auto insets = sides_of(cx, args[0], std::nullopt);
            if (!insets) return js::thrown();
            rx::set_signal(cx, c[0].get(), insets->release());
            JSValue done = rx::finish(cx, JS_UNDEFINED);
            if (JS_IsException(done)) return js::thrown();
            return V::take(cx, done);
        },
        "onInsets", 1);
}

Result<V> with_insets(JSContext* ctx, JSValueConst insets, JSValueConst children_getter) {
    // The render effect provides the insets to the owner it runs under and makes the children's memo
    // below it; the slot hands the memo back here.
    V slot = V::take(ctx, JS_NewArray(ctx));
    if (slot.is_exception()) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, insets));
    captured.push_back(V::dup(ctx, children_getter));
    captured.push_back(slot.copy());
    auto done = dom::render_effect_of(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        if (const env::Env* e = env::of(cx)) rx::provide(cx, e->insets_key.get(), c[0].get());
        std::vector<V> inner;
        inner.push_back(c[1].copy());
        auto children = js::closure(cx, std::move(inner), [](JSContext* cy, std::span<V> d, js::Args) -> Result<V> {
            if (!JS_IsFunction(cy, d[0].get())) return js::new_array(cy, {});
            auto got = js::call(cy, d[0].get(), JS_UNDEFINED);
            if (!got) return js::thrown();
            return dom::children_run(cy, got->get());
        });
        if (!children) return js::thrown();
        V memo = V::take(cx, rx::memo(cx, children->get(), false));
        if (memo.is_exception()) return js::thrown();
        if (JS_SetPropertyUint32(cx, c[2].get(), 0, memo.release()) < 0) return js::thrown();
        return V();
    });
    if (!done) return js::thrown();
    V memo = V::take(ctx, JS_GetPropertyUint32(ctx, slot.get(), 0));
    if (memo.is_exception()) return js::thrown();
    return memo;
}

}  // namespace kiv_js::navigation
