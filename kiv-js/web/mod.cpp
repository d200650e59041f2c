#include "kiv-js/web/mod.h"

#include "kiv-core/log/log.h"
#include "kiv-js/sandbox/sandbox.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/event.h"
#include "kiv-js/web/iterator.h"
#include "kiv-js/web/microtask.h"
#include "kiv-js/web/url.h"
#include "kiv-js/web/encoding.h"
#include "kiv-js/web/blob.h"
#include "kiv-js/web/headers.h"
#include "kiv-js/web/fetch/fetch.h"
#include "kiv-js/web/format/mod.h"
#include "kiv-js/web/streams/readable.h"
#include "kiv-js/web/streams/writable.h"
#include "kiv-js/web/streams/transform.h"
#include "kiv-js/web/streams/text.h"
// WebSocket
#include "kiv-js/web/websocket.h"

#include <fmt/core.h>

#include <cmath>
#include <cstddef>
#include <new>
#include <span>
#include <exception>
#include <limits>

namespace kiv_js::web {

thread_local uint32_t FINALIZING = 0;

namespace {

namespace log = kiv_core::log;
using js::Result;
using js::V;

// Class ids are process-wide; each runtime registers the classes on first use.
JSClassID g_object_class = 0;
JSClassID g_function_class = 0;
JSClassID g_state_class = 0;

// The web state lives behind the opaque pointer of an object kept in the context's prototype slot
// of a private class, so it dies with the context even where no host state exists.
void registry_state_finalize(JSRuntime*, JSValue value) { delete static_cast<Web*>(JS_GetOpaque(value, g_state_class)); }

void registry_state_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_func) {
    auto* state = static_cast<Web*>(JS_GetOpaque(value, g_state_class));
    if (!state) return;
    state->trace([&](JSValueConst v) { JS_MarkValue(rt, v, mark_func); });
}

void registry_register_runtime(JSRuntime* rt) {
    // Hosts may start on several engine threads at once: the ids are taken exactly once.
    static const bool ids_taken = [] {
        JS_NewClassID(&g_state_class);
        JS_NewClassID(&g_object_class);
        JS_NewClassID(&g_function_class);
        return true;
    }();
    (void)ids_taken;
    if (!JS_IsRegisteredClass(rt, g_state_class)) {
        JSClassDef def{};
        def.class_name = "WebState";
        def.finalizer = registry_state_finalize;
        def.gc_mark = registry_state_mark;
        JS_NewClass(rt, g_state_class, &def);
    }
    if (!JS_IsRegisteredClass(rt, g_object_class)) {
        JSClassDef def{};
        def.class_name = "WebObject";
        def.finalizer = finalize;
        def.gc_mark = mark;
        JS_NewClass(rt, g_object_class, &def);
    }
    if (!JS_IsRegisteredClass(rt, g_function_class)) {
        JSClassDef def{};
        def.class_name = "WebFunction";
        def.finalizer = finalize_closure;
        def.gc_mark = mark_closure;
        def.call = call_closure;
        JS_NewClass(rt, g_function_class, &def);
    }
}

V registry_global(JSContext* ctx) { return V::take(ctx, JS_GetGlobalObject(ctx)); }

// A new named native function; failure leaves the exception pending.
Result<V> registry_function(JSContext* ctx, JSCFunction* body, const char* name, int length, JSCFunctionEnum kind) {
    V out = V::take(ctx, JS_NewCFunction2(ctx, body, name, length, kind, 0));
    if (out.is_exception()) return js::thrown();
    return out;
}

bool registry_define_atom(JSContext* ctx, JSValueConst object, JSAtom atom, V value, int flags) {
    return JS_DefinePropertyValue(ctx, object, atom, value.release(), flags) >= 0;
}

bool registry_define_named(JSContext* ctx, JSValueConst object, const char* name, V value, int flags) {
    return JS_DefinePropertyValueStr(ctx, object, name, value.release(), flags) >= 0;
}

// A constant as the engine stores it: a whole 32-bit number as an integer, anything else a double.
JSValue registry_constant(JSContext* ctx, double value) {
    const bool whole = std::isfinite(value) && std::trunc(value) == value && value >= -2147483648.0 &&
                       value <= 2147483647.0 && !(value == 0 && std::signbit(value));
    return whole ? JS_NewInt32(ctx, static_cast<int32_t>(value)) : JS_NewFloat64(ctx, value);
}

// Makes one class: its prototype and constructor with every member. Failure leaves the exception
// pending; nothing made is kept.
Result<std::pair<V, V>> registry_make_class(JSContext* ctx, const Web& state, const Spec& spec,
                                   const std::vector<V>& prototypes, const std::vector<V>& constructors) {
    V proto = V::take(ctx, JS_NewObject(ctx));
    if (proto.is_exception()) return js::thrown();
    const size_t parent = spec.parent ? size_t(*spec.parent) : CLASS_COUNT;
    if (parent < CLASS_COUNT && prototypes[parent].is_object())
        if (JS_SetPrototype(ctx, proto.get(), prototypes[parent].get()) < 0) return js::thrown();

    Result<V> ctor = registry_function(ctx, spec.constructor ? spec.constructor : illegal_constructor, spec.name,
                                     spec.constructor ? spec.length : 0,
                                     spec.callable ? JS_CFUNC_constructor_or_func : JS_CFUNC_constructor);
    if (!ctor) return js::thrown();
    JS_SetConstructor(ctx, ctor->get(), proto.get());
    if (parent < CLASS_COUNT && constructors[parent].is_object())
        if (JS_SetPrototype(ctx, ctor->get(), constructors[parent].get()) < 0) return js::thrown();

    // A list-like class's `[Symbol.iterator]` is its `entries` function itself, not a copy of it.
    std::optional<std::pair<JSCFunction*, V>> entries;
    for (const Method& method : spec.methods) {
        const char* name = method.key.name;
        if (method.key.is_symbol)
            name = method.key.symbol == WellKnown::Iterator ? "[Symbol.iterator]" : "[Symbol.asyncIterator]";
        Result<V> fn = method.key.is_symbol && method.key.symbol == WellKnown::Iterator && entries &&
                               entries->first == method.function
                           ? Result<V>(entries->second.copy())
                           : registry_function(ctx, method.function, name, method.length, JS_CFUNC_generic);
        if (!fn) return js::thrown();
        if (!method.key.is_symbol && std::string_view(name) == "entries") entries.emplace(method.function, fn->copy());
        const int flags = JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE | (method.enumerable ? JS_PROP_ENUMERABLE : 0);
        if (method.key.is_symbol) {
            const V& symbol =
                method.key.symbol == WellKnown::Iterator ? state.iterator_symbol : state.async_iterator_symbol;
            JSAtom atom = JS_ValueToAtom(ctx, symbol.get());
            if (atom == JS_ATOM_NULL) return js::thrown();
            const bool ok = registry_define_atom(ctx, proto.get(), atom, std::move(*fn), flags);
            JS_FreeAtom(ctx, atom);
            if (!ok) return js::thrown();
        } else if (!registry_define_named(ctx, proto.get(), name, std::move(*fn), flags)) {
            return js::thrown();
        }
    }
    for (const Accessor& accessor : spec.accessors) {
        Result<V> getter = registry_function(ctx, accessor.getter, accessor.name, 0, JS_CFUNC_generic);
        if (!getter) return js::thrown();
        V setter;
        if (accessor.setter) {
            Result<V> made = registry_function(ctx, accessor.setter, accessor.name, 1, JS_CFUNC_generic);
            if (!made) return js::thrown();
            setter = std::move(*made);
        }
        JSAtom atom = JS_NewAtom(ctx, accessor.name);
        const int rc = JS_DefineProperty(ctx, proto.get(), atom, JS_UNDEFINED, getter->get(), setter.get(),
                                         JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_CONFIGURABLE |
                                             JS_PROP_CONFIGURABLE | JS_PROP_HAS_ENUMERABLE | JS_PROP_ENUMERABLE);
        JS_FreeAtom(ctx, atom);
        if (rc < 0) return js::thrown();
    }
    for (const StaticMethod& method : spec.statics) {
        Result<V> fn = registry_function(ctx, method.function, method.name, method.length, JS_CFUNC_generic);
        if (!fn) return js::thrown();
        if (!registry_define_named(ctx, ctor->get(), method.name, std::move(*fn), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE))
            return js::thrown();
    }
    for (const Constant& constant : spec.constants) {
        for (JSValueConst holder : {ctor->get(), proto.get()})
            if (JS_DefinePropertyValueStr(ctx, holder, constant.name, registry_constant(ctx, constant.value),
                                          JS_PROP_ENUMERABLE) < 0)
                return js::thrown();
    }
    {
        Result<V> tag = js::string(ctx, spec.name);
        if (!tag) return js::thrown();
        JSAtom atom = JS_ValueToAtom(ctx, state.to_string_tag_symbol.get());
        if (atom == JS_ATOM_NULL) return js::thrown();
        const bool ok = registry_define_atom(ctx, proto.get(), atom, std::move(*tag), JS_PROP_CONFIGURABLE);
        JS_FreeAtom(ctx, atom);
        if (!ok) return js::thrown();
    }
    return std::make_pair(std::move(proto), std::move(*ctor));
}

// The symbols a build needs, read while the state is made (before any script runs on the host).
bool registry_take_symbols(JSContext* ctx, Web& state) {
    V global = registry_global(ctx);
    Result<V> symbol = js::get(ctx, global.get(), "Symbol");
    if (!symbol) return false;
    Result<V> iterator = js::get(ctx, symbol->get(), "iterator");
    if (!iterator) return false;
    Result<V> async_iterator = js::get(ctx, symbol->get(), "asyncIterator");
    if (!async_iterator) return false;
    Result<V> tag = js::get(ctx, symbol->get(), "toStringTag");
    if (!tag) return false;
    state.iterator_symbol = std::move(*iterator);
    state.async_iterator_symbol = std::move(*async_iterator);
    state.to_string_tag_symbol = std::move(*tag);
    V probe = V::take(ctx, JS_NewCFunction2(ctx, illegal_constructor, "", 0, JS_CFUNC_generic, 0));
    if (probe.is_exception()) return false;
    state.function_proto = V::take(ctx, JS_GetPrototype(ctx, probe.get()));
    return true;
}

}  // namespace

// --- The registry's tables ---

std::span<const std::span<const Spec>> class_lists() {
    // Build order; a module adds its list at its place.
    static const std::vector<std::span<const Spec>> lists{
        event::classes(),
        iterator::classes(),
        url::classes(),
        encoding::classes(),
        blob::classes(),
        fetch::header_classes(),
        format::classes(),
        streams::strategy_classes(),
        streams::readable::classes(),
        streams::internal_classes(),
        streams::writable::classes(),
        streams::transform::classes(),
        streams::text::classes(),
        fetch::classes(),
        // WebSocket
        websocket::classes(),
    };
    return lists;
}

std::span<const Function> global_functions() {
    static const Function functions[] = {
        {"fetch", fetch::fetch_function, 1},
    };
    return functions;
}

const std::vector<std::string_view>& global_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (std::span<const Spec> list : class_lists())
            for (const Spec& spec : list)
                if (spec.global) out.emplace_back(spec.name);
        for (const Function& function : global_functions()) out.emplace_back(function.name);
        out.emplace_back("Intl");
        return out;
    }();
    return names;
}

const Spec* global_value(std::string_view name) {
    for (std::span<const Spec> list : class_lists())
        for (const Spec& spec : list)
            if (spec.global && name == spec.name) return &spec;
    return nullptr;
}

const Spec* spec_of(ClassIndex index) {
    for (std::span<const Spec> list : class_lists())
        for (const Spec& spec : list)
            if (spec.class_index == index) return &spec;
    return nullptr;
}

// --- The web state ---

void Web::free_all() {
    std::vector<V> protos = std::move(prototypes);
    prototypes.clear();
    std::vector<V> ctors = std::move(constructors);
    constructors.clear();
    protos.clear();
    ctors.clear();
    promise_then = V();
    std::vector<V> cached = std::move(cached_functions);
    cached_functions.clear();
    cached.clear();
    iterator_symbol = V();
    async_iterator_symbol = V();
    to_string_tag_symbol = V();
    function_proto = V();
    // The registered URLs hold blob bytes only; dropping them never runs script.
    blob_urls.reset();
    intrinsic_date = V();
    date_get_time = V();
    date_get_timezone_offset = V();
    fetch::free_fetches(fetches);
}

void Web::trace(const std::function<void(JSValueConst)>& mark_value) const {
    for (const V& v : prototypes) mark_value(v.get());
    for (const V& v : constructors) mark_value(v.get());
    mark_value(promise_then.get());
    for (const V& v : cached_functions) mark_value(v.get());
    mark_value(iterator_symbol.get());
    mark_value(async_iterator_symbol.get());
    mark_value(to_string_tag_symbol.get());
    mark_value(function_proto.get());
    mark_value(intrinsic_date.get());
    mark_value(date_get_time.get());
    mark_value(date_get_timezone_offset.get());
    if (fetches) fetch::trace_fetches(*fetches, mark_value);
}

Web* web(JSContext* ctx) {
    registry_register_runtime(JS_GetRuntime(ctx));
    {
        V holder = V::take(ctx, JS_GetClassProto(ctx, g_state_class));
        if (auto* state = static_cast<Web*>(JS_GetOpaque(holder.get(), g_state_class))) return state;
    }
    V holder = V::take(ctx, JS_NewObjectProtoClass(ctx, JS_NULL, g_state_class));
    if (holder.is_exception()) return nullptr;
    auto state = std::make_unique<Web>();
    state->object_class = g_object_class;
    state->function_class = g_function_class;
    if (!registry_take_symbols(ctx, *state)) return nullptr;
    Web* raw = state.release();
    JS_SetOpaque(holder.get(), raw);
    JS_SetClassProto(ctx, g_state_class, holder.release());
    // The host releases the state's values with the other members, before the context goes.
    if (state::State* host_state = state::of(ctx))
        host_state->on_release(state::Member::Web, [](JSContext* c) {
            V h = V::take(c, JS_GetClassProto(c, g_state_class));
            if (auto* s = static_cast<Web*>(JS_GetOpaque(h.get(), g_state_class))) s->free_all();
        });
    return raw;
}

// --- Building ---

void register_classes(JSContext* ctx) { registry_register_runtime(JS_GetRuntime(ctx)); }

bool build(JSContext* ctx) {
    register_classes(ctx);
    Web* state = web(ctx);
    if (!state) return true;
    if (state->built) return false;
    // Set first: a build entered again through script code that the reads below run returns at once.
    state->built = true;
    V global = registry_global(ctx);
    Result<V> promise = js::get(ctx, global.get(), "Promise");
    if (!promise) return true;
    Result<V> promise_proto = js::get(ctx, promise->get(), "prototype");
    if (!promise_proto) return true;
    Result<V> then = js::get(ctx, promise_proto->get(), "then");
    if (!then) return true;

    std::vector<V> prototypes(CLASS_COUNT);
    std::vector<V> constructors(CLASS_COUNT);
    for (std::span<const Spec> list : class_lists()) {
        for (const Spec& spec : list) {
            Result<std::pair<V, V>> made = registry_make_class(ctx, *state, spec, prototypes, constructors);
            if (!made) return true;
            prototypes[size_t(spec.class_index)] = std::move(made->first);
            constructors[size_t(spec.class_index)] = std::move(made->second);
        }
    }
    // List iterators inherit the language's iterator behaviour.
    {
        V array = V::take(ctx, JS_NewArray(ctx));
        if (array.is_exception()) return true;
        Result<V> values = js::invoke(ctx, array.get(), "values");
        if (!values) return true;
        V array_iterator_proto = V::take(ctx, JS_GetPrototype(ctx, values->get()));
        if (array_iterator_proto.is_exception()) return true;
        V iterator_proto = V::take(ctx, JS_GetPrototype(ctx, array_iterator_proto.get()));
        if (iterator_proto.is_exception()) return true;
        const V& ours = prototypes[size_t(ClassIndex::Iterator)];
        if (ours.is_object() && iterator_proto.is_object())
            if (JS_SetPrototype(ctx, ours.get(), iterator_proto.get()) < 0) return true;
    }
    state->prototypes = std::move(prototypes);
    state->constructors = std::move(constructors);
    state->promise_then = std::move(*then);
    return false;
}

namespace {

Result<V> registry_class_slot(JSContext* ctx, ClassIndex index, bool prototype) {
    if (build(ctx)) return js::thrown();
    Web* state = web(ctx);
    const std::vector<V>& list = prototype ? state->prototypes : state->constructors;
    const size_t at = size_t(index);
    // A failed build leaves the lists empty; a class whose module is not part of the registry has
    // an empty slot.
    if (at >= list.size() || !list[at].is_object())
        return tl::unexpected(js::type_error(ctx, "this web class is not available"));
    return list[at].copy();
}

}  // namespace

Result<V> prototype_of(JSContext* ctx, ClassIndex index) { return registry_class_slot(ctx, index, true); }
Result<V> constructor_of(JSContext* ctx, ClassIndex index) { return registry_class_slot(ctx, index, false); }

JSValue illegal_constructor(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    js::type_error(ctx, "Illegal constructor");
    return JS_EXCEPTION;
}

// --- Installing ---

Result<void> install(JSContext* ctx) {
    if (!web(ctx)) return js::thrown();
    if (!event::install_dom_exception(ctx)) return js::thrown();
    V global = registry_global(ctx);
    if (Result<void> dates = format::install_date_methods(ctx, global.get()); !dates) return js::thrown();
    if (!microtask::install(ctx, global.get())) return js::thrown();
    // Numbers and big integers format through the locale formats, one function object each.
    for (const char* owner : {"Number", "BigInt"}) {
        Result<V> constructor = js::get(ctx, global.get(), owner);
        if (!constructor) return js::thrown();
        Result<V> proto = js::get(ctx, constructor->get(), "prototype");
        if (!proto) return js::thrown();
        if (!proto->is_object()) continue;
        Result<V> function = registry_function(ctx, format::number_to_locale_string, "toLocaleString", 0, JS_CFUNC_generic);
        if (!function || !registry_define_named(ctx, proto->get(), "toLocaleString", std::move(*function),
                                                JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE))
            return js::thrown();
    }
    const std::vector<std::string_view>& names = global_names();
    for (size_t i = 0; i < names.size(); ++i) {
        V getter = V::take(ctx, JS_NewCFunctionData(ctx, lazy_get, 0, int(i), 0, nullptr));
        if (getter.is_exception()) return js::thrown();
        V setter = V::take(ctx, JS_NewCFunctionData(ctx, lazy_set, 1, int(i), 0, nullptr));
        if (setter.is_exception()) return js::thrown();
        JSAtom atom = JS_NewAtomLen(ctx, names[i].data(), names[i].size());
        const int rc = JS_DefineProperty(ctx, global.get(), atom, JS_UNDEFINED, getter.get(), setter.get(),
                                         JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_CONFIGURABLE |
                                             JS_PROP_CONFIGURABLE | JS_PROP_HAS_ENUMERABLE);
        JS_FreeAtom(ctx, atom);
        if (rc < 0) return js::thrown();
    }
    return {};
}

namespace {

// The registry's value of a global name.
Result<V> registry_produce(JSContext* ctx, std::string_view name) {
    if (const Spec* spec = global_value(name)) return constructor_of(ctx, spec->class_index);
    if (name == "Intl") return format::make_intl(ctx);
    for (const Function& function : global_functions())
        if (name == function.name) return registry_function(ctx, function.function, function.name, function.length,
                                                          JS_CFUNC_generic);
    return tl::unexpected(js::type_error(ctx, "unknown global"));
}

}  // namespace

JSValue lazy_get(JSContext* ctx, JSValueConst, int, JSValueConst*, int magic, JSValue*) {
    const std::vector<std::string_view>& names = global_names();
    if (magic < 0 || size_t(magic) >= names.size()) return JS_UNDEFINED;
    V global = registry_global(ctx);
    for (std::string_view name : names) {
        JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
        JSPropertyDescriptor desc{};
        const int found = JS_GetOwnProperty(ctx, &desc, global.get(), atom);
        if (found < 0) {
            JS_FreeAtom(ctx, atom);
            return JS_EXCEPTION;
        }
        if (found == 0) {
            JS_FreeAtom(ctx, atom);
            continue;
        }
        JS_FreeValue(ctx, desc.value);
        JS_FreeValue(ctx, desc.getter);
        JS_FreeValue(ctx, desc.setter);
        // A data property was materialised already, or a script put it there.
        if (!(desc.flags & JS_PROP_GETSET)) {
            JS_FreeAtom(ctx, atom);
            continue;
        }
        Result<V> value = registry_produce(ctx, name);
        if (!value) {
            JS_FreeAtom(ctx, atom);
            return JS_EXCEPTION;
        }
        const bool ok = registry_define_atom(ctx, global.get(), atom, std::move(*value), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
        JS_FreeAtom(ctx, atom);
        if (!ok) return JS_EXCEPTION;
    }
    const std::string_view asked = names[size_t(magic)];
    JSAtom atom = JS_NewAtomLen(ctx, asked.data(), asked.size());
    JSValue out = JS_GetProperty(ctx, global.get(), atom);
    JS_FreeAtom(ctx, atom);
    return out;
}

JSValue lazy_set(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic, JSValue*) {
    const std::vector<std::string_view>& names = global_names();
    if (magic < 0 || size_t(magic) >= names.size()) return JS_UNDEFINED;
    V global = registry_global(ctx);
    const std::string_view name = names[size_t(magic)];
    JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    const bool ok = registry_define_atom(ctx, global.get(), atom, V::dup(ctx, argc > 0 ? argv[0] : JS_UNDEFINED),
                                 JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    return ok ? JS_UNDEFINED : JS_EXCEPTION;
}

// --- Web objects ---

namespace detail {

Result<V> make_instance_of_proto(JSContext* ctx, JSValueConst proto, std::unique_ptr<Object> data) {
    register_classes(ctx);
    V object = V::take(ctx, JS_NewObjectProtoClass(ctx, proto, g_object_class));
    if (object.is_exception()) return js::thrown();
    JS_SetOpaque(object.get(), new Slot{0, std::move(data)});
    return object;
}

Result<V> make_instance(JSContext* ctx, JSValueConst new_target, ClassIndex index, std::unique_ptr<Object> data) {
    V proto;
    if (JS_IsObject(new_target)) {
        Result<V> read = js::get(ctx, new_target, "prototype");
        if (!read) return js::thrown();
        if (read->is_object()) proto = std::move(*read);
    }
    if (!proto.is_object()) {
        Result<V> ours = prototype_of(ctx, index);
        if (!ours) return js::thrown();
        proto = std::move(*ours);
    }
    return make_instance_of_proto(ctx, proto.get(), std::move(data));
}

void illegal_invocation(JSContext* ctx, std::string_view label) {
    js::type_error(ctx, fmt::format("Illegal invocation: not a {}", label));
}

Slot* peek_slot(JSContext*, JSValueConst value) {
    if (g_object_class == 0 || !JS_IsObject(value)) return nullptr;
    auto* slot = static_cast<Slot*>(JS_GetOpaque(value, g_object_class));
    return slot && slot->data ? slot : nullptr;
}

Slot* borrow_slot(JSContext* ctx, JSValueConst value, std::string_view label) {
    Slot* slot = peek_slot(ctx, value);
    if (!slot) {
        illegal_invocation(ctx, label);
        return nullptr;
    }
    if (slot->borrow != 0) {
        js::type_error(ctx, fmt::format("{} used re-entrantly", label));
        return nullptr;
    }
    slot->borrow = -1;
    return slot;
}

}  // namespace detail

// --- Collector hooks ---

void mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_func) {
    auto* slot = static_cast<Slot*>(JS_GetOpaque(value, g_object_class));
    if (!slot || !slot->data) return;
    // A record held by a running native operation counts as held from outside for this collection.
    if (slot->borrow == -1) return;
    ++slot->borrow;
    try {
        slot->data->trace([&](JSValueConst v) { JS_MarkValue(rt, v, mark_func); });
    } catch (const std::exception& e) {
        log::error("js", "a native web value failed while being traced: {}", e.what());
    } catch (...) {
        log::error("js", "a native web value failed while being traced");
    }
    --slot->borrow;
}

void finalize(JSRuntime*, JSValue value) {
    ++FINALIZING;
    auto* slot = static_cast<Slot*>(JS_GetOpaque(value, g_object_class));
    if (slot) {
        try {
            slot->data.reset();
        } catch (const std::exception& e) {
            log::error("js", "a native web value failed while being dropped: {}", e.what());
        } catch (...) {
            log::error("js", "a native web value failed while being dropped");
        }
        delete slot;
    }
    --FINALIZING;
}

namespace {

// A native closure with its captured values in the same block: a list of thousands of rows makes
// and lets go of one per row, and one block is one allocation to make and one to reach and free
// where a function and a separate array of its values were two.
class HeldClosure {
public:
    static HeldClosure* make(Closure&& closure) {
        const size_t count = closure.captured.size();
        void* block = sandbox::record_block(sizeof(HeldClosure) + count * sizeof(V));
        if (!block) throw std::bad_alloc();
        auto* held = new (block) HeldClosure(std::move(closure.call), count);
        V* values = held->values();
        for (size_t i = 0; i < count; ++i) new (values + i) V(std::move(closure.captured[i]));
        return held;
    }
    // As the two parts went before: the function first, then the values in their order.
    static void destroy(HeldClosure* held) {
        if (!held) return;
        const size_t count = held->m_count;
        V* values = held->values();
        held->~HeldClosure();
        for (size_t i = 0; i < count; ++i) values[i].~V();
        sandbox::release_record_block(held);
    }
    std::span<V> captured() { return {values(), m_count}; }

    js::Closure call;

private:
    HeldClosure(js::Closure body, size_t count) : call(std::move(body)), m_count(count) {}
    V* values() { return reinterpret_cast<V*>(reinterpret_cast<std::byte*>(this) + sizeof(HeldClosure)); }

    size_t m_count;
};
static_assert(sizeof(HeldClosure) % alignof(V) == 0);

}  // namespace

void mark_closure(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_func) {
    auto* closure = static_cast<HeldClosure*>(JS_GetOpaque(value, g_function_class));
    if (!closure) return;
    for (const V& v : closure->captured()) JS_MarkValue(rt, v.get(), mark_func);
}

void finalize_closure(JSRuntime*, JSValue value) {
    ++FINALIZING;
    auto* closure = static_cast<HeldClosure*>(JS_GetOpaque(value, g_function_class));
    try {
        HeldClosure::destroy(closure);
    } catch (const std::exception& e) {
        log::error("js", "a value held by a native script function failed while being dropped: {}", e.what());
    } catch (...) {
        log::error("js", "a value held by a native script function failed while being dropped");
    }
    --FINALIZING;
}

namespace {

JSValue registry_throw_fatal(JSContext* ctx, const std::string& message) {
    JSValue error = JS_NewError(ctx);
    if (JS_IsException(error)) return JS_EXCEPTION;
    JS_DefinePropertyValueStr(ctx, error, "message", JS_NewStringLen(ctx, message.data(), message.size()),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    return JS_Throw(ctx, error);
}

}  // namespace

JSValue call_closure(JSContext* ctx, JSValueConst function, JSValueConst, int argc, JSValueConst* argv, int) {
    auto* closure = static_cast<HeldClosure*>(JS_GetOpaque(function, g_function_class));
    if (!closure) return JS_UNDEFINED;
    const js::Args args = (argc >= 1 && argv) ? js::Args{argc, argv} : js::Args{};
    return call_native(ctx, closure->call, closure->captured(), args);
}

JSValue call_native(JSContext* ctx, const js::Closure& call, std::span<V> captured, js::Args args) {
    try {
        Result<V> out = call(ctx, captured, args);
        if (!out) return JS_EXCEPTION;
        return out->release();
    } catch (const std::exception& e) {
        return registry_throw_fatal(ctx, fmt::format("a native function panicked: {}", e.what()));
    } catch (...) {
        return registry_throw_fatal(ctx, "a native function panicked");
    }
}

Result<V> new_closure(JSContext* ctx, Closure closure) {
    register_classes(ctx);
    Web* state = web(ctx);
    if (!state) return js::thrown();
    const JSValueConst proto = state->function_proto.is_object() ? state->function_proto.get() : JS_NULL;
    V object = V::take(ctx, JS_NewObjectProtoClass(ctx, proto, g_function_class));
    if (object.is_exception()) return js::thrown();
    JS_SetOpaque(object.get(), HeldClosure::make(std::move(closure)));
    return object;
}

Result<V> cached_function(JSContext* ctx, size_t slot, JSCFunction* body) {
    Web* state = web(ctx);
    if (!state) return js::thrown();
    if (slot < state->cached_functions.size() && !state->cached_functions[slot].is_undefined())
        return state->cached_functions[slot].copy();
    Result<V> made = registry_function(ctx, body, "size", 1, JS_CFUNC_generic);
    if (!made) return js::thrown();
    if (state->cached_functions.size() <= slot) state->cached_functions.resize(slot + 1);
    state->cached_functions[slot] = made->copy();
    return made;
}

bool same_object(JSValueConst a, JSValueConst b) {
    return JS_IsObject(a) && JS_IsObject(b) && JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b);
}

}  // namespace kiv_js::web
