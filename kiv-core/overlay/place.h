#pragma once
// Where an overlay goes beside its anchor: the side (flipping to the opposite side when the
// requested one has no room), the alignment along that side (start and end trade places right to
// left on the top and bottom), the room left on that side, and the clamping into the bounds.
// Rectangles are x, y, width, height in points in one space, y growing downwards.

#include "kiv-core/ops/keywords.h"

#include <array>

namespace kiv_core::overlay {

using Rect = std::array<float, 4>;

// The requested side, the alignment along it and the gap between anchor and overlay.
struct Settings {
    ops::Placement placement = ops::Placement::Bottom;
    ops::Align align = ops::Align::Center;
    float offset = 0.0f;
};

// The overlay's position, the room it has on the chosen side, and that side.
struct Placed {
    float x = 0.0f, y = 0.0f;
    float available_width = 0.0f, available_height = 0.0f;
    ops::Placement side = ops::Placement::Bottom;
};

inline bool vertical(ops::Placement side) { return side == ops::Placement::Top || side == ops::Placement::Bottom; }

Placed place(const Rect& anchor, const Rect& bounds, const Settings& settings, bool right_to_left, float width,
             float height);
// `place`, then the overlay shrunk on the chosen side's axis to the room found there and placed
// again on that side.
Placed place_fitted(const Rect& anchor, const Rect& bounds, const Settings& settings, bool right_to_left,
                    float width, float height);

}  // namespace kiv_core::overlay
