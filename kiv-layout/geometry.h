#pragma once
// Small geometric records shared by the style and the layout results. Plain aggregates so that the
// hot loops of the algorithms read and write fields directly.

namespace kiv_layout {

// An amount per axis: `width` is the horizontal one, `height` the vertical one.
template <typename T>
struct Size {
    T width{};
    T height{};
    bool operator==(const Size&) const = default;
};

// A position per axis.
template <typename T>
struct Point {
    T x{};
    T y{};
    bool operator==(const Point&) const = default;
};

// One value per side of a box.
template <typename T>
struct Rect {
    T left{};
    T right{};
    T top{};
    T bottom{};
    bool operator==(const Rect&) const = default;
};

// A start and an end value along one axis (grid lines, margin pairs).
template <typename T>
struct Line {
    T start{};
    T end{};
    bool operator==(const Line&) const = default;
};

// The two axes a box is sized along.
enum class AbsoluteAxis : unsigned char { Horizontal, Vertical };

inline AbsoluteAxis other_axis(AbsoluteAxis axis) {
    return axis == AbsoluteAxis::Horizontal ? AbsoluteAxis::Vertical : AbsoluteAxis::Horizontal;
}

template <typename T>
T& along(Size<T>& size, AbsoluteAxis axis) {
    return axis == AbsoluteAxis::Horizontal ? size.width : size.height;
}
template <typename T>
const T& along(const Size<T>& size, AbsoluteAxis axis) {
    return axis == AbsoluteAxis::Horizontal ? size.width : size.height;
}
template <typename T>
T& along(Point<T>& point, AbsoluteAxis axis) {
    return axis == AbsoluteAxis::Horizontal ? point.x : point.y;
}
template <typename T>
const T& along(const Point<T>& point, AbsoluteAxis axis) {
    return axis == AbsoluteAxis::Horizontal ? point.x : point.y;
}
// The near (left/top) and far (right/bottom) sides of a rect along an axis.
template <typename T>
Line<T> sides(const Rect<T>& rect, AbsoluteAxis axis) {
    return axis == AbsoluteAxis::Horizontal ? Line<T>{rect.left, rect.right} : Line<T>{rect.top, rect.bottom};
}
template <typename T>
T sum_along(const Rect<T>& rect, AbsoluteAxis axis) {
    return axis == AbsoluteAxis::Horizontal ? rect.left + rect.right : rect.top + rect.bottom;
}
template <typename T>
Size<T> sums(const Rect<T>& rect) {
    return {rect.left + rect.right, rect.top + rect.bottom};
}

}  // namespace kiv_layout
