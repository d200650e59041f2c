#include "kiv-js/hot/hot.h"

#include "kiv-js/dom/boundary.h"

#include "kiv-js/modules/table.h"

#include <fmt/format.h>

#include <array>
#include <tuple>

namespace kiv_js::hot {

namespace {

namespace js = web::js;
using js::Throw;

Throw no_module(JSContext* ctx, std::string_view name) { return js::type_error(ctx, fmt::format("kiv hot: no module {}", name)); }

std::vector<std::string> split_path(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        out.emplace_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

Result<std::string> name_arg(JSContext* ctx, JSValueConst value) { return js::to_string(ctx, value); }

Result<V> member_define(JSContext* ctx, std::span<V>, js::Args args) {
    auto name = name_arg(ctx, args[0]);
    if (!name) return js::thrown();
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    V factory = V::dup(ctx, args[1]);
    hot->factories.insert_or_assign(*name, std::move(factory));
    const int stable = JS_ToBool(ctx, args[2]);
    if (stable < 0) return js::thrown();
    if (stable) hot->stable_exports.insert(*name);
    return V();
}

Result<V> member_start(JSContext* ctx, std::span<V>, js::Args args) {
    auto name = name_arg(ctx, args[0]);
    if (!name) return js::thrown();
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    hot->entry = *name;
    hot->externals = V::dup(ctx, args[1]);
    if (!load(ctx, *name)) return js::thrown();
    return V();
}

Result<V> member_update(JSContext* ctx, std::span<V>, js::Args args) {
    auto applied = update(ctx, args[0]);
    if (!applied) return js::thrown();
    return V::take(ctx, JS_NewBool(ctx, *applied));
}

void visit(const Hot& hot, const std::set<std::string>& affected, const std::string& name, std::set<std::string>& seen,
           std::vector<std::string>& order) {
    if (!seen.insert(name).second) return;
    for (const auto& [key, requirers] : hot.dependents)
        if (affected.contains(key) && requirers.contains(name)) visit(hot, affected, key, seen, order);
    order.push_back(name);
}

}  // namespace

void Hot::free_all() {
    Hot old = std::move(*this);
    *this = Hot{};
}

bool undo_on_rerun(JSContext* ctx, V action) {
    Hot* hot = hot_of(ctx);
    if (!hot || !hot->current) return false;
    hot->undos[*hot->current].push_back(std::move(action));
    return true;
}

bool forget_undo(JSContext* ctx, JSValueConst action) {
    Hot* hot = hot_of(ctx);
    if (!hot) return false;
    for (auto& [name, actions] : hot->undos) {
        for (auto it = actions.begin(); it != actions.end(); ++it) {
            if (JS_VALUE_GET_PTR(it->get()) != JS_VALUE_GET_PTR(action) || !JS_IsObject(it->get())) continue;
            V gone = std::move(*it);
            actions.erase(it);
            return true;
        }
    }
    return false;
}

Result<std::optional<V>> reuse(JSContext* ctx, JSValueConst component) {
    Hot* hot = hot_of(ctx);
    if (!hot || !hot->updating) return std::optional<V>();
    for (const Hot::Render& render : hot->renders)
        if (JS_IsObject(render.component.get()) && JS_VALUE_GET_PTR(render.component.get()) == JS_VALUE_GET_PTR(component))
            return std::optional<V>(render.unmount.copy());
    // The module mounts something else now: its earlier tree goes before the new one is made.
    std::vector<V> replaced;
    std::erase_if(hot->renders, [&](Hot::Render& render) {
        if (render.module != hot->current) return false;
        replaced.push_back(std::move(render.unmount));
        return true;
    });
    for (const V& unmount : replaced) {
        V done = V::take(ctx, JS_Call(ctx, unmount.get(), JS_UNDEFINED, 0, nullptr));
        if (done.is_exception()) return js::thrown();
    }
    return std::optional<V>();
}

uint64_t next_render_id(JSContext* ctx) {
    Hot* hot = hot_of(ctx);
    return hot ? ++hot->last_render : 0;
}

void rendered(JSContext* ctx, uint64_t id, JSValueConst component, JSValueConst unmount) {
    Hot* hot = hot_of(ctx);
    if (!hot || id == 0) return;
    hot->renders.push_back(Hot::Render{V::dup(ctx, component), V::dup(ctx, unmount), hot->current, id});
}

void unrendered(JSContext* ctx, uint64_t id) {
    Hot* hot = hot_of(ctx);
    if (!hot || id == 0) return;
    // The record goes after the list is whole again: releasing its values may run a finalizer.
    std::vector<Hot::Render> gone;
    std::erase_if(hot->renders, [&](Hot::Render& render) {
        if (render.id != id) return false;
        gone.push_back(std::move(render));
        return true;
    });
}

Hot* hot_of(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    return table ? &table->hot() : nullptr;
}

JSValue install(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    const std::array<std::tuple<const char*, js::Closure, int>, 3> members{{
        {"define", member_define, 3},
        {"start", member_start, 2},
        {"update", member_update, 1},
    }};
    for (const auto& [name, body, length] : members) {
        auto fn = js::closure(ctx, {}, body, name, length);
        if (!fn) return JS_EXCEPTION;
        if (JS_SetPropertyStr(ctx, object.get(), name, fn->release()) < 0) return JS_EXCEPTION;
    }
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    if (JS_DefinePropertyValueStr(ctx, global.get(), "__kiv_hot", object.copy().release(), JS_PROP_CONFIGURABLE) < 0)
        return JS_EXCEPTION;
    return object.release();
}

std::string resolve_relative(std::string_view from, std::string_view specifier) {
    std::vector<std::string> segments = split_path(from);
    segments.pop_back();
    for (const std::string& part : split_path(specifier)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(part);
    }
    std::string out;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out.push_back('/');
        out += segments[i];
    }
    return out;
}

Result<V> load(JSContext* ctx, const std::string& name) {
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    if (auto found = hot->modules.find(name); found != hot->modules.end()) return found->second.exports.copy();
    V exports = V::take(ctx, JS_NewObject(ctx));
    if (exports.is_exception()) return js::thrown();
    hot->modules.emplace(name, Module{exports.copy(), 0, false});
    if (!run(ctx, name)) return js::thrown();
    return exports;
}

Result<V> require(JSContext* ctx, const std::string& from, JSValueConst specifier_value) {
    auto specifier = js::to_string(ctx, specifier_value);
    if (!specifier) return js::thrown();
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    if (specifier->empty() || specifier->front() != '.') {
        V externals = hot->externals.copy();
        V value = V::take(ctx, JS_IsObject(externals.get()) ? JS_GetPropertyStr(ctx, externals.get(), js::cstr(*specifier).c_str())
                                                             : JS_UNDEFINED);
        if (value.is_exception()) return js::thrown();
        if (value.is_undefined()) return tl::unexpected(no_module(ctx, *specifier));
        return value;
    }
    const std::string resolved = resolve_relative(from, *specifier);
    hot->dependents[resolved].insert(from);
    return load(ctx, resolved);
}

namespace {

// A context the module makes again stays the object the rendered tree reads (Providers and readers
// find it by identity); it takes the new default.
Result<void> keep_contexts(JSContext* ctx, JSValueConst previous, JSValueConst exports) {
    auto keys = own_keys(ctx, exports);
    if (!keys) return js::thrown();
    for (const auto& [key, enumerable] : *keys) {
        JSAtom atom = JS_NewAtomLen(ctx, key.data(), key.size());
        V old = V::take(ctx, JS_GetProperty(ctx, previous, atom));
        V fresh = V::take(ctx, JS_GetProperty(ctx, exports, atom));
        int rc = 0;
        if (old.is_exception() || fresh.is_exception()) {
            rc = -1;
        } else if (dom::set_context_default(ctx, old.get(), fresh.get())) {
            rc = JS_SetProperty(ctx, exports, atom, old.copy().release());
        }
        JS_FreeAtom(ctx, atom);
        if (rc < 0) return js::thrown();
    }
    return {};
}

}  // namespace

Result<void> run(JSContext* ctx, const std::string& name) {
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    auto factory_it = hot->factories.find(name);
    auto module_it = hot->modules.find(name);
    if (factory_it == hot->factories.end() || module_it == hot->modules.end()) return tl::unexpected(no_module(ctx, name));
    module_it->second.components = 0;
    V factory = factory_it->second.copy();
    V public_exports = module_it->second.exports.copy();
    const bool stable = hot->stable_exports.contains(name);
    V exports = stable ? public_exports.copy() : V::take(ctx, JS_NewObject(ctx));
    if (exports.is_exception()) return js::thrown();
    V module = V::take(ctx, JS_NewObject(ctx));
    if (module.is_exception()) return js::thrown();
    if (JS_DefinePropertyValueStr(ctx, module.get(), "exports", exports.copy().release(), JS_PROP_C_W_E) < 0) return js::thrown();
    auto require_fn = js::closure(
        ctx, {},
        [name](JSContext* c, std::span<V>, js::Args args) -> Result<V> { return require(c, name, args[0]); }, "require", 1);
    if (!require_fn) return js::thrown();
    // What the previous evaluation asked to undo runs first, in registration order.
    if (auto undo = hot->undos.find(name); undo != hot->undos.end()) {
        std::vector<V> actions = std::move(undo->second);
        hot->undos.erase(undo);
        for (V& action : actions) {
            V done = V::take(ctx, JS_Call(ctx, action.get(), JS_UNDEFINED, 0, nullptr));
            if (done.is_exception()) js::report_exception(ctx);
        }
        hot = hot_of(ctx);
        if (!hot) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    }
    const std::optional<std::string> previous = hot->current;
    hot->current = name;
    JSValueConst args[3] = {module.get(), exports.get(), require_fn->get()};
    V result = V::take(ctx, JS_Call(ctx, factory.get(), JS_UNDEFINED, 3, args));
    hot = hot_of(ctx);
    hot->current = previous;
    if (result.is_exception()) return js::thrown();
    if (!stable && !keep_contexts(ctx, public_exports.get(), exports.get())) return js::thrown();
    if (!stable && !forward(ctx, public_exports.get(), exports.get())) return js::thrown();
    // A module accepts an update only when its evaluation made components and it exports nothing
    // but their wrappers; without components in this build, none does.
    auto again = hot->modules.find(name);
    if (again != hot->modules.end()) again->second.accepts = false;
    return {};
}

Result<std::vector<std::pair<std::string, bool>>> own_keys(JSContext* ctx, JSValueConst object) {
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, object, JS_GPN_STRING_MASK) < 0) return js::thrown();
    std::vector<std::pair<std::string, bool>> out;
    for (uint32_t i = 0; i < count; ++i) {
        const char* key = JS_AtomToCString(ctx, names[i].atom);
        out.emplace_back(key ? js::from_wtf8(key) : std::string(), names[i].is_enumerable != 0);
        if (key) JS_FreeCString(ctx, key);
        JS_FreeAtom(ctx, names[i].atom);
    }
    js_free(ctx, names);
    return out;
}

Result<void> forward(JSContext* ctx, JSValueConst target, JSValueConst source) {
    auto source_keys = own_keys(ctx, source);
    if (!source_keys) return js::thrown();
    auto target_keys = own_keys(ctx, target);
    if (!target_keys) return js::thrown();
    for (const auto& [key, enumerable] : *target_keys) {
        bool kept = false;
        for (const auto& [k, e] : *source_keys) kept = kept || k == key;
        if (kept) continue;
        JSAtom atom = JS_NewAtomLen(ctx, key.data(), key.size());
        JS_DeleteProperty(ctx, target, atom, 0);
        JS_FreeAtom(ctx, atom);
    }
    for (const auto& [key, enumerable] : *source_keys) {
        std::vector<V> held;
        held.push_back(V::dup(ctx, source));
        auto getter = js::closure(
            ctx, std::move(held),
            [key](JSContext* c, std::span<V> from, js::Args) -> Result<V> {
                JSAtom atom = JS_NewAtomLen(c, key.data(), key.size());
                V value = V::take(c, JS_GetProperty(c, from[0].get(), atom));
                JS_FreeAtom(c, atom);
                if (value.is_exception()) return js::thrown();
                return value;
            },
            "get " + key, 0);
        if (!getter) return js::thrown();
        JSAtom atom = JS_NewAtomLen(ctx, key.data(), key.size());
        const int rc = JS_DefineProperty(ctx, target, atom, JS_UNDEFINED, getter->get(), JS_UNDEFINED,
                                         JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_CONFIGURABLE | JS_PROP_CONFIGURABLE |
                                             JS_PROP_HAS_ENUMERABLE | (enumerable ? JS_PROP_ENUMERABLE : 0) | JS_PROP_THROW);
        JS_FreeAtom(ctx, atom);
        if (rc < 0) return js::thrown();
    }
    return {};
}

Result<bool> update(JSContext* ctx, JSValueConst changes) {
    if (!JS_IsObject(changes)) return tl::unexpected(js::type_error(ctx, "kiv hot: an update is an object of module factories"));
    auto pairs = js::record(ctx, changes);
    if (!pairs) return js::thrown();
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    std::vector<std::string> changed;
    std::set<std::string> updated;
    for (auto& [name, factory] : *pairs) {
        if (hot->modules.contains(name)) changed.push_back(name);
        hot->factories.insert_or_assign(name, std::move(factory));
        updated.insert(name);
    }
    std::set<std::string> affected;
    while (!changed.empty()) {
        const std::string name = std::move(changed.back());
        changed.pop_back();
        if (!affected.insert(name).second) continue;
        auto module = hot->modules.find(name);
        if ((module != hot->modules.end() && module->second.accepts) || hot->entry == name) continue;
        auto up = hot->dependents.find(name);
        if (up == hot->dependents.end() || up->second.empty()) return false;
        for (const std::string& dependent : up->second) changed.push_back(dependent);
    }
    std::set<std::string> seen;
    std::vector<std::string> order;
    for (const std::string& name : affected) visit(*hot, affected, name, seen, order);
    hot->updating = true;
    const auto done_updating = [&] {
        if (Hot* h = hot_of(ctx)) {
            h->dependency_only = false;
            h->updating = false;
        }
    };
    for (const std::string& name : order) {
        hot = hot_of(ctx);
        hot->dependency_only = !updated.contains(name);
        if (!run(ctx, name)) {
            done_updating();
            return js::thrown();
        }
    }
    done_updating();
    return true;
}

}  // namespace kiv_js::hot
