#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cmath>

namespace kiv_core::geometry {

Points Points::clamped(std::optional<double> min, std::optional<double> max) const {
    float v = value;
    if (min) v = std::fmax(v, static_cast<float>(*min));
    if (max) v = std::fmin(v, static_cast<float>(*max));
    return Points(v);
}

std::string_view axis_name(Axis axis) { return axis == Axis::Vertical ? "vertical" : "horizontal"; }

std::optional<Axis> parse_axis(std::string_view name) {
    if (name == "vertical") return Axis::Vertical;
    if (name == "horizontal") return Axis::Horizontal;
    return std::nullopt;
}

}  // namespace kiv_core::geometry
