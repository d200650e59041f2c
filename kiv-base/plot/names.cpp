// The script names of the plot's small enumerations.

#include "kiv-base/plot/axis/axis_side.h"
#include "kiv-base/plot/marks/line_curve.h"

#include <string_view>
#include <utility>

namespace kiv_core::element::value {

namespace {

template <class E, size_t N>
Decoded<E> plot_named(JsIn v, const std::pair<std::string_view, E> (&names)[N], std::string_view expected) {
    if (auto s = v.as_string())
        for (const auto& [name, value] : names)
            if (*s == name) return value;
    return tl::make_unexpected(v.expected(expected));
}

}  // namespace

using kiv_base::plot::axis::AxisLabelPlacement;
using kiv_base::plot::axis::AxisPlacement;
using kiv_base::plot::line::Curve;

Decoded<AxisPlacement> JsValue<AxisPlacement>::from_js(JsIn v) {
    static constexpr std::pair<std::string_view, AxisPlacement> NAMES[] = {{"bottom", AxisPlacement::Bottom},
                                                                           {"top", AxisPlacement::Top},
                                                                           {"left", AxisPlacement::Left},
                                                                           {"right", AxisPlacement::Right}};
    return plot_named(v, NAMES, R"(one of "bottom" | "top" | "left" | "right")");
}

Decoded<AxisLabelPlacement> JsValue<AxisLabelPlacement>::from_js(JsIn v) {
    static constexpr std::pair<std::string_view, AxisLabelPlacement> NAMES[] = {
        {"outside", AxisLabelPlacement::Outside}, {"inside", AxisLabelPlacement::Inside}};
    return plot_named(v, NAMES, R"(one of "outside" | "inside")");
}

Decoded<Curve> JsValue<Curve>::from_js(JsIn v) {
    static constexpr std::pair<std::string_view, Curve> NAMES[] = {
        {"natural", Curve::Natural}, {"linear", Curve::Linear}, {"stepAfter", Curve::StepAfter}};
    return plot_named(v, NAMES, R"(one of "natural" | "linear" | "stepAfter")");
}

}  // namespace kiv_core::element::value
