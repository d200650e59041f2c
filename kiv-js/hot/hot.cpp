#include "kiv-js/hot/hot.h"

#include "kiv-js/dom/boundary.h"

#include "kiv-js/modules/table.h"
#include "kiv-js/reactive/graph.h"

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

// "file:name", the key of a component, a context or a kept value.
Result<std::string> key_of(JSContext* ctx, JSValueConst file, JSValueConst name) {
    auto f = name_arg(ctx, file);
    if (!f) return js::thrown();
    auto n = name_arg(ctx, name);
    if (!n) return js::thrown();
    return *f + ":" + *n;
}

Throw no_record(JSContext* ctx) { return js::internal_error(ctx, "native module table is not installed"); }

Result<V> member_component(JSContext* ctx, std::span<V>, js::Args args) {
    auto file = name_arg(ctx, args[0]);
    if (!file) return js::thrown();
    auto local = name_arg(ctx, args[1]);
    if (!local) return js::thrown();
    auto signature = name_arg(ctx, args[3]);
    if (!signature) return js::thrown();
    const std::string key = *file + ":" + *local;
    V implementation = V::dup(ctx, args[2]);
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    if (hot->current)
        if (auto module = hot->modules.find(*hot->current); module != hot->modules.end()) ++module->second.components;
    if (auto found = hot->components.find(key); found != hot->components.end()) {
        Component& record = found->second;
        const bool changed = hot->dependency_only || record.signature != *signature;
        // The old implementation is let go after the record is whole again.
        V old = std::exchange(record.implementation, std::move(implementation));
        record.signature = std::move(*signature);
        V wrapper = record.wrapper.copy();
        if (changed) hot->dirty.push_back(key);
        return wrapper;
    }
    JSValue zero = JS_NewInt32(ctx, 0);
    V version = V::take(ctx, reactive::signal(ctx, 1, &zero));
    if (version.is_exception()) return js::thrown();
    std::vector<V> held;
    held.push_back(version.copy());
    auto wrapper = js::closure(
        ctx, std::move(held),
        [key](JSContext* c, std::span<V> h, js::Args a) -> Result<V> { return render(c, key, h[0].get(), a[0]); }, *local, 1);
    if (!wrapper) return js::thrown();
    auto name_value = js::string(ctx, *local);
    if (!name_value) return js::thrown();
    if (JS_DefinePropertyValueStr(ctx, wrapper->get(), "name", name_value->release(), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0)
        return js::thrown();
    hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    hot->components.insert_or_assign(key, Component{std::move(*signature), std::move(implementation), std::move(version), wrapper->copy()});
    return std::move(*wrapper);
}

Result<V> member_context(JSContext* ctx, std::span<V>, js::Args args) {
    auto key = key_of(ctx, args[0], args[1]);
    if (!key) return js::thrown();
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    if (auto found = hot->contexts.find(*key); found != hot->contexts.end()) {
        V stored = found->second.copy();
        (void)dom::set_context_default(ctx, stored.get(), args[2]);
        return stored;
    }
    hot->contexts.emplace(*key, V::dup(ctx, args[2]));
    return V::dup(ctx, args[2]);
}

Result<V> member_keep(JSContext* ctx, std::span<V>, js::Args args) {
    auto key = key_of(ctx, args[0], args[1]);
    if (!key) return js::thrown();
    auto signature = name_arg(ctx, args[2]);
    if (!signature) return js::thrown();
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    auto found = hot->kept.find(*key);
    if (found != hot->kept.end() && found->second.first == *signature) return found->second.second.copy();
    std::pair<std::string, V> fresh{std::move(*signature), V::dup(ctx, args[3])};
    if (found == hot->kept.end()) {
        hot->kept.emplace(*key, std::move(fresh));
    } else {
        // The older value is released once the entry holds the new one.
        std::swap(found->second, fresh);
    }
    return V::dup(ctx, args[3]);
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
    // Released in declaration order, not in the destructor's reverse one.
    old.factories.clear();
    old.stable_exports.clear();
    old.modules.clear();
    old.dependents.clear();
    old.components.clear();
    old.contexts.clear();
    old.kept.clear();
    old.rerun_undo.clear();
    old.renders.clear();
    old.previous_renders.clear();
    old.externals = V();
}

bool undo_on_rerun(JSContext* ctx, V action) {
    Hot* hot = hot_of(ctx);
    if (!hot || !hot->current) return false;
    hot->rerun_undo[*hot->current].push_back(std::move(action));
    return true;
}

bool forget_undo(JSContext* ctx, JSValueConst action) {
    Hot* hot = hot_of(ctx);
    if (!hot) return false;
    for (auto& [name, actions] : hot->rerun_undo) {
        for (auto it = actions.begin(); it != actions.end(); ++it) {
            if (!reactive::strict_equal(ctx, it->get(), action)) continue;
            V gone = std::move(*it);
            actions.erase(it);
            return true;
        }
    }
    return false;
}

void undo_renders(JSContext* ctx, std::vector<Render> list) {
    for (Render& render : list) {
        V done = V::take(ctx, JS_Call(ctx, render.undo.get(), JS_UNDEFINED, 0, nullptr));
        if (done.is_exception()) js::report_exception(ctx);
        render = Render{};
    }
}

Result<std::optional<V>> reuse(JSContext* ctx, JSValueConst target, JSValueConst options) {
    Hot* hot = hot_of(ctx);
    if (!hot) return std::optional<V>();
    if (!hot->current) {
        // A root mounted again outside any evaluation replaces its earlier such mount.
        if (!hot->entry) return std::optional<V>();
        auto list = hot->renders.find(*hot->entry);
        if (list == hot->renders.end()) return std::optional<V>();
        std::vector<Render> same;
        std::vector<Render> others;
        for (Render& render : list->second)
            (render.outside && reactive::strict_equal(ctx, render.target.get(), target) ? same : others).push_back(std::move(render));
        list->second = std::move(others);
        undo_renders(ctx, std::move(same));
        return std::optional<V>();
    }
    std::vector<Render>& previous = hot->previous_renders[*hot->current];
    if (JS_IsObject(options) || previous.empty() || !reactive::strict_equal(ctx, previous.front().target.get(), target)) {
        // Everything the previous evaluation mounted goes; the caller mounts afresh.
        std::vector<Render> gone = std::move(previous);
        previous.clear();
        undo_renders(ctx, std::move(gone));
        return std::optional<V>();
    }
    Render kept = std::move(previous.front());
    previous.erase(previous.begin());
    V undo = kept.undo.copy();
    hot->renders[*hot->current].push_back(std::move(kept));
    return std::optional<V>(std::move(undo));
}

uint64_t next_render_id(JSContext* ctx) {
    Hot* hot = hot_of(ctx);
    return hot ? ++hot->last_render : 0;
}

void rendered(JSContext* ctx, uint64_t id, JSValueConst target, JSValueConst unmount) {
    Hot* hot = hot_of(ctx);
    if (!hot || id == 0) return;
    const std::optional<std::string>& owner = hot->current ? hot->current : hot->entry;
    if (!owner) return;
    hot->renders[*owner].push_back(Render{V::dup(ctx, target), V::dup(ctx, unmount), !hot->current, id});
}

void unrendered(JSContext* ctx, uint64_t id) {
    Hot* hot = hot_of(ctx);
    if (!hot || id == 0) return;
    // The record goes after its list is whole again: releasing its values may run a finalizer.
    std::vector<Render> gone;
    const auto take = [&](std::map<std::string, std::vector<Render>>& lists) {
        for (auto& [name, list] : lists)
            std::erase_if(list, [&](Render& render) {
                if (render.id != id) return false;
                gone.push_back(std::move(render));
                return true;
            });
    };
    take(hot->renders);
    take(hot->previous_renders);
}

Result<V> render(JSContext* ctx, const std::string& key, JSValueConst version, JSValueConst props) {
    std::vector<V> held;
    held.push_back(V::dup(ctx, version));
    held.push_back(V::dup(ctx, props));
    auto compute = js::closure(ctx, std::move(held), [key](JSContext* c, std::span<V> h, js::Args) -> Result<V> {
        V read = V::take(c, JS_Call(c, h[0].get(), JS_UNDEFINED, 0, nullptr));
        if (read.is_exception()) return js::thrown();
        Hot* hot = hot_of(c);
        if (!hot) return V();
        auto found = hot->components.find(key);
        if (found == hot->components.end()) return V();
        V implementation = found->second.implementation.copy();
        reactive::JsGraph* g = reactive::graph_of(c);
        const kiv_core::reactive::Row listener = g ? std::exchange(g->listener, kiv_core::reactive::NO_ROW) : kiv_core::reactive::NO_ROW;
        JSValueConst argument = h[1].get();
        V out = V::take(c, JS_Call(c, implementation.get(), JS_UNDEFINED, 1, &argument));
        if (g) g->listener = listener;
        if (out.is_exception()) {
            // This component renders nothing; the error surfaces after the step, its siblings render.
            js::report_exception(c);
            return V();
        }
        return out;
    });
    if (!compute) return js::thrown();
    V memo = V::take(ctx, reactive::memo(ctx, compute->get(), false));
    if (memo.is_exception()) return js::thrown();
    return memo;
}

Result<bool> accepts(JSContext* ctx, const std::string& name, JSValueConst exports) {
    Hot* hot = hot_of(ctx);
    if (!hot) return false;
    auto module = hot->modules.find(name);
    if (module == hot->modules.end() || module->second.components == 0) return false;
    auto keys = own_keys(ctx, exports);
    if (!keys) return js::thrown();
    for (const auto& [key, enumerable] : *keys) {
        if (!enumerable) continue;
        JSAtom atom = JS_NewAtomLen(ctx, key.data(), key.size());
        V value = V::take(ctx, JS_GetProperty(ctx, exports, atom));
        JS_FreeAtom(ctx, atom);
        if (value.is_exception()) return js::thrown();
        hot = hot_of(ctx);
        if (!hot) return false;
        bool wrapper = false;
        for (const auto& [k, component] : hot->components) {
            if (reactive::strict_equal(ctx, component.wrapper.get(), value.get())) {
                wrapper = true;
                break;
            }
        }
        if (!wrapper) return false;
    }
    return true;
}

Hot* hot_of(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    return table ? &table->hot() : nullptr;
}

JSValue install(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    const std::array<std::tuple<const char*, js::Closure, int>, 6> members{{
        {"define", member_define, 3},
        {"start", member_start, 2},
        {"update", member_update, 1},
        {"component", member_component, 4},
        {"context", member_context, 3},
        {"keep", member_keep, 4},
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

Result<void> run(JSContext* ctx, const std::string& name) {
    Hot* hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    auto factory_it = hot->factories.find(name);
    auto module_it = hot->modules.find(name);
    if (factory_it == hot->factories.end() || module_it == hot->modules.end()) return tl::unexpected(no_module(ctx, name));
    module_it->second.components = 0;
    V factory = factory_it->second.copy();
    V public_exports = module_it->second.exports.copy();
    // The mounts of the last evaluation wait aside: this one may take them over.
    std::vector<Render> before;
    if (auto mounted = hot->renders.find(name); mounted != hot->renders.end()) {
        before = std::move(mounted->second);
        hot->renders.erase(mounted);
    }
    std::vector<Render> dropped = std::exchange(hot->previous_renders[name], std::move(before));
    dropped.clear();
    const bool stable = hot->stable_exports.contains(name);
    V exports = stable ? public_exports.copy() : V::take(ctx, JS_NewObject(ctx));
    if (exports.is_exception()) return js::thrown();
    // What the previous evaluation asked to undo runs first, in registration order.
    hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    if (auto undo = hot->rerun_undo.find(name); undo != hot->rerun_undo.end()) {
        std::vector<V> actions = std::move(undo->second);
        hot->rerun_undo.erase(undo);
        for (V& action : actions) {
            V done = V::take(ctx, JS_Call(ctx, action.get(), JS_UNDEFINED, 0, nullptr));
            if (done.is_exception()) js::report_exception(ctx);
        }
    }
    V module = V::take(ctx, JS_NewObject(ctx));
    if (module.is_exception()) return js::thrown();
    if (JS_DefinePropertyValueStr(ctx, module.get(), "exports", exports.copy().release(), JS_PROP_C_W_E) < 0) return js::thrown();
    auto require_fn = js::closure(
        ctx, {},
        [name](JSContext* c, std::span<V>, js::Args args) -> Result<V> { return require(c, name, args[0]); }, "require", 1);
    if (!require_fn) return js::thrown();
    hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    const std::optional<std::string> previous = hot->current;
    hot->current = name;
    JSValueConst args[3] = {module.get(), exports.get(), require_fn->get()};
    V result = V::take(ctx, JS_Call(ctx, factory.get(), JS_UNDEFINED, 3, args));
    hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    hot->current = previous;
    // Mounts of the previous evaluation that this one did not take over are unmounted. The
    // factory's exception waits while they run.
    std::vector<Render> left;
    if (auto rest = hot->previous_renders.find(name); rest != hot->previous_renders.end()) {
        left = std::move(rest->second);
        hot->previous_renders.erase(rest);
    }
    if (!left.empty()) {
        V error = result.is_exception() ? js::take_exception(ctx) : V();
        undo_renders(ctx, std::move(left));
        if (result.is_exception()) JS_Throw(ctx, error.release());
    }
    if (result.is_exception()) return js::thrown();
    if (!stable && !forward(ctx, public_exports.get(), exports.get())) return js::thrown();
    auto accepted = accepts(ctx, name, public_exports.get());
    if (!accepted) return js::thrown();
    hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    if (auto again = hot->modules.find(name); again != hot->modules.end()) again->second.accepts = *accepted;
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
    bool failed = false;
    for (const std::string& name : order) {
        hot = hot_of(ctx);
        if (!hot) return tl::unexpected(no_record(ctx));
        hot->dependency_only = !updated.contains(name);
        if (!run(ctx, name)) {
            failed = true;
            break;
        }
    }
    hot = hot_of(ctx);
    if (!hot) return tl::unexpected(no_record(ctx));
    hot->dependency_only = false;
    std::vector<V> versions;
    for (const std::string& key : std::exchange(hot->dirty, {}))
        if (auto found = hot->components.find(key); found != hot->components.end()) versions.push_back(found->second.version.copy());
    if (failed) return js::thrown();
    // Every changed component renders again in one pass.
    reactive::JsGraph* g = reactive::graph_of(ctx);
    if (!g || versions.empty()) return true;
    JSValue bumped = g->run_updates(false, [&] {
        for (const V& version : versions) {
            const std::optional<double> now = reactive::peek_number(ctx, version.get());
            reactive::set_signal(ctx, version.get(), JS_NewFloat64(ctx, now ? *now + 1 : 1));
        }
        return JS_UNDEFINED;
    });
    V finished = V::take(ctx, reactive::finish(ctx, bumped));
    if (finished.is_exception()) return js::thrown();
    return true;
}

}  // namespace kiv_js::hot
