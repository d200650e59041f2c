#pragma once
// The dot mark: a dot per row at its category and value, sized by a number, a field or a
// square-root radius scale; its whole layout one pose that moves with the plot's `update` timing;
// the pointer picks the nearest dot, whose row the plot highlights with a hover dot. Dimmed, the
// other dots fade at one opacity and the hovered one is drawn again whole on a canvas of its own,
// the dots drawn after it faded again over it where it covers. The one difference from a single
// drawing: its antialiased rim shows a little darker, over its faded copy. Where it cannot stand
// so, under more than a few hundred later dots or in a translucent row colour, the whole drawing
// is recorded again with it whole among the others (a translucent fill or stroke the style gives,
// which the drawing does not see, shows over the faded copy).

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/series.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::plot {
struct PlotContext;
}

namespace kiv_base::plot::dot {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::Percentage;
using kiv_core::geometry::Points;

// A dot's radius: one for every row, or a value per row.
struct DotRadius {
    std::variant<float, RowAccessor> kind;
    const RowAccessor* accessor() const { return std::get_if<RowAccessor>(&kind); }
    std::optional<float> number() const {
        if (const float* v = std::get_if<float>(&kind)) return *v;
        return std::nullopt;
    }
    static kiv_core::element::value::Decoded<DotRadius> from_js(kiv_core::element::JsIn v);
    bool operator==(const DotRadius& o) const { return kind == o.kind; }
};

// Radii by the square root of the values: `{ type: "sqrt", domain?, range }`.
struct RadiusScale {
    std::optional<std::pair<double, double>> domain;
    std::pair<float, float> range;
    static kiv_core::element::value::Decoded<RadiusScale> from_js(kiv_core::element::JsIn v);
    bool operator==(const RadiusScale&) const = default;
};

// One row: its category value (NaN when missing), its value and its radius (NaN when unusable).
struct Spot {
    double x = 0.0;
    double y = 0.0;
    float r = 0.0f;
    bool operator==(const Spot& o) const;
};

// The dot mark's pose: its spots, compared by content (NaN equal to NaN).
struct DotPose {
    Shared<Spot> spots;
    bool operator==(const DotPose& o) const;
};
// Index by index over the longer list (a missing entry the empty spot): present on both sides
// (finite y and r) it lerps; only before, it shrinks away in place; only after, it grows in place.
// t is clamped to 0..1, NaN taken as 1.
DotPose lerp(const DotPose& from, const DotPose& to, float t);

struct Placed {
    uint64_t row = 0;
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
    bool operator==(const Placed&) const = default;
};

// The domain radii are scaled over: the scale's own, else [0, largest finite radius value].
std::optional<std::pair<double, double>> radius_domain(const std::optional<RadiusScale>& scale,
                                                       const Shared<double>& radii);
// The spots of the values; none without values (or without the radii a field asks for).
std::optional<Shared<Spot>> spots_of(const Shared<double>& values, const Shared<double>& xs, const DotRadius& r,
                                     const Shared<double>& radii, const std::optional<RadiusScale>& scale);
// The spots on the axis maps, largest first (equal radii in row order).
std::vector<Placed> placed(std::span<const Spot> spots, const scale::AxisMap& x_map, const scale::AxisMap& y_map,
                           const scale::AxisMap& value_map);
// Where the dot of `row` stands on the axis maps, as `placed` puts it; none when it is not drawn.
std::optional<Placed> placed_row(std::span<const Spot> spots, uint64_t row, const scale::AxisMap& x_map,
                                 const scale::AxisMap& y_map, const scale::AxisMap& value_map);
// The row of the dot nearest to `at` among those within `hit` points of their rim, smallest dots
// first; none when there is none.
std::optional<uint32_t> pick(std::span<const Placed> dots, Point at, float hit);
// The dots of a placed list by their x, for `pick` to visit only those near a point: their
// positions in the list ordered by x, and the largest radius among them.
struct PickIndex {
    std::vector<uint32_t> by_x;
    float reach = 0.0f;
    static PickIndex of(std::span<const Placed> dots);
};
// `pick` through the list's index: the same answer, from the dots within reach of `at` along x.
std::optional<uint32_t> pick(std::span<const Placed> dots, const PickIndex& index, Point at, float hit);
// Where the first dot of `row` stands.
std::optional<Point> locate(std::span<const Placed> dots, uint32_t row);

#define KIV_PLOT_DOT_PROPS(X)                                                                   \
    X(value, value, "value", std::optional<RowAccessor>, std::nullopt, "")                      \
    X(value, r, "r", DotRadius, DotRadius{3.0f}, "")                                            \
    X(value, r_scale, "rScale", std::optional<RadiusScale>, std::nullopt, "")                   \
    X(value, stagger, "stagger", Percentage, Percentage(0.0f), "")                              \
    X(value, inactive_opacity, "inactiveOpacity", std::optional<Percentage>, std::nullopt, "")  \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")                          \
    X(value, hit_radius, "hitRadius", Points, Points(8), "")                                    \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")                                     \
    X(value, hover_dot_class, "hoverDotClass", std::optional<SharedString>, std::nullopt, "")   \
    X(value, hover_dot_style, "hoverDotStyle", Style, Style{}, "")

struct DotProps {
    KIV_PROPS_RECORD(DotProps, KIV_PLOT_DOT_PROPS)
};

struct Dot {
    using Props = DotProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::dot::Dot";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::dot

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::dot::DotRadius> {
    static Decoded<kiv_base::plot::dot::DotRadius> from_js(JsIn v) { return kiv_base::plot::dot::DotRadius::from_js(v); }
};
template <>
struct JsValue<kiv_base::plot::dot::RadiusScale> {
    static Decoded<kiv_base::plot::dot::RadiusScale> from_js(JsIn v) {
        return kiv_base::plot::dot::RadiusScale::from_js(v);
    }
};

}  // namespace kiv_core::element::value
