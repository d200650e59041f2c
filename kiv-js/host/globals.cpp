#include "kiv-js/host/globals.h"

#include "kiv-core/time/time.h"
#include "kiv-js/state/state.h"

#include <charconv>
#include <cmath>

namespace kiv_js::host {

namespace {

using kiv_core::time::Duration;

Shared& shared_of(JSContext* context) { return *state::of(context)->shared; }

JSValue need_function(JSContext* context, int argc, JSValueConst* argv, const char* name) {
    if (argc < 1) return JS_ThrowTypeError(context, "%s: not enough arguments", name);
    if (!JS_IsFunction(context, argv[0])) return JS_ThrowTypeError(context, "%s: the callback is not a function", name);
    return JS_UNDEFINED;
}

// A delay in milliseconds as a duration: absent, NaN, infinite and not positive count as 0; one
// beyond what a duration holds is the longest one (it never comes).
Duration delay_of(JSContext* context, int argc, JSValueConst* argv, bool& failed) {
    double ms = 0;
    if (argc >= 2 && !JS_IsUndefined(argv[1]) && JS_ToFloat64(context, &ms, argv[1]) < 0) {
        failed = true;
        return {};
    }
    if (!std::isfinite(ms) || ms <= 0) return {};
    const double secs = std::floor(ms / 1000);
    if (secs >= 18446744073709551615.0) return Duration{UINT64_MAX, 999'999'999};
    const double nanos = std::floor((ms - secs * 1000) * 1'000'000);
    return Duration{uint64_t(secs), uint32_t(std::clamp(nanos, 0.0, 999'999'999.0))};
}

JSValue set_timer(JSContext* context, JSValueConst, int argc, JSValueConst* argv, int repeat) {
    const char* name = repeat ? "setInterval" : "setTimeout";
    JSValue checked = need_function(context, argc, argv, name);
    if (JS_IsException(checked)) return checked;
    bool failed = false;
    const Duration delay = delay_of(context, argc, argv, failed);
    if (failed) return JS_EXCEPTION;
    const uint32_t id =
        shared_of(context).timers.add(std::make_shared<timers::Timer>(context, argv[0]), delay, repeat != 0);
    return JS_NewUint32(context, id);
}

JSValue clear_timer(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 1) return JS_UNDEFINED;
    if (auto id = handle_id(context, argv[0])) shared_of(context).timers.remove(*id);
    return JS_UNDEFINED;
}

JSValue request_frame(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
    JSValue checked = need_function(context, argc, argv, "requestAnimationFrame");
    if (JS_IsException(checked)) return checked;
    Shared& shared = shared_of(context);
    shared.last_frame = timers::next_id(shared.last_frame);
    shared.frames.emplace_back(shared.last_frame, Kept(context, argv[0]));
    return JS_NewUint32(context, shared.last_frame);
}

JSValue cancel_frame(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 1) return JS_UNDEFINED;
    if (auto id = handle_id(context, argv[0])) std::erase_if(shared_of(context).frames, [&](const auto& f) { return f.first == *id; });
    return JS_UNDEFINED;
}

bool set_global(JSContext* context, JSValueConst global, const char* name, JSValue value) {
    if (JS_IsException(value)) return false;
    return JS_SetPropertyStr(context, global, name, value) >= 0;
}

// --- the manual clock ---

double since_origin_ms(JSContext* context) {
    const auto& origin = state::of(context)->time_origin;
    if (!origin) return 0;
    const Duration d = kiv_core::time::now().saturating_since(*origin);
    return (double(d.secs) + double(d.nanos) / 1e9) * 1000.0;
}

JSValue performance_now(JSContext* context, JSValueConst, int, JSValueConst*) {
    return JS_NewFloat64(context, since_origin_ms(context));
}

JSValue date_now(JSContext* context, JSValueConst, int, JSValueConst*) {
    return JS_NewFloat64(context, std::floor(kiv_core::time::unix_ms()));
}

JSValue clock_date(JSContext* context, JSValueConst new_target, int argc, JSValueConst* argv) {
    JSValueConst builtin = state::of(context)->builtin_date->get();
    if (JS_IsUndefined(new_target)) {
        JSValue now = JS_NewFloat64(context, std::floor(kiv_core::time::unix_ms()));
        JSValue date = JS_CallConstructor(context, builtin, 1, &now);
        JS_FreeValue(context, now);
        if (JS_IsException(date)) return date;
        JSValue text = JS_ToString(context, date);
        JS_FreeValue(context, date);
        return text;
    }
    if (argc == 0) {
        JSValue now = JS_NewFloat64(context, std::floor(kiv_core::time::unix_ms()));
        JSValue date = JS_CallConstructor2(context, builtin, new_target, 1, &now);
        JS_FreeValue(context, now);
        return date;
    }
    return JS_CallConstructor2(context, builtin, new_target, argc, argv);
}

bool copy_property(JSContext* context, JSValueConst from, JSValueConst to, const char* name) {
    JSValue value = JS_GetPropertyStr(context, from, name);
    if (JS_IsException(value)) return false;
    return JS_DefinePropertyValueStr(context, to, name, value, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
}

}  // namespace

std::optional<uint32_t> handle_id(JSContext* context, JSValueConst value) {
    double number = 0;
    if (JS_IsNumber(value)) {
        JS_ToFloat64(context, &number, value);
    } else if (JS_IsString(value)) {
        // A decimal number, white space around it allowed; nothing else.
        size_t length = 0;
        const char* text = JS_ToCStringLen(context, &length, value);
        if (!text) {
            JS_FreeValue(context, JS_GetException(context));
            return std::nullopt;
        }
        std::string_view digits(text, length);
        while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front()))) digits.remove_prefix(1);
        while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back()))) digits.remove_suffix(1);
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        const bool parsed = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
        JS_FreeCString(context, text);
        if (!parsed) return std::nullopt;
    } else {
        return std::nullopt;
    }
    number = std::trunc(number);
    if (!std::isfinite(number) || number < 1 || number > 4294967295.0) return std::nullopt;
    return uint32_t(number);
}

std::optional<std::string> parse_base_url(std::string_view text) {
    // An absolute URL: a scheme (a letter, then letters, digits, "+", "-" or "."), a colon, and
    // no white space or control characters anywhere.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    if (colon + 1 == text.size()) return std::nullopt;
    return std::string(text);
}

bool install_globals(JSContext* context) {
    JSValue global = JS_GetGlobalObject(context);
    JSValue clear = JS_NewCFunction(context, clear_timer, "clearTimeout", 1);
    bool ok = !JS_IsException(clear) &&
              set_global(context, global, "setTimeout",
                         JS_NewCFunctionMagic(context, set_timer, "setTimeout", 2, JS_CFUNC_generic_magic, 0)) &&
              set_global(context, global, "setInterval",
                         JS_NewCFunctionMagic(context, set_timer, "setInterval", 2, JS_CFUNC_generic_magic, 1)) &&
              set_global(context, global, "requestAnimationFrame",
                         JS_NewCFunction(context, request_frame, "requestAnimationFrame", 1)) &&
              set_global(context, global, "cancelAnimationFrame",
                         JS_NewCFunction(context, cancel_frame, "cancelAnimationFrame", 1)) &&
              set_global(context, global, "clearTimeout", JS_DupValue(context, clear)) &&
              set_global(context, global, "clearInterval", JS_DupValue(context, clear));
    JS_FreeValue(context, clear);
    JS_FreeValue(context, global);
    return ok;
}

bool install_clock(JSContext* context) {
    if (!kiv_core::time::manual()) return true;
    state::State& st = *state::of(context);
    JSValue global = JS_GetGlobalObject(context);
    bool ok = false;
    do {
        JSValue performance = JS_NewObject(context);
        if (JS_IsException(performance)) break;
        if (JS_DefinePropertyValueStr(context, performance, "now",
                                      JS_NewCFunction(context, performance_now, "now", 0), JS_PROP_ENUMERABLE) < 0 ||
            JS_DefinePropertyValueStr(context, performance, "timeOrigin",
                                      JS_NewFloat64(context, kiv_core::time::unix_ms()), JS_PROP_ENUMERABLE) < 0 ||
            JS_DefinePropertyValueStr(context, global, "performance", performance, JS_PROP_C_W_E) < 0)
            break;
        st.time_origin = kiv_core::time::now();

        JSValue builtin = JS_GetPropertyStr(context, global, "Date");
        if (JS_IsException(builtin)) break;
        st.builtin_date.emplace(context, builtin);
        JSValue date = JS_NewCFunction2(context, clock_date, "Date", 7, JS_CFUNC_constructor_or_func, 0);
        if (JS_IsException(date)) {
            JS_FreeValue(context, builtin);
            break;
        }
        JSValue prototype = JS_GetPropertyStr(context, builtin, "prototype");
        const bool made =
            !JS_IsException(prototype) &&
            JS_DefinePropertyValueStr(context, date, "prototype", JS_DupValue(context, prototype), 0) >= 0 &&
            JS_DefinePropertyValueStr(context, prototype, "constructor", JS_DupValue(context, date),
                                      JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0 &&
            copy_property(context, builtin, date, "UTC") && copy_property(context, builtin, date, "parse") &&
            JS_DefinePropertyValueStr(context, date, "now", JS_NewCFunction(context, date_now, "now", 0),
                                      JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
        JS_FreeValue(context, prototype);
        JS_FreeValue(context, builtin);
        if (!made) {
            JS_FreeValue(context, date);
            break;
        }
        ok = JS_DefinePropertyValueStr(context, global, "Date", date, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
    } while (false);
    JS_FreeValue(context, global);
    return ok;
}

}  // namespace kiv_js::host
