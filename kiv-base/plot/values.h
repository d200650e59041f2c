#pragma once
// The small value types every part of a plot shares: which value axis a mark measures on
// (`ValueScale`), the plot's axes (`Axis`), the accessibility value a script may give a plot, and
// the shared immutable arrays the plot hands between its parts.

#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_base::plot {

using kiv_core::element::value::SharedString;

// An immutable array shared by every holder: copying one copies a pointer.
template <class T>
using Shared = std::shared_ptr<const std::vector<T>>;

template <class T>
Shared<T> share(std::vector<T> values) {
    return std::make_shared<const std::vector<T>>(std::move(values));
}

// Two shared arrays hold the same values: the same storage, or equal lengths and elements (both
// absent counts as equal, one absent as different).
template <class T>
bool same_values(const Shared<T>& a, const Shared<T>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

// The value axis a mark or plot component measures on: the primary ("y") or the secondary ("y2").
enum class ValueScale : uint8_t { Y = 0, Y2 = 1 };

// The plot's three axes, in their fixed order.
enum class Axis : uint8_t { X = 0, Y = 1, Y2 = 2 };

// The axis a value scale stands for.
constexpr Axis axis_of(ValueScale scale) { return scale == ValueScale::Y ? Axis::Y : Axis::Y2; }

// What a script can give as the plot's accessibility value; every field is optional.
struct PlotAccessibilityValue {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> now;
    std::optional<SharedString> text;
    bool operator==(const PlotAccessibilityValue&) const = default;
};

}  // namespace kiv_base::plot

template <>
struct std::hash<kiv_base::plot::ValueScale> {
    size_t operator()(kiv_base::plot::ValueScale s) const noexcept { return static_cast<size_t>(s); }
};

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::ValueScale> {
    // "y" or "y2", exactly.
    static Decoded<kiv_base::plot::ValueScale> from_js(JsIn v);
};

template <>
struct JsValue<kiv_base::plot::PlotAccessibilityValue> {
    // An object with the optional numbers "min", "max", "now" and the optional text "text".
    static Decoded<kiv_base::plot::PlotAccessibilityValue> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
