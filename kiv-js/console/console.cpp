#include "kiv-js/console/console.h"

#include "kiv-core/log/log.h"

#include <array>

namespace kiv_js::console {

namespace {

using kiv_core::log::Level;
using web::js::V;

struct Method {
    const char* name;
    Level level;
};

constexpr std::array<Method, 5> METHODS{{
    {"log", Level::Info},
    {"info", Level::Info},
    {"debug", Level::Debug},
    {"warn", Level::Warn},
    {"error", Level::Error},
}};

JSValue console_call(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    const Level level = METHODS[static_cast<size_t>(magic)].level;
    if (!kiv_core::log::enabled(level)) return JS_UNDEFINED;
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) text.push_back(' ');
        format_value(ctx, argv[i], text);
    }
    kiv_core::log::write(level, "js", text);
    return JS_UNDEFINED;
}

// Appends the value's piece of an error's text; a piece that throws is left out.
void push_piece(JSContext* ctx, JSValueConst error, const char* name, const char* lead, std::string& out) {
    V piece = V::take(ctx, JS_GetPropertyStr(ctx, error, name));
    if (piece.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    if (JS_IsUndefined(piece.get()) || JS_IsNull(piece.get())) return;
    auto text = web::js::to_string(ctx, piece.get());
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    out += lead;
    out += *text;
}

void push_function(JSContext* ctx, JSValueConst value, std::string& out) {
    V name = V::take(ctx, JS_GetPropertyStr(ctx, value, "name"));
    std::string text;
    if (name.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
    } else if (JS_IsString(name.get())) {
        if (auto s = web::js::to_string(ctx, name.get())) text = *s;
    }
    out += "[Function ";
    out += text.empty() ? "(anonymous)" : text;
    out += "]";
}

// Hands each value back unchanged, so the text is the one a plain stringification gives. Being a
// native function the engine calls at every value, it has the engine measure its stack there: a
// value nested past the stack's limit ends in the engine's error, which the fallback absorbs,
// instead of a walk that runs off the end of the stack.
JSValue console_same_value(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    return argc >= 2 ? JS_DupValue(ctx, argv[1]) : JS_UNDEFINED;
}

void push_json(JSContext* ctx, JSValueConst value, std::string& out) {
    V replacer = V::take(ctx, JS_NewCFunction(ctx, console_same_value, "", 2));
    if (replacer.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    V json = V::take(ctx, JS_JSONStringify(ctx, value, replacer.get(), JS_UNDEFINED));
    if (json.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        push_coerced(ctx, value, out);
        return;
    }
    if (!JS_IsString(json.get())) {
        push_coerced(ctx, value, out);
        return;
    }
    if (auto s = web::js::to_string(ctx, json.get())) out += *s;
}

}  // namespace

void push_coerced(JSContext* ctx, JSValueConst value, std::string& out) {
    auto text = web::js::to_string(ctx, value);
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    out += *text;
}

void format_value(JSContext* ctx, JSValueConst value, std::string& out) {
    if (JS_IsString(value)) {
        push_coerced(ctx, value, out);
    } else if (!JS_IsObject(value)) {
        push_coerced(ctx, value, out);
    } else if (JS_IsError(ctx, value)) {
        out += "Error:";
        push_piece(ctx, value, "message", " ", out);
        push_piece(ctx, value, "stack", "\n", out);
    } else if (JS_IsFunction(ctx, value)) {
        push_function(ctx, value, out);
    } else if (web::js::is_promise(ctx, value)) {
        push_coerced(ctx, value, out);
    } else {
        push_json(ctx, value, out);
    }
}

web::js::Result<void> install(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return web::js::thrown();
    for (size_t i = 0; i < METHODS.size(); ++i) {
        JSValue fn = JS_NewCFunctionMagic(ctx, console_call, METHODS[i].name, 0, JS_CFUNC_generic_magic, static_cast<int>(i));
        if (JS_IsException(fn)) return web::js::thrown();
        if (JS_SetPropertyStr(ctx, object.get(), METHODS[i].name, fn) < 0) return web::js::thrown();
    }
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    if (JS_SetPropertyStr(ctx, global.get(), "console", object.release()) < 0) return web::js::thrown();
    return {};
}

namespace {

int init_console_module(JSContext* ctx, JSModuleDef* m) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    V console = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "console"));
    if (console.is_exception()) return -1;
    if (!console.is_object()) {
        web::js::type_error(ctx, "the global console is not an object");
        return -1;
    }
    return JS_SetModuleExport(ctx, m, "default", console.release());
}

}  // namespace

JSModuleDef* declare_module(JSContext* ctx) {
    JSModuleDef* m = JS_NewCModule(ctx, "console", init_console_module);
    if (!m) return nullptr;
    if (JS_AddModuleExport(ctx, m, "default") < 0) return nullptr;
    return m;
}

}  // namespace kiv_js::console
