#pragma once
// The series a mark registers with its plot: its value extent and axis (for the plot's domains),
// its points (for the nearest point under the pointer), and the search of that point.

#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/rows/rows.h"

#include <cstdint>
#include <functional>
#include <memory>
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

// How a list of points runs along x: never decreasing, never increasing (neither with a NaN x),
// or neither.
enum class PointOrder : uint8_t { Ascending, Descending, Unordered };
PointOrder point_order(std::span<const Point> points);

// What a series last learnt of its points' order, for the list it was learnt of.
struct NearCache {
    std::weak_ptr<const std::vector<Point>> list;
    PointOrder order = PointOrder::Unordered;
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
    // The order of `points`, found once per list and shared by the copies of this registration.
    std::shared_ptr<NearCache> near_cache = std::make_shared<NearCache>();

    // The point whose x is closest to `x`, the first of equally close ones; none when the points
    // are gone or empty.
    std::optional<Point> near(float x) const;
    // Registries compare by id.
    bool operator==(const Mark& o) const { return id == o.id; }
};

// The nearest point of a list: the first with the smallest |x − at|, NaN distances last.
std::optional<Point> nearest_point(std::span<const Point> points, float at);
// The same answer, bisecting a list known to run along x in `order` (scanning an unordered one).
std::optional<Point> nearest_point(std::span<const Point> points, float at, PointOrder order);

// The extent of one axis over the registered series: live marks on that axis with an extent.
std::optional<scale::Domain> axis_extent(std::span<const Mark> marks, Axis axis);

}  // namespace kiv_base::plot::series

namespace kiv_base::plot {
struct PlotContext;
}

namespace kiv_base::plot::series {

using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::Rows;
using kiv_core::element::rows::RowText;
using kiv_core::element::prop::Prop;

// One number per row read by an accessor: absent while there is no accessor; at once for a field
// or a native function; a script function's answers only while no newer run started (the previous
// values stay meanwhile). Both closures are read tracked; the effect lives with the calling owner.
kiv_core::element::reactive::Signal<Shared<double>> values(std::function<Rows()> rows,
                                                           std::function<std::optional<RowAccessor>()> accessor);
// The same for a row text (a failed answer gives the empty text).
kiv_core::element::reactive::Signal<Shared<SharedString>> texts(std::function<Rows()> rows,
                                                                std::function<std::optional<RowText>()> text);
// Each row's text as a category colour of the plot's colour scale; absent without texts or an
// ordinal colour scale, none for a row with an empty text.
Memo<Shared<std::optional<scale::Hsla>>> colors(const PlotContext& context,
                                                kiv_core::element::reactive::Signal<Shared<SharedString>> texts);
// The first row colour there is.
std::optional<scale::Hsla> first_color(const Shared<std::optional<scale::Hsla>>& colors);

// The top and base edge of a line or area: with base values both hold the same rows, else the
// base is empty.
struct Edges {
    Shared<Point> top;
    Shared<Point> base;
    bool operator==(const Edges& o) const { return same_values(top, o.top) && same_values(base, o.base); }
};

// The rows that enter the edges: the x position finite and the value placed by `map`, and with
// base values a placed base value too.
Edges edges_of(std::span<const float> xs, std::span<const double> values, const double* bases,
               size_t base_count, const scale::AxisMap& map);

// The drawn points of a line or area mark and what it registers with the plot.
struct Series {
    Memo<Shared<Point>> top;
    Memo<Shared<Point>> base;
    kiv_core::element::reactive::Signal<Shared<double>> values;
    kiv_core::element::reactive::Signal<Shared<double>> base_values;
    Prop<ValueScale> scale;

    // The mark's own rows when given (with its x accessor), else the plot's rows at the plot's x
    // positions; its y accessor, else the plot's. `base` names the per-row base accessor, if any;
    // while it has one and its values are not known yet, the edges stay empty.
    static Series new_(const PlotContext& context, Prop<std::optional<Rows>> data,
                       Prop<std::optional<RowAccessor>> x, Prop<std::optional<RowAccessor>> y,
                       Prop<ValueScale> scale, std::function<std::optional<RowAccessor>()> base);
    // Registers the series with the plot (extent over its values, base values and `constant`),
    // with its hover-dot class and style; it leaves with the calling owner.
    static uint64_t join(const Series& series, const PlotContext& context,
                         Prop<std::optional<SharedString>> hover_class,
                         Prop<kiv_core::element::builder::Style> hover_style,
                         std::function<std::optional<double>()> constant = {});
};

}  // namespace kiv_base::plot::series
