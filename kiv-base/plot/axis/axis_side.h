#pragma once
// The side of the plotting area an axis sits on and where its labels go.

#include "kiv-core/element/value.h"

#include <cstdint>
#include <optional>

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

namespace kiv_core::element::style {
class StyleRefinement;
}

namespace kiv_base::plot::axis {

// The geometry of one axis: the plotting area's size and the two placements. Each operation adds
// the properties that place one box of the axis to `base`.
struct Side {
    float width = 0.0f;
    float height = 0.0f;
    AxisPlacement placement = AxisPlacement::Bottom;
    AxisLabelPlacement labels = AxisLabelPlacement::Outside;
    // The room the plot leaves left and right of its plotting area, where the vertical axes stand,
    // and above and below it, where the horizontal ones do.
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;

    // The zero-thickness strip along the edge.
    void line(kiv_core::element::style::StyleRefinement& base) const;
    // One tick mark at `position` along the axis; hidden without one.
    void tick(kiv_core::element::style::StyleRefinement& base, std::optional<float> position) const;
    // The outer box of one tick label.
    void anchor(kiv_core::element::style::StyleRefinement& base, std::optional<float> position) const;
    // The middle box of one tick label, which follows only whether the label stands in the first
    // half of the axis (`first_half`) and the placements.
    void window(kiv_core::element::style::StyleRefinement& base, std::optional<float> position) const;
    void window(kiv_core::element::style::StyleRefinement& base, bool first_half) const;
    bool first_half(std::optional<float> position) const { return position && *position <= middle(); }
    // The box that holds the label text.
    void label(kiv_core::element::style::StyleRefinement& base) const;

    bool operator==(const Side&) const = default;

private:
    bool starts() const;  // the side rule: flex-start for top/left inside and bottom/right outside
    float edge() const;   // where a vertical axis stands: the plotting area's left or right edge
    // The plotting area's two ends along the axis, and its middle.
    float low() const { return is_vertical(placement) ? top : left; }
    float high() const { return is_vertical(placement) ? height - bottom : width - right; }
    float middle() const { return (low() + high()) * 0.5f; }
};

}  // namespace kiv_base::plot::axis
