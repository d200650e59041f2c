#include "kiv-js/dom/boundary.h"

#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/insert.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include <unordered_set>

namespace kiv_js::dom {

namespace {

namespace js = web::js;
namespace rx = kiv_js::reactive;
using kiv_core::reactive::NO_ROW;
using kiv_core::reactive::Row;

bool boundary_plain_function(JSContext* ctx, JSValueConst value) { return JS_IsFunction(ctx, value) && !data_of(value); }

// Calls `function` with the reactive listener cleared, so that what it reads is not tracked.
V call_untracked(JSContext* ctx, JSValueConst function, int argc, JSValueConst* argv) {
    rx::JsGraph* g = rx::graph_of(ctx);
    const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
    V result = V::take(ctx, JS_Call(ctx, function, JS_UNDEFINED, argc, argv));
    if (g) g->listener = listener;
    return result;
}

// Reads props[name] with the listener cleared.
Result<V> read_untracked(JSContext* ctx, JSValueConst props, const char* name) {
    if (!JS_IsObject(props)) return V();
    rx::JsGraph* g = rx::graph_of(ctx);
    const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
    V value = V::take(ctx, JS_GetPropertyStr(ctx, props, name));
    if (g) g->listener = listener;
    if (value.is_exception()) return js::thrown();
    return value;
}

// --- error boundaries ---

// The children side of a boundary: provides the boundary's error signal to everything made below
// and gives the children, memoised so that a child's own changes stay with that child.
Result<V> boundary_children(JSContext* ctx, JSValueConst props, JSValueConst error_signal) {
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!g) return V();
    rx::provide(ctx, g->host.boundary_key.get(), error_signal);
    auto children = read_untracked(ctx, props, "children");
    if (!children) {
        // What the children threw while rendering is this boundary's to show.
        rx::catch_error(ctx, JS_DupValue(ctx, error_signal), JS_GetException(ctx));
        return V();
    }
    if (boundary_plain_function(ctx, children->get())) return memoize_function(ctx, children->get());
    if (JS_IsArray(ctx, children->get()) > 0) return memoize_run(ctx, children->get());
    return std::move(*children);
}

Result<V> boundary_fallback(JSContext* ctx, JSValueConst props, JSValueConst error_signal, JSValueConst error) {
    auto fallback = read_untracked(ctx, props, "fallback");
    if (!fallback) return js::thrown();
    if (!boundary_plain_function(ctx, fallback->get())) return std::move(*fallback);
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, error_signal));
    auto reset = js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            rx::set_signal(cx, c[0].get(), JS_UNDEFINED);
            JSValue finished = rx::finish(cx, JS_UNDEFINED);
            if (JS_IsException(finished)) return js::thrown();
            return V::take(cx, finished);
        },
        "reset", 0);
    if (!reset) return js::thrown();
    JSValueConst args[2] = {error, reset->get()};
    V shown = call_untracked(ctx, fallback->get(), 2, args);
    if (shown.is_exception()) return js::thrown();
    return shown;
}

}  // namespace

Result<V> error_boundary(JSContext* ctx, JSValueConst props) {
    V error_signal = V::take(ctx, rx::signal(ctx, 0, nullptr));
    if (error_signal.is_exception()) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    captured.push_back(std::move(error_signal));
    auto compute = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        JSValueConst props = c[0].get(), signal = c[1].get();
        V held = V::take(cx, JS_Call(cx, signal, JS_UNDEFINED, 0, nullptr));
        if (held.is_exception()) return js::thrown();
        if (JS_IsArray(cx, held.get()) > 0) {
            V error = V::take(cx, JS_GetPropertyUint32(cx, held.get(), 0));
            if (error.is_exception()) return js::thrown();
            return boundary_fallback(cx, props, signal, error.get());
        }
        // A memo of its own, so that the boundary's frame sits on a row that goes when the children do.
        std::vector<V> inner;
        inner.push_back(c[0].copy());
        inner.push_back(c[1].copy());
        auto children = js::closure(cx, std::move(inner), [](JSContext* cy, std::span<V> d, js::Args) -> Result<V> {
            return boundary_children(cy, d[0].get(), d[1].get());
        });
        if (!children) return js::thrown();
        V memo = V::take(cx, rx::memo(cx, children->get(), false));
        if (memo.is_exception()) return js::thrown();
        return memo;
    });
    if (!compute) return js::thrown();
    V memo = V::take(ctx, rx::memo(ctx, compute->get(), false));
    if (memo.is_exception()) return js::thrown();
    return memo;
}

// --- contexts ---

namespace {

JSClassID g_context_class = 0;

struct ContextData {
    V default_value;
};

ContextData* context_data(JSValueConst value) {
    return g_context_class == 0 ? nullptr : static_cast<ContextData*>(JS_GetOpaque(value, g_context_class));
}

void context_finalize(JSRuntime*, JSValue value) {
    std::unique_ptr<ContextData> data(static_cast<ContextData*>(JS_GetOpaque(value, g_context_class)));
}

void context_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    if (const ContextData* data = context_data(value)) JS_MarkValue(rt, data->default_value.get(), mark);
}

// Reading a context: the value the nearest Provider above the current owner gives, else the default.
JSValue context_call(JSContext* ctx, JSValueConst self, JSValueConst, int, JSValueConst*, int) {
    const ContextData* data = context_data(self);
    if (!data) return JS_UNDEFINED;
    rx::JsGraph* g = rx::graph_of(ctx);
    if (g && rx::has_owner(ctx)) {
        if (auto found = rx::find(ctx, g->nodes[g->owner].context, self)) return found->dup();
    }
    return JS_DupValue(ctx, data->default_value.get());
}

bool register_context_class(JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    if (g_context_class == 0) JS_NewClassID(&g_context_class);
    if (JS_IsRegisteredClass(rt, g_context_class)) return true;
    JSClassDef def{};
    def.class_name = "Context";
    def.call = context_call;
    def.finalizer = context_finalize;
    def.gc_mark = context_mark;
    if (JS_NewClass(rt, g_context_class, &def) != 0) return false;
    // A context is called like a function, so it answers to what functions answer to.
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    V function_ctor = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "Function"));
    V function_proto = V::take(ctx, JS_GetPropertyStr(ctx, function_ctor.get(), "prototype"));
    if (function_proto.is_exception()) return false;
    JS_SetClassProto(ctx, g_context_class, function_proto.release());
    return true;
}

// Provider(props): props.value for everything its children render.
Result<V> provider(JSContext* ctx, JSValueConst context_object, JSValueConst props) {
    // The effect's run makes the memo; the slot hands it back here.
    V slot = V::take(ctx, JS_NewArray(ctx));
    if (slot.is_exception()) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, context_object));
    captured.push_back(V::dup(ctx, props));
    captured.push_back(slot.copy());
    auto done = render_effect_of(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        auto value = read_untracked(cx, c[1].get(), "value");
        if (!value) return js::thrown();
        rx::provide(cx, c[0].get(), value->get());
        std::vector<V> inner;
        inner.push_back(c[1].copy());
        auto children = js::closure(cx, std::move(inner), [](JSContext* cy, std::span<V> d, js::Args) -> Result<V> {
            if (!JS_IsObject(d[0].get())) return js::new_array(cy, {});
            V got = V::take(cy, JS_GetPropertyStr(cy, d[0].get(), "children"));
            if (got.is_exception()) return js::thrown();
            return children_run(cy, got.get());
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

}  // namespace

Result<V> children_run(JSContext* ctx, JSValueConst value) {
    std::vector<Item> items;
    uint32_t budget = protocol::item_budget;
    if (auto resolved = resolve_within(ctx, value, 0, budget, items); !resolved) return js::thrown();
    std::vector<V> out;
    out.reserve(items.size());
    for (Item& item : items) {
        if (V* node = std::get_if<V>(&item)) {
            out.push_back(std::move(*node));
            continue;
        }
        auto text = js::string(ctx, std::get<std::string>(item));
        if (!text) return js::thrown();
        out.push_back(std::move(*text));
    }
    return js::new_array(ctx, std::move(out));
}

Result<V> context(JSContext* ctx, JSValueConst default_value) {
    if (!register_context_class(ctx)) return js::thrown();
    V object = V::take(ctx, JS_NewObjectClass(ctx, int(g_context_class)));
    if (object.is_exception()) return js::thrown();
    auto data = std::make_unique<ContextData>();
    data->default_value = V::dup(ctx, default_value);
    JS_SetOpaque(object.get(), data.release());
    std::vector<V> captured;
    captured.push_back(object.copy());
    auto provider_function = js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> { return provider(cx, c[0].get(), args[0]); },
        "Provider", 1);
    if (!provider_function) return js::thrown();
    if (!js::define_property(ctx, object.get(), "Provider", std::move(*provider_function), true)) return js::thrown();
    return object;
}

bool set_context_default(JSContext* ctx, JSValueConst old_context, JSValueConst new_context) {
    ContextData* old_data = context_data(old_context);
    const ContextData* new_data = context_data(new_context);
    if (!old_data || !new_data || old_data == new_data) return false;
    old_data->default_value = V::dup(ctx, new_data->default_value.get());
    return true;
}

// --- splitting props ---

Result<V> split(JSContext* ctx, JSValueConst props, JSValueConst keys) {
    V picked = V::take(ctx, JS_NewObject(ctx));
    if (picked.is_exception()) return js::thrown();
    V rest = V::take(ctx, JS_NewObject(ctx));
    if (rest.is_exception()) return js::thrown();
    uint32_t budget = protocol::item_budget;
    auto length = take_len(ctx, keys, budget);
    if (!length) return js::thrown();
    std::vector<JSAtom> atoms;
    std::unordered_set<JSAtom> wanted;
    const auto free_atoms = [&] {
        for (JSAtom atom : atoms) JS_FreeAtom(ctx, atom);
    };
    for (uint32_t i = 0; i < *length; ++i) {
        V key = V::take(ctx, JS_GetPropertyUint32(ctx, keys, i));
        if (key.is_exception()) {
            free_atoms();
            return js::thrown();
        }
        const JSAtom atom = JS_ValueToAtom(ctx, key.get());
        if (atom == JS_ATOM_NULL) {
            free_atoms();
            return js::thrown();
        }
        atoms.push_back(atom);
        wanted.insert(atom);
    }
    if (JS_IsObject(props)) {
        auto copied = copy_own_into(ctx, props, [&](JSAtom atom) -> JSValueConst {
            return wanted.count(atom) != 0 ? picked.get() : rest.get();
        });
        if (!copied) {
            free_atoms();
            return js::thrown();
        }
    }
    free_atoms();
    std::vector<V> pair;
    pair.push_back(std::move(picked));
    pair.push_back(std::move(rest));
    return js::new_array(ctx, std::move(pair));
}

// --- exports ---

JSValue js_error_boundary(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto memo = error_boundary(ctx, js::Args{argc, argv}[0]);
    return memo ? memo->release() : JS_EXCEPTION;
}

JSValue js_context(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto made = context(ctx, js::Args{argc, argv}[0]);
    return made ? made->release() : JS_EXCEPTION;
}

JSValue js_split(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto pair = split(ctx, args[0], args[1]);
    return pair ? pair->release() : JS_EXCEPTION;
}

}  // namespace kiv_js::dom
