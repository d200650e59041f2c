// Motions and layout animation on top of animated values: `createMotion` gives an element nine
// animated channels with a style to spread onto it and plays named or described motions on them as
// one composite; `LayoutAnimation` asks the engine to animate the next layout change.
#include "kiv-core/animation/motion.h"
#include "kiv-core/js/animation.h"
#include "kiv-js/animated/animated.h"
#include "kiv-js/env/env.h"
#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/protocol/animation.h"
#include "kiv-js/protocol/command.h"
#include "kiv-js/protocol/read.h"

#include <nlohmann/json.hpp>

#include <array>

namespace kiv_js::animated {

namespace {

namespace js = kiv_js::web::js;
namespace motion = kiv_core::animation::motion;

constexpr size_t CHANNELS = motion::CHANNEL_COUNT;

// What each channel holds when nothing else is known.
constexpr std::array<float, CHANNELS> CHANNEL_REST = {1, 0, 0, 0, 0, 0, 1, 1, 1};

bool motion_set(JSContext* ctx, JSValueConst object, std::string_view name, V value) {
    return js::define_property(ctx, object, name, std::move(value), true).has_value();
}

Result<V> motion_property(JSContext* ctx, JSValueConst object, std::string_view name) {
    if (!JS_IsObject(object)) return V();
    return js::get(ctx, object, name);
}

// Whether the platform asks for reduced motion, as the engine last reported it.
bool reduce_motion(JSContext* ctx) { return env::reduce_motion(ctx); }

Result<bool> truthy_property(JSContext* ctx, JSValueConst object, std::string_view name) {
    if (!JS_IsObject(object)) return false;
    auto value = js::get(ctx, object, name);
    if (!value) return js::thrown();
    const int truth = JS_ToBool(ctx, value->get());
    if (truth < 0) return js::thrown();
    return truth != 0;
}

// A built-in motion preset by name, freshly converted from the engine's table.
std::optional<V> preset(JSContext* ctx, std::string_view name) {
    const auto& motions = kiv_core::js::animation::tables().at("motions");
    auto found = motions.find(std::string(name));
    if (found == motions.end()) return std::nullopt;
    return V::take(ctx, host_channel::json_to_js(ctx, *found));
}

JSValue motion_out(Result<V> result) { return result ? result->release() : JS_EXCEPTION; }

// "stop" and "reset" of a motion: one operation per channel that holds a node.
Result<V> motion_each(JSContext* ctx, JSValueConst motion_object, bool reset) {
    for (size_t c = 0; c < CHANNELS; ++c) {
        auto value = motion_property(ctx, motion_object, motion::CHANNEL_NAMES[c]);
        if (!value) return js::thrown();
        auto id = node_id(ctx, value->get());
        if (!id) continue;
        std::vector<V> record;
        record.push_back(number(ctx, reset ? 3 : 5));
        record.push_back(number(ctx, *id));
        if (reset) record.push_back(number(ctx, double(CHANNEL_REST[c])));
        if (auto queued = queue(ctx, std::move(record)); !queued) return js::thrown();
    }
    return V();
}

enum class MotionMethod : uint8_t { Play, Stop, Reset, Animation };

Result<V> motion_method(JSContext* ctx, JSValueConst motion_object, MotionMethod method, js::Args args) {
    switch (method) {
    case MotionMethod::Play: {
        auto made = motion_composite(ctx, motion_object, args[0], args[1]);
        Result<V> started = made ? start_composite(ctx, made->get(), JS_UNDEFINED) : js::thrown();
        return V::take(ctx, js::rejecting(ctx, motion_out(std::move(started))));
    }
    case MotionMethod::Animation: return motion_composite(ctx, motion_object, args[0], args[1]);
    case MotionMethod::Stop: return motion_each(ctx, motion_object, false);
    case MotionMethod::Reset: return motion_each(ctx, motion_object, true);
    }
    return V();
}

Result<V> one_key(JSContext* ctx, std::string_view name, const V& value) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    if (!motion_set(ctx, object.get(), name, value.copy())) return js::thrown();
    return object;
}

Result<V> build_motion(JSContext* ctx, JSValueConst options) {
    auto enter = motion_property(ctx, options, "enter");
    if (!enter) return js::thrown();
    auto initial = motion_property(ctx, options, "initial");
    if (!initial) return js::thrown();
    std::array<std::optional<float>, CHANNELS> given{};
    if (initial->is_object())
        for (size_t c = 0; c < CHANNELS; ++c) {
            auto value = js::get(ctx, initial->get(), motion::CHANNEL_NAMES[c]);
            if (!value) return js::thrown();
            if (protocol::is_number(value->get())) given[c] = float(protocol::number_of(value->get()));
        }
    protocol::MotionStart starts{};
    if (!enter->is_undefined()) starts = protocol::motion_start(ctx, enter->get());

    V result = V::take(ctx, JS_NewObject(ctx));
    if (result.is_exception()) return js::thrown();
    std::array<V, CHANNELS> values;
    for (size_t c = 0; c < CHANNELS; ++c) {
        const float start = starts[c] ? *starts[c] : given[c] ? *given[c] : CHANNEL_REST[c];
        auto value = new_value(ctx, double(start));
        if (!value) return js::thrown();
        values[c] = std::move(*value);
        if (!motion_set(ctx, result.get(), motion::CHANNEL_NAMES[c], values[c].copy())) return js::thrown();
    }
    using motion::MotionChannel;
    auto at = [&](MotionChannel c) -> V& { return values[size_t(c)]; };
    auto scale_x = math(ctx, "mul", at(MotionChannel::Scale).get(), at(MotionChannel::ScaleX).get());
    if (!scale_x) return js::thrown();
    auto scale_y = math(ctx, "mul", at(MotionChannel::Scale).get(), at(MotionChannel::ScaleY).get());
    if (!scale_y) return js::thrown();
    const std::array<std::pair<std::string_view, const V*>, 7> parts = {{
        {"translateX", &at(MotionChannel::TranslateX)},
        {"translateY", &at(MotionChannel::TranslateY)},
        {"rotate", &at(MotionChannel::Rotate)},
        {"rotateX", &at(MotionChannel::RotateX)},
        {"rotateY", &at(MotionChannel::RotateY)},
        {"scaleX", &*scale_x},
        {"scaleY", &*scale_y},
    }};
    std::vector<V> first, second;
    for (const auto& [name, value] : parts) {
        auto entry = one_key(ctx, name, *value);
        if (!entry) return js::thrown();
        second.push_back(entry->copy());
        first.push_back(std::move(*entry));
    }
    auto transform = js::new_array(ctx, std::move(first));
    if (!transform || !motion_set(ctx, result.get(), "transform", std::move(*transform))) return js::thrown();
    V style = V::take(ctx, JS_NewObject(ctx));
    if (style.is_exception()) return js::thrown();
    auto style_transform = js::new_array(ctx, std::move(second));
    if (!style_transform || !motion_set(ctx, style.get(), "opacity", at(MotionChannel::Opacity).copy()) ||
        !motion_set(ctx, style.get(), "transform", std::move(*style_transform)) ||
        !motion_set(ctx, result.get(), "style", std::move(style)))
        return js::thrown();

    struct Method {
        const char* name;
        MotionMethod method;
        int length;
    };
    constexpr Method METHODS[] = {{"play", MotionMethod::Play, 2},
                                  {"stop", MotionMethod::Stop, 0},
                                  {"reset", MotionMethod::Reset, 0},
                                  {"animation", MotionMethod::Animation, 2}};
    for (const Method& m : METHODS) {
        std::vector<V> captured;
        captured.push_back(result.copy());
        const MotionMethod which = m.method;
        auto function = js::closure(
            ctx, std::move(captured),
            [which](JSContext* c, std::span<V> held, js::Args args) { return motion_method(c, held[0].get(), which, args); },
            m.name, m.length);
        if (!function || !motion_set(ctx, result.get(), m.name, std::move(*function))) return js::thrown();
    }

    if (!enter->is_undefined()) {
        auto made = motion_composite(ctx, result.get(), enter->get(), options);
        if (!made) return js::thrown();
        auto started = start_composite(ctx, made->get(), JS_UNDEFINED);
        if (!started) return js::thrown();
    }
    return result;
}

JSValue layout_configure_next(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    if (auto configured = configure_next(ctx, args[0], args[1]); !configured) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

constexpr const char* LAYOUT_PRESETS[] = {"easeInEaseOut", "linear", "spring"};

JSValue layout_preset(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    const auto& presets = kiv_core::js::animation::tables().at("presets");
    auto found = presets.find(LAYOUT_PRESETS[magic]);
    V config = found == presets.end() ? V() : V::take(ctx, host_channel::json_to_js(ctx, *found));
    if (auto configured = configure_next(ctx, config.get(), args[0]); !configured) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue layout_create(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto made = [&]() -> Result<V> {
        auto type = JS_IsUndefined(args[1]) ? js::string(ctx, "easeInEaseOut") : Result<V>(V::dup(ctx, args[1]));
        auto property = JS_IsUndefined(args[2]) ? js::string(ctx, "opacity") : Result<V>(V::dup(ctx, args[2]));
        if (!type || !property) return js::thrown();
        V config = V::take(ctx, JS_NewObject(ctx));
        if (config.is_exception()) return js::thrown();
        if (!motion_set(ctx, config.get(), "duration", V::dup(ctx, args[0]))) return js::thrown();
        for (const char* phase : {"create", "update", "delete"}) {
            V entry = V::take(ctx, JS_NewObject(ctx));
            if (entry.is_exception() || !motion_set(ctx, entry.get(), "type", type->copy())) return js::thrown();
            if (std::string_view(phase) != "update" && !motion_set(ctx, entry.get(), "property", property->copy()))
                return js::thrown();
            if (!motion_set(ctx, config.get(), phase, std::move(entry))) return js::thrown();
        }
        return config;
    }();
    return motion_out(std::move(made));
}

// An object whose keys and values are the names of the list.
Result<V> names_object(JSContext* ctx, const kiv_core::element::Json& list) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    for (const auto& item : list) {
        const std::string name = item.get<std::string>();
        auto value = js::string(ctx, name);
        if (!value || !motion_set(ctx, object.get(), name, std::move(*value))) return js::thrown();
    }
    return object;
}

bool layout_fn(JSContext* ctx, JSValueConst object, const char* name, JSValue function) {
    if (JS_IsException(function)) return false;
    return JS_DefinePropertyValueStr(ctx, object, name, function, JS_PROP_C_W_E) >= 0;
}

}  // namespace

Result<V> motion_composite(JSContext* ctx, JSValueConst motion_object, JSValueConst description, JSValueConst options) {
    std::vector<V> ids;
    std::vector<V> nodes;
    for (size_t c = 0; c < CHANNELS; ++c) {
        auto value = motion_property(ctx, motion_object, motion::CHANNEL_NAMES[c]);
        if (!value) return js::thrown();
        ids.push_back(number(ctx, double(node_id(ctx, value->get()).value_or(0))));
        nodes.push_back(std::move(*value));
    }
    bool reduced = false;
    if (reduce_motion(ctx)) {
        auto by_options = truthy_property(ctx, options, "ignoreReduceMotion");
        if (!by_options) return js::thrown();
        auto by_description = truthy_property(ctx, description, "ignoreReduceMotion");
        if (!by_description) return js::thrown();
        reduced = !*by_options && !*by_description;
    }
    V sent = V::dup(ctx, description);
    if (JS_IsObject(options)) {
        std::optional<V> base;
        if (JS_IsString(description)) {
            auto name = js::to_string(ctx, description);
            if (!name) return js::thrown();
            base = preset(ctx, *name);
        } else if (JS_IsObject(description)) {
            base = V::dup(ctx, description);
        }
        if (base) {
            auto copy = copy_object(ctx, base->get());
            if (!copy || !copy_into(ctx, copy->get(), options)) return js::thrown();
            sent = std::move(*copy);
        }
    }
    V spec = V::take(ctx, JS_NewObject(ctx));
    if (spec.is_exception()) return js::thrown();
    auto type = js::string(ctx, "motion");
    if (!type) return js::thrown();
    auto id_list = js::new_array(ctx, std::move(ids));
    if (!id_list || !motion_set(ctx, spec.get(), "type", std::move(*type)) ||
        !motion_set(ctx, spec.get(), "nodes", std::move(*id_list)) || !motion_set(ctx, spec.get(), "motion", std::move(sent)) ||
        !motion_set(ctx, spec.get(), "reduced", V::take(ctx, JS_NewBool(ctx, reduced))))
        return js::thrown();
    return composite(ctx, std::move(spec), std::move(nodes));
}

Result<void> configure_next(JSContext* ctx, JSValueConst config, JSValueConst callback) {
    auto command = protocol::decode_command(ctx, "layoutAnimation", config);
    if (!command) return js::thrown();
    if (*command)
        if (auto queued = push_op(ctx, kiv_core::ops::op::Command{std::move(**command), 1}); !queued) return js::thrown();
    if (!JS_IsFunction(ctx, callback)) return {};
    auto duration = motion_property(ctx, config, "duration");
    if (!duration) return js::thrown();
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    auto set_timeout = js::get(ctx, global.get(), "setTimeout");
    if (!set_timeout) return js::thrown();
    const JSValueConst timer_args[] = {callback, duration->get()};
    auto timer = js::call(ctx, set_timeout->get(), JS_UNDEFINED, timer_args);
    if (!timer) return js::thrown();
    return {};
}

JSValue create_motion(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return motion_out(build_motion(ctx, args[0]));
}

JSValue make_motions(JSContext* ctx) {
    return host_channel::json_to_js(ctx, kiv_core::js::animation::tables().at("motions"));
}

JSValue make_layout_animation(JSContext* ctx) {
    auto made = [&]() -> Result<V> {
        V object = V::take(ctx, JS_NewObject(ctx));
        if (object.is_exception()) return js::thrown();
        const JSValueConst o = object.get();
        const auto& tables = kiv_core::js::animation::tables();
        if (!layout_fn(ctx, o, "configureNext",
                       JS_NewCFunction2(ctx, layout_configure_next, "configureNext", 2, JS_CFUNC_generic, 0)) ||
            !layout_fn(ctx, o, "create", JS_NewCFunction2(ctx, layout_create, "create", 3, JS_CFUNC_generic, 0)))
            return js::thrown();
        auto types = names_object(ctx, tables.at("types"));
        if (!types || !motion_set(ctx, o, "Types", std::move(*types))) return js::thrown();
        auto properties = names_object(ctx, tables.at("properties"));
        if (!properties || !motion_set(ctx, o, "Properties", std::move(*properties))) return js::thrown();
        if (!motion_set(ctx, o, "Presets", V::take(ctx, host_channel::json_to_js(ctx, tables.at("presets")))))
            return js::thrown();
        for (int i = 0; i < 3; ++i)
            if (!layout_fn(ctx, o, LAYOUT_PRESETS[i],
                           JS_NewCFunctionMagic(ctx, layout_preset, LAYOUT_PRESETS[i], 1, JS_CFUNC_generic_magic, i)))
                return js::thrown();
        return object;
    }();
    return motion_out(std::move(made));
}

}  // namespace kiv_js::animated
