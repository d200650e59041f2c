#pragma once
// What the engine driver needs of a scroll view to build and throttle its `onScroll` events.

namespace kiv_core::core {

struct ScrollListener {
    // The scroll view's content size, scaled by its zoom.
    float content_width = 0, content_height = 0;
    float frame_width = 0, frame_height = 0;
    // The least time between two events, in milliseconds.
    float throttle_ms = 0;
    float zoom_scale = 1;
    bool operator==(const ScrollListener&) const = default;
};

}  // namespace kiv_core::core
