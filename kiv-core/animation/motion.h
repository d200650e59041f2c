#pragma once
// Keyframed motion of one animated node, timed the way keyframe animations of style sheets are
// (duration, delay, iteration count, direction, easing, optional frame rate), expanded into a
// composite animation the graph runs.

#include "kiv-core/animation/ops.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::animation::motion {

// One stop of one channel. An absent offset is spread between its neighbours; an absent easing
// (of the segment leaving this stop) is the motion's.
struct Keyframe {
    std::optional<float> offset;
    std::optional<ops::Easing> easing;
    float value = 0;
    bool operator==(const Keyframe&) const = default;
};

enum class MotionDirection : uint8_t { Normal = 0, Reverse = 1, Alternate = 2, AlternateReverse = 3 };

struct MotionTiming {
    std::optional<uint32_t> iterations = 1;  // absent: forever
    std::optional<float> frame_rate;
    ops::Easing easing = ops::ease();
    float duration_ms = 300;
    float delay_ms = 0;
    MotionDirection direction = MotionDirection::Normal;
    bool operator==(const MotionTiming&) const = default;
};

// One resolved stop: offsets clamped, spread and made non-decreasing, in list order.
struct Stop {
    float offset = 0;
    float value = 0;
    std::optional<ops::Easing> easing;
};

// The offsets of a keyframe list, resolved.
std::vector<Stop> resolve(const std::vector<Keyframe>& keyframes);

// The easing that runs the same curve backwards.
ops::Easing reversed(const ops::Easing& easing);

// The composite that plays a keyframe list with `timing` on one animated node.
ops::Composite keyframes(uint32_t node, const std::vector<Keyframe>& keyframes, const MotionTiming& timing);

}  // namespace kiv_core::animation::motion
