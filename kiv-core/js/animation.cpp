#include "kiv-core/js/animation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kiv_core::js::animation {

namespace ops = kiv_core::animation::ops;
using Json = nlohmann::ordered_json;

const CurveSpec CURVES[9] = {
    {"quad", [](float) -> ops::Curve { return ops::curve::Quad{}; }, "`t²`.", std::nullopt, 0},
    {"cubic", [](float) -> ops::Curve { return ops::curve::Cubic{}; }, "`t³`.", std::nullopt, 0},
    {"poly", [](float n) -> ops::Curve { return ops::curve::Poly{n}; }, "`tⁿ`.", "n", 2},
    {"sin", [](float) -> ops::Curve { return ops::curve::Sin{}; }, "Sinusoidal.", std::nullopt, 0},
    {"circle", [](float) -> ops::Curve { return ops::curve::Circle{}; }, "Circular.", std::nullopt, 0},
    {"exp", [](float) -> ops::Curve { return ops::curve::Exp{}; }, "Exponential.", std::nullopt, 0},
    {"elastic", [](float b) -> ops::Curve { return ops::curve::Elastic{b}; }, "Springy overshoot.",
     "bounciness", 1},
    {"back", [](float s) -> ops::Curve { return ops::curve::Back{s}; },
     "Pulls back before going; `s` is the overshoot.", "s", 1.70158f},
    {"bounce", [](float) -> ops::Curve { return ops::curve::Bounce{}; }, "Bounces at the end.", std::nullopt,
     0},
};

std::optional<ops::Easing> named_easing(std::string_view name) {
    if (name == "linear") return ops::easing::Linear{};
    if (name == "ease") return ops::ease();
    if (name == "easeIn") return ops::easing::EaseIn{};
    if (name == "easeOut") return ops::easing::EaseOut{};
    if (name == "easeInOut") return ops::easing::EaseInOut{};
    return std::nullopt;
}

namespace {

const Json* field(const Json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

const std::string* text(const Json* v) {
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

ops::Easing steps(double count, const Json& object) {
    uint32_t n = 1;
    if (!std::isnan(count)) n = static_cast<uint32_t>(std::clamp(std::trunc(count), 1.0, 10000.0));
    ops::StepPosition position = ops::StepPosition::JumpEnd;
    if (const std::string* p = text(field(object, "position"))) {
        if (*p == "start" || *p == "jump-start")
            position = ops::StepPosition::JumpStart;
        else if (*p == "jump-none")
            position = ops::StepPosition::JumpNone;
        else if (*p == "jump-both")
            position = ops::StepPosition::JumpBoth;
    }
    return ops::easing::Steps{n, position};
}

}  // namespace

std::optional<ops::Easing> easing(const Json& value) {
    if (value.is_array()) {
        float c[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < 4 && i < value.size(); ++i)
            if (value[i].is_number()) c[i] = static_cast<float>(value[i].get<double>());
        return ops::easing::Bezier{c[0], c[1], c[2], c[3]};
    }
    if (value.is_object()) {
        if (auto count = number(field(value, "steps"))) return steps(*count, value);
        const std::string* name = text(field(value, "curve"));
        if (!name) return std::nullopt;
        for (const CurveSpec& spec : CURVES) {
            if (spec.name != *name) continue;
            float param = 0;
            if (auto given = number(field(value, "param")))
                param = static_cast<float>(*given);
            else if (spec.param)
                param = spec.param_default;
            ops::EaseMode mode = ops::EaseMode::In;
            if (const std::string* m = text(field(value, "mode"))) {
                if (*m == "out")
                    mode = ops::EaseMode::Out;
                else if (*m == "inOut")
                    mode = ops::EaseMode::InOut;
            }
            return ops::easing::Curve{spec.make(param), mode};
        }
        return std::nullopt;
    }
    if (value.is_string()) return named_easing(value.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace kiv_core::js::animation
