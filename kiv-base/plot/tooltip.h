#pragma once
// Where the plot's tooltip box stands: pinned below the top of the plotting area and centred on
// its anchor, or beside the anchor at the pointer's height, on the side facing the middle of the
// plot, `offset` points away, and always kept inside the plotting area.

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/units.h"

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

// The laid-out size of the plotting area, in points.
struct TooltipArea {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const TooltipArea&) const = default;
};

// Keeps the plot's tooltip box beside its anchor. The box's place is arithmetic over animated
// values (the anchor, the sizes, the placement's terms), so it follows the anchor frame by frame
// in the animation graph; the engine writes a value only when the anchor or the pointer moves,
// and a flag or a term only when the anchor or the pointer crosses the middle of the plot.
struct TooltipPlace {
    using AnimatedValue = kiv_core::element::animated::AnimatedValue;
    using AnimatedNode = kiv_core::element::animated::AnimatedNode;

    // The anchor's x beyond half the width; the pointer's y beyond half the height ("pointer" only).
    kiv_core::element::reactive::Signal<bool> right_half;
    kiv_core::element::reactive::Signal<bool> lower_half;
    // The plotting area's and the box's laid-out sizes.
    AnimatedValue shown_width, shown_height;
    AnimatedValue box_width, box_height;
    kiv_core::element::reactive::Stored<TooltipArea> layout_size;
    // The placement's terms (see `TooltipTerms`).
    AnimatedValue align_x, side_x, gap_x, side_y, gap_y, follow_y;
    // The pointer's y ("pointer" only).
    AnimatedValue tip_y;
    kiv_core::element::prop::Prop<TooltipPlacement> placement;
    kiv_core::element::prop::Prop<kiv_core::geometry::Points> offset;

    // The values at 0 and the effect that sets the terms from the placement, the offset and the
    // two flags, at once. Lives with the calling owner.
    static TooltipPlace make(kiv_core::element::prop::Prop<TooltipPlacement> placement,
                             kiv_core::element::prop::Prop<kiv_core::geometry::Points> offset);

    // The anchor moved to x: which half it stands in.
    void row_at(float x) const;
    // The pointer (or a keyboard anchor) is at height y: under "pointer" the box follows it.
    void pointer_at(float y) const;

    // The tooltip element: a zero-size view translated to the box's place, holding the box with
    // `content`; `opacity` shows and hides it.
    kiv_core::element::builder::ElNode view(const AnimatedNode& anchor, const AnimatedNode& opacity,
                                            kiv_core::element::builder::ElNode content) const;
    kiv_core::element::builder::ElNode view(const AnimatedValue& anchor, const AnimatedNode& opacity,
                                            kiv_core::element::builder::ElNode content) const;

    // `tooltip::clamped` as animated nodes (a division by 0 gives 0 there too).
    static AnimatedNode clamped(const AnimatedNode& position, const AnimatedNode& range_length,
                                const AnimatedNode& box_length, const AnimatedNode& side,
                                const AnimatedNode& gap);
};

}  // namespace kiv_base::plot
