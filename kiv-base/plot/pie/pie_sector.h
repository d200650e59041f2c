#pragma once
// The annular sector the pie, donut and arc marks draw: its outline with a constant-width gap
// between neighbours (the pad angle) and rounded corners (each limited to what fits), and its
// tracing into a canvas path, at rest or along a change sampled at 65 progress points.
//
// Angles are radians from 12 o'clock, growing clockwise on screen; the canvas measures from 3
// o'clock, so each angle handed to the painter is the sector's angle minus π/2.

#include "kiv-base/plot/pie/pie_var.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/host/painter.h"

#include <optional>
#include <utility>

namespace kiv_base::plot::pie {

inline constexpr float HALF_PI = 1.5707964f;
inline constexpr float PI = 3.1415927f;
inline constexpr float TWO_PI = 6.2831855f;
// A span at least this wide is a full ring (2π less two steps of f32 precision).
inline constexpr float FULL_RING = 6.2831845f;

// One annular sector: radii in points (inner 0 for a pie slice), `start` ≤ `end`.
struct SectorShape {
    float inner = 0.0f;
    float outer = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const SectorShape&) const = default;
};

SectorShape lerp(const SectorShape& from, const SectorShape& to, float t);

// The computed geometry of one sector.
struct Outline {
    float start = 0.0f;
    float end = 0.0f;
    // Radius of the two outer corner circles (0: sharp), and the distance of their centres.
    float outer_corner = 0.0f;
    float outer_centre = 0.0f;
    // Angle between each edge and the outer corner centre (where the outer arc starts and stops).
    float outer_angle = 0.0f;
    // Radius of the two inner corner circles (0: none); the distance of their centres, or of the
    // inner arc or apex without corners; the angle between each edge and that point.
    float inner_corner = 0.0f;
    float inner_centre = 0.0f;
    float inner_angle = 0.0f;
    bool operator==(const Outline&) const = default;

    // None when the sector is empty: no outer radius, no span, or a gap wider than the slice.
    static std::optional<Outline> make(const SectorShape& shape, float pad, float corner);
};

// The outline a sample of a change takes: the sector's own, or, where the sector is empty, a
// point on the outer circle at the middle angle (so a slice grows out of or shrinks into it).
Outline sample_outline(const SectorShape& shape, float pad, float corner);

// The pad angle a sector uses: none for a full ring, else within [0, π] (NaN as 0).
float clamp_pad(const SectorShape& shape, float pad);

// Begins a path and traces the sector's closed outline (the caller fills and strokes it).
// `lift` pushes the outer edge out by its value in points; `transition` is the shape the change
// starts from with its progress. None (the painter dropped) for an empty sector at rest.
std::optional<Painter> sector(Painter painter, const SectorShape& shape, const std::optional<AnimatedNode>& lift,
                              const std::optional<std::pair<SectorShape, AnimatedNode>>& transition, float cx,
                              float cy, float pad, float corner);

}  // namespace kiv_base::plot::pie
