// An element's CSS background gradient as a canvas gradient over a box: the angle of a linear
// gradient becomes a line through the box's centre long enough to reach its corners, circles keep
// their centre and size keyword, and stops are resolved against the box.

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/effects/effects.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::canvas {

namespace {

// Sines and cosines that are nearly 0 or ±1 are made exact, so that a horizontal or vertical
// gradient runs exactly along the box's edges.
float snapped_unit(float v) {
    if (std::abs(v) < 1e-6f) return 0.0f;
    if (std::abs(std::abs(v) - 1.0f) < 1e-6f) return v < 0.0f ? -1.0f : 1.0f;
    return v;
}

// The direction of a linear gradient in radians, 0 pointing up and growing clockwise.
float css_linear_radians(const effects::GradientKind& kind, float w, float h) {
    if (kind.tag == effects::GradientKindTag::Angle) return kind.angle;
    constexpr float TINY = 1.1920929e-7f;
    const float t = std::atan(std::max(h, TINY) / std::max(w, TINY)) * 57.29578f;
    float degrees;
    if (kind.right)
        degrees = kind.bottom ? 90.0f + t : 90.0f - t;
    else
        degrees = kind.bottom ? 270.0f - t : 270.0f + t;
    return degrees * 0.017453292f;
}

}  // namespace

std::optional<CanvasGradient> CanvasGradient::from_css(const effects::Gradient& gradient, std::array<float, 4> box) {
    const auto [x, y, w, h] = box;
    const effects::GradientKind& kind = gradient.kind;
    CanvasGradient out;
    switch (kind.tag) {
    case effects::GradientKindTag::Radial: {
        if (!kind.circle) return std::nullopt;
        const float cx = x + kind.cx * w, cy = y + kind.cy * h;
        out.shape = Radial{cx, cy, 0.0f, cx, cy, gradient.line_length(w, h)};
        break;
    }
    case effects::GradientKindTag::Conic:
        out.shape = Conic{kind.angle - 1.5707964f, x + kind.cx * w, y + kind.cy * h};
        break;
    default: {
        const float a = css_linear_radians(kind, w, h);
        const float s = snapped_unit(std::sin(a)), c = snapped_unit(std::cos(a));
        const float half = (std::abs(w * s) + std::abs(h * c)) / 2.0f;
        const float cx = x + w / 2.0f, cy = y + h / 2.0f;
        // An angle of 0 runs from the bottom edge to the top edge.
        out.shape = Linear{cx - s * half, cy + c * half, cx + s * half, cy - c * half};
        break;
    }
    }
    std::vector<effects::ResolvedStop> stops = gradient.unrolled_stops(w, h, 1.0f);
    const bool outside = std::any_of(stops.begin(), stops.end(), [](const effects::ResolvedStop& stop) {
        const float offset = stop.second.value;
        return !(offset >= 0.0f && offset <= 1.0f);
    });
    if (outside) stops = effects::cut_stops(stops, 1.0f);
    out.stops.reserve(stops.size());
    for (const auto& [color, offset] : stops) out.stops.emplace_back(offset.value, color);
    return out;
}

}  // namespace kiv_core::canvas
