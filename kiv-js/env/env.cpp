#include "kiv-js/env/env.h"

#include "kiv-core/desktop/names.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/prop.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/navigation/navigation.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"
#include "kiv-js/window/window.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <set>

namespace kiv_js::env {

namespace {

namespace js = web::js;
namespace ops = kiv_core::ops;
using kiv_core::platform::Idiom;
using kiv_core::platform::OsKind;
using kiv_core::reactive::is_row;

constexpr const char* COLOR_SCHEME_ERROR = "setColorScheme: expected \"light\", \"dark\" or \"system\"";
constexpr const char* THEME_ERROR = "setTheme: expected a theme ({ cssVars }) or null";

JSValue env_type_error(JSContext* ctx, std::string message) {
    std::erase(message, '\0');
    js::type_error(ctx, message);
    return JS_EXCEPTION;
}

// --- script values of the environment ---

struct EnvObject {
    JSContext* ctx;
    V object;
    bool failed = false;

    explicit EnvObject(JSContext* c) : ctx(c), object(V::take(c, JS_NewObject(c))) { failed = object.is_exception(); }
    EnvObject& set(std::string_view name, JSValue value) {
        if (failed) {
            JS_FreeValue(ctx, value);
            return *this;
        }
        if (JS_IsException(value) || !js::define_property(ctx, object.get(), name, V::take(ctx, value), true)) failed = true;
        return *this;
    }
    JSValue done() { return failed ? JS_EXCEPTION : object.release(); }
};

JSValue text_value(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

JSValue bounds_value(JSContext* ctx, const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& b) {
    return EnvObject(ctx)
        .set("x", number(ctx, b.origin.x.value))
        .set("y", number(ctx, b.origin.y.value))
        .set("width", number(ctx, b.size.width.value))
        .set("height", number(ctx, b.size.height.value))
        .done();
}

JSValue window_size_value(JSContext* ctx, const Environment& e) {
    return EnvObject(ctx)
        .set("width", number(ctx, e.window_size.width.value))
        .set("height", number(ctx, e.window_size.height.value))
        .done();
}

JSValue safe_area_value(JSContext* ctx, const Environment& e) {
    return EnvObject(ctx)
        .set("top", number(ctx, e.safe_area.top.value))
        .set("right", number(ctx, e.safe_area.right.value))
        .set("bottom", number(ctx, e.safe_area.bottom.value))
        .set("left", number(ctx, e.safe_area.left.value))
        .done();
}

JSValue title_bar_value(JSContext* ctx, const Environment& e) {
    return EnvObject(ctx)
        .set("height", number(ctx, e.title_bar.top.value))
        .set("left", number(ctx, e.title_bar.left.value))
        .set("right", number(ctx, e.title_bar.right.value))
        .done();
}

JSValue keyboard_value(JSContext* ctx, const Environment& e) {
    return EnvObject(ctx)
        .set("height", number(ctx, e.keyboard_height.value))
        .set("duration", number(ctx, e.keyboard_duration))
        .done();
}

constexpr std::array<std::string_view, 4> HOUR_CYCLES{"h11", "h12", "h23", "h24"};
constexpr std::array<std::string_view, 3> MEASUREMENT_SYSTEMS{"metric", "us", "uk"};
constexpr std::array<std::string_view, 3> LIFECYCLES{"active", "inactive", "background"};

JSValue locale_settings_value(JSContext* ctx, const Environment& e) {
    const auto& s = e.locale_settings;
    V languages = V::take(ctx, JS_NewArray(ctx));
    if (languages.is_exception()) return JS_EXCEPTION;
    uint32_t i = 0;
    for (const auto& language : s.languages)
        if (JS_SetPropertyUint32(ctx, languages.get(), i++, text_value(ctx, language.as_str())) < 0) return JS_EXCEPTION;
    const size_t hour = size_t(s.hour_cycle);
    return EnvObject(ctx)
        .set("languages", languages.release())
        .set("timeZone", text_value(ctx, s.time_zone.as_str()))
        .set("hourCycle", text_value(ctx, hour < HOUR_CYCLES.size() ? HOUR_CYCLES[hour] : "h23"))
        .set("firstDayOfWeek", JS_NewInt32(ctx, s.first_day_of_week))
        .set("measurementSystem",
             text_value(ctx, s.measurement_system < MEASUREMENT_SYSTEMS.size() ? MEASUREMENT_SYSTEMS[s.measurement_system]
                                                                              : "metric"))
        .set("temperatureUnit", text_value(ctx, s.temperature_unit == 0 ? "celsius" : "fahrenheit"))
        .done();
}

JSValue display_value(JSContext* ctx, const Display& d) {
    return EnvObject(ctx)
        .set("id", JS_NewFloat64(ctx, double(d.id)))
        .set("name", text_value(ctx, d.name))
        .set("bounds", bounds_value(ctx, d.bounds))
        .set("visibleBounds", bounds_value(ctx, d.visible_bounds))
        .set("scaleFactor", number(ctx, d.scale_factor))
        .set("refreshRate", d.refresh_rate ? number(ctx, *d.refresh_rate) : JS_NULL)
        .set("primary", JS_NewBool(ctx, d.primary))
        .done();
}

// The main window's state as scripts see it, or null when there is none.
JSValue window_state_value(JSContext* ctx, const std::optional<kiv_core::desktop::window_state::WindowState>& state) {
    if (!state) return JS_NULL;
    const auto& s = *state;
    return EnvObject(ctx)
        .set("mode", text_value(ctx, kiv_core::desktop::name_of(s.mode)))
        .set("minimized", JS_NewBool(ctx, s.minimized))
        .set("visible", JS_NewBool(ctx, s.visible))
        .set("focused", JS_NewBool(ctx, s.focused))
        .set("bounds", bounds_value(ctx, s.bounds))
        .set("contentBounds", bounds_value(ctx, s.content_bounds))
        .set("display", s.display ? JS_NewFloat64(ctx, double(*s.display)) : JS_NULL)
        .set("scaleFactor", number(ctx, s.scale_factor))
        .done();
}

// A conversion that failed gives undefined, the exception cleared.
JSValue or_undefined(JSContext* ctx, JSValue value) {
    if (!JS_IsException(value)) return value;
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
}

std::string_view scheme_of(bool dark) { return dark ? "dark" : "light"; }

// --- the accessors ---

// The body of every accessor: calls (and so tracks) the signal it was made over.
JSValue read_signal(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    return JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr);
}

// Writes every (index, value) pair in one batch of the graph and finishes the step.
bool write_values(JSContext* ctx, Env& env, std::vector<std::pair<Value, JSValue>> updates,
                  const std::function<void()>& also = {}) {
    reactive::JsGraph* g = reactive::graph_of(ctx);
    if (!g) {
        for (auto& [index, value] : updates) JS_FreeValue(ctx, value);
        return false;
    }
    g->run_updates(false, [&] {
        for (auto& [index, value] : updates) reactive::set_signal(ctx, env.signals[size_t(index)].get(), value);
        if (also) also();
        return 0;
    });
    JSValue done = reactive::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(done)) return true;
    return false;
}

const kiv_core::platform::Environment& default_environment() {
    static const Environment fallback{};
    return fallback;
}

// The class key of `select`: desktop or mobile.
std::string_view class_key(const Environment& e) {
    if (is_desktop_os(e.os)) return "desktop";
    const bool desktop_idiom = e.idiom == Idiom::Desktop || e.idiom == Idiom::Terminal;
    if (e.os == OsKind::Web) return desktop_idiom ? "desktop" : "mobile";
    return e.idiom == Idiom::Terminal ? "desktop" : "mobile";
}

std::string_view idiom_name(const Environment& e) {
    if (e.idiom == Idiom::Terminal) return "terminal";
    if (is_desktop_os(e.os)) return "desktop";
    switch (e.idiom) {
    case Idiom::Phone: return "phone";
    case Idiom::Pad: return "pad";
    case Idiom::Mac: return "mac";
    case Idiom::Tv: return "tv";
    default: return e.os == OsKind::Web ? "desktop" : "phone";
    }
}

bool platform_desktop(const Environment& e) {
    if (is_desktop_os(e.os)) return true;
    if (e.os == OsKind::Web) return e.idiom == Idiom::Desktop || e.idiom == Idiom::Terminal;
    return e.idiom == Idiom::Terminal;
}

// The colour of a token as "#rrggbbaa".
std::string color_text(const kiv_core::element::style::AdaptiveColor& color, bool dark) {
    return fmt::format("#{:08x}", color.packed(dark).value);
}

// Tells the root node a theme or appearance; the change limit may refuse it.
Result<void> push_root(JSContext* ctx, ops::Prop prop) {
    dom::Dom* d = dom::of(ctx);
    if (!d) return {};
    return d->push(ctx, ops::op::SetProp{dom::ROOT_ID, std::make_shared<const ops::Prop>(std::move(prop))});
}

// Duplicate keys of any object make the app info unreadable; the DOM parser keeps the last.
struct DuplicateKeys : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::set<std::string>> objects;
    bool duplicate = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        objects.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        if (!objects.back().insert(name).second) duplicate = true;
        return !duplicate;
    }
    bool end_object() override {
        objects.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

// --- values ---

const Environment& Env::current() const { return environment ? *environment : default_environment(); }

bool Env::dark() const { return appearance == 2 || (appearance == 0 && current().dark); }

bool is_desktop_os(OsKind os) { return os == OsKind::Macos || os == OsKind::Windows || os == OsKind::Linux; }

std::string_view os_name(OsKind os) {
    switch (os) {
    case OsKind::Ios: return "ios";
    case OsKind::Android: return "android";
    case OsKind::Macos: return "macos";
    case OsKind::Windows: return "windows";
    case OsKind::Linux: return "linux";
    case OsKind::Web: return "web";
    }
    return "web";
}

JSValue number(JSContext* ctx, float value) {
    double d = double(value);
    if (std::isfinite(value)) {
        const std::string text = fmt::format("{}", value);
        double read = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
        if (error == std::errc() && end == text.data() + text.size()) d = read;
    }
    if (std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0 && d == double(int32_t(d)) &&
        !(d == 0 && std::signbit(d)))
        return JS_NewInt32(ctx, int32_t(d));
    return JS_NewFloat64(ctx, d);
}

tl::expected<AppInfo, std::string> read_app_info(std::string_view text) {
    DuplicateKeys keys;
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &keys);
    if (keys.duplicate) return tl::unexpected(std::string("a key is given twice"));
    if (!parsed) return tl::unexpected(std::string("not JSON"));
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return tl::unexpected(std::string("expected an object"));
    AppInfo info;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& key = it.key();
        const auto& v = it.value();
        auto text_of = [&](std::optional<std::string>& out) -> tl::expected<void, std::string> {
            if (v.is_null()) return {};
            if (!v.is_string()) return tl::unexpected(fmt::format("\"{}\" must be a string", key));
            out = v.get<std::string>();
            return {};
        };
        tl::expected<void, std::string> done;
        if (key == "id")
            done = text_of(info.id);
        else if (key == "name")
            done = text_of(info.name);
        else if (key == "version")
            done = text_of(info.version);
        else if (key == "build") {
            if (v.is_number())
                info.build = v.get<double>();
            else if (!v.is_null())
                done = tl::unexpected(std::string("\"build\" must be a number"));
        } else if (key == "development") {
            if (!v.is_boolean()) return tl::unexpected(std::string("\"development\" must be a boolean"));
            info.development = v.get<bool>();
        }
        if (!done) return tl::unexpected(done.error());
    }
    return info;
}

// --- the record ---

Result<void> install(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st) return js::thrown();
    auto env = std::make_shared<Env>();
    env->tokens = std::make_shared<const kiv_core::element::tokens::Tokens>();
    for (size_t i = 0; i < VALUES; ++i) {
        JSValue initial = JS_UNDEFINED;
        if (i == size_t(Value::Displays)) initial = JS_NewArray(ctx);
        if (i == size_t(Value::FpsOverlay)) initial = JS_NewBool(ctx, st->fps);
        V initial_value = V::take(ctx, initial);
        JSValueConst args[] = {initial_value.get()};
        env->signals[i] = V::take(ctx, reactive::signal(ctx, 1, args));
        if (env->signals[i].is_exception()) return js::thrown();
        JSValue data[] = {env->signals[i].get()};
        V read = V::take(ctx, JS_NewCFunctionData(ctx, read_signal, 0, 0, 1, data));
        if (read.is_exception()) return js::thrown();
        env->accessors[i] = V::take(ctx, reactive::memo(ctx, read.get(), false));
        if (env->accessors[i].is_exception()) return js::thrown();
    }
    env->insets_key = V::take(ctx, JS_NewObject(ctx));
    V zero = V::take(ctx, JS_NewInt32(ctx, 0));
    JSValueConst args[] = {zero.get()};
    env->tokens_revision_signal = V::take(ctx, reactive::signal(ctx, 1, args));
    if (env->insets_key.is_exception() || env->tokens_revision_signal.is_exception()) return js::thrown();
    st->env = std::move(env);
    st->on_release(state::Member::Environment, [](JSContext* cx) {
        state::State* s = state::of(cx);
        if (!s || !s->env) return;
        // Emptied first: a finalizer running while these go finds no record.
        std::shared_ptr<Env> gone = std::move(s->env);
        gone.reset();
    });
    return {};
}

Env* of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    return st ? st->env.get() : nullptr;
}

// --- the engine's reports ---

bool set_environment(JSContext* ctx, const Environment& fresh) {
    Env* env = of(ctx);
    if (!env) return false;
    std::optional<Environment> previous = std::exchange(env->environment, fresh);
    const Environment& e = *env->environment;
    const bool all = !previous;
    const Environment& p = previous ? *previous : e;
    std::vector<std::pair<Value, JSValue>> updates;
    auto collect = [&](Value index, bool changed, auto make) {
        if (all || changed) updates.emplace_back(index, or_undefined(ctx, make()));
    };
    collect(Value::WindowSize, p.window_size != e.window_size, [&] { return window_size_value(ctx, e); });
    collect(Value::SafeArea, p.safe_area != e.safe_area, [&] { return safe_area_value(ctx, e); });
    collect(Value::TitleBar, p.title_bar != e.title_bar, [&] { return title_bar_value(ctx, e); });
    collect(Value::KeyboardFrame, p.keyboard_height != e.keyboard_height || p.keyboard_duration != e.keyboard_duration,
            [&] { return keyboard_value(ctx, e); });
    collect(Value::ColorScheme, p.dark != e.dark, [&] { return text_value(ctx, scheme_of(env->dark())); });
    collect(Value::FontScale, p.font_scale != e.font_scale, [&] { return number(ctx, e.font_scale); });
    collect(Value::Locale, p.locale != e.locale, [&] { return text_value(ctx, e.locale.as_str()); });
    collect(Value::LocaleSettings, p.locale_settings != e.locale_settings, [&] { return locale_settings_value(ctx, e); });
    collect(Value::ScreenReader, p.screen_reader != e.screen_reader, [&] { return JS_NewBool(ctx, e.screen_reader); });
    collect(Value::ReduceMotion, p.reduce_motion != e.reduce_motion, [&] { return JS_NewBool(ctx, e.reduce_motion); });
    collect(Value::PixelRatio, p.pixel_ratio != e.pixel_ratio, [&] { return number(ctx, e.pixel_ratio); });
    collect(Value::Lifecycle, p.lifecycle != e.lifecycle, [&] {
        const size_t i = size_t(e.lifecycle);
        return text_value(ctx, i < LIFECYCLES.size() ? LIFECYCLES[i] : "active");
    });
    collect(Value::ShadersAvailable, p.shaders_available != e.shaders_available,
            [&] { return JS_NewBool(ctx, e.shaders_available); });
    collect(Value::MainWindowState, p.window_state != e.window_state,
            [&] { return window_state_value(ctx, e.window_state); });
    const bool main_moved = !previous || previous->window_state != e.window_state;
    if (dom::Dom* d = dom::of(ctx)) {
        d->set_direction(e.layout_rtl);
        d->platform = uint8_t(e.os);
        d->desktop = platform_desktop(e);
    }
    const bool pending = write_values(ctx, *env, std::move(updates));
    if (main_moved) window::main_changed(ctx, e.window_state);
    return pending;
}

bool set_displays(JSContext* ctx, const std::vector<Display>& displays) {
    Env* env = of(ctx);
    if (!env) return false;
    env->displays = displays;
    V list = V::take(ctx, JS_NewArray(ctx));
    JSValue array = list.is_exception() ? JS_EXCEPTION : JS_UNDEFINED;
    if (!list.is_exception()) {
        uint32_t i = 0;
        bool failed = false;
        for (const Display& d : displays) {
            if (JS_SetPropertyUint32(ctx, list.get(), i++, display_value(ctx, d)) < 0) {
                failed = true;
                break;
            }
        }
        array = failed ? JS_EXCEPTION : list.release();
    }
    std::vector<std::pair<Value, JSValue>> updates;
    updates.emplace_back(Value::Displays, or_undefined(ctx, array));
    updates.emplace_back(Value::MainWindowState, or_undefined(ctx, window_state_value(ctx, env->current().window_state)));
    const bool pending = write_values(ctx, *env, std::move(updates));
    window::displays_changed(ctx);
    return pending;
}

JSValue window_state_to_js(JSContext* ctx, const kiv_core::desktop::window_state::WindowState& state) {
    return window_state_value(ctx, state);
}
JSValue display_to_js(JSContext* ctx, const Display& display) { return display_value(ctx, display); }
JSValue bounds_to_js(JSContext* ctx, const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& bounds) {
    return bounds_value(ctx, bounds);
}

void set_tokens(JSContext* ctx, std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens) {
    Env* env = of(ctx);
    if (!env || !tokens) return;
    const auto& now = *env->tokens;
    if (now.colors() == tokens->colors() && now.numbers() == tokens->numbers() && now.fonts() == tokens->fonts()) return;
    env->tokens = std::move(tokens);
    ++env->tokens_revision;
    std::vector<std::pair<Value, JSValue>> none;
    reactive::JsGraph* g = reactive::graph_of(ctx);
    if (!g) return;
    g->run_updates(false, [&] {
        reactive::set_signal(ctx, env->tokens_revision_signal.get(), JS_NewFloat64(ctx, double(env->tokens_revision)));
        return 0;
    });
    JS_FreeValue(ctx, reactive::finish(ctx, JS_UNDEFINED));
}

void set_theme_tokens(JSContext* ctx, kiv_core::element::tokens::ThemeTokens::Parse parse,
                      std::shared_ptr<const kiv_core::element::tokens::Tokens> base) {
    Env* env = of(ctx);
    if (!env) return;
    env->theme_tokens.parse = std::move(parse);
    env->theme_tokens.base = std::move(base);
}

bool set_fps(JSContext* ctx, bool on) {
    Env* env = of(ctx);
    if (!env) return false;
    std::vector<std::pair<Value, JSValue>> updates;
    updates.emplace_back(Value::FpsOverlay, JS_NewBool(ctx, on));
    return write_values(ctx, *env, std::move(updates));
}

// --- setup ---

Result<void> set_appearance(JSContext* ctx, uint8_t appearance) {
    Env* env = of(ctx);
    if (!env) return {};
    env->appearance = appearance;
    if (!push_root(ctx, ops::prop::Appearance{ops::Appearance(appearance)})) return js::thrown();
    std::vector<std::pair<Value, JSValue>> updates;
    updates.emplace_back(Value::ColorScheme, text_value(ctx, scheme_of(env->dark())));
    if (write_values(ctx, *env, std::move(updates))) return js::thrown();
    return {};
}

void take_theme(JSContext* ctx, std::string_view text) {
    Env* env = of(ctx);
    if (!env) return;
    env->theme_text = std::string(text);
    if (auto tokens = env->theme_tokens.of(text))
        set_tokens(ctx, std::make_shared<const kiv_core::element::tokens::Tokens>(std::move(*tokens)));
}

void set_app_info(JSContext* ctx, std::string_view text) {
    Env* env = of(ctx);
    if (!env) return;
    auto info = read_app_info(text);
    if (!info) {
        kiv_core::log::warn("kiv_js::env", "appInfo: {}, ignored", info.error());
        return;
    }
    env->app_info = std::move(*info);
}

// --- for other modules ---

JSValue accessor(JSContext* ctx, Value value) {
    Env* env = of(ctx);
    if (!env) {
        js::reference_error(ctx, "kiv: the environment is not part of this runtime");
        return JS_EXCEPTION;
    }
    return JS_DupValue(ctx, env->accessors[size_t(value)].get());
}

bool reduce_motion(JSContext* ctx) {
    Env* env = of(ctx);
    return env && env->current().reduce_motion;
}

Result<V> platform(JSContext* ctx) {
    Env* env = of(ctx);
    const Environment& e = env ? env->current() : default_environment();
    const std::string version = e.os == OsKind::Android ? fmt::format("{}", e.os_major)
                                                         : fmt::format("{}.{}", e.os_major, e.os_minor);
    V select = V::take(ctx, JS_NewCFunction(ctx, js_platform_select, "select", 1));
    JSValue object = EnvObject(ctx)
                         .set("name", text_value(ctx, os_name(e.os)))
                         .set("os", text_value(ctx, os_name(e.os)))
                         .set("version", text_value(ctx, version))
                         .set("idiom", text_value(ctx, idiom_name(e)))
                         .set("desktop", JS_NewBool(ctx, platform_desktop(e)))
                         .set("catalyst", JS_FALSE)
                         .set("select", select.release())
                         .done();
    if (JS_IsException(object)) return js::thrown();
    return V::take(ctx, object);
}

// --- script functions ---

JSValue js_token(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Env* env = of(ctx);
    if (!env) return JS_UNDEFINED;
    JSValue revision = JS_Call(ctx, env->tokens_revision_signal.get(), JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(revision)) return revision;
    JS_FreeValue(ctx, revision);
    JSValue scheme = JS_Call(ctx, env->accessors[size_t(Value::ColorScheme)].get(), JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(scheme)) return scheme;
    JS_FreeValue(ctx, scheme);
    auto name = js::to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!name) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return JS_UNDEFINED;
    }
    const auto token = env->tokens->get(*name);
    if (!token) return JS_UNDEFINED;
    const bool dark = env->dark();
    return std::visit(
        [&](const auto& t) -> JSValue {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, kiv_core::element::style::AdaptiveColor>)
                return text_value(ctx, color_text(t, dark));
            else if constexpr (std::is_same_v<T, float>)
                return number(ctx, t);
            else
                return text_value(ctx, std::string_view(t));
        },
        *token);
}

JSValue js_set_theme(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Env* env = of(ctx);
    if (!env) return JS_UNDEFINED;
    JSValueConst theme = argc > 0 ? argv[0] : JS_UNDEFINED;
    std::string text;
    std::optional<kiv_core::element::tokens::Tokens> tokens;
    if (JS_IsUndefined(theme) || JS_IsNull(theme)) {
        text = env->theme_text ? *env->theme_text : std::string(R"({"cssVars":{}})");
        tokens = env->theme_tokens.of(text);
    } else if (JS_IsObject(theme)) {
        JSValue json = JS_JSONStringify(ctx, theme, JS_UNDEFINED, JS_UNDEFINED);
        if (JS_IsException(json)) return json;
        auto converted = js::to_string(ctx, json);
        JS_FreeValue(ctx, json);
        if (!converted) return JS_EXCEPTION;
        text = std::move(*converted);
        if (auto checked = env->theme_tokens.checked(text)) {
            if (!*checked) return env_type_error(ctx, "setTheme: " + checked->error());
            tokens = std::move(**checked);
        }
    } else {
        return env_type_error(ctx, THEME_ERROR);
    }
    if (!push_root(ctx, ops::prop::UiTheme{text})) return JS_EXCEPTION;
    if (tokens) set_tokens(ctx, std::make_shared<const kiv_core::element::tokens::Tokens>(std::move(*tokens)));
    return reactive::finish(ctx, JS_UNDEFINED);
}

JSValue js_app_info(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    Env* env = of(ctx);
    const AppInfo info = env ? env->app_info : AppInfo{};
    auto optional_text = [&](const std::optional<std::string>& t) { return t ? text_value(ctx, *t) : JS_NULL; };
    JSValue build = JS_NULL;
    if (info.build) {
        const double b = *info.build;
        build = (b >= -2147483648.0 && b <= 2147483647.0 && b == std::floor(b)) ? JS_NewInt32(ctx, int32_t(b))
                                                                               : JS_NewFloat64(ctx, b);
    }
    return EnvObject(ctx)
        .set("id", optional_text(info.id))
        .set("name", optional_text(info.name))
        .set("version", optional_text(info.version))
        .set("build", build)
        .set("development", JS_NewBool(ctx, info.development))
        .done();
}

JSValue js_set_color_scheme(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto scheme = js::to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!scheme) return JS_EXCEPTION;
    uint8_t appearance = 0;
    if (*scheme == "light")
        appearance = 1;
    else if (*scheme == "dark")
        appearance = 2;
    else if (*scheme != "system")
        return env_type_error(ctx, COLOR_SCHEME_ERROR);
    if (!set_appearance(ctx, appearance)) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue js_safe_area_insets(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    Env* env = of(ctx);
    if (!env) return JS_UNDEFINED;
    reactive::JsGraph* g = reactive::graph_of(ctx);
    if (g && is_row(g->owner) && g->owner < g->nodes.size())
        if (auto provided = reactive::find(ctx, g->nodes[g->owner].context, env->insets_key.get()))
            return provided->dup();
    return JS_DupValue(ctx, env->accessors[size_t(Value::SafeArea)].get());
}

JSValue js_platform_select(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValueConst candidates = argc > 0 ? argv[0] : JS_UNDEFINED;
    if (!JS_IsObject(candidates)) return JS_UNDEFINED;
    Env* env = of(ctx);
    const Environment& e = env ? env->current() : default_environment();
    std::vector<std::string_view> keys{os_name(e.os), class_key(e)};
    if (e.os != OsKind::Web) keys.push_back("native");
    keys.push_back("default");
    for (std::string_view key : keys) {
        auto value = js::get(ctx, candidates, key);
        if (!value) return JS_EXCEPTION;
        if (!value->is_undefined()) return value->release();
    }
    return JS_UNDEFINED;
}

// --- makers ---

JSValue make_window_size(JSContext* ctx) { return accessor(ctx, Value::WindowSize); }
JSValue make_color_scheme(JSContext* ctx) { return accessor(ctx, Value::ColorScheme); }
JSValue make_fps_enabled(JSContext* ctx) { return accessor(ctx, Value::FpsOverlay); }
JSValue make_font_scale(JSContext* ctx) { return accessor(ctx, Value::FontScale); }
JSValue make_pixel_ratio(JSContext* ctx) { return accessor(ctx, Value::PixelRatio); }
JSValue make_locale(JSContext* ctx) { return accessor(ctx, Value::Locale); }
JSValue make_locale_settings(JSContext* ctx) { return accessor(ctx, Value::LocaleSettings); }
JSValue make_lifecycle(JSContext* ctx) { return accessor(ctx, Value::Lifecycle); }
JSValue make_shaders_available(JSContext* ctx) { return accessor(ctx, Value::ShadersAvailable); }
JSValue make_reduce_motion(JSContext* ctx) { return accessor(ctx, Value::ReduceMotion); }
JSValue make_screen_reader(JSContext* ctx) { return accessor(ctx, Value::ScreenReader); }
JSValue make_displays(JSContext* ctx) { return accessor(ctx, Value::Displays); }
JSValue make_platform(JSContext* ctx) {
    auto made = platform(ctx);
    return made ? made->release() : JS_EXCEPTION;
}

namespace {

struct Reexport {
    std::string_view name;
    JSValue (*maker)(JSContext* ctx);
    JSCFunction* function;
    int length;
};

JSValue make_safe_area(JSContext* ctx) { return accessor(ctx, Value::SafeArea); }
JSValue make_keyboard_frame(JSContext* ctx) { return accessor(ctx, Value::KeyboardFrame); }

// The runtime natives this build makes.
constexpr std::array<Reexport, 7> REEXPORTS{{
    {"safeArea", make_safe_area, nullptr, 0},
    {"keyboardFrame", make_keyboard_frame, nullptr, 0},
    {"safeAreaInsets", nullptr, js_safe_area_insets, 0},
    {"createNavStack", nullptr, navigation::js_create_nav_stack, 1},
    {"NavStack", nullptr, navigation::js_nav_stack, 1},
    {"NavPage", nullptr, navigation::js_nav_page, 1},
    {"Dialog", nullptr, navigation::js_dialog, 1},
}};

}  // namespace

bool reexports(std::string_view name) {
    for (const Reexport& r : REEXPORTS)
        if (r.name == name) return true;
    return false;
}

JSValue reexport(JSContext* ctx, std::string_view name) {
    for (const Reexport& r : REEXPORTS) {
        if (r.name != name) continue;
        if (r.maker) return r.maker(ctx);
        return JS_NewCFunction(ctx, r.function, js::cstr(r.name).c_str(), r.length);
    }
    js::reference_error(ctx, fmt::format("kiv: the runtime has no native `{}`", name));
    return JS_EXCEPTION;
}

}  // namespace kiv_js::env
