#include "kiv-core/element/animated/spring.h"
#include "kiv-core/element/animated/timing.h"

#include "kiv-core/element/js.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/js/animation.h"

#include <cmath>

namespace kiv_core::element::animated {

namespace {

// The script value as a JSON object, or the error naming what was expected.
tl::expected<Json, PropError> object_of(const js::JsIn& value, std::string_view what) {
    auto json = value.to_json();
    if (!json) return tl::make_unexpected(PropError(std::move(json.error())));
    if (!json->is_object()) return tl::make_unexpected(value.expected(what));
    return std::move(*json);
}

std::optional<double> number(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<float> frame_rate_of(const Json& object) {
    auto rate = number(object, "frameRate");
    if (!rate) return std::nullopt;
    const auto f = static_cast<float>(*rate);
    if (!std::isfinite(f) || !(f > 0)) return std::nullopt;
    return f;
}

float not_negative(double v) { return v < 0 ? 0.0f : static_cast<float>(v); }

}  // namespace

tl::expected<Timing, PropError> Timing::from_js(const js::JsIn& value) {
    auto object = object_of(value, "a timing: `{ duration, easing, delay }`");
    if (!object) return tl::make_unexpected(std::move(object.error()));
    Timing t;
    t.duration = not_negative(number(*object, "duration").value_or(300));
    t.delay = not_negative(number(*object, "delay").value_or(0));
    if (auto it = object->find("easing"); it != object->end())
        if (auto e = kiv_core::js::animation::easing(*it)) t.easing = std::move(*e);
    t.frame_rate = frame_rate_of(*object);
    return t;
}

tl::expected<Spring, PropError> Spring::from_js(const js::JsIn& value) {
    auto object = object_of(value, "a spring: `{ stiffness, damping, mass }`");
    if (!object) return tl::make_unexpected(std::move(object.error()));
    Spring s;
    s.stiffness = static_cast<float>(number(*object, "stiffness").value_or(170));
    s.damping = static_cast<float>(number(*object, "damping").value_or(26));
    s.mass = static_cast<float>(number(*object, "mass").value_or(1));
    if (auto v = number(*object, "velocity")) s.velocity = static_cast<float>(*v);
    s.frame_rate = frame_rate_of(*object);
    return s;
}

}  // namespace kiv_core::element::animated
