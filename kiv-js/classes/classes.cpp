#include "kiv-js/classes/classes.h"

#include "kiv-js/classes/call_host.h"
#include "kiv-js/hot/hot.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include "kiv-core/log/log.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kiv_js::classes {

namespace wjs = kiv_js::web::js;
using kiv_core::element::class_::Member;
using kiv_core::element::class_::MemberKind;

namespace {

// The engine class of the script objects of native instances.
JSClassID g_object_class = 0;

void finalize_object(JSRuntime* rt, JSValue value);
void mark_object(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark);

void register_object_class(JSRuntime* rt) {
    if (g_object_class == 0) JS_NewClassID(&g_object_class);
    if (JS_IsRegisteredClass(rt, g_object_class)) return;
    JSClassDef def{};
    def.class_name = "NativeObject";
    def.finalizer = finalize_object;
    def.gc_mark = mark_object;
    JS_NewClass(rt, g_object_class, &def);
}

Classes* classes_of_runtime(JSRuntime* rt) {
    state::State* st = state::of_runtime(rt);
    return st ? st->classes.get() : nullptr;
}

// The script values of the callbacks an instance reports, as the VM's table holds them.
template <class Each>
void each_callback(const ClassInstance& instance, Each&& each) {
    instance.trace([&](const kiv_core::element::callback::CallbackHandle& handle) {
        if (handle.type_id() != std::type_index(typeid(JsCallback))) return;
        each(static_cast<const JsCallback&>(handle));
    });
}

void mark_object(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    auto* data = static_cast<ClassObject*>(JS_GetOpaque(value, g_object_class));
    if (!data || !data->instance || data->instance.use_count() != 1) return;
    // Only when the script object is the instance's last holder can the callbacks it keeps die
    // with it; otherwise native code keeps them alive.
    each_callback(*data->instance, [&](const JsCallback& callback) {
        const Functions& functions = *callback.functions();
        auto found = functions.values.find(callback.id());
        if (found != functions.values.end()) JS_MarkValue(rt, found->second, mark);
    });
}

void finalize_object(JSRuntime* rt, JSValue value) {
    std::unique_ptr<ClassObject> data(static_cast<ClassObject*>(JS_GetOpaque(value, g_object_class)));
    if (!data) return;
    if (data->table && !data->table->borrowed && data->instance) {
        auto found = data->table->objects.find(data->instance.get());
        // A newer object of the same instance keeps its entry.
        if (found != data->table->objects.end() && JS_VALUE_GET_PTR(found->second) == JS_VALUE_GET_PTR(value))
            data->table->objects.erase(found);
    }
    Classes* classes = classes_of_runtime(rt);
    if (classes) ++classes->finalizing;
    if (data->instance && data->instance.use_count() == 1) {
        std::vector<std::pair<std::shared_ptr<Functions>, uint64_t>> held;
        each_callback(*data->instance, [&](const JsCallback& callback) {
            held.emplace_back(callback.functions(), callback.id());
        });
        for (auto& [functions, id] : held) {
            if (functions->borrowed || !functions->context) continue;
            auto found = functions->values.find(id);
            if (found == functions->values.end()) continue;
            JSValue gone = found->second;
            functions->values.erase(found);
            JS_FreeValueRT(rt, gone);
        }
    }
    data->instance.reset();
    data->table.reset();
    if (classes) --classes->finalizing;
}

// Reads a getter of a prototype's own property.
V own_getter(JSContext* ctx, JSValueConst object, const char* name) {
    JSAtom atom = JS_NewAtom(ctx, name);
    JSPropertyDescriptor desc{};
    const int found = JS_GetOwnProperty(ctx, &desc, object, atom);
    JS_FreeAtom(ctx, atom);
    if (found < 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return V();
    }
    if (found == 0) return V();
    JS_FreeValue(ctx, desc.setter);
    JS_FreeValue(ctx, desc.value);
    return V::take(ctx, desc.getter);
}

V global_path(JSContext* ctx, const char* first, const char* second = nullptr) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    V value = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), first));
    if (value.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return V();
    }
    if (!second || !value.is_object()) return value;
    V inner = V::take(ctx, JS_GetPropertyStr(ctx, value.get(), second));
    if (inner.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return V();
    }
    return inner;
}

JSValue member_body(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic, JSValue* data);
JSValue dispose_body(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic, JSValue* data);
JSValue construct_body(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv, int magic);

const ClassDef& class_at(Classes& classes, int32_t position) {
    if (position < 0 || size_t(position) >= classes.list.size()) broken("a class position past the class list");
    return *classes.list[size_t(position)];
}

JSValue member_body(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic, JSValue* data) {
    Classes* classes = of(ctx);
    if (!classes) return JS_ThrowInternalError(ctx, "native classes are not installed in this context");
    const ClassDef& def = class_at(*classes, JS_VALUE_GET_INT(data[0]));
    if (magic < 0 || size_t(magic) >= def.members.size()) broken("a member index past the class's members");
    const Member& member = def.members[size_t(magic)];
    CallHost host(ctx, argc, argv, this_value, JS_UNDEFINED);
    return host.run(member.call, true);
}

JSValue construct_body(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv, int magic) {
    Classes* classes = of(ctx);
    if (!classes) return JS_ThrowInternalError(ctx, "native classes are not installed in this context");
    const ClassDef& def = class_at(*classes, magic);
    const Member* constructor = def.constructor();
    if (!constructor) {
        wjs::type_error(ctx, fmt::format("Illegal constructor: {} is made by its members", def.name));
        return JS_EXCEPTION;
    }
    CallHost host(ctx, argc, argv, JS_UNDEFINED, new_target);
    return host.run(constructor->call, true);
}

JSValue dispose_body(JSContext* ctx, JSValueConst this_value, int, JSValueConst*, int, JSValue* data) {
    Classes* classes = of(ctx);
    if (!classes) return JS_ThrowInternalError(ctx, "native classes are not installed in this context");
    const ClassDef& def = class_at(*classes, JS_VALUE_GET_INT(data[0]));
    auto* object = static_cast<ClassObject*>(JS_GetOpaque(this_value, g_object_class));
    if (!object || !object->instance || object->instance->def().type_id() != def.type_id()) {
        wjs::type_error(ctx, fmt::format("{}.dispose: Illegal invocation: not a {}", def.name, def.name));
        return JS_EXCEPTION;
    }
    std::shared_ptr<ClassInstance> instance = object->instance;
    std::optional<std::string> refused;
    try {
        refused = instance->dispose();
    } catch (...) {
        return throw_error(ctx, panic_message(std::current_exception()));
    }
    if (refused) {
        wjs::type_error(ctx, *refused);
        return JS_EXCEPTION;
    }
    return JS_UNDEFINED;
}

bool define_value(JSContext* ctx, JSValueConst object, JSValueConst key, V value, int flags) {
    JSAtom atom = JS_ValueToAtom(ctx, key);
    if (atom == JS_ATOM_NULL) return false;
    const int done = JS_DefinePropertyValue(ctx, object, atom, value.release(), flags | JS_PROP_THROW);
    JS_FreeAtom(ctx, atom);
    return done >= 0;
}

bool define_named(JSContext* ctx, JSValueConst object, std::string_view name, V value, int flags) {
    JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) return false;
    const int done = JS_DefinePropertyValue(ctx, object, atom, value.release(), flags | JS_PROP_THROW);
    JS_FreeAtom(ctx, atom);
    return done >= 0;
}

}  // namespace

// --- raw handles ---

JsRaw raw_of(JSValueConst value) {
    static_assert(sizeof(JSValue) <= sizeof(JsRaw));
    JsRaw raw;
    std::memcpy(static_cast<void*>(&raw), &value, sizeof(JSValue));
    return raw;
}

namespace {
// Lent handles carry their tag moved by this offset, far from every engine tag.
constexpr int64_t LENT = int64_t(1) << 40;
}  // namespace

JSValue value_of(JsRaw raw) {
    static_assert(sizeof(JSValue) == sizeof(JsRaw), "a value is a payload and a tag");
    if (is_borrowed(raw)) raw.b = uint64_t(int64_t(raw.b) - LENT);
    JSValue value;
    std::memcpy(static_cast<void*>(&value), &raw, sizeof(JSValue));
    return value;
}

JsRaw borrowed_raw(JSValueConst value) {
    JsRaw raw = raw_of(value);
    raw.b = uint64_t(int64_t(raw.b) + LENT);
    return raw;
}

bool is_borrowed(JsRaw raw) {
    const auto tag = int64_t(raw.b);
    return tag > LENT - 1024 && tag < LENT + 1024;
}

JSValue owned_value(JsRaw raw) {
    JSValue value = value_of(raw);
    return is_borrowed(raw) ? JS_DupValueRT(nullptr, value) : value;
}

void broken(std::string_view what) {
    kiv_core::log::error("js", "broken invariant: {}", what);
    std::fprintf(stderr, "kiv: broken invariant: %.*s\n", int(what.size()), what.data());
    std::abort();
}

// --- the record ---

Classes::Classes(std::shared_ptr<const kiv_core::element::call::Posts> queue) : posts(std::move(queue)) {}

Classes::~Classes() = default;

void Classes::free_all(JSContext* ctx) {
    auto old_cache = std::move(cache);
    cache.clear();
    old_cache.clear();
    if (functions->borrowed) broken("the callback table is borrowed at VM stop");
    functions->context = nullptr;
    auto held = std::move(functions->values);
    functions->values.clear();
    for (auto& [id, value] : held) JS_FreeValue(ctx, value);
    rethrow.reset();
    auto waiting = std::move(calls);
    calls.clear();
    waiting.clear();
    exported.clear();
    dispose_symbol = V();
    date_time = V();
    regexp_source = V();
    regexp_proto = V();
    map_size = V();
    set_size = V();
    buffer_length = V();
    iterator_symbol = V();
    date_ctor = V();
    if (posts) posts->close();
}

wjs::Result<void> install(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st) return tl::unexpected(wjs::internal_error(ctx, "the VM state is not installed"));
    register_object_class(JS_GetRuntime(ctx));
    auto classes = std::make_shared<Classes>(st->posts);
    // `Symbol.dispose`, once per context, as the well-known symbols are: fixed on `Symbol`.
    V symbol_ctor = global_path(ctx, "Symbol");
    if (!symbol_ctor.is_object()) return tl::unexpected(wjs::internal_error(ctx, "the engine has no Symbol"));
    V existing = V::take(ctx, JS_GetPropertyStr(ctx, symbol_ctor.get(), "dispose"));
    if (existing.is_exception()) return wjs::thrown();
    if (JS_VALUE_GET_TAG(existing.get()) == JS_TAG_SYMBOL) {
        classes->dispose_symbol = std::move(existing);
    } else {
        JSValue description = JS_NewString(ctx, "Symbol.dispose");
        V made = V::take(ctx, JS_Call(ctx, symbol_ctor.get(), JS_UNDEFINED, 1, &description));
        JS_FreeValue(ctx, description);
        if (made.is_exception()) return wjs::thrown();
        if (JS_DefinePropertyValueStr(ctx, symbol_ctor.get(), "dispose", made.copy().release(), JS_PROP_THROW) < 0)
            return wjs::thrown();
        classes->dispose_symbol = std::move(made);
    }
    classes->iterator_symbol = global_path(ctx, "Symbol", "iterator");
    V date_proto = global_path(ctx, "Date", "prototype");
    if (date_proto.is_object()) {
        classes->date_time = V::take(ctx, JS_GetPropertyStr(ctx, date_proto.get(), "getTime"));
        if (classes->date_time.is_exception()) return wjs::thrown();
    }
    classes->date_ctor = global_path(ctx, "Date");
    classes->regexp_proto = global_path(ctx, "RegExp", "prototype");
    if (classes->regexp_proto.is_object()) classes->regexp_source = own_getter(ctx, classes->regexp_proto.get(), "source");
    if (V proto = global_path(ctx, "Map", "prototype"); proto.is_object())
        classes->map_size = own_getter(ctx, proto.get(), "size");
    if (V proto = global_path(ctx, "Set", "prototype"); proto.is_object())
        classes->set_size = own_getter(ctx, proto.get(), "size");
    if (V proto = global_path(ctx, "ArrayBuffer", "prototype"); proto.is_object())
        classes->buffer_length = own_getter(ctx, proto.get(), "byteLength");
    st->classes = classes;
    st->on_release(state::Member::Classes, [classes](JSContext* cx) { classes->free_all(cx); });
    return {};
}

Classes* of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    return st ? st->classes.get() : nullptr;
}

// --- script classes ---

wjs::Result<std::pair<V, V>> built(JSContext* ctx, const ClassDef& def) {
    Classes* classes = of(ctx);
    if (!classes) return tl::unexpected(wjs::internal_error(ctx, "native classes are not installed in this context"));
    const std::type_index type = def.type_id();
    if (auto hit = classes->cache.find(type); hit != classes->cache.end())
        return std::make_pair(hit->second.first.copy(), hit->second.second.copy());

    V prototype = V::take(ctx, JS_NewObject(ctx));
    if (prototype.is_exception()) return wjs::thrown();
    const Member* constructor_member = def.constructor();
    const int constructor_length = constructor_member ? int(constructor_member->args.size()) : 0;
    if (classes->list.size() >= MAX_CLASSES)
        return tl::unexpected(wjs::range_error(
            ctx, fmt::format("{}: a context makes at most {} native classes", def.name, MAX_CLASSES)));
    const auto position = uint32_t(classes->list.size());
    classes->list.push_back(&def);

    const std::string name = wjs::cstr(def.name);
    V constructor = V::take(ctx, JS_NewCFunction2(ctx, reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(construct_body)), name.c_str(),
                                                  constructor_length, JS_CFUNC_constructor_magic, int(position)));
    if (constructor.is_exception()) return wjs::thrown();
    JS_SetConstructor(ctx, constructor.get(), prototype.get());

    struct Accessor {
        std::string_view name;
        V getter;
        V setter;
    };
    std::vector<Accessor> accessors;
    for (size_t index = 0; index < def.members.size(); ++index) {
        const Member& member = def.members[index];
        const auto kind = uint8_t(member.member_kind);
        if (kind == uint8_t(MemberKind::Constructor)) continue;
        if (kind == uint8_t(MemberKind::Getter) || kind == uint8_t(MemberKind::Setter)) {
            const bool getter = kind == uint8_t(MemberKind::Getter);
            auto function = native(ctx, member.name, getter ? 0 : 1, position, index);
            if (!function) return wjs::thrown();
            auto slot = std::find_if(accessors.begin(), accessors.end(),
                                     [&](const Accessor& a) { return a.name == member.name; });
            if (slot == accessors.end()) {
                accessors.push_back(Accessor{member.name, V(), V()});
                slot = accessors.end() - 1;
            }
            (getter ? slot->getter : slot->setter) = std::move(*function);
            continue;
        }
        auto function = native(ctx, member.name, int(member.args.size()), position, index);
        if (!function) return wjs::thrown();
        JSValueConst target = kind == uint8_t(MemberKind::Method) ? prototype.get() : constructor.get();
        if (!define_named(ctx, target, member.name, std::move(*function), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE))
            return wjs::thrown();
    }
    for (Accessor& accessor : accessors) {
        JSAtom atom = JS_NewAtomLen(ctx, accessor.name.data(), accessor.name.size());
        if (atom == JS_ATOM_NULL) return wjs::thrown();
        const int done =
            JS_DefinePropertyGetSet(ctx, prototype.get(), atom, accessor.getter.release(), accessor.setter.release(),
                                    JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE | JS_PROP_THROW);
        JS_FreeAtom(ctx, atom);
        if (done < 0) return wjs::thrown();
    }
    auto dispose = native(ctx, "dispose", 0, position, 0, true);
    if (!dispose) return wjs::thrown();
    if (!define_value(ctx, prototype.get(), classes->dispose_symbol.get(), dispose->copy(),
                      JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) ||
        !define_named(ctx, prototype.get(), "dispose", std::move(*dispose), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE))
        return wjs::thrown();
    V tag_symbol = global_path(ctx, "Symbol", "toStringTag");
    auto tag = wjs::string(ctx, def.name);
    if (!tag) return wjs::thrown();
    if (JS_VALUE_GET_TAG(tag_symbol.get()) == JS_TAG_SYMBOL &&
        !define_value(ctx, prototype.get(), tag_symbol.get(), std::move(*tag), JS_PROP_CONFIGURABLE))
        return wjs::thrown();

    classes->cache.emplace(type, std::make_pair(prototype.copy(), constructor.copy()));
    return std::make_pair(std::move(prototype), std::move(constructor));
}

wjs::Result<V> native(JSContext* ctx, std::string_view name, int length, uint32_t position, size_t index,
                      bool dispose) {
    Classes* classes = of(ctx);
    if (!classes) return tl::unexpected(wjs::internal_error(ctx, "native classes are not installed in this context"));
    if (index > MAX_MEMBER_INDEX) {
        const std::string_view class_name =
            position < classes->list.size() ? classes->list[position]->name : std::string_view("a class");
        return tl::unexpected(
            wjs::range_error(ctx, fmt::format("{}: a class has at most {} members", class_name, MAX_MEMBER_INDEX)));
    }
    JSValue data = JS_NewInt32(ctx, int32_t(position));
    V function = V::take(ctx, JS_NewCFunctionData(ctx, dispose ? dispose_body : member_body, std::clamp(length, 0, 255),
                                                  int(index), 1, &data));
    if (function.is_exception()) return wjs::thrown();
    const bool has_nul = name.find('\0') != std::string_view::npos;
    auto text = wjs::string(ctx, has_nul ? std::string_view() : name);
    if (!text) return wjs::thrown();
    if (JS_DefinePropertyValueStr(ctx, function.get(), "name", text->release(), JS_PROP_CONFIGURABLE | JS_PROP_THROW) < 0)
        return wjs::thrown();
    return function;
}

std::shared_ptr<ClassInstance> instance_of(JSContext*, JSValueConst value) {
    auto* data = static_cast<ClassObject*>(JS_GetOpaque(value, g_object_class));
    if (!data) return nullptr;
    return data->instance;
}

HostResult<JSValue> CallHost::new_object(JSValueConst prototype, std::shared_ptr<ClassInstance> instance) const {
    Classes* classes = of(m_ctx);
    if (!classes) {
        JS_ThrowInternalError(m_ctx, "native classes are not installed in this context");
        return exception();
    }
    register_object_class(JS_GetRuntime(m_ctx));
    V object = V::take(m_ctx, JS_NewObjectProtoClass(m_ctx, prototype, g_object_class));
    if (object.is_exception()) return exception();
    const ClassDef& def = instance->def();
    JS_SetOpaque(object.get(), new ClassObject{instance, classes->instances});
    {
        InstanceTable& table = *classes->instances;
        if (table.borrowed) broken("the instance table is borrowed");
        table.objects.insert_or_assign(instance.get(), object.get());
    }
    if (def.data_class) {
        // A record class carries its values as own properties, so enumeration and JSON see them.
        for (const Member& member : def.members) {
            if (member.member_kind != MemberKind::Getter) continue;
            const auto* sync = std::get_if<kiv_core::element::module::Sync>(&member.call);
            if (!sync) continue;
            CallHost getter_host(m_ctx, 0, nullptr, object.get(), JS_UNDEFINED);
            NativeResult got = sync->call(getter_host);
            if (!got) {
                getter_host.clear_pending();
                return tl::unexpected(got.error().message());
            }
            V value = V::take(m_ctx, owned_value(*got));
            if (!define_named(m_ctx, object.get(), member.name, std::move(value), JS_PROP_C_W_E)) return exception();
        }
    }
    return object.release();
}

// --- cleanups ---

kiv_core::element::js::OnceClosure cleanup_registration(JSContext* ctx, kiv_core::element::js::OnceClosure cleanup) {
    // The function owns the cleanup; when the engine lets the function go, the flag falls and a
    // cleanup not yet run goes with it, unrun.
    struct Holder {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        std::optional<kiv_core::element::js::OnceClosure> cleanup;
        ~Holder() { *alive = false; }
    };
    auto holder = std::make_shared<Holder>();
    holder->cleanup = std::move(cleanup);
    std::shared_ptr<bool> alive = holder->alive;
    auto function = wjs::closure(
        ctx, {},
        [holder](JSContext*, std::span<V>, wjs::Args) -> wjs::Result<V> {
            if (auto taken = std::exchange(holder->cleanup, std::nullopt); taken && *taken) (*taken)();
            return V();
        },
        "", 0);
    holder.reset();
    if (!function) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return [] {};
    }
    const void* identity = JS_VALUE_GET_PTR(function->get());
    // Under a live reactive owner (a component rendering), the cleanup runs when that owner is
    // disposed; the remover finds the owner row again and takes the function out of its list.
    if (reactive::has_owner(ctx)) {
        reactive::JsGraph* graph = reactive::graph_of(ctx);
        const auto row = graph->owner;
        const uint32_t generation = graph->nodes[row].generation;
        reactive::add_cleanup(ctx, function->release());
        return [ctx, alive, identity, row, generation] {
            if (!*alive) return;
            reactive::JsGraph* g = reactive::graph_of(ctx);
            if (!g || row >= g->nodes.size() || g->nodes[row].generation != generation) return;
            auto& cleanups = g->nodes[row].cleanups;
            for (auto it = cleanups.begin(); it != cleanups.end(); ++it) {
                if (!JS_IsObject(it->get()) || JS_VALUE_GET_PTR(it->get()) != identity) continue;
                auto gone = std::move(*it);
                cleanups.erase(it);
                return;
            }
        };
    }
    // Otherwise it belongs to the module whose top level is being evaluated, undone before hot
    // reload evaluates that module again; with no module either, it is dropped unrun.
    if (!hot::undo_on_rerun(ctx, std::move(*function))) return [] {};
    return [ctx, alive, identity] {
        if (!*alive) return;
        JSValue same = JS_MKPTR(JS_TAG_OBJECT, const_cast<void*>(identity));
        hot::forget_undo(ctx, same);
    };
}

}  // namespace kiv_js::classes
