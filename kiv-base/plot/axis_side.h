#pragma once
// The side of the plotting area an axis sits on and where its labels go.

#include "kiv-core/element/value.h"

#include <cstdint>

namespace kiv_base::plot::axis {

enum class AxisPlacement : uint8_t { Bottom = 0, Top = 1, Left = 2, Right = 3 };
enum class AxisLabelPlacement : uint8_t { Outside = 0, Inside = 1 };

constexpr bool is_vertical(AxisPlacement p) { return p == AxisPlacement::Left || p == AxisPlacement::Right; }

}  // namespace kiv_base::plot::axis

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::axis::AxisPlacement> {
    static Decoded<kiv_base::plot::axis::AxisPlacement> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::axis::AxisLabelPlacement> {
    static Decoded<kiv_base::plot::axis::AxisLabelPlacement> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
