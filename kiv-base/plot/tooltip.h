#pragma once
// Where the plot's tooltip box stands: pinned below the top of the plotting area and centred on
// its anchor, or beside the anchor at the pointer's height, on the side facing the middle of the
// plot, `offset` points away, and always kept inside the plotting area.

#include <cstdint>

namespace kiv_base::plot {

// Where the tooltip stands: pinned to the top of the plotting area, or beside the pointer.
enum class TooltipPlacement : uint8_t { Top = 0, Pointer = 1 };

// The numbers the placement sets for the position arithmetic: x adds `align_x` box widths to the
// anchor and is kept at least `side_x` box widths plus `gap_x`; y likewise with `side_y` and
// `gap_y`, and follows the pointer only when `follow_y` is 1.
struct TooltipTerms {
    float align_x = 0.0f;
    float side_x = 0.0f;
    float gap_x = 0.0f;
    float side_y = 0.0f;
    float gap_y = 0.0f;
    float follow_y = 0.0f;
    bool operator==(const TooltipTerms&) const = default;
};

// Everything the box's place depends on: the placement, the gap, the two half-plot flags, the
// anchor's x, the pointer's y and the laid-out sizes of the plotting area and of the box.
struct TooltipInput {
    TooltipPlacement placement = TooltipPlacement::Top;
    float offset = 0.0f;
    bool right_half = false;
    bool lower_half = false;
    float anchor = 0.0f;
    float tip_y = 0.0f;
    float area_width = 0.0f;
    float area_height = 0.0f;
    float box_width = 0.0f;
    float box_height = 0.0f;
};

// The translation of the zero-size anchor view (`x`, `y`) and where that puts the box's edges
// once the anchor view's alignment and the box's margins apply (`left`, `top`).
struct TooltipSpot {
    float x = 0.0f;
    float y = 0.0f;
    float left = 0.0f;
    float top = 0.0f;
    bool operator==(const TooltipSpot&) const = default;
};

namespace tooltip {

// `position` kept where a box of `box_length` placed `side` box lengths plus `gap` from the
// start stays within `range_length`: lo = box × side + gap, span = range − box, and the result is
// lo + t × span with t = (position − lo) / span limited to [0, 1]. A box larger than the range
// (span < 0) is kept within [lo + span, lo]; span 0 gives lo. Always finite: a NaN position
// stands at lo, and a non-finite length, side or gap counts as 0.
float clamped(float position, float range_length, float box_length, float side, float gap);

// The terms of a placement: "top" centres the box on the anchor and pins it; "pointer" puts it on
// the side of the anchor and of the pointer that faces the middle of the plot. A non-finite
// offset counts as 0.
TooltipTerms terms(TooltipPlacement placement, float offset, bool right_half, bool lower_half);

// Whether `at` lies beyond half of `length` (strictly: the middle itself is the first half).
bool beyond_half(float at, float length);

// The box's place for `input`.
TooltipSpot spot(const TooltipInput& input);

}  // namespace tooltip

}  // namespace kiv_base::plot
