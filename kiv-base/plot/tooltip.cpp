#include "kiv-base/plot/tooltip.h"

#include <cmath>

namespace kiv_base::plot::tooltip {

namespace {

float tooltip_finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

float clamped(float position, float range_length, float box_length, float side, float gap) {
    const float box = tooltip_finite_or_zero(box_length);
    const float lo = box * tooltip_finite_or_zero(side) + tooltip_finite_or_zero(gap);
    const float span = tooltip_finite_or_zero(range_length) - box;
    // As the animation graph divides: by 0 gives 0.
    const float t = span == 0.0f ? 0.0f : (position - lo) / span;
    if (!(t > 0.0f)) return lo;  // also a NaN position
    if (t >= 1.0f) return lo + span;
    return lo + t * span;
}

TooltipTerms terms(TooltipPlacement placement, float offset, bool right_half, bool lower_half) {
    const float o = tooltip_finite_or_zero(offset);
    if (placement == TooltipPlacement::Top) return {.align_x = -0.5f};
    return {.align_x = 0.0f,
            .side_x = right_half ? 1.0f : 0.0f,
            .gap_x = right_half ? o : -o,
            .side_y = lower_half ? 1.0f : 0.0f,
            .gap_y = lower_half ? o : -o,
            .follow_y = 1.0f};
}

bool beyond_half(float at, float length) { return at > length * 0.5f; }

TooltipSpot spot(const TooltipInput& in) {
    const TooltipTerms k = terms(in.placement, in.offset, in.right_half, in.lower_half);
    const float o = tooltip_finite_or_zero(in.offset);
    const float bw = tooltip_finite_or_zero(in.box_width);
    const float bh = tooltip_finite_or_zero(in.box_height);
    TooltipSpot s;
    s.x = clamped(in.anchor + bw * k.align_x, in.area_width, bw, k.side_x, k.gap_x);
    s.y = clamped(in.tip_y, in.area_height, bh, k.side_y, k.gap_y) * k.follow_y;
    if (in.placement == TooltipPlacement::Top) {
        // flex-start on both axes, a top margin of o.
        s.left = s.x;
        s.top = s.y + o;
        return s;
    }
    // flex-end puts the box's far edge at the anchor point; the margin on the near side keeps o.
    s.left = in.right_half ? s.x - o - bw : s.x + o;
    s.top = in.lower_half ? s.y - o - bh : s.y + o;
    return s;
}

}  // namespace kiv_base::plot::tooltip
