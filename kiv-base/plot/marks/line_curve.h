#pragma once
// How a line through successive points is drawn, shared by the line, area and radial line marks.

#include "kiv-core/element/value.h"

#include <cstdint>

namespace kiv_base::plot::line {

enum class Curve : uint8_t { Natural = 0, Linear = 1, StepAfter = 2 };

}  // namespace kiv_base::plot::line

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::line::Curve> {
    // "natural", "linear" or "stepAfter", exactly.
    static Decoded<kiv_base::plot::line::Curve> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
