// The "Easing" export: ready-made easing descriptions (plain script data the protocol decodes), the
// functions that derive new ones, and `sample`, which evaluates an easing with the engine.
#include "kiv-core/animation/driver.h"
#include "kiv-core/js/animation.h"
#include "kiv-js/animated/animated.h"
#include "kiv-js/protocol/animation.h"
#include "kiv-js/protocol/read.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kiv_js::animated {

namespace {

namespace js = kiv_js::web::js;

constexpr const char* EASING_MODES[] = {"in", "out", "inOut"};

bool easing_set(JSContext* ctx, JSValueConst object, std::string_view name, Result<V> value) {
    return value && js::define_property(ctx, object, name, std::move(*value), true);
}

Result<V> curve_object(JSContext* ctx, std::string_view name, std::optional<V> param, uint8_t mode) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    if (!easing_set(ctx, object.get(), "curve", js::string(ctx, name))) return js::thrown();
    if (param && !easing_set(ctx, object.get(), "param", std::move(*param))) return js::thrown();
    if (!easing_set(ctx, object.get(), "mode", js::string(ctx, EASING_MODES[mode]))) return js::thrown();
    return object;
}

double number_or_zero(JSContext* ctx, JSValueConst value) {
    double d = 0;
    if (JS_ToFloat64(ctx, &d, value) < 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return 0;
    }
    return d;
}

JSValue easing_result(Result<V> result) { return result ? result->release() : JS_EXCEPTION; }

JSValue easing_mode_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    return easing_result(easing_mode(ctx, args[0], uint8_t(magic)));
}

JSValue easing_sample_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return easing_result(easing_sample(ctx, args[0], args[1]));
}

JSValue easing_bezier_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    std::vector<V> points;
    for (int i = 0; i < 4; ++i) points.push_back(V::dup(ctx, args[i]));
    return easing_result(js::new_array(ctx, std::move(points)));
}

JSValue easing_steps_fn(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    if (!easing_set(ctx, object.get(), "steps", V::dup(ctx, args[0]))) return JS_EXCEPTION;
    if (!JS_IsUndefined(args[1]) && !easing_set(ctx, object.get(), "position", V::dup(ctx, args[1])))
        return JS_EXCEPTION;
    return object.release();
}

bool add_fn(JSContext* ctx, JSValueConst object, const char* name, JSValue function) {
    if (JS_IsException(function)) return false;
    return JS_DefinePropertyValueStr(ctx, object, name, function, JS_PROP_C_W_E) >= 0;
}

}  // namespace

Result<V> easing_mode(JSContext* ctx, JSValueConst e, uint8_t mode) {
    if (JS_IsObject(e)) {
        const int array = JS_IsArray(ctx, e);
        if (array < 0) return js::thrown();
        if (array) {
            if (mode != 1) return V::dup(ctx, e);
            // The Bézier curve mirrored through (0.5, 0.5).
            double p[4] = {};
            const uint32_t order[4] = {2, 3, 0, 1};
            for (int i = 0; i < 4; ++i) {
                V item = V::take(ctx, JS_GetPropertyUint32(ctx, e, order[i]));
                if (item.is_exception()) {
                    JS_FreeValue(ctx, JS_GetException(ctx));
                    continue;
                }
                p[i] = number_or_zero(ctx, item.get());
            }
            std::vector<V> points;
            for (double v : p) points.push_back(number(ctx, 1 - v));
            return js::new_array(ctx, std::move(points));
        }
        auto copy = copy_object(ctx, e);
        if (!copy) return js::thrown();
        if (!easing_set(ctx, copy->get(), "mode", js::string(ctx, EASING_MODES[mode]))) return js::thrown();
        return copy;
    }
    if (mode == 1 && JS_IsString(e)) {
        auto text = js::to_string(ctx, e);
        if (!text) return js::thrown();
        if (*text == "easeIn") return js::string(ctx, "easeOut");
        if (*text == "easeOut") return js::string(ctx, "easeIn");
    }
    return V::dup(ctx, e);
}

Result<V> easing_sample(JSContext* ctx, JSValueConst e, JSValueConst count_value) {
    const double wanted = number_or_zero(ctx, count_value);
    uint32_t count = 0;
    if (std::isfinite(wanted) && wanted > 0) count = uint32_t(std::min(std::trunc(wanted), double(max_samples)));
    const auto decoded = protocol::easing(ctx, e);
    const std::vector<float> values = kiv_core::animation::driver::sample_easing(
        decoded.value_or(aops::Easing(aops::easing::Linear{})), count);
    std::vector<V> items;
    items.reserve(values.size());
    for (float v : values) items.push_back(number(ctx, double(v)));
    return js::new_array(ctx, std::move(items));
}

Result<V> easing(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    const auto& curves = kiv_core::js::animation::tables().at("curves");
    for (const auto& row : curves) {
        const std::string name = row.at(0).get<std::string>();
        if (row.at(1).is_null()) {
            if (!easing_set(ctx, object.get(), name, curve_object(ctx, name, std::nullopt, 0))) return js::thrown();
            continue;
        }
        std::vector<V> captured;
        captured.push_back(V::take(ctx, JS_NewFloat64(ctx, row.at(2).get<double>())));
        auto function = js::closure(
            ctx, std::move(captured),
            [name](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
                V param = JS_IsUndefined(args[0]) ? held[0].copy() : V::dup(c, args[0]);
                return curve_object(c, name, std::move(param), 0);
            },
            name, 1);
        if (!easing_set(ctx, object.get(), name, std::move(function))) return js::thrown();
    }
    const JSValueConst o = object.get();
    if (!easing_set(ctx, o, "linear", js::string(ctx, "linear")) || !easing_set(ctx, o, "ease", js::string(ctx, "ease")) ||
        !add_fn(ctx, o, "bezier", JS_NewCFunction2(ctx, easing_bezier_fn, "bezier", 4, JS_CFUNC_generic, 0)) ||
        !add_fn(ctx, o, "steps", JS_NewCFunction2(ctx, easing_steps_fn, "steps", 2, JS_CFUNC_generic, 0)) ||
        !add_fn(ctx, o, "sample", JS_NewCFunction2(ctx, easing_sample_fn, "sample", 2, JS_CFUNC_generic, 0)))
        return js::thrown();
    for (int mode = 0; mode < 3; ++mode)
        if (!add_fn(ctx, o, EASING_MODES[mode],
                    JS_NewCFunctionMagic(ctx, easing_mode_fn, EASING_MODES[mode], 1, JS_CFUNC_generic_magic, mode)))
            return js::thrown();
    return object;
}

JSValue make_easing(JSContext* ctx) { return easing_result(easing(ctx)); }

}  // namespace kiv_js::animated
