#pragma once
// A vector path: subpaths of lines and Bézier curves, kept as plain commands so it can be built on any
// thread, compared, transformed and replayed into cairo by the drawing code.

#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <vector>

namespace kiv_host::canvas {

enum class FillRule : uint8_t { NonZero, EvenOdd };

struct CornerRadii {
    double top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
    static CornerRadii uniform(double r) { return {r, r, r, r}; }
    bool operator==(const CornerRadii&) const = default;
};

class Path {
public:
    enum class Verb : uint8_t { Move, Line, Cubic, Close };
    struct Command {
        Verb verb;
        geometry::Point p[3];  // Move/Line: p[0]; Cubic: two controls then the end point
        bool operator==(const Command&) const;
    };

    void move_to(geometry::Point p);
    void line_to(geometry::Point p);
    void quad_to(geometry::Point control, geometry::Point end);
    void cubic_to(geometry::Point c1, geometry::Point c2, geometry::Point end);
    // An arc of the circle around `center` from angle `start` to `end` (radians, y down so positive
    // angles turn clockwise on screen), joined to the current point by a line.
    void arc(geometry::Point center, double radius, double start, double end, bool counterclockwise = false);
    void close();
    // Empties the path, keeping its storage for the next one.
    void clear();

    void add_rect(const geometry::Rect& r);
    // A rectangle with rounded corners; radii are reduced together so adjacent corners never overlap.
    void add_rounded_rect(const geometry::Rect& r, CornerRadii radii);
    void add_ellipse(const geometry::Rect& r);
    void add_path(const Path& other);

    Path transformed(const geometry::Affine& t) const;
    // The bounding box of the points and controls.
    geometry::Rect bounds() const;
    bool empty() const { return m_commands.empty(); }
    const std::vector<Command>& commands() const { return m_commands; }
    bool operator==(const Path&) const = default;

    static Path rect(const geometry::Rect& r);
    static Path rounded_rect(const geometry::Rect& r, CornerRadii radii);

private:
    std::vector<Command> m_commands;
    geometry::Point m_current;
    geometry::Point m_start;
    bool m_has_current = false;
};

}  // namespace kiv_host::canvas
