#pragma once
// Out-of-flow boxes: absolutely positioned and fixed children, laid out against the padding box of
// their parent once the parent's own size is known (CSS 2.1 sections 10.3.7 and 10.6.4).

#include "kiv-layout/compute/common.h"

namespace kiv_layout::detail {

// Where an absolutely positioned child goes along an axis whose insets are both auto: within `room`
// starting at `origin` (relative to the container's border box), at `fraction` of the space its
// margin box leaves (0 start, 0.5 centre, 1 end).
struct StaticPosition {
    Point<float> origin;
    Size<float> room;
    Point<float> fraction;
};

// Lay out one absolutely positioned child against the container's padding box and append where it
// went to `placed`. Returns the far corner of the child's margin box for the container's content size.
Point<float> lay_out_absolute_child(LayoutTree& tree, NodeId child, uint32_t order,
                                    Size<float> container_size, const BoxModel& container_box,
                                    const StaticPosition& static_position, Direction direction,
                                    std::vector<OutOfFlowCandidate>& placed);

// The same against an explicit containing block (origin and size relative to the container's border box).
Point<float> lay_out_absolute_child_in(LayoutTree& tree, NodeId child, uint32_t order, Point<float> cb_origin,
                                       Size<float> cb_size, const StaticPosition& static_position,
                                       Direction direction, std::vector<OutOfFlowCandidate>& placed);

// The static position at the start of the container's content box (its right edge in right-to-left
// content).
StaticPosition content_start(Size<float> container_size, const BoxModel& box, Direction direction);

}  // namespace kiv_layout::detail
