#pragma once
// The area mark: the region between a top edge (its `y1` values) and a base (per-row `y0` values,
// one number for every row, or the value axis's own base), filled, its top edge stroked when
// styled, optionally over a styled background laid out across the area's extent.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/line.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace kiv_base::plot::area {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::Rows;
using kiv_core::element::rows::RowText;
using line::Curve;

// The base of an area: a value per row, or one value for every row.
struct AreaY0 {
    std::variant<RowAccessor, double> kind;

    const RowAccessor* accessor() const { return std::get_if<RowAccessor>(&kind); }
    std::optional<double> number() const {
        if (const double* v = std::get_if<double>(&kind)) return *v;
        return std::nullopt;
    }
    // A number, a field name or a function of a row.
    static kiv_core::element::value::Decoded<AreaY0> from_js(kiv_core::element::JsIn v);
    bool operator==(const AreaY0& o) const { return kind == o.kind; }
};

// The flat bottom of an area without base values: a number `y0` where the value axis places it
// (0 when it cannot), else the start of a linear value axis's pixel range, else the plot's height.
float area_base(const std::optional<AreaY0>& y0, ValueScale scale, const PlotContext& context);

// Appends the closed outline of an area (at least one top point) under the running tweens; a
// baseline without `y0` follows the x tween only.
kiv_core::element::host::Painter area_outline(kiv_core::element::host::Painter painter,
                                              const PlotContext& context, std::span<const Point> top,
                                              std::span<const Point> base, Curve curve,
                                              const std::optional<AreaY0>& y0, ValueScale scale);

#define KIV_PLOT_AREA_PROPS(X)                                                                  \
    X(value, data, "data", std::optional<Rows>, std::nullopt, "")                               \
    X(value, x, "x", std::optional<RowAccessor>, std::nullopt, "")                              \
    X(value, y1, "y1", std::optional<RowAccessor>, std::nullopt, "")                            \
    X(value, y0, "y0", std::optional<AreaY0>, std::nullopt, "")                                 \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")                                     \
    X(value, curve, "curve", Curve, Curve::Natural, "")                                         \
    X(value, background_class, "backgroundClass", std::optional<SharedString>, std::nullopt, "") \
    X(value, background_style, "backgroundStyle", Style, Style{}, "")                           \
    X(value, hover_dot_class, "hoverDotClass", std::optional<SharedString>, std::nullopt, "")   \
    X(value, hover_dot_style, "hoverDotStyle", Style, Style{}, "")                              \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")

struct AreaProps {
    KIV_PROPS_RECORD(AreaProps, KIV_PLOT_AREA_PROPS)
};

struct Area {
    using Props = AreaProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::area::Area";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::area

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::area::AreaY0> {
    static Decoded<kiv_base::plot::area::AreaY0> from_js(JsIn v) { return kiv_base::plot::area::AreaY0::from_js(v); }
};

}  // namespace kiv_core::element::value
