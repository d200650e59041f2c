#pragma once
// Explicit layer animations: keyframes of one property over a span of media time, and the cross-fade.
// The layer's own value (the model) is what shows before an animation begins and after it ends.

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kiv_host::layer {

enum class AnimatedProperty : uint8_t {
    Opacity,          // double
    Transform,        // Transform3D
    Position,         // Point: the frame's origin
    BackgroundColor,  // Color
    BorderColor,      // Color
    CornerRadius,     // double
};

using AnimatedValue = std::variant<double, geometry::Transform3D, geometry::Point, canvas::Color>;

enum class Calculation : uint8_t { Linear, Discrete };

// Timing curves: linear or a cubic Bézier from (0, 0) to (1, 1) through two control points.
struct Timing {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    static Timing linear() { return {}; }
    static Timing ease_in_out() { return {0.42, 0, 0.58, 1}; }
    double apply(double t) const;
};

struct Animation {
    AnimatedProperty property = AnimatedProperty::Opacity;
    std::vector<AnimatedValue> values;  // at least one; a single value holds still
    std::vector<double> key_times;      // 0..1, one per value; empty spaces them evenly
    Calculation calculation = Calculation::Linear;
    Timing timing;
    double begin = 0;         // media seconds
    double duration = 0;      // seconds of one pass
    double repeat_count = 1;  // passes; infinity repeats for ever
    bool autoreverses = false;
    // Keeps the last value after the end instead of returning to the model value.
    bool fill_forwards = false;

    // The value at media time `time`, or none before the begin and after the end (unless filling).
    std::optional<AnimatedValue> value_at(double time) const;
    // When the animation stops changing; infinity when it repeats for ever.
    double end() const;
};

struct Fade {
    double begin = 0;
    double duration = 0;
    canvas::ImageRef from_contents;
    canvas::Color from_background{0, 0, 0, 0};
    // How far the fade has come at `time`, 0..1.
    double progress(double time) const;
};

}  // namespace kiv_host::layer
