#include "kiv-js/modules/table.h"
#include "kiv-js/standard/bounds.h"
#include "kiv-js/standard/buffer.h"
#include "kiv-js/standard/standard.h"
#include "kiv-js/standard/url.h"
#include "kiv-js/standard/zlib.h"

#include "kiv-core/fatal.h"

#include <array>

namespace kiv_js::standard {

namespace {

namespace js = web::js;
using js::Result;
using js::V;

struct LazyGroup {
    std::array<const char*, 4> names;
    size_t count;
    Result<void> (*init)(JSContext*);
};

const std::array<LazyGroup, 2>& lazy_groups() {
    static const std::array<LazyGroup, 2> groups{{
        {{"process", nullptr, nullptr, nullptr}, 1, init_process},
        {{"crypto", "Crypto", "SubtleCrypto", "CryptoKey"}, 4, init_crypto},
    }};
    return groups;
}

Result<V> read_global(JSContext* ctx, const char* name) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    return js::get(ctx, global.get(), name);
}

Result<void> define_lazy(JSContext* ctx, const LazyGroup& group, const char* name) {
    auto getter = js::closure(
        ctx, {},
        [&group, name](JSContext* c, std::span<V>, js::Args) -> Result<V> {
            if (!group.init(c)) return js::thrown();
            return read_global(c, name);
        },
        std::string("get ") + name, 0);
    if (!getter) return js::thrown();
    auto setter = js::closure(
        ctx, {},
        [&group, name](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            if (!group.init(c)) return js::thrown();
            V global = V::take(c, JS_GetGlobalObject(c));
            if (JS_SetPropertyStr(c, global.get(), name, JS_DupValue(c, args[0])) < 0) return js::thrown();
            return V();
        },
        std::string("set ") + name, 1);
    if (!setter) return js::thrown();
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    JSAtom atom = JS_NewAtom(ctx, name);
    const int rc = JS_DefineProperty(ctx, global.get(), atom, JS_UNDEFINED, getter->get(), setter->get(),
                                     JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_CONFIGURABLE | JS_PROP_CONFIGURABLE |
                                         JS_PROP_HAS_ENUMERABLE | JS_PROP_ENUMERABLE);
    JS_FreeAtom(ctx, atom);
    if (rc < 0) return js::thrown();
    return {};
}

JSValue tick(JSContext* ctx, int argc, JSValueConst* argv) {
    return JS_Call(ctx, argv[0], JS_UNDEFINED, argc - 1, argv + 1);
}

// The Web Crypto classes cannot be constructed by script, as in browsers.
JSValue illegal_constructor(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    js::type_error(ctx, "Illegal constructor");
    return JS_EXCEPTION;
}

Result<void> crypto_setup(JSContext* ctx) {
    auto library = zlib::crypto_library(ctx);
    if (!library) return js::thrown();
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    V crypto_class;
    for (const char* name : {"Crypto", "SubtleCrypto", "CryptoKey"}) {
        V ctor = V::take(ctx, JS_NewCFunction2(ctx, illegal_constructor, name, 0, JS_CFUNC_constructor, 0));
        if (ctor.is_exception()) return js::thrown();
        V proto = V::take(ctx, JS_NewObject(ctx));
        if (proto.is_exception()) return js::thrown();
        JS_SetConstructor(ctx, ctor.get(), proto.get());
        if (std::string_view(name) == "Crypto") {
            // The global `crypto` is an instance of `Crypto` carrying the library's functions.
            JS_SetPrototype(ctx, library->get(), proto.get());
            crypto_class = ctor.copy();
        }
        if (!js::define_property(ctx, global.get(), name, std::move(ctor), false)) return js::thrown();
    }
    if (!js::define_property(ctx, global.get(), "crypto", std::move(*library), true)) return js::thrown();
    return {};
}

}  // namespace

Result<OwnProperty> own_property(JSContext* ctx, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) kiv_core::fatal("no NUL in a global's name");
    OwnProperty out;
    out.name = std::string(name);
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    JSPropertyDescriptor desc{};
    const int found = JS_GetOwnProperty(ctx, &desc, global.get(), atom);
    JS_FreeAtom(ctx, atom);
    if (found < 0) return js::thrown();
    if (found == 0) return out;
    out.present = true;
    out.flags = desc.flags;
    out.value = V::take(ctx, desc.value);
    out.getter = V::take(ctx, desc.getter);
    out.setter = V::take(ctx, desc.setter);
    return out;
}

Result<void> restore(JSContext* ctx, const OwnProperty& saved) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    JSAtom atom = JS_NewAtomLen(ctx, saved.name.data(), saved.name.size());
    int rc = 0;
    if (!saved.present) {
        rc = JS_DeleteProperty(ctx, global.get(), atom, 0);
    } else {
        int flags = JS_PROP_HAS_CONFIGURABLE | JS_PROP_HAS_ENUMERABLE | (saved.flags & (JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE));
        if (saved.flags & JS_PROP_GETSET)
            flags |= JS_PROP_HAS_GET | JS_PROP_HAS_SET;
        else
            flags |= JS_PROP_HAS_VALUE | JS_PROP_HAS_WRITABLE | (saved.flags & JS_PROP_WRITABLE);
        rc = JS_DefineProperty(ctx, global.get(), atom, saved.value.get(), saved.getter.get(), saved.setter.get(), flags);
    }
    JS_FreeAtom(ctx, atom);
    if (rc < 0) return js::thrown();
    return {};
}

Result<bool> take_lazy(JSContext* ctx, std::string_view name) {
    size_t group = 0;
    if (name == "process")
        group = 0;
    else if (name == "crypto" || name == "Crypto")
        group = 1;
    else
        kiv_core::fatal("a lazy global");
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    const uint8_t bit = static_cast<uint8_t>(1u << group);
    if (table->lazy_taken() & bit) return false;
    table->lazy_taken() |= bit;
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    const LazyGroup& g = lazy_groups()[group];
    for (size_t i = 0; i < g.count; ++i) {
        JSAtom atom = JS_NewAtom(ctx, g.names[i]);
        const int rc = JS_DeleteProperty(ctx, global.get(), atom, 0);
        JS_FreeAtom(ctx, atom);
        if (rc < 0) return js::thrown();
    }
    return true;
}

Result<void> init_process(JSContext* ctx) {
    auto now = take_lazy(ctx, "process");
    if (!now) return js::thrown();
    if (!*now) return {};
    modules::ModuleTable* table = modules::table_of(ctx);
    std::optional<JSValue> object = table ? table->default_object(ctx, "process") : std::nullopt;
    if (!object) return tl::unexpected(js::reference_error(ctx, "process is not defined: no runtime module provides it"));
    if (JS_IsException(*object)) return js::thrown();
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    if (JS_SetPropertyStr(ctx, global.get(), "process", *object) < 0) return js::thrown();
    return {};
}

Result<void> init_crypto(JSContext* ctx) {
    auto now = take_lazy(ctx, "crypto");
    if (!now) return js::thrown();
    if (!*now) return {};
    if (!crypto_setup(ctx)) return js::thrown();
    auto crypto = read_global(ctx, "crypto");
    if (!crypto) return js::thrown();
    return bounds::guard_random_bytes(ctx, crypto->get());
}

JSValue next_tick(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 1 || !JS_IsFunction(ctx, argv[0])) {
        js::type_error(ctx, "process.nextTick: callback must be a function");
        return JS_EXCEPTION;
    }
    if (JS_EnqueueJob(ctx, tick, argc, argv) < 0) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

Result<void> install(JSContext* ctx) {
    std::vector<OwnProperty> saved;
    for (const char* name : {"Blob", "File", "URL", "URLSearchParams"}) {
        auto property = own_property(ctx, name);
        if (!property) return js::thrown();
        saved.push_back(std::move(*property));
    }
    if (!buffer::setup(ctx)) return js::thrown();
    auto buffer = read_global(ctx, "Buffer");
    if (!buffer) return js::thrown();
    auto alloc = js::get(ctx, buffer->get(), "alloc");
    if (!alloc) return js::thrown();
    const std::array<std::pair<const char*, bool>, 3> guards{{{"alloc", false}, {"allocUnsafe", true}, {"allocUnsafeSlow", true}}};
    for (const auto& [member, size_only] : guards) {
        auto wrapped = bounds::guarded(ctx, std::string("Buffer.") + member, alloc->copy(), size_only);
        if (!wrapped) return js::thrown();
        if (JS_SetPropertyStr(ctx, buffer->get(), member, wrapped->release()) < 0) return js::thrown();
    }
    // Our library's URL functions are native and define no globals of their own; the four saved
    // web classes are put back all the same, so that nothing the library set up replaces them.
    for (const OwnProperty& property : saved)
        if (!restore(ctx, property)) return js::thrown();
    for (const LazyGroup& group : lazy_groups())
        for (size_t i = 0; i < group.count; ++i)
            if (!define_lazy(ctx, group, group.names[i])) return js::thrown();
    return {};
}

}  // namespace kiv_js::standard
