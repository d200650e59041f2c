#include "kiv-js/web/js.h"

#include "kiv-js/web/mod.h"

#include <fmt/core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <unordered_map>

namespace kiv_js::web::js {

namespace {

// The private class whose per-context prototype slot keeps what `setup` captured. The id is
// process-wide; each runtime registers the class on first use.
JSClassID g_captured_class = 0;
void register_classes(JSRuntime* rt) {
    if (g_captured_class == 0) JS_NewClassID(&g_captured_class);
    if (!JS_IsRegisteredClass(rt, g_captured_class)) {
        JSClassDef def{};
        def.class_name = "KivCaptured";
        JS_NewClass(rt, g_captured_class, &def);
    }
}

constexpr std::array<std::pair<ViewKind, std::string_view>, 11> TYPED_ARRAYS{{
    {ViewKind::Int8, "Int8Array"},
    {ViewKind::Uint8, "Uint8Array"},
    {ViewKind::Uint8Clamped, "Uint8ClampedArray"},
    {ViewKind::Int16, "Int16Array"},
    {ViewKind::Uint16, "Uint16Array"},
    {ViewKind::Int32, "Int32Array"},
    {ViewKind::Uint32, "Uint32Array"},
    {ViewKind::BigInt64, "BigInt64Array"},
    {ViewKind::BigUint64, "BigUint64Array"},
    {ViewKind::Float32, "Float32Array"},
    {ViewKind::Float64, "Float64Array"},
}};

// The captured record: a plain object in the context's prototype slot of the private class.
V captured_record(JSContext* ctx) {
    register_classes(JS_GetRuntime(ctx));
    return V::take(ctx, JS_GetClassProto(ctx, g_captured_class));
}

Result<V> captured(JSContext* ctx, const char* name) {
    if (!setup(ctx)) return thrown();
    V record = captured_record(ctx);
    return V::take(ctx, JS_GetPropertyStr(ctx, record.get(), name));
}

JSValue noop_function(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    while (i < n) {
        // Runs of ASCII, the most of most texts, go eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, b + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i == n) break;
        unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

namespace {

// UTF-8 decoding with each invalid sequence (a maximal ill-formed subpart) as one U+FFFD.
std::string replace_invalid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = b[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            unsigned char d = b[i + k];
            unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (d < l || d > h) break;
        }
        if (k == len) {
            out.append(s.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += k;
    }
    return out;
}

V error_value(JSContext* ctx, Throw (*thrower)(JSContext*, std::string_view), std::string_view message) {
    thrower(ctx, message);
    return take_exception(ctx);
}

std::vector<JSValueConst> to_consts(std::span<const JSValueConst> args) { return {args.begin(), args.end()}; }

std::optional<ViewKind> typed_array_kind(JSContext* ctx, JSValueConst value) {
    Result<V> tag_getter = captured(ctx, "typedArrayTag");
    if (!tag_getter) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    V tag = V::take(ctx, JS_Call(ctx, tag_getter->get(), value, 0, nullptr));
    if (tag.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    if (!JS_IsString(tag.get())) return std::nullopt;
    const char* text = JS_ToCString(ctx, tag.get());
    std::optional<ViewKind> kind;
    for (const auto& [k, name] : TYPED_ARRAYS)
        if (text && name == text) kind = k;
    JS_FreeCString(ctx, text);
    return kind;
}

JSValue make_number(JSContext* ctx, uint64_t n) {
    if (n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return JS_NewInt32(ctx, static_cast<int32_t>(n));
    return JS_NewFloat64(ctx, static_cast<double>(n));
}

}  // namespace

void trace_values(std::span<const V> values, const std::function<void(JSValueConst)>& mark) {
    for (const V& v : values) mark(v.get());
}

Result<void> setup(JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    register_classes(rt);
    {
        V existing = V::take(ctx, JS_GetClassProto(ctx, g_captured_class));
        if (existing.is_object()) return {};
    }
    V record = V::take(ctx, JS_NewObject(ctx));
    if (record.is_exception()) return thrown();
    // A promise made here is one of the engine's own, whatever the script later does to the globals.
    JSValue funcs[2];
    V promise = V::take(ctx, JS_NewPromiseCapability(ctx, funcs));
    if (promise.is_exception()) return thrown();
    JS_FreeValue(ctx, funcs[0]);
    JS_FreeValue(ctx, funcs[1]);
    V promise_proto = V::take(ctx, JS_GetPrototype(ctx, promise.get()));
    V then_fn = V::take(ctx, JS_GetPropertyStr(ctx, promise_proto.get(), "then"));
    if (then_fn.is_exception()) return thrown();
    V noop = V::take(ctx, JS_NewCFunction2(ctx, noop_function, "", 1, JS_CFUNC_generic, 0));
    if (noop.is_exception()) return thrown();
    V function_proto = V::take(ctx, JS_GetPrototype(ctx, noop.get()));
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    V ctors = V::take(ctx, JS_NewObject(ctx));
    V tag_getter;
    for (const auto& [kind, name] : TYPED_ARRAYS) {
        V ctor = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), std::string(name).c_str()));
        if (ctor.is_exception()) return thrown();
        if (kind == ViewKind::Uint8 && ctor.is_object()) {
            // %TypedArray%.prototype[Symbol.toStringTag] answers a typed array's kind, undefined else.
            V proto = V::take(ctx, JS_GetPropertyStr(ctx, ctor.get(), "prototype"));
            V base = V::take(ctx, JS_GetPrototype(ctx, proto.get()));
            V symbol_ctor = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "Symbol"));
            V tag_symbol = V::take(ctx, JS_GetPropertyStr(ctx, symbol_ctor.get(), "toStringTag"));
            JSAtom atom = JS_ValueToAtom(ctx, tag_symbol.get());
            JSPropertyDescriptor desc{};
            int found = JS_GetOwnProperty(ctx, &desc, base.get(), atom);
            JS_FreeAtom(ctx, atom);
            if (found < 0) return thrown();
            if (found > 0) {
                tag_getter = V::take(ctx, desc.getter);
                JS_FreeValue(ctx, desc.setter);
                JS_FreeValue(ctx, desc.value);
            }
        }
        JS_SetPropertyStr(ctx, ctors.get(), std::string(name).c_str(), ctor.release());
    }
    V data_view = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "DataView"));
    // A DataView's window is read through the engine's own accessors, which refuse anything but a
    // DataView: a script can neither pass a look-alike nor redefine where a real one points.
    V data_view_getters = V::take(ctx, JS_NewObject(ctx));
    if (data_view_getters.is_exception()) return thrown();
    if (data_view.is_object()) {
        V proto = V::take(ctx, JS_GetPropertyStr(ctx, data_view.get(), "prototype"));
        for (const char* name : {"buffer", "byteOffset", "byteLength"}) {
            JSAtom atom = JS_NewAtom(ctx, name);
            JSPropertyDescriptor desc{};
            int found = proto.is_object() ? JS_GetOwnProperty(ctx, &desc, proto.get(), atom) : 0;
            JS_FreeAtom(ctx, atom);
            if (found < 0) return thrown();
            if (found == 0) continue;
            JS_FreeValue(ctx, desc.setter);
            JS_FreeValue(ctx, desc.value);
            JS_SetPropertyStr(ctx, data_view_getters.get(), name, desc.getter);
        }
    }
    JS_SetPropertyStr(ctx, record.get(), "then", then_fn.release());
    JS_SetPropertyStr(ctx, record.get(), "promiseProto", promise_proto.release());
    JS_SetPropertyStr(ctx, record.get(), "noop", noop.release());
    JS_SetPropertyStr(ctx, record.get(), "functionProto", function_proto.release());
    JS_SetPropertyStr(ctx, record.get(), "ctors", ctors.release());
    JS_SetPropertyStr(ctx, record.get(), "typedArrayTag", tag_getter.is_object() ? tag_getter.release() : JS_UNDEFINED);
    JS_SetPropertyStr(ctx, record.get(), "DataView", data_view.release());
    JS_SetPropertyStr(ctx, record.get(), "dataViewGetters", data_view_getters.release());
    JS_SetClassProto(ctx, g_captured_class, record.release());
    return {};
}

// --- Values and conversions ---

std::string from_wtf8(std::string_view bytes) {
    // Most texts are whole UTF-8 already: one check, one copy.
    if (valid_utf8(bytes)) return std::string(bytes);
    std::string scrubbed;
    scrubbed.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (b[i] == 0xED && i + 2 < bytes.size() && b[i + 1] >= 0xA0 && b[i + 1] <= 0xBF && b[i + 2] >= 0x80 &&
            b[i + 2] <= 0xBF) {
            scrubbed += "\xEF\xBF\xBD";
            i += 2;
        } else {
            scrubbed.push_back(static_cast<char>(b[i]));
        }
    }
    return replace_invalid_utf8(scrubbed);
}

Result<std::string> to_string(JSContext* ctx, JSValueConst value) {
    size_t len = 0;
    const char* text = JS_ToCStringLen2(ctx, &len, value, 0);
    if (!text) return thrown();
    std::string_view bytes(text, len);
    std::string out = valid_utf8(bytes) ? std::string(bytes) : from_wtf8(bytes);
    JS_FreeCString(ctx, text);
    return out;
}

Result<std::optional<std::string>> opt_string(JSContext* ctx, JSValueConst value) {
    if (JS_IsUndefined(value)) return std::optional<std::string>{};
    Result<std::string> s = to_string(ctx, value);
    if (!s) return thrown();
    return std::optional<std::string>(std::move(*s));
}

std::pair<bool, double> to_number(JSContext* ctx, JSValueConst value) {
    double out = 0;
    if (JS_ToFloat64(ctx, &out, value) < 0) return {true, 0};
    return {false, out};
}

std::pair<bool, uint64_t> to_index(JSContext* ctx, JSValueConst value) {
    auto [failed, n] = to_number(ctx, value);
    if (failed) return {true, 0};
    if (!std::isfinite(n) || !(n > 0)) return {false, 0};
    const double t = std::trunc(n);
    if (t >= 18446744073709551616.0) return {false, std::numeric_limits<uint64_t>::max()};
    return {false, static_cast<uint64_t>(t)};
}

std::string cstr(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return {};
    return std::string(text);
}

Result<V> string(JSContext* ctx, std::string_view text) {
    V out = V::take(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
    if (out.is_exception()) return thrown();
    return out;
}

Result<V> new_array(JSContext* ctx, std::vector<V> items) {
    V array = V::take(ctx, JS_NewArray(ctx));
    if (array.is_exception()) return thrown();
    uint32_t index = 0;
    for (V& item : items)
        if (JS_DefinePropertyValueUint32(ctx, array.get(), index++, item.release(), JS_PROP_C_W_E) < 0) return thrown();
    return array;
}

Result<V> iter_result(JSContext* ctx, V value, bool done) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return thrown();
    if (JS_DefinePropertyValueStr(ctx, object.get(), "value", value.release(), JS_PROP_C_W_E) < 0) return thrown();
    if (JS_DefinePropertyValueStr(ctx, object.get(), "done", JS_NewBool(ctx, done), JS_PROP_C_W_E) < 0) return thrown();
    return object;
}

// --- Properties and calls ---

Result<V> get(JSContext* ctx, JSValueConst object, std::string_view name) {
    V out = V::take(ctx, JS_GetPropertyStr(ctx, object, cstr(name).c_str()));
    if (out.is_exception()) return thrown();
    return out;
}

Result<std::optional<V>> get_method(JSContext* ctx, JSValueConst object, std::string_view name) {
    Result<V> member = get(ctx, object, name);
    if (!member) return thrown();
    if (JS_IsUndefined(member->get()) || JS_IsNull(member->get())) return std::optional<V>{};
    if (!JS_IsFunction(ctx, member->get())) return tl::unexpected(type_error(ctx, fmt::format("{} is not a function", name)));
    return std::optional<V>(std::move(*member));
}

Result<void> define_property(JSContext* ctx, JSValueConst object, std::string_view name, V value, bool enumerable) {
    const int flags = JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE | JS_PROP_THROW | (enumerable ? JS_PROP_ENUMERABLE : 0);
    // Without the throw flag the engine answers a refused definition with a plain false.
    if (JS_DefinePropertyValueStr(ctx, object, cstr(name).c_str(), value.release(), flags) < 0) return thrown();
    return {};
}

Result<Record> record(JSContext* ctx, JSValueConst object) {
    if (!JS_IsObject(object)) return tl::unexpected(type_error(ctx, "not an object"));
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) return thrown();
    Record out;
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        V key = V::take(ctx, JS_AtomToString(ctx, names[i].atom));
        Result<std::string> name =
            key.is_exception() ? Result<std::string>(thrown()) : to_string(ctx, key.get());
        if (!name) {
            failed = true;
            break;
        }
        V value = V::take(ctx, JS_GetProperty(ctx, object, names[i].atom));
        if (value.is_exception()) {
            failed = true;
            break;
        }
        out.emplace_back(std::move(*name), std::move(value));
    }
    for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
    js_free(ctx, names);
    if (failed) return thrown();
    return out;
}

Result<TextPairs> idl_record(JSContext* ctx, JSValueConst object, const RecordValue& value) {
    if (!JS_IsObject(object)) return tl::unexpected(type_error(ctx, "not an object"));
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, object, JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK) < 0)
        return thrown();
    TextPairs out;
    std::unordered_map<std::string, size_t> places;
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        const JSAtom atom = names[i].atom;
        JSPropertyDescriptor desc{};
        const int found = JS_GetOwnProperty(ctx, &desc, object, atom);
        if (found < 0) {
            failed = true;
            break;
        }
        if (found == 0) continue;
        JS_FreeValue(ctx, desc.value);
        JS_FreeValue(ctx, desc.getter);
        JS_FreeValue(ctx, desc.setter);
        if (!(desc.flags & JS_PROP_ENUMERABLE)) continue;
        V key_value = V::take(ctx, JS_AtomToValue(ctx, atom));
        if (key_value.is_exception()) {
            failed = true;
            break;
        }
        Result<std::string> key = to_string(ctx, key_value.get());
        if (!key) {
            failed = true;
            break;
        }
        V item = V::take(ctx, JS_GetProperty(ctx, object, atom));
        if (item.is_exception()) {
            failed = true;
            break;
        }
        Result<std::string> text = value(ctx, *key, item.get());
        if (!text) {
            failed = true;
            break;
        }
        if (auto [place, fresh] = places.try_emplace(*key, out.size()); !fresh)
            out[place->second].second = std::move(*text);
        else
            out.emplace_back(std::move(*key), std::move(*text));
    }
    for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
    js_free(ctx, names);
    if (failed) return thrown();
    return out;
}

Result<V> call(JSContext* ctx, JSValueConst function, JSValueConst this_value, std::span<const JSValueConst> args) {
    std::vector<JSValueConst> list = to_consts(args);
    V out = V::take(ctx, JS_Call(ctx, function, this_value, static_cast<int>(list.size()), list.data()));
    if (out.is_exception()) return thrown();
    return out;
}

Result<V> invoke(JSContext* ctx, JSValueConst object, std::string_view method, std::span<const JSValueConst> args) {
    Result<V> member = get(ctx, object, method);
    if (!member) return thrown();
    return call(ctx, member->get(), object, args);
}

Result<V> construct(JSContext* ctx, JSValueConst constructor, std::span<const JSValueConst> args) {
    std::vector<JSValueConst> list = to_consts(args);
    V out = V::take(ctx, JS_CallConstructor(ctx, constructor, static_cast<int>(list.size()), list.data()));
    if (out.is_exception()) return thrown();
    return out;
}

Result<V> function(JSContext* ctx, std::string_view name, JSCFunction* body, int length) {
    V out = V::take(ctx, JS_NewCFunction2(ctx, body, cstr(name).c_str(), length, JS_CFUNC_generic, 0));
    if (out.is_exception()) return thrown();
    return out;
}

Result<V> closure(JSContext* ctx, std::vector<V> captured_values, Closure body, std::string_view name, int length) {
    // One kind of native closure for the whole host: the web registry's, whose collector hooks count
    // as finalisation for the code that must not call script then.
    Result<V> object = web::new_closure(ctx, web::Closure{std::move(captured_values), std::move(body)});
    if (!object) return thrown();
    if (length != 0 &&
        JS_DefinePropertyValueStr(ctx, object->get(), "length", JS_NewInt32(ctx, length), JS_PROP_CONFIGURABLE) < 0)
        return thrown();
    if (!name.empty()) {
        Result<V> text = string(ctx, name);
        if (!text) return thrown();
        if (JS_DefinePropertyValueStr(ctx, object->get(), "name", text->release(), JS_PROP_CONFIGURABLE) < 0)
            return thrown();
    }
    return object;
}

Result<void> for_each(JSContext* ctx, JSValueConst iterable,
                      const std::function<Result<void>(JSContext*, V)>& each) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> symbol_ctor = get(ctx, global.get(), "Symbol");
    if (!symbol_ctor) return thrown();
    Result<V> iterator_symbol = get(ctx, symbol_ctor->get(), "iterator");
    if (!iterator_symbol) return thrown();
    V method;
    if (JS_IsObject(iterable) || JS_IsString(iterable)) {
        JSAtom atom = JS_ValueToAtom(ctx, iterator_symbol->get());
        method = V::take(ctx, JS_GetProperty(ctx, iterable, atom));
        JS_FreeAtom(ctx, atom);
        if (method.is_exception()) return thrown();
    }
    if (!JS_IsFunction(ctx, method.get())) return tl::unexpected(type_error(ctx, "value is not iterable"));
    Result<V> iterator = call(ctx, method.get(), iterable);
    if (!iterator) return thrown();
    if (!iterator->is_object()) return tl::unexpected(type_error(ctx, "iterator is not an object"));
    Result<V> next = get(ctx, iterator->get(), "next");
    if (!next) return thrown();
    for (;;) {
        Result<V> step = call(ctx, next->get(), iterator->get());
        if (!step) return thrown();
        if (!step->is_object()) return tl::unexpected(type_error(ctx, "iterator result is not an object"));
        Result<V> done = get(ctx, step->get(), "done");
        if (!done) return thrown();
        int truthy = JS_ToBool(ctx, done->get());
        if (truthy < 0) return thrown();
        if (truthy) return {};
        Result<V> value = get(ctx, step->get(), "value");
        if (!value) return thrown();
        if (!each(ctx, std::move(*value))) {
            V first = take_exception(ctx);
            Result<std::optional<V>> ret = get_method(ctx, iterator->get(), "return");
            if (!ret) {
                JS_FreeValue(ctx, JS_GetException(ctx));
            } else if (*ret) {
                Result<V> closed = call(ctx, (*ret)->get(), iterator->get());
                if (!closed) JS_FreeValue(ctx, JS_GetException(ctx));
            }
            JS_Throw(ctx, first.release());
            return thrown();
        }
    }
}

// --- Errors ---

namespace {

// The engine's throw functions take C text, which ends at a NUL, and format it into a buffer of
// 256 bytes: a message holding a NUL (a name a script wrote with one in it) or longer than the
// buffer (a reason that names a deeply nested member's path before its cause) is set on the thrown
// error whole.
constexpr size_t kEngineMessageBuffer = 256;

void keep_whole_message(JSContext* ctx, std::string_view message) {
    if (message.size() < kEngineMessageBuffer && message.find('\0') == std::string_view::npos) return;
    JSValue error = JS_GetException(ctx);
    JSValue text = JS_NewStringLen(ctx, message.data(), message.size());
    if (!JS_IsException(text))
        JS_DefinePropertyValueStr(ctx, error, "message", text, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JS_Throw(ctx, error);
}

}  // namespace

Throw type_error(JSContext* ctx, std::string_view message) {
    JS_ThrowTypeError(ctx, "%s", cstr(message).c_str());
    keep_whole_message(ctx, message);
    return {};
}
Throw range_error(JSContext* ctx, std::string_view message) {
    JS_ThrowRangeError(ctx, "%s", cstr(message).c_str());
    keep_whole_message(ctx, message);
    return {};
}
Throw syntax_error(JSContext* ctx, std::string_view message) {
    JS_ThrowSyntaxError(ctx, "%s", cstr(message).c_str());
    keep_whole_message(ctx, message);
    return {};
}
Throw internal_error(JSContext* ctx, std::string_view message) {
    JS_ThrowInternalError(ctx, "%s", cstr(message).c_str());
    keep_whole_message(ctx, message);
    return {};
}
Throw reference_error(JSContext* ctx, std::string_view message) {
    JS_ThrowReferenceError(ctx, "%s", cstr(message).c_str());
    keep_whole_message(ctx, message);
    return {};
}

V type_error_value(JSContext* ctx, std::string_view message) { return error_value(ctx, type_error, message); }
V range_error_value(JSContext* ctx, std::string_view message) { return error_value(ctx, range_error, message); }

Result<V> dom_exception(JSContext* ctx, std::string_view message, std::string_view name) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> ctor = get(ctx, global.get(), "DOMException");
    if (!ctor) return thrown();
    Result<V> m = string(ctx, message);
    if (!m) return thrown();
    Result<V> n = string(ctx, name);
    if (!n) return thrown();
    JSValueConst args[2] = {m->get(), n->get()};
    return construct(ctx, ctor->get(), args);
}

V take_exception(JSContext* ctx) { return V::take(ctx, JS_GetException(ctx)); }

JSValue rethrow(JSContext* ctx, int argc, JSValueConst* argv) {
    return JS_Throw(ctx, JS_DupValue(ctx, argc > 0 ? argv[0] : JS_UNDEFINED));
}

void report(JSContext* ctx, V value) {
    JSValueConst arg = value.get();
    JS_EnqueueJob(ctx, rethrow, 1, &arg);
}

void report_exception(JSContext* ctx) { report(ctx, take_exception(ctx)); }

bool is_uncatchable(JSContext* ctx, JSValueConst error) {
    if (!JS_IsError(ctx, error)) return false;
    V name = V::take(ctx, JS_GetPropertyStr(ctx, error, "name"));
    V message = V::take(ctx, JS_GetPropertyStr(ctx, error, "message"));
    if (name.is_exception() || message.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    if (!JS_IsString(name.get()) || !JS_IsString(message.get())) return false;
    const char* n = JS_ToCString(ctx, name.get());
    const char* m = JS_ToCString(ctx, message.get());
    const bool out = n && m && std::string_view(n) == "InternalError" && std::string_view(m) == "interrupted";
    JS_FreeCString(ctx, n);
    JS_FreeCString(ctx, m);
    return out;
}

// --- Promises ---

Result<Deferred> Deferred::make(JSContext* ctx) {
    JSValue funcs[2];
    V promise = V::take(ctx, JS_NewPromiseCapability(ctx, funcs));
    if (promise.is_exception()) return thrown();
    return Deferred{std::move(promise), V::take(ctx, funcs[0]), V::take(ctx, funcs[1])};
}

void Deferred::resolve(JSContext* ctx, JSValueConst value) const {
    JS_FreeValue(ctx, JS_Call(ctx, resolve_fn.get(), JS_UNDEFINED, 1, &value));
}

void Deferred::reject(JSContext* ctx, JSValueConst value) const {
    JS_FreeValue(ctx, JS_Call(ctx, reject_fn.get(), JS_UNDEFINED, 1, &value));
}

bool is_promise(JSContext* ctx, JSValueConst value) {
    if (!JS_IsObject(value)) return false;
    Result<V> proto = captured(ctx, "promiseProto");
    if (!proto) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    V actual = V::take(ctx, JS_GetPrototype(ctx, value));
    if (actual.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    return JS_VALUE_GET_PTR(actual.get()) == JS_VALUE_GET_PTR(proto->get());
}

Result<V> resolved(JSContext* ctx, JSValueConst value) {
    Result<Deferred> d = Deferred::make(ctx);
    if (!d) return thrown();
    d->resolve(ctx, value);
    return std::move(d->promise);
}

Result<V> rejected(JSContext* ctx, JSValueConst reason) {
    Result<Deferred> d = Deferred::make(ctx);
    if (!d) return thrown();
    d->reject(ctx, reason);
    return std::move(d->promise);
}

Result<V> then(JSContext* ctx, JSValueConst value, JSValueConst on_fulfilled, JSValueConst on_rejected) {
    Result<V> then_fn = captured(ctx, "then");
    if (!then_fn) return thrown();
    V promise;
    if (is_promise(ctx, value)) {
        promise = V::dup(ctx, value);
    } else {
        Result<V> wrapped = resolved(ctx, value);
        if (!wrapped) return thrown();
        promise = std::move(*wrapped);
    }
    JSValueConst args[2] = {on_fulfilled, on_rejected};
    return call(ctx, then_fn->get(), promise.get(), args);
}

Result<void> upon(JSContext* ctx, JSValueConst promise, const std::vector<V>& captured_values, Step on_fulfilled,
                  Step on_rejected) {
    auto copies = [&] {
        std::vector<V> out;
        out.reserve(captured_values.size());
        for (const V& v : captured_values) out.push_back(v.copy());
        return out;
    };
    auto wrap = [](Step step) {
        return [step = std::move(step)](JSContext* c, std::span<V> held, Args args) { return step(c, held, args[0]); };
    };
    Result<V> fulfil = closure(ctx, copies(), wrap(std::move(on_fulfilled)), "", 1);
    if (!fulfil) return thrown();
    Result<V> reject = closure(ctx, copies(), wrap(std::move(on_rejected)), "", 1);
    if (!reject) return thrown();
    Result<V> derived = then(ctx, promise, fulfil->get(), reject->get());
    if (!derived) return thrown();
    // This engine cannot mark a promise handled; a reaction that swallows the rejection does.
    Result<V> noop = captured(ctx, "noop");
    if (!noop) return thrown();
    Result<V> handled = then(ctx, derived->get(), JS_UNDEFINED, noop->get());
    if (!handled) return thrown();
    return {};
}

V promise_of(JSContext* ctx, const std::function<Result<V>()>& step) {
    Result<V> out = step();
    // The promise an operation made is the method's result itself: wrapping it would give a new
    // object on every call and settle it turns later than the operation's own.
    if (out && is_promise(ctx, out->get())) return std::move(*out);
    Result<V> promise = out ? resolved(ctx, out->get()) : [&]() -> Result<V> {
        V reason = take_exception(ctx);
        // The engine's forced stop is no failure of the method: it goes on stopping the script.
        if (is_uncatchable(ctx, reason.get())) {
            JS_Throw(ctx, reason.release());
            return thrown();
        }
        return rejected(ctx, reason.get());
    }();
    if (!promise) return V::take(ctx, JS_EXCEPTION);
    return std::move(*promise);
}

JSValue rejecting(JSContext* ctx, JSValue raw) {
    if (!JS_IsException(raw)) return raw;
    V reason = take_exception(ctx);
    if (is_uncatchable(ctx, reason.get())) return JS_Throw(ctx, reason.release());
    Result<V> promise = rejected(ctx, reason.get());
    if (!promise) return JS_EXCEPTION;
    return promise->release();
}

// --- Buffer sources ---

Result<V> array_buffer(JSContext* ctx, std::span<const uint8_t> bytes) {
    V out = V::take(ctx, JS_NewArrayBufferCopy(ctx, bytes.data(), bytes.size()));
    if (out.is_exception()) return thrown();
    return out;
}

namespace {

// One of a DataView's fields through the engine's own accessor; nothing (and no exception left
// pending) when the accessor refuses the value.
std::optional<V> data_view_field(JSContext* ctx, JSValueConst value, const char* name) {
    Result<V> getters = captured(ctx, "dataViewGetters");
    if (!getters) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    V getter = V::take(ctx, JS_GetPropertyStr(ctx, getters->get(), name));
    if (!JS_IsFunction(ctx, getter.get())) return std::nullopt;
    V got = V::take(ctx, JS_Call(ctx, getter.get(), value, 0, nullptr));
    if (got.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    return got;
}

}  // namespace

std::optional<View> view(JSContext* ctx, JSValueConst value) {
    if (!JS_IsObject(value)) return std::nullopt;
    if (std::optional<ViewKind> kind = typed_array_kind(ctx, value)) {
        size_t offset = 0, length = 0, element = 0;
        V buffer = V::take(ctx, JS_GetTypedArrayBuffer(ctx, value, &offset, &length, &element));
        if (buffer.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return std::nullopt;
        }
        return View{*kind, std::move(buffer), offset, length, static_cast<uint32_t>(element)};
    }
    // Anything else is a DataView only if the engine's own accessors accept it; a refusal (not a
    // DataView, or one whose buffer is detached) is no view and leaves no exception behind.
    auto read = [&](const char* name) { return data_view_field(ctx, value, name); };
    std::optional<V> buffer = read("buffer");
    if (!buffer) return std::nullopt;
    std::optional<V> offset = read("byteOffset");
    if (!offset) return std::nullopt;
    std::optional<V> length = read("byteLength");
    if (!length) return std::nullopt;
    double o = 0, l = 0;
    if (JS_ToFloat64(ctx, &o, offset->get()) < 0 || JS_ToFloat64(ctx, &l, length->get()) < 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    auto truncate = [](double d) -> uint64_t {
        if (!(d > 0)) return 0;
        if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(d);
    };
    return View{ViewKind::DataView, std::move(*buffer), truncate(o), truncate(l), 1};
}

Result<V> new_view(JSContext* ctx, ViewKind kind, JSValueConst buffer, uint64_t offset, uint64_t length) {
    V o = V::take(ctx, make_number(ctx, offset));
    V l = V::take(ctx, make_number(ctx, length));
    JSValueConst args[3] = {buffer, o.get(), l.get()};
    if (kind == ViewKind::DataView) {
        Result<V> ctor = captured(ctx, "DataView");
        if (!ctor) return thrown();
        return construct(ctx, ctor->get(), args);
    }
    Result<V> ctors = captured(ctx, "ctors");
    if (!ctors) return thrown();
    for (const auto& [k, name] : TYPED_ARRAYS) {
        if (k != kind) continue;
        Result<V> ctor = get(ctx, ctors->get(), name);
        if (!ctor) return thrown();
        return construct(ctx, ctor->get(), args);
    }
    return tl::unexpected(type_error(ctx, "unknown view kind"));
}

std::optional<std::span<uint8_t>> bytes_of(JSContext* ctx, JSValueConst value) {
    if (!JS_IsObject(value)) return std::nullopt;
    auto buffer_bytes = [&](JSValueConst buffer) -> std::optional<std::span<uint8_t>> {
        size_t size = 0;
        uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer);
        if (!data) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return std::nullopt;
        }
        return std::span<uint8_t>(data, size);
    };
    // An ArrayBuffer, live or detached: the engine's class check is the only one that tells.
    {
        size_t size = 0;
        uint8_t* data = JS_GetArrayBuffer(ctx, &size, value);
        if (data) return std::span<uint8_t>(data, size);
        V error = take_exception(ctx);
        if (is_detached(ctx, value)) return std::span<uint8_t>();
    }
    std::optional<View> v = view(ctx, value);
    if (!v) return std::nullopt;
    std::optional<std::span<uint8_t>> whole = buffer_bytes(v->buffer.get());
    if (!whole) return std::span<uint8_t>();
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    const uint64_t end_wanted = v->offset > top - v->length ? top : v->offset + v->length;
    const uint64_t end = std::min<uint64_t>(end_wanted, whole->size());
    const uint64_t start = std::min<uint64_t>(v->offset, end);
    return whole->subspan(start, end - start);
}

Result<V> transfer(JSContext* ctx, JSValueConst value) {
    if (is_detached(ctx, value)) return tl::unexpected(type_error(ctx, "the ArrayBuffer is detached"));
    std::optional<std::span<uint8_t>> bytes = bytes_of(ctx, value);
    if (!bytes) return tl::unexpected(type_error(ctx, "not an ArrayBuffer"));
    std::vector<uint8_t> copy(bytes->begin(), bytes->end());
    JS_DetachArrayBuffer(ctx, value);
    return array_buffer(ctx, copy);
}

bool is_detached(JSContext* ctx, JSValueConst value) {
    if (!JS_IsObject(value)) return false;
    // This engine's ArrayBuffer has no `detached` member: a buffer that refuses its bytes while being
    // an ArrayBuffer is detached. Anything else answers through its own `detached` property.
    Result<V> ab = [&]() -> Result<V> {
        V global = V::take(ctx, JS_GetGlobalObject(ctx));
        return get(ctx, global.get(), "ArrayBuffer");
    }();
    if (!ab) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    size_t size = 0;
    if (JS_GetArrayBuffer(ctx, &size, value)) return false;
    JS_FreeValue(ctx, JS_GetException(ctx));
    V byte_length_getter;
    {
        V proto = V::take(ctx, JS_GetPropertyStr(ctx, ab->get(), "prototype"));
        JSAtom atom = JS_NewAtom(ctx, "byteLength");
        JSPropertyDescriptor desc{};
        int found = JS_GetOwnProperty(ctx, &desc, proto.get(), atom);
        JS_FreeAtom(ctx, atom);
        if (found > 0) {
            byte_length_getter = V::take(ctx, desc.getter);
            JS_FreeValue(ctx, desc.setter);
            JS_FreeValue(ctx, desc.value);
        } else if (found < 0) {
            JS_FreeValue(ctx, JS_GetException(ctx));
        }
    }
    if (byte_length_getter.is_object()) {
        // The getter accepts only ArrayBuffers (a detached one reads 0); anything else throws.
        V len = V::take(ctx, JS_Call(ctx, byte_length_getter.get(), value, 0, nullptr));
        if (!len.is_exception()) return true;
        JS_FreeValue(ctx, JS_GetException(ctx));
    }
    V flag = V::take(ctx, JS_GetPropertyStr(ctx, value, "detached"));
    if (flag.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    return JS_ToBool(ctx, flag.get()) == 1;
}

std::optional<ViewKind> view_kind(JSContext* ctx, JSValueConst value) {
    if (!JS_IsObject(value)) return std::nullopt;
    if (std::optional<ViewKind> kind = typed_array_kind(ctx, value)) return kind;
    // A DataView over a detached buffer still has its buffer, though no window on it.
    if (data_view_field(ctx, value, "buffer")) return ViewKind::DataView;
    return std::nullopt;
}

}  // namespace kiv_js::web::js
