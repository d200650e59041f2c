#pragma once
// The series a mark registers with its plot: its value extent and axis (for the plot's domains),
// its points (for the nearest point under the pointer), and the search of that point.

#include "kiv-base/plot/scale.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kiv_base::plot {

// A pixel position in the plotting area.
struct Point {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Point&) const = default;
};

}  // namespace kiv_base::plot

namespace kiv_base::plot::series {

using kiv_core::element::reactive::Memo;

// A mark's own class and style for its hover dot.
struct DotProps {
    kiv_core::element::prop::Prop<std::optional<SharedString>> dot_class;
    kiv_core::element::prop::Prop<kiv_core::element::builder::Style> dot_style;
};

struct Mark {
    uint64_t id = 0;
    Memo<std::optional<scale::Domain>> extent;
    Memo<Axis> axis;
    Memo<Shared<Point>> points;
    // Where the series' hover dot stands, in points (made at 0 when the series registers).
    kiv_core::element::animated::AnimatedValue dot_x{};
    kiv_core::element::animated::AnimatedValue dot_y{};
    // None for marks without hover-dot props (bars, for example).
    std::optional<DotProps> dot{};

    // The point whose x is closest to `x`, the first of equally close ones; none when the points
    // are gone or empty.
    std::optional<Point> near(float x) const;
    // Registries compare by id.
    bool operator==(const Mark& o) const { return id == o.id; }
};

// The nearest point of a list: the first with the smallest |x − at|, NaN distances last.
std::optional<Point> nearest_point(std::span<const Point> points, float at);

// The extent of one axis over the registered series: live marks on that axis with an extent.
std::optional<scale::Domain> axis_extent(std::span<const Mark> marks, Axis axis);

}  // namespace kiv_base::plot::series
