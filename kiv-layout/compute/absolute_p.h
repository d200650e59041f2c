#pragma once
// Out-of-flow boxes: absolutely positioned and fixed children, laid out against the padding box of
// their parent once the parent's own size is known (CSS 2.1 sections 10.3.7 and 10.6.4).

#include "kiv-layout/compute/common.h"

namespace kiv_layout::detail {

// Lay out one absolutely positioned child. `static_position` is where the inline-start edge of the
// child's margin box would go if it were in flow (its left edge, or its right edge in right-to-left
// content), relative to the container's border box. Returns the far corner of the child's margin box
// for the container's content size.
Point<float> lay_out_absolute_child(LayoutTree& tree, NodeId child, uint32_t order,
                                    Size<float> container_size, const BoxModel& container_box,
                                    Point<float> static_position, Direction direction);

// The same against an explicit containing block (origin and size relative to the container's border box).
Point<float> lay_out_absolute_child_in(LayoutTree& tree, NodeId child, uint32_t order, Point<float> cb_origin,
                                       Size<float> cb_size, Point<float> static_position,
                                       Direction direction);

// The static position at the start of the container's content box.
Point<float> content_start(Size<float> container_size, const BoxModel& box, Direction direction);

}  // namespace kiv_layout::detail
