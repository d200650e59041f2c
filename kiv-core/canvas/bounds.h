#pragma once
// Conservative boxes of canvas drawing: what the recorded operations may paint, computed without
// drawing them, so that an animated canvas redraws only the part that can change. Every bound here
// errs on the large side (control points, an ellipse's whole circle): a missed pixel shows stale
// content, a few extra pixels cost nothing.

#include <array>
#include <cstdint>
#include <limits>

namespace kiv_core::canvas {

// A 2D affine transform in 32-bit floats, as the scans keep the canvas transform: a point maps to
// (a·x + c·y + tx, b·x + d·y + ty).
struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    std::array<float, 2> apply(float x, float y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
    bool operator==(const Affine2&) const = default;
};

// A box by its extremes; empty is (+∞, +∞, −∞, −∞).
struct Bounds {
    static constexpr float INF = std::numeric_limits<float>::infinity();
    float min_x = INF, min_y = INF, max_x = -INF, max_y = -INF;

    bool empty() const { return !(min_x <= max_x) || !(min_y <= max_y); }
    // Grows to hold the point; a NaN coordinate makes its whole axis infinite, since the point could
    // be anywhere along it.
    void add(float x, float y);
    // Grows to hold the four transformed corners of (x0, y0)–(x1, y1).
    void add_box(const Affine2& t, float x0, float y0, float x1, float y1);
    void unite(const Bounds& other);
    // No coordinate infinite or NaN.
    bool finite() const;
    // An empty box stays empty.
    Bounds inflated(float margin) const;
    Bounds moved(float dx, float dy) const;
    bool operator==(const Bounds&) const = default;
};

// The bounds of a path as it is built: the current point, the subpath's start and what was added.
struct PathBounds {
    bool has_current = false;
    float x = 0, y = 0;
    Bounds bounds;
    float start_x = 0, start_y = 0;

    // Adds a segment's end point and makes it current.
    void point(float px, float py);
    // Starts a subpath at the point (which counts towards the bounds: a later stroke may cap it).
    void move_to(float px, float py);
    // An arc-to segment from the current point through the corner (x1, y1) towards (x2, y2), in
    // untransformed coordinates.
    void arc_to(const Affine2& t, float x1, float y1, float x2, float y2, float radius);
};

// The signed sweep of an arc from `start` to `end` in the drawing direction, at most one full turn.
float arc_sweep(bool counterclockwise, float start, float end);

// Corner radii (top-left, top-right, bottom-right, bottom-left) that fit a w × h box: negatives become
// 0, and all four shrink by one factor until the two radii along every side fit that side.
std::array<float, 4> fit_radii(const std::array<float, 4>& radii, float w, float h);

}  // namespace kiv_core::canvas
