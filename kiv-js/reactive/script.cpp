// The script face of the graph: the classes "Signal" and "Memo", their collector hooks, and the
// exports signal, computed, effect, batch, untracked and cleanup.

#include "kiv-js/reactive/classes.h"
#include "kiv-js/resource/resource.h"

#include <string_view>

namespace kiv_js::reactive {

namespace {

using kiv_core::reactive::Compare;
using kiv_core::reactive::is_row;
using kiv_core::reactive::NO_ROW;

JSClassID g_signal_class = 0;
JSClassID g_memo_class = 0;
JSClassID g_resource_class = 0;

enum Method : int { SET = 0, UPDATE = 1 };

JSValue no_graph(JSContext* ctx) { return JS_ThrowInternalError(ctx, "%s", "this script VM has no reactive graph"); }

// --- reading ---

std::optional<Handle> handle_of(const JsGraph& g, JSValueConst object) {
    void* opaque = JS_GetOpaque(object, g.host.signal_class);
    if (!opaque) opaque = JS_GetOpaque(object, g.host.memo_class);
    if (!opaque) return std::nullopt;
    const Handle h = from_opaque(opaque);
    if (!live(g, h)) return std::nullopt;
    return h;
}

JSValue signal_call(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) {
    JsGraph* g = graph_of(ctx);
    if (!g) return JS_UNDEFINED;
    const std::optional<Handle> h = handle_of(*g, func);
    if (!h) return JS_UNDEFINED;
    // A failed run is stamped one tick ahead, so that the flush it failed in does not run it again;
    // a read after it moves the clock there, or the fresh result would count as older than the
    // failure and be dropped, leaving the old value marked clean.
    const auto& n = g->nodes[h->row];
    if (n.kind == NodeKind::Memo && !n.disposed && n.state == NodeState::Stale && n.updated_at && *n.updated_at > g->clock)
        g->clock = *n.updated_at;
    g->track_read(h->row);
    if (!live(*g, *h)) return finish(ctx, JS_UNDEFINED);
    return finish(ctx, g->nodes[h->row].value.dup());
}

// --- writing ---

JSValue write_method(JSContext* ctx, JsGraph& g, Row row, int method, JSValueConst argument) {
    if (method == SET) {
        g.write(row, Ref::dup(ctx, argument));
        return finish(ctx, JS_UNDEFINED);
    }
    JSValueConst current = g.nodes[row].value.get();
    JSValue next = JS_Call(ctx, argument, JS_UNDEFINED, 1, &current);
    if (JS_IsException(next)) return JS_EXCEPTION;
    const uint32_t generation = g.nodes[row].generation;
    // The function may have let the signal go; a dead row takes nothing.
    if (!live(g, Handle{row, generation}) || g.nodes[row].kind != NodeKind::Signal) {
        JS_FreeValue(ctx, next);
        return JS_UNDEFINED;
    }
    g.write(row, Ref::take(ctx, next));
    return finish(ctx, JS_UNDEFINED);
}

// A "set" or "update" made for one signal: the row and generation ride along as numbers, so the
// function keeps working when detached and never keeps the signal alive.
JSValue bound_call(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int method, JSValue* data) {
    JsGraph* g = graph_of(ctx);
    if (!g) return JS_UNDEFINED;
    uint32_t row = 0, generation = 0;
    if (JS_ToUint32(ctx, &row, data[0]) < 0 || JS_ToUint32(ctx, &generation, data[1]) < 0) return JS_EXCEPTION;
    const Handle h{row, generation};
    if (!live(*g, h) || g->nodes[row].kind != NodeKind::Signal) return JS_UNDEFINED;
    return write_method(ctx, *g, row, method, argc > 0 ? argv[0] : JS_UNDEFINED);
}

// The plain methods handed out through the prototype: they check their receiver at call time.
JSValue signal_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int method) {
    JsGraph* g = graph_of(ctx);
    const std::optional<Row> row = g ? signal_row(*g, this_value) : std::nullopt;
    if (!row) return JS_ThrowTypeError(ctx, "%s", "not a live signal");
    return write_method(ctx, *g, *row, method, argc > 0 ? argv[0] : JS_UNDEFINED);
}

const char* method_name(int method) { return method == SET ? "set" : "update"; }

// The getter of "set" and "update": on a live Signal it makes the bound function once and keeps
// it on the object itself.
JSValue bound_method(JSContext* ctx, JSValueConst this_value, int, JSValueConst*, int method) {
    JsGraph* g = graph_of(ctx);
    const std::optional<Row> row = g ? signal_row(*g, this_value) : std::nullopt;
    if (!row) return JS_NewCFunctionMagic(ctx, signal_method, method_name(method), 1, JS_CFUNC_generic_magic, method);
    JSValue data[2] = {JS_NewUint32(ctx, *row), JS_NewUint32(ctx, g->nodes[*row].generation)};
    JSValue function = JS_NewCFunctionData(ctx, bound_call, 1, method, 2, data);
    if (JS_IsException(function)) return function;
    if (JS_DefinePropertyValueStr(ctx, function, "name", JS_NewString(ctx, method_name(method)), JS_PROP_CONFIGURABLE) < 0) {
        JS_FreeValue(ctx, function);
        return JS_EXCEPTION;
    }
    // A frozen signal cannot keep it: the function is handed out all the same.
    if (JS_DefinePropertyValueStr(ctx, this_value, method_name(method), JS_DupValue(ctx, function),
                                  JS_PROP_CONFIGURABLE) < 0)
        JS_FreeValue(ctx, JS_GetException(ctx));
    return function;
}

// --- the collector ---

// A memo row still being disposed holds its compute function until its disposal ends.
bool disposing(const kiv_core::reactive::Node<Js>& n) { return n.disposed && bool(n.compute); }

void mark_row(JSRuntime* rt, const kiv_core::reactive::Node<Js>& n, JS_MarkFunc* mark) {
    JS_MarkValue(rt, n.value.get(), mark);
    if (n.compare_kind == Comparator::Custom) JS_MarkValue(rt, n.custom.get(), mark);
}

void signal_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    JsGraph* g = graph_of_runtime(rt);
    void* opaque = g ? JS_GetOpaque(value, g_signal_class) : nullptr;
    if (!opaque || !live(*g, from_opaque(opaque))) return;
    const auto& n = g->nodes[from_opaque(opaque).row];
    if (n.kind == NodeKind::Signal) mark_row(rt, n, mark);
}

void memo_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    JsGraph* g = graph_of_runtime(rt);
    void* opaque = g ? JS_GetOpaque(value, g_memo_class) : nullptr;
    if (!opaque || !live(*g, from_opaque(opaque))) return;
    const auto& n = g->nodes[from_opaque(opaque).row];
    // A memo still in the graph belongs to the graph, not to its object.
    if (n.kind == NodeKind::Memo && n.disposed && !disposing(n)) mark_row(rt, n, mark);
}

void finalize_row(JSRuntime* rt, JSValue value, JSClassID class_id) {
    JsGraph* g = graph_of_runtime(rt);
    void* opaque = g ? JS_GetOpaque(value, class_id) : nullptr;
    if (!opaque) return;
    const Handle h = from_opaque(opaque);
    if (!live(*g, h)) return;
    auto& n = g->nodes[h.row];
    n.keep = false;
    if (n.kind == NodeKind::Signal) {
        // Unlinks the row from its readers, frees it and releases what it held.
        g->dispose(h.row);
    } else if (n.kind == NodeKind::Memo && n.disposed && !disposing(n)) {
        kiv_core::reactive::Held<Js> held = g->release(h.row);
    }
    // A live memo stays in the graph until its owner disposes it; one being disposed is freed by
    // its disposal now that nothing keeps it.
}

void signal_finalize(JSRuntime* rt, JSValue value) { finalize_row(rt, value, g_signal_class); }
void memo_finalize(JSRuntime* rt, JSValue value) { finalize_row(rt, value, g_memo_class); }

// --- making rows ---

// The comparator an options object asks for.
std::optional<Compare<Js>> compare_of(JSContext* ctx, JSValueConst options) {
    Compare<Js> compare;
    if (!JS_IsObject(options)) return compare;
    JSValue equals = JS_GetPropertyStr(ctx, options, "equals");
    if (JS_IsException(equals)) return std::nullopt;
    if (JS_IsFunction(ctx, equals)) {
        compare.kind = Comparator::Custom;
        compare.custom = Ref::take(ctx, equals);
        return compare;
    }
    if (JS_VALUE_GET_TAG(equals) == JS_TAG_BOOL && !JS_VALUE_GET_BOOL(equals)) compare.kind = Comparator::Always;
    JS_FreeValue(ctx, equals);
    return compare;
}

JSValue object_for(JSContext* ctx, JsGraph& g, Row row, JSClassID class_id) {
    JSValue object = JS_NewObjectClass(ctx, int(class_id));
    if (JS_IsException(object)) {
        // Nothing will ever refer to the row: it goes as an unwrapped row does.
        auto& n = g.nodes[row];
        n.keep = false;
        if (n.kind == NodeKind::Signal)
            g.dispose(row);
        else if (n.disposed)
            kiv_core::reactive::Held<Js> held = g.release(row);
        return object;
    }
    JS_SetOpaque(object, to_opaque(Handle{row, g.nodes[row].generation}));
    return object;
}

JSValue make_signal(JSContext* ctx, JsGraph& g, JSValueConst initial, Compare<Js> compare) {
    Ref value = Ref::dup(ctx, initial);
    // No owner: a signal lives as long as its object.
    const Row row = g.alloc(NodeKind::Signal);
    auto& n = g.nodes[row];
    n.value = std::move(value);
    n.compare_kind = compare.kind;
    n.custom = std::move(compare.custom);
    n.keep = true;
    return object_for(ctx, g, row, g.host.signal_class);
}

JSValue make_memo(JSContext* ctx, JsGraph& g, JSValueConst compute, Compare<Js> compare) {
    const Row row = g.memo(Ref::dup(ctx, compute), Ref{}, std::move(compare), true);
    return object_for(ctx, g, row, g.host.memo_class);
}

// The effect body: calls the script function and keeps a returned function as the effect's
// cleanup; the effect's own value stays undefined.
JSValue effect_run(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    JSValue result = JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(result)) return result;
    JsGraph* g = graph_of(ctx);
    if (g && JS_IsFunction(ctx, result) && is_row(g->owner) && g->owner < g->nodes.size()) {
        (void)g->on_cleanup(Ref::take(ctx, result));
        return JS_UNDEFINED;
    }
    JS_FreeValue(ctx, result);
    return JS_UNDEFINED;
}

JSValue make_prototype(JSContext* ctx, JSValueConst function_proto, bool with_methods) {
    if (!with_methods) return JS_DupValue(ctx, function_proto);
    JSValue proto = JS_NewObjectProto(ctx, function_proto);
    if (JS_IsException(proto)) return proto;
    for (int method : {SET, UPDATE}) {
        JSAtom atom = JS_NewAtom(ctx, method_name(method));
        JSValue getter = JS_NewCFunctionMagic(ctx, bound_method, method_name(method), 0, JS_CFUNC_generic_magic, method);
        const int done = JS_DefinePropertyGetSet(ctx, proto, atom, getter, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
        JS_FreeAtom(ctx, atom);
        if (done < 0) {
            JS_FreeValue(ctx, proto);
            return JS_EXCEPTION;
        }
    }
    return proto;
}

}  // namespace

ClassIds class_ids() { return ClassIds{g_signal_class, g_memo_class, g_resource_class}; }

ClassIds register_classes(JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    if (g_signal_class == 0) {
        JS_NewClassID(&g_signal_class);
        JS_NewClassID(&g_memo_class);
        JS_NewClassID(&g_resource_class);
    }
    if (!JS_IsRegisteredClass(rt, g_signal_class)) {
        JSClassDef def{};
        def.class_name = "Signal";
        def.call = signal_call;
        def.finalizer = signal_finalize;
        def.gc_mark = signal_mark;
        JS_NewClass(rt, g_signal_class, &def);
    }
    if (!JS_IsRegisteredClass(rt, g_memo_class)) {
        JSClassDef def{};
        def.class_name = "Memo";
        def.call = signal_call;
        def.finalizer = memo_finalize;
        def.gc_mark = memo_mark;
        JS_NewClass(rt, g_memo_class, &def);
    }
    if (!JS_IsRegisteredClass(rt, g_resource_class)) {
        JSClassDef def{};
        def.class_name = "Resource";
        def.call = resource::call;
        def.finalizer = resource::finalize;
        def.gc_mark = resource::mark;
        JS_NewClass(rt, g_resource_class, &def);
    }
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue function_ctor = JS_GetPropertyStr(ctx, global, "Function");
    JSValue function_proto = JS_GetPropertyStr(ctx, function_ctor, "prototype");
    JS_FreeValue(ctx, function_ctor);
    JS_FreeValue(ctx, global);
    JSValue signal_proto = make_prototype(ctx, function_proto, true);
    if (!JS_IsException(signal_proto)) JS_SetClassProto(ctx, g_signal_class, signal_proto);
    JS_SetClassProto(ctx, g_memo_class, JS_DupValue(ctx, function_proto));
    JS_SetClassProto(ctx, g_resource_class, JS_DupValue(ctx, function_proto));
    JS_FreeValue(ctx, function_proto);
    return ClassIds{g_signal_class, g_memo_class, g_resource_class};
}

// --- native operations ---

JSValue signal(JSContext* ctx, int argc, JSValueConst* argv) {
    JsGraph* g = graph_of(ctx);
    if (!g) return no_graph(ctx);
    std::optional<Compare<Js>> compare = compare_of(ctx, argc > 1 ? argv[1] : JS_UNDEFINED);
    if (!compare) return JS_EXCEPTION;
    return make_signal(ctx, *g, argc > 0 ? argv[0] : JS_UNDEFINED, std::move(*compare));
}

JSValue memo(JSContext* ctx, JSValueConst compute, bool truthy) {
    JsGraph* g = graph_of(ctx);
    if (!g) return no_graph(ctx);
    Compare<Js> compare;
    if (truthy) compare.kind = Comparator::Truthy;
    return make_memo(ctx, *g, compute, std::move(compare));
}

// --- script exports ---

JSValue js_signal(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) { return signal(ctx, argc, argv); }

JSValue js_computed(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JsGraph* g = graph_of(ctx);
    if (!g) return no_graph(ctx);
    std::optional<Compare<Js>> compare = compare_of(ctx, argc > 1 ? argv[1] : JS_UNDEFINED);
    if (!compare) return JS_EXCEPTION;
    JSValue object = make_memo(ctx, *g, argc > 0 ? argv[0] : JS_UNDEFINED, std::move(*compare));
    if (JS_IsException(object)) return object;
    return finish(ctx, object);
}

JSValue js_effect(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JsGraph* g = graph_of(ctx);
    if (!g) return no_graph(ctx);
    JSValue function = argc > 0 ? argv[0] : JS_UNDEFINED;
    JSValue body = JS_NewCFunctionData(ctx, effect_run, 0, 0, 1, &function);
    if (JS_IsException(body)) return body;
    g->effect(NodeKind::UserEffect, Ref::take(ctx, body), Ref{});
    return finish(ctx, JS_UNDEFINED);
}

JSValue js_batch(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JsGraph* g = graph_of(ctx);
    if (!g) return no_graph(ctx);
    Ref function = Ref::dup(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    JSValue result = g->run_updates(false, [&] { return JS_Call(ctx, function.get(), JS_UNDEFINED, 0, nullptr); });
    function.reset();
    if (JS_IsException(result)) {
        keep_pending_exception(*g);
        result = JS_UNDEFINED;
    }
    return finish(ctx, result);
}

JSValue js_untracked(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JsGraph* g = graph_of(ctx);
    if (!g) return no_graph(ctx);
    const Row listener = std::exchange(g->listener, NO_ROW);
    JSValue result = JS_Call(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, JS_UNDEFINED, 0, nullptr);
    g->listener = listener;
    return result;
}

JSValue js_cleanup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JsGraph* g = graph_of(ctx);
    if (!g) return no_graph(ctx);
    JSValueConst function = argc > 0 ? argv[0] : JS_UNDEFINED;
    if (is_row(g->owner) && g->owner < g->nodes.size()) (void)g->on_cleanup(Ref::dup(ctx, function));
    return JS_DupValue(ctx, function);
}

}  // namespace kiv_js::reactive
