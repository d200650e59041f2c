#pragma once
// The outline of a rectangle with rounded corners, each corner with its own horizontal and vertical
// radius, optionally smoothed so that the curvature grows gradually out of the straight edges. The
// outline is handed to a sink as moves, lines, cubic curves and a close, so any path type can take it.

#include <array>
#include <utility>

namespace kiv_core::shape {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
};

// Receives one closed subpath; every coordinate is already rounded to a 32-bit float.
class PathSink {
public:
    virtual ~PathSink() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    virtual void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
    virtual void close() = 0;
};

// Corner radii as (horizontal, vertical) pairs: top-left, top-right, bottom-right, bottom-left.
using EllipticRadii = std::array<std::pair<float, float>, 4>;

// How much a smoothed corner blends into its edges.
constexpr double CORNER_SMOOTHING = 0.6;

// Emits one closed subpath: clockwise on screen (y down) from the top-right corner, or, `reversed`,
// counter-clockwise from the top-left one (so it cuts a hole into a forward outline under the non-zero
// rule).
void rounded_rect(Rect rect, const EllipticRadii& radii, bool smooth, bool reversed, PathSink& sink);

}  // namespace kiv_core::shape
