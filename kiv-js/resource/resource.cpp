#include "kiv-js/resource/resource.h"

#include "kiv-js/reactive/classes.h"
#include "kiv-js/web/event.h"

#include <array>
#include <string_view>

namespace kiv_js::resource {

namespace {

using reactive::JsGraph;
using reactive::Ref;

enum State : uint8_t { UNRESOLVED = 0, PENDING = 1, READY = 2, REFRESHING = 3, ERRORED = 4 };
constexpr std::array<const char*, 5> STATE_NAMES{"unresolved", "pending", "ready", "refreshing", "errored"};

// What one Resource object keeps; owned by the object, freed by its finalizer.
struct Record {
    bool has_source = false;
    Ref source;
    // Raised by every fetch, idle run and stop: a result applies only under the current number.
    uint64_t request = 0;
    uint8_t state = UNRESOLVED;
    bool loading = false;
    bool has_value = false;
    Ref value_signal;
    Ref error_signal;
    Ref state_signal;
    Ref trigger_signal;
    Ref fetcher;
    // The AbortSignal of the outstanding request; undefined when none.
    Ref abort_signal;
    bool refetching = false;
};

Record* record_of(JSValueConst object) {
    return static_cast<Record*>(JS_GetOpaque(object, reactive::class_ids().resource));
}

JSValue state_name(JSContext* ctx, uint8_t state) { return JS_NewString(ctx, STATE_NAMES[state]); }

void write_state(JSContext* ctx, Record& r) { reactive::set_signal(ctx, r.state_signal.get(), state_name(ctx, r.state)); }

// Runs `writes` as one update batch (joined when one is open), so dependants run once after it.
template <typename F>
void in_batch(JSContext* ctx, F&& writes) {
    JsGraph* g = reactive::graph_of(ctx);
    if (!g) {
        writes();
        return;
    }
    g->run_updates(false, writes);
}

// Applies the outcome of request `number` (its reference passes in) unless a later request or a
// stop has superseded it.
void settle(JSContext* ctx, Record& r, uint64_t number, bool failed, JSValue outcome) {
    if (number != r.request || !r.loading) {
        JS_FreeValue(ctx, outcome);
        return;
    }
    r.loading = false;
    r.state = failed ? ERRORED : READY;
    if (!failed) r.has_value = true;
    Ref done = std::exchange(r.abort_signal, Ref{});
    in_batch(ctx, [&] {
        if (failed) {
            reactive::set_signal(ctx, r.error_signal.get(), outcome);
        } else {
            reactive::set_signal(ctx, r.value_signal.get(), outcome);
            reactive::set_signal(ctx, r.error_signal.get(), JS_UNDEFINED);
        }
        write_state(ctx, r);
    });
}

// The two reactions given to a thenable's `then`: magic 0 settles with a value, 1 with an error.
// Data: the Resource object and the request number.
JSValue settle_reaction(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int failed, JSValue* data) {
    Record* r = record_of(data[0]);
    double number = 0;
    if (!r || JS_ToFloat64(ctx, &number, data[1]) < 0) return JS_UNDEFINED;
    settle(ctx, *r, uint64_t(number), failed != 0, JS_DupValue(ctx, argc > 0 ? argv[0] : JS_UNDEFINED));
    return reactive::finish(ctx, JS_UNDEFINED);
}

// Aborts a request's signal with the default reason; what a listener throws was reported by the
// dispatch, and a failure to abort leaves nothing pending for the cleanup's caller.
void abort_request(JSContext* ctx, JSValueConst signal) {
    if (!web::event::abort(ctx, signal, JS_UNDEFINED)) JS_FreeValue(ctx, JS_GetException(ctx));
}

// The cleanup of each run: the outstanding request is stopped and its signal aborted.
JSValue stop(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    Record* r = record_of(data[0]);
    if (!r) return JS_UNDEFINED;
    ++r->request;
    r->loading = false;
    Ref taken = std::exchange(r->abort_signal, Ref{});
    if (taken) abort_request(ctx, taken.get());
    return JS_UNDEFINED;
}

bool idle_source(JSValueConst value) {
    return JS_IsNull(value) || JS_IsUndefined(value) ||
           (JS_VALUE_GET_TAG(value) == JS_TAG_BOOL && !JS_VALUE_GET_BOOL(value));
}

// Starts a request for the source value (or goes idle); undefined, or the exception marker when
// the abort signal could not be made.
JSValue start(JSContext* ctx, JSValueConst object, Record& r, JSValueConst source) {
    if (r.has_source && idle_source(source)) {
        r.refetching = false;
        ++r.request;
        r.loading = false;
        r.state = r.has_value ? READY : UNRESOLVED;
        write_state(ctx, r);
        return JS_UNDEFINED;
    }
    const bool refetching = std::exchange(r.refetching, false);
    const uint64_t number = ++r.request;
    r.loading = true;
    r.state = r.has_value ? REFRESHING : PENDING;
    web::js::Result<web::js::V> signal = web::event::new_signal(ctx);
    if (!signal) return JS_EXCEPTION;
    r.abort_signal = Ref::take(ctx, signal->release());
    write_state(ctx, r);

    JSValue info = JS_NewObject(ctx);
    if (JS_IsException(info)) return info;
    if (JS_SetPropertyStr(ctx, info, "signal", r.abort_signal.dup()) < 0 ||
        JS_SetPropertyStr(ctx, info, "refetching", JS_NewBool(ctx, refetching)) < 0) {
        JS_FreeValue(ctx, info);
        return JS_EXCEPTION;
    }
    Ref fetcher = r.fetcher;
    JSValueConst with_source[2] = {source, info};
    JSValue result = r.has_source ? JS_Call(ctx, fetcher.get(), JS_UNDEFINED, 2, with_source)
                                  : JS_Call(ctx, fetcher.get(), JS_UNDEFINED, 1, &info);
    JS_FreeValue(ctx, info);
    if (JS_IsException(result)) {
        settle(ctx, r, number, true, JS_GetException(ctx));
        return JS_UNDEFINED;
    }
    if (!JS_IsObject(result)) {
        settle(ctx, r, number, false, result);
        return JS_UNDEFINED;
    }
    JSValue then = JS_GetPropertyStr(ctx, result, "then");
    if (JS_IsException(then)) {
        JS_FreeValue(ctx, result);
        settle(ctx, r, number, true, JS_GetException(ctx));
        return JS_UNDEFINED;
    }
    if (!JS_IsFunction(ctx, then)) {
        JS_FreeValue(ctx, then);
        settle(ctx, r, number, false, result);
        return JS_UNDEFINED;
    }
    JSValue data[2] = {JS_DupValue(ctx, object), JS_NewFloat64(ctx, double(number))};
    JSValue reactions[2] = {JS_NewCFunctionData(ctx, settle_reaction, 1, 0, 2, data),
                            JS_NewCFunctionData(ctx, settle_reaction, 1, 1, 2, data)};
    JS_FreeValue(ctx, data[0]);
    JSValue chained = JS_EXCEPTION;
    if (!JS_IsException(reactions[0]) && !JS_IsException(reactions[1]))
        chained = JS_Call(ctx, then, result, 2, reactions);
    JS_FreeValue(ctx, reactions[0]);
    JS_FreeValue(ctx, reactions[1]);
    JS_FreeValue(ctx, then);
    JS_FreeValue(ctx, result);
    if (JS_IsException(chained))
        settle(ctx, r, number, true, JS_GetException(ctx));
    else
        JS_FreeValue(ctx, chained);
    return JS_UNDEFINED;
}

// The render effect's body, bound to the Resource object.
JSValue load(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    JSValueConst object = data[0];
    Record* r = record_of(object);
    JsGraph* g = reactive::graph_of(ctx);
    if (!r || !g) return JS_UNDEFINED;
    if (std::optional<reactive::Row> trigger = reactive::signal_row(*g, r->trigger_signal.get()))
        g->track_read(*trigger);
    Ref source;
    if (r->has_source) {
        if (JS_IsFunction(ctx, r->source.get())) {
            JSValue value = JS_Call(ctx, r->source.get(), JS_UNDEFINED, 0, nullptr);
            if (JS_IsException(value)) return value;
            source = Ref::take(ctx, value);
        } else {
            source = r->source;
        }
    }
    JSValue cleanup = JS_NewCFunctionData(ctx, stop, 0, 0, 1, data);
    if (JS_IsException(cleanup)) return cleanup;
    reactive::add_cleanup(ctx, cleanup);
    const reactive::Row listener = std::exchange(g->listener, kiv_core::reactive::NO_ROW);
    JSValue result = start(ctx, object, *r, source.get());
    g->listener = listener;
    return result;
}

// --- the object's methods; data: the Resource object ---

enum MethodKind : int { LOADING, ERROR, STATE, REFETCH, MUTATE };

JSValue read_signal(JSContext* ctx, const Ref& signal) { return JS_Call(ctx, signal.get(), JS_UNDEFINED, 0, nullptr); }

JSValue method(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int kind, JSValue* data) {
    Record* r = record_of(data[0]);
    if (!r) return JS_UNDEFINED;
    switch (kind) {
    case LOADING: {
        JSValue state = read_signal(ctx, r->state_signal);
        if (JS_IsException(state)) return state;
        const char* text = JS_IsString(state) ? JS_ToCString(ctx, state) : nullptr;
        const bool loading = text && (std::string_view(text) == "pending" || std::string_view(text) == "refreshing");
        JS_FreeCString(ctx, text);
        JS_FreeValue(ctx, state);
        return JS_NewBool(ctx, loading);
    }
    case ERROR:
        return read_signal(ctx, r->error_signal);
    case STATE:
        return read_signal(ctx, r->state_signal);
    case REFETCH: {
        r->refetching = true;
        JSValueConst current = reactive::peek(ctx, r->trigger_signal.get());
        JSValue next = JS_NewInt32(ctx, 1);
        if (JS_VALUE_GET_TAG(current) == JS_TAG_INT && JS_VALUE_GET_INT(current) < INT32_MAX)
            next = JS_NewInt32(ctx, JS_VALUE_GET_INT(current) + 1);
        else if (JS_IsNumber(current))
            next = JS_NewFloat64(ctx, (JS_VALUE_GET_TAG(current) == JS_TAG_INT ? double(JS_VALUE_GET_INT(current))
                                                                               : JS_VALUE_GET_FLOAT64(current)) +
                                          1);
        reactive::set_signal(ctx, r->trigger_signal.get(), next);
        return reactive::finish(ctx, JS_UNDEFINED);
    }
    case MUTATE: {
        JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
        r->has_value = true;
        if (!r->loading) r->state = READY;
        in_batch(ctx, [&] {
            reactive::set_signal(ctx, r->value_signal.get(), JS_DupValue(ctx, value));
            reactive::set_signal(ctx, r->error_signal.get(), JS_UNDEFINED);
            write_state(ctx, *r);
        });
        return reactive::finish(ctx, JS_DupValue(ctx, value));
    }
    }
    return JS_UNDEFINED;
}

struct MethodSpec {
    const char* name;
    int length;
    MethodKind kind;
};
constexpr std::array<MethodSpec, 5> METHODS{{
    {"loading", 0, LOADING},
    {"error", 0, ERROR},
    {"state", 0, STATE},
    {"refetch", 0, REFETCH},
    {"mutate", 1, MUTATE},
}};

Ref make_signal(JSContext* ctx, JSValueConst initial) {
    JSValueConst args[1] = {initial};
    return Ref::take(ctx, reactive::signal(ctx, 1, args));
}

}  // namespace

JSValue js_resource(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JsGraph* g = reactive::graph_of(ctx);
    if (!g) return JS_ThrowInternalError(ctx, "%s", "this script VM has no reactive graph");
    JSValueConst a = argc > 0 ? argv[0] : JS_UNDEFINED;
    JSValueConst b = argc > 1 ? argv[1] : JS_UNDEFINED;
    JSValueConst c = argc > 2 ? argv[2] : JS_UNDEFINED;
    bool has_source = false;
    JSValueConst fetcher, options;
    if (JS_IsFunction(ctx, b)) {
        has_source = true;
        fetcher = b;
        options = c;
    } else if (JS_IsFunction(ctx, a)) {
        fetcher = a;
        options = b;
    } else {
        return JS_ThrowTypeError(ctx, "%s", "resource: the fetcher is not a function");
    }
    bool has_initial = false;
    Ref initial = Ref::dup(ctx, JS_UNDEFINED);
    if (JS_IsObject(options)) {
        JSAtom atom = JS_NewAtom(ctx, "initialValue");
        const int has = JS_HasProperty(ctx, options, atom);
        JS_FreeAtom(ctx, atom);
        if (has < 0) return JS_EXCEPTION;
        if (has) {
            JSValue value = JS_GetPropertyStr(ctx, options, "initialValue");
            if (JS_IsException(value)) return value;
            initial = Ref::take(ctx, value);
            has_initial = true;
        }
    }

    auto record = std::make_unique<Record>();
    record->has_source = has_source;
    if (has_source) record->source = Ref::dup(ctx, a);
    record->fetcher = Ref::dup(ctx, fetcher);
    record->has_value = has_initial;
    record->state = has_initial ? READY : UNRESOLVED;
    record->value_signal = make_signal(ctx, initial.get());
    record->error_signal = make_signal(ctx, JS_UNDEFINED);
    JSValue name = state_name(ctx, record->state);
    record->state_signal = make_signal(ctx, name);
    JS_FreeValue(ctx, name);
    JSValue zero = JS_NewInt32(ctx, 0);
    record->trigger_signal = make_signal(ctx, zero);
    for (const Ref* s : {&record->value_signal, &record->error_signal, &record->state_signal, &record->trigger_signal})
        if (JS_IsException(s->get())) return JS_EXCEPTION;

    JSValue object = JS_NewObjectClass(ctx, int(reactive::class_ids().resource));
    if (JS_IsException(object)) return object;
    JS_SetOpaque(object, record.release());
    for (const MethodSpec& m : METHODS) {
        JSValue function = JS_NewCFunctionData(ctx, method, m.length, m.kind, 1, &object);
        if (JS_IsException(function) ||
            JS_DefinePropertyValueStr(ctx, object, m.name, function, JS_PROP_C_W_E) < 0) {
            JS_FreeValue(ctx, object);
            return JS_EXCEPTION;
        }
    }
    JSValue body = JS_NewCFunctionData(ctx, load, 0, 0, 1, &object);
    if (JS_IsException(body)) {
        JS_FreeValue(ctx, object);
        return body;
    }
    g->effect(reactive::NodeKind::RenderEffect, Ref::take(ctx, body), Ref{});
    JSValue done = reactive::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(done)) {
        JS_FreeValue(ctx, object);
        return done;
    }
    return object;
}

JSValue call(JSContext* ctx, JSValueConst function, JSValueConst, int, JSValueConst*, int) {
    Record* r = record_of(function);
    if (!r) return JS_UNDEFINED;
    return read_signal(ctx, r->value_signal);
}

void finalize(JSRuntime*, JSValue value) { delete record_of(value); }

void mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_function) {
    const Record* r = record_of(value);
    if (!r) return;
    for (const Ref* held : {&r->value_signal, &r->error_signal, &r->state_signal, &r->trigger_signal, &r->fetcher,
                            &r->abort_signal, &r->source})
        JS_MarkValue(rt, held->get(), mark_function);
}

}  // namespace kiv_js::resource
