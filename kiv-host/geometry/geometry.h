#pragma once
// Plain geometry of the host layer, in points as doubles: what windows, layers and drawing share. Rects
// have their origin at the top-left with y growing downwards, as every surface of the host is flipped.

#include <array>

namespace kiv_host::geometry {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;

    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    bool empty() const { return !(width > 0) || !(height > 0); }
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < max_x() && p.y < max_y(); }
    Rect intersection(const Rect& other) const;
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    Rect united(const Rect& other) const;
    Rect inset(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect offset(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
};

// A 2D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Affine&) const = default;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotation(double radians);
    // This transform applied after `first`.
    Affine after(const Affine& first) const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
    bool is_identity() const { return *this == Affine{}; }
};

// A 4×4 transform acting on column vectors (x, y, z, 1); m[row][column]. A layer's transform may carry
// perspective (a non-zero bottom row besides the last entry).
struct Transform3D {
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    bool operator==(const Transform3D&) const = default;

    static Transform3D translation(double x, double y, double z = 0);
    static Transform3D scaling(double sx, double sy, double sz = 1);
    // Rotation about the axis (x, y, z) by `radians`.
    static Transform3D rotation(double radians, double x, double y, double z);
    // The usual perspective: m[3][2] = -1 / distance.
    static Transform3D perspective(double distance);
    static Transform3D from_affine(const Affine& t);

    // This transform applied after `first` (this · first).
    Transform3D after(const Transform3D& first) const;
    bool is_identity() const { return *this == Transform3D{}; }
    // Whether it maps the plane z = 0 by an affine map (no perspective divide needed).
    bool is_affine() const;
    // The affine map it gives on the plane z = 0 (meaningful when `is_affine()`).
    Affine to_affine() const;
    // Maps a point of the plane z = 0; `w` receives the homogeneous divisor.
    Point apply(Point p, double* w = nullptr) const;
};

}  // namespace kiv_host::geometry
