#include "kiv-js/protocol/command.h"

#include "kiv-core/js/animation.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-js/protocol/host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kiv_js::protocol {

using web::js::thrown;

namespace {

namespace cmd = kiv_core::ops::command;
using kiv_core::ops::Command;
using kiv_core::ops::WebInput;
using kiv_core::ops::WebLoad;

// A property of the argument; none when the argument is no object, the property is undefined or
// the read throws (the exception is then pending and `failed` is set).
struct CommandArg {
    JSContext* ctx;
    JSValueConst value;
    bool failed = false;

    bool object() const { return JS_IsObject(value); }

    std::optional<V> field(const char* name) {
        if (!object()) return std::nullopt;
        JSValue got = JS_GetPropertyStr(ctx, value, name);
        if (JS_IsException(got)) {
            failed = true;
            return std::nullopt;
        }
        if (JS_IsUndefined(got)) return std::nullopt;
        return V::take(ctx, got);
    }
    // A number field; an absent or non-number field gives `fallback`. A throwing getter is a
    // failure the caller checks.
    double number(const char* name, double fallback) {
        auto got = field(name);
        return got && is_number(got->get()) ? number_of(got->get()) : fallback;
    }
    bool flag(const char* name, bool fallback) {
        auto got = field(name);
        return got && JS_IsBool(got->get()) ? JS_ToBool(ctx, got->get()) != 0 : fallback;
    }
};

// An index by the command rule: negative and NaN become 0, fractions are truncated.
uint32_t index_of(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// The text of a string argument, the empty text for any other value.
Result<std::string> text_arg(JSContext* ctx, JSValueConst arg) {
    if (!JS_IsString(arg)) return std::string();
    return web::js::to_string(ctx, arg);
}

// A field of `scrollToIndex`, where a value of the wrong type fails the call with the engine
// binding's conversion error instead of counting as absent.
Result<double> strict_number(JSContext* ctx, CommandArg& in, const char* name, double fallback) {
    auto got = in.field(name);
    if (in.failed) return thrown();
    if (!got || JS_IsNull(got->get())) return fallback;
    if (!is_number(got->get())) {
        return tl::unexpected(web::js::type_error(ctx, fmt::format("scrollToIndex: `{}` must be a number", name)));
    }
    return number_of(got->get());
}
Result<bool> strict_flag(JSContext* ctx, CommandArg& in, const char* name, bool fallback) {
    auto got = in.field(name);
    if (in.failed) return thrown();
    if (!got || JS_IsNull(got->get())) return fallback;
    if (!JS_IsBool(got->get())) {
        return tl::unexpected(web::js::type_error(ctx, fmt::format("scrollToIndex: `{}` must be a boolean", name)));
    }
    return JS_ToBool(ctx, got->get()) != 0;
}

Result<std::optional<Command>> scroll_to_index(JSContext* ctx, JSValueConst arg) {
    CommandArg in{ctx, arg};
    cmd::ScrollToIndex out;
    auto index = strict_number(ctx, in, "index", 0);
    if (!index) return thrown();
    auto position = strict_number(ctx, in, "viewPosition", 0);
    if (!position) return thrown();
    auto offset = strict_number(ctx, in, "viewOffset", 0);
    if (!offset) return thrown();
    auto animated = strict_flag(ctx, in, "animated", true);
    if (!animated) return thrown();
    out.index = index_of(*index);
    out.view_position = static_cast<float>(*position);
    out.view_offset = static_cast<float>(*offset);
    out.animated = *animated;
    return Command{out};
}

Result<std::optional<Command>> native_command(JSContext* ctx, JSValueConst arg) {
    cmd::Native out;
    out.args = nullptr;
    if (!JS_IsObject(arg)) return Command{std::move(out)};
    CommandArg in{ctx, arg};
    auto name = in.field("name");
    if (in.failed) return thrown();
    if (name && JS_IsString(name->get())) {
        auto text = web::js::to_string(ctx, name->get());
        if (!text) return thrown();
        out.name = kiv_core::element::SharedString(std::move(*text));
    }
    JSValue args = JS_GetPropertyStr(ctx, arg, "args");
    if (JS_IsException(args)) return thrown();
    V held = V::take(ctx, args);
    auto converted = json(ctx, held.get());
    if (!converted) return thrown();
    out.args = std::move(*converted);
    return Command{std::move(out)};
}

// The reveal options: nullish gives the defaults; an object's "vertical" and "horizontal" name
// one of the four alignments (absent or null keep their defaults); anything else decodes to none.
std::optional<kiv_core::ops::RevealOptions> reveal_options(const Js& in) {
    using kiv_core::ops::ScrollAlignment;
    const JSValueConst raw = in.value();
    if (JS_IsUndefined(raw) || JS_IsNull(raw)) return kiv_core::ops::RevealOptions{};
    if (!in.is_object()) return std::nullopt;
    const auto alignment = [&](std::string_view key, ScrollAlignment fallback) -> std::optional<ScrollAlignment> {
        auto field = in.field(key);
        if (!field || JS_IsNull(field->value())) return fallback;
        auto text = field->as_string();
        if (!text) return std::nullopt;
        return kiv_core::ops::parse_keyword<ScrollAlignment>(*text);
    };
    auto vertical = alignment("vertical", ScrollAlignment::Start);
    auto horizontal = alignment("horizontal", ScrollAlignment::Nearest);
    if (!vertical || !horizontal) return std::nullopt;
    auto animated = in.field("animated");
    return kiv_core::ops::RevealOptions{*vertical, *horizontal, !(animated && animated->as_bool() == false)};
}

Result<std::optional<Command>> decode_reveal_command(JSContext* ctx, JSValueConst arg) {
    uint32_t budget = item_budget;
    auto options = decode_host(ctx, arg, budget, reveal_options);
    if (!options) return thrown();
    if (!*options) {
        return tl::unexpected(web::js::type_error(
            ctx, "reveal: vertical and horizontal must be \"start\", \"center\", \"end\" or \"nearest\""));
    }
    return Command{cmd::Reveal{**options}};
}

// One phase of a layout animation; none unless the value is an object.
std::optional<kiv_core::ops::LayoutTransition> layout_phase(const std::optional<Js>& phase, float duration) {
    namespace anim = kiv_core::js::animation;
    if (!phase || !phase->is_object()) return std::nullopt;
    const auto number = [&](std::string_view key, float fallback) {
        auto field = phase->field(key);
        auto value = field ? field->as_number() : std::nullopt;
        return value ? static_cast<float>(*value) : fallback;
    };
    const auto named = [&](std::string_view key, const auto& table) -> const auto& {
        auto field = phase->field(key);
        auto name = field ? field->as_string() : std::nullopt;
        for (const auto& entry : table)
            if (name && entry.name == *name) return entry;
        return table[0];
    };
    float damping = number("springDamping", 0.7f);
    if (!std::isnan(damping)) damping = std::clamp(damping, 0.01f, 1.0f);
    kiv_core::ops::LayoutTransition out;
    out.curve = named("type", anim::LAYOUT_TYPES).make(damping);
    out.property = named("property", anim::LAYOUT_PROPERTIES).property;
    out.duration_ms = number("duration", duration);
    out.delay_ms = number("delay", 0);
    return out;
}

Result<std::optional<Command>> decode_layout_animation_command(JSContext* ctx, JSValueConst arg) {
    uint32_t budget = item_budget;
    auto animation = decode_host(ctx, arg, budget, [](const Js& in) {
        kiv_core::ops::LayoutAnimation out;
        if (!in.is_object()) return out;
        auto duration_field = in.field("duration");
        auto duration = duration_field ? duration_field->as_number() : std::nullopt;
        const float base = duration ? static_cast<float>(*duration) : 300.0f;
        out.create = layout_phase(in.field("create"), base);
        out.update = layout_phase(in.field("update"), base);
        out.remove = layout_phase(in.field("delete"), base);
        return out;
    });
    if (!animation) return thrown();
    return Command{cmd::LayoutAnimation{std::move(*animation)}};
}

}  // namespace

Result<WebLoad> web_load(JSContext* ctx, JSValueConst arg) {
    const auto fail = [ctx](std::string_view reason) {
        return tl::unexpected(web::js::type_error(ctx, fmt::format("load: {}", reason)));
    };
    if (!JS_IsObject(arg)) return fail("expected { src, headers? }");
    JSValue src_value = JS_GetPropertyStr(ctx, arg, "src");
    if (JS_IsException(src_value)) return thrown();
    V src_held = V::take(ctx, src_value);
    if (!JS_IsString(src_held.get())) return fail("`src` must be a URL");
    auto src = web::js::to_string(ctx, src_held.get());
    if (!src) return thrown();
    if (src->empty()) return fail("`src` must be a URL");

    std::vector<std::pair<std::string, std::string>> headers;
    JSValue headers_value = JS_GetPropertyStr(ctx, arg, "headers");
    if (JS_IsException(headers_value)) return thrown();
    V headers_held = V::take(ctx, headers_value);
    if (!JS_IsUndefined(headers_held.get()) && !JS_IsNull(headers_held.get())) {
        if (!JS_IsObject(headers_held.get())) return fail("expected { src, headers? }");
        JSPropertyEnum* names = nullptr;
        uint32_t count = 0;
        if (JS_GetOwnPropertyNames(ctx, &names, &count, headers_held.get(),
                                   JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) != 0) {
            return thrown();
        }
        struct FreeNames {
            JSContext* ctx;
            JSPropertyEnum* names;
            uint32_t count;
            ~FreeNames() {
                for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
                js_free(ctx, names);
            }
        } free_names{ctx, names, count};
        for (uint32_t i = 0; i < count; ++i) {
            const char* key = JS_AtomToCString(ctx, names[i].atom);
            if (!key) return thrown();
            std::string name(key);
            JS_FreeCString(ctx, key);
            JSValue value = JS_GetProperty(ctx, headers_held.get(), names[i].atom);
            if (JS_IsException(value)) return thrown();
            V held = V::take(ctx, value);
            if (!JS_IsString(held.get())) return fail("header values must be strings");
            auto text = web::js::to_string(ctx, held.get());
            if (!text) return thrown();
            headers.emplace_back(std::move(name), std::move(*text));
        }
    }
    auto load = WebLoad::make(std::move(*src), std::move(headers));
    if (!load) return fail("a header name must be an HTTP token and its value have no CR, LF or NUL");
    return std::move(*load);
}

std::optional<WebInput> web_input(JSContext* ctx, JSValueConst arg) {
    if (!JS_IsObject(arg)) return std::nullopt;
    // Every failure here is "nothing sent": a throwing getter leaves no exception behind.
    const auto read = [&](const char* name) -> std::optional<V> {
        JSValue got = JS_GetPropertyStr(ctx, arg, name);
        if (JS_IsException(got)) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return std::nullopt;
        }
        return V::take(ctx, got);
    };
    const auto string_of = [&](const char* name) -> std::optional<std::string> {
        auto value = read(name);
        if (!value || !JS_IsString(value->get())) return std::nullopt;
        auto text = web::js::to_string(ctx, value->get());
        if (!text) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return std::nullopt;
        }
        return std::move(*text);
    };
    auto type = string_of("type");
    if (!type) return std::nullopt;
    if (*type == "click") {
        auto x = read("x");
        auto y = read("y");
        if (!x || !y || !is_number(x->get()) || !is_number(y->get())) return std::nullopt;
        const double px = number_of(x->get());
        const double py = number_of(y->get());
        if (!std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
        return WebInput{WebInput::Click{static_cast<float>(px), static_cast<float>(py)}};
    }
    if (*type == "text") {
        auto text = string_of("text");
        if (!text) return std::nullopt;
        return WebInput{WebInput::Text{std::move(*text)}};
    }
    if (*type == "key") {
        auto key = string_of("key");
        if (!key) return std::nullopt;
        using kiv_core::ops::WebKey;
        static constexpr std::pair<std::string_view, WebKey> KEYS[] = {
            {"Enter", WebKey::Enter}, {"Tab", WebKey::Tab}, {"Escape", WebKey::Escape}, {"Backspace", WebKey::Backspace}};
        for (const auto& [name, value] : KEYS)
            if (*key == name) return WebInput{WebInput::Key{value}};
    }
    return std::nullopt;
}

Result<std::optional<Command>> decode_command(JSContext* ctx, std::string_view name, JSValueConst arg) {
    if (name == "focus") return Command{cmd::Focus{}};
    if (name == "blur") return Command{cmd::Blur{}};
    if (name == "reload") return Command{cmd::Reload{}};
    if (name == "goBack") return Command{cmd::GoBack{}};
    if (name == "goForward") return Command{cmd::GoForward{}};
    if (name == "stopLoading") return Command{cmd::StopLoading{}};
    if (name == "clearJsResponder") return Command{cmd::ClearJsResponder{}};
    if (name == "setJsResponder") {
        const bool block = !(JS_IsBool(arg) && !JS_ToBool(ctx, arg));
        return Command{cmd::SetJsResponder{block}};
    }
    if (name == "insertText" || name == "injectJavaScript" || name == "postMessage") {
        auto text = text_arg(ctx, arg);
        if (!text) return thrown();
        if (name == "insertText") return Command{cmd::InsertText{std::move(*text)}};
        if (name == "injectJavaScript") return Command{cmd::InjectJavaScript{std::move(*text)}};
        return Command{cmd::PostMessage{std::move(*text)}};
    }
    if (name == "seek") return Command{cmd::Seek{is_number(arg) ? number_of(arg) : 0.0}};
    if (name == "scrollTo") {
        CommandArg in{ctx, arg};
        cmd::ScrollTo out;
        out.x = static_cast<float>(in.number("x", 0));
        out.y = static_cast<float>(in.number("y", 0));
        out.animated = in.flag("animated", true);
        if (in.failed) return thrown();
        return Command{out};
    }
    if (name == "scrollToEnd") {
        CommandArg in{ctx, arg};
        cmd::ScrollToEnd out;
        out.animated = in.flag("animated", true);
        if (in.failed) return thrown();
        return Command{out};
    }
    if (name == "scrollToIndex") return scroll_to_index(ctx, arg);
    if (name == "setSelection") {
        CommandArg in{ctx, arg};
        cmd::SetSelection out;
        out.start = index_of(in.number("start", 0));
        out.end = index_of(in.number("end", 0));
        if (in.failed) return thrown();
        return Command{out};
    }
    if (name == "zoomTo") {
        CommandArg in{ctx, arg};
        cmd::ZoomTo out;
        out.scale = static_cast<float>(in.number("scale", 1));
        auto x = in.field("x");
        auto y = in.field("y");
        if (x && y && is_number(x->get()) && is_number(y->get())) {
            out.center = kiv_core::ops::CommandPoint{static_cast<float>(number_of(x->get())),
                                                     static_cast<float>(number_of(y->get()))};
        }
        out.animated = in.flag("animated", true);
        if (in.failed) return thrown();
        return Command{out};
    }
    if (name == "reveal") return decode_reveal_command(ctx, arg);
    if (name == "native") return native_command(ctx, arg);
    if (name == "load") {
        auto load = web_load(ctx, arg);
        if (!load) return thrown();
        return Command{cmd::Load{std::move(*load)}};
    }
    if (name == "sendInput") {
        auto input = web_input(ctx, arg);
        if (!input) return std::optional<Command>();
        return Command{cmd::SendInput{std::move(*input)}};
    }
    if (name == "layoutAnimation") return decode_layout_animation_command(ctx, arg);
    return std::optional<Command>();
}

}  // namespace kiv_js::protocol
