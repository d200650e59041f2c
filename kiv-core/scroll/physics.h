#pragma once
// The arithmetic scroll views share: how far a pinned section header moves, how long a snap takes,
// where the scroll indicator sits, the rubber band of a drag beyond an end, the easing of scroll
// animations, and where a released scroll snaps to. Lengths are points, durations milliseconds.

#include <cstdint>
#include <optional>
#include <span>

namespace kiv_core::scroll {

// How far a pinned header whose natural position is `start`, in a section ending at `end`, moves
// at scroll `offset`.
float sticky_shift(float offset, float start, float end);

// The duration of a snap animation over `distance` at release velocity `velocity`.
double snap_duration(float distance, float velocity);

// A scroll indicator's position along its track and its length.
struct Span {
    float start = 0, length = 0;
    bool operator==(const Span&) const = default;
};
// None when there is nothing to scroll or the viewport is too small for an indicator.
std::optional<Span> indicator_span(float viewport, float content, float offset);

// The offset shown while a finger drags to `offset`: unchanged between `min` and `max`, beyond
// them held at the end or, with `rubber_band`, pulled out by a band that stiffens with distance.
float dragged(bool rubber_band, float offset, float min, float max, float dimension);

// Cubic ease-out of `t` clamped to 0 … 1.
double ease_out(double t);

// The snapping settings of a scroll view.
struct Snapping {
    std::span<const float> offsets;
    float interval = 0;  // 0 or less: none
    bool paging = false;
    bool one_step = false;  // at most one target per gesture
    uint8_t alignment = 0;  // 0 start, 1 center, 2 end
};

// Where a release snaps to: `start` the offset the gesture began at, `projected` where momentum
// would bring it to rest, `velocity` positive towards larger offsets, `viewport` and `content` the
// lengths along the axis. None when nothing snaps.
std::optional<float> snap_target(const Snapping& snapping, float start, float projected, float velocity,
                                 float viewport, float content);

}  // namespace kiv_core::scroll
