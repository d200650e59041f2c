#pragma once
// Reading the animation values that scripts and the JSON animation input of native components
// write: the named easings and curves and the easing forms. Nothing here fails loudly: a value that
// fits no form gives none and the caller uses its own default.

#include "kiv-core/animation/ops.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace kiv_core::js::animation {

// One named curve: its script name, constructor and optional parameter with its default.
struct CurveSpec {
    std::string_view name;
    kiv_core::animation::ops::Curve (*make)(float);
    std::string_view description;
    std::optional<std::string_view> param;
    float param_default = 0;
};

// The named curves, in their fixed order.
extern const CurveSpec CURVES[9];

// The fixed easing a script names ("linear", "ease", "easeIn", "easeOut", "easeInOut"), exactly.
std::optional<kiv_core::animation::ops::Easing> named_easing(std::string_view name);

// An easing in any of its forms: a list of Bézier control points, a steps object, a curve object or
// a name; none when no form fits.
std::optional<kiv_core::animation::ops::Easing> easing(const nlohmann::ordered_json& value);

}  // namespace kiv_core::js::animation
