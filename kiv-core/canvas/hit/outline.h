#pragma once
// A path rebuilt as polylines in canvas pixel space, to answer whether a point lies inside it or on
// its stroke without rasterising it. Curves and arcs are flattened finely enough that no chord
// strays more than a quarter pixel.

#include "kiv-core/canvas/bounds.h"
#include "kiv-core/canvas/drawing.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kiv_core::canvas::hit {

using Point = std::array<float, 2>;

class Outline {
public:
    struct Subpath {
        std::vector<Point> points;
        bool closed = false;
    };

    // The points given to these are already transformed.
    void move_to(Point p);
    void line_to(Point p);
    // Starts a subpath at the point when there is none.
    void ensure(Point p);
    void close();
    // A quadratic (control, end) or cubic (first control, second control, end) curve from the
    // current point; `count` says which.
    void curve(const Point* points, size_t count);
    // An elliptical arc in user space, its points mapped through `t`; angles in radians.
    void arc(const Affine2& t, Point centre, Point radii, float rotation, float start, float sweep);
    // The canvas arcTo corner in user space.
    void arc_to(const Affine2& t, Point p1, Point p2, float radius);

    // One path operation in user space drawn under `t`, reading each number through `value`.
    void add(const PathOp& op, const Affine2& t, const std::function<float(const Num&)>& value);
    // The same with every animated number as 0: what a script's hit test sees, since the animated
    // values live on the other thread.
    void add(const PathOp& op, const Affine2& t);

    // Inside under the even-odd rule or the non-zero winding rule; points on the outline count.
    bool contains(Point p, bool even_odd) const;
    // On the stroke of half width `half_width`, with the caps at the open ends; joins act as round.
    bool stroke_contains(Point p, LineCap cap, float half_width) const;

    const std::vector<Subpath>& subpaths() const { return m_subpaths; }

private:
    Subpath* current();
    std::vector<Subpath> m_subpaths;
};

// The outline of a path list drawn under `t`, reading each number through `value` (constants as
// they are, slots as their current values).
Outline trace(const std::vector<PathOp>& path, const Affine2& t, const std::function<float(const Num&)>& value);

}  // namespace kiv_core::canvas::hit
