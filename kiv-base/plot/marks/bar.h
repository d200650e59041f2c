#pragma once
// The bar mark: one bar per row on a band scale, side by side with the plot's other bars or piled
// up with those of its stack; rounded corners, row colours, an optional background layer, dimming
// away from the hovered band, a staggered grow-in, value-axis tweens and value labels.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/bar_layout.h"
#include "kiv-base/plot/series.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/geometry/units.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_base::plot {
struct PlotContext;
}

namespace kiv_base::plot::bar {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::Rows;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::Percentage;

// Where each bar starts: one value for every row, or a value per row.
struct BarBase {
    std::variant<double, RowAccessor> kind;

    const RowAccessor* accessor() const { return std::get_if<RowAccessor>(&kind); }
    std::optional<double> number() const {
        if (const double* v = std::get_if<double>(&kind)) return *v;
        return std::nullopt;
    }
    // A number, a field name or a function of a row.
    static kiv_core::element::value::Decoded<BarBase> from_js(kiv_core::element::JsIn v);
    bool operator==(const BarBase& o) const { return kind == o.kind; }
};

// The radii of a bar's screen corners, in points.
struct BarCornerRadii {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;

    bool none() const { return top_left == 0 && top_right == 0 && bottom_right == 0 && bottom_left == 0; }
    // A radius of 0 or more for all four, or `{ topLeft?, topRight?, bottomRight?, bottomLeft? }`.
    static kiv_core::element::value::Decoded<BarCornerRadii> from_js(kiv_core::element::JsIn v);
    bool operator==(const BarCornerRadii&) const = default;
};

// One drawable bar, in plot points: across the band axis from `pos` over `size`; along the value
// axis between `low` and `high` (in either order), grown from `base`.
struct BarRect {
    uint64_t row = 0;
    float pos = 0.0f;
    float size = 0.0f;
    float center = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    float base = 0.0f;
    bool operator==(const BarRect&) const = default;
};

struct Geometry {
    std::vector<BarRect> rects;
    uint64_t bands = 0;
    float step = 0.0f;
    bool horizontal = false;
    Axis axis = Axis::Y;
    bool operator==(const Geometry&) const = default;
};

// A band map's arithmetic: the band step, the band width, the width a maximum leaves and where
// band `index` (already reversed) starts with its capped width centred.
struct Bands {
    float step = 0.0f;
    float width = 0.0f;
    float capped = 0.0f;
    float offset = 0.0f;
    float start = 0.0f;

    static Bands of(size_t count, float start, float length, float inner, float outer, std::optional<float> max);
    float band_start(size_t index) const { return start + offset + step * static_cast<float>(index); }
};

// The bars of one place in the layout over a band map and a value map; none when the band map is
// not one.
std::optional<Geometry> geometry_of(const scale::AxisMap& band_map, const scale::AxisMap& value_map,
                                    const BarPlace& place, size_t groups, bool horizontal, Axis axis);

// The opacity of a bar or a rule at band centre `center`: 1 at the hovered band, falling to
// `inactive` one step away, scaled by the hover level; none without dimming.
std::optional<kiv_core::element::animated::AnimatedNode> row_opacity(const PlotContext& context, float center,
                                                                     float step, std::optional<float> inactive,
                                                                     bool horizontal);

#define KIV_PLOT_BAR_PROPS(X)                                                                   \
    X(value, value, "value", std::optional<RowAccessor>, std::nullopt, "")                      \
    X(value, base, "base", BarBase, BarBase{0.0}, "")                                           \
    X(value, stack, "stack", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")                                     \
    X(value, corner_radii, "cornerRadii", BarCornerRadii, BarCornerRadii{}, "")                 \
    X(value, stagger, "stagger", Percentage, Percentage(0.0f), "")                              \
    X(value, inactive_opacity, "inactiveOpacity", std::optional<Percentage>, std::nullopt, "")  \
    X(value, label, "label", std::optional<RowText>, std::nullopt, "")                          \
    X(value, label_class, "labelClass", std::optional<SharedString>, std::nullopt, "")          \
    X(value, label_style, "labelStyle", Style, Style{}, "")                                     \
    X(value, background_class, "backgroundClass", std::optional<SharedString>, std::nullopt, "") \
    X(value, background_style, "backgroundStyle", Style, Style{}, "")                           \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")

struct BarProps {
    KIV_PROPS_RECORD(BarProps, KIV_PLOT_BAR_PROPS)
};

struct Bar {
    using Props = BarProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::bar::Bar";
    static ElNode view(Props& props, uint32_t emitter);
};

// Bars or labels past this many in one mark: the drawing keeps them, labels are not made.
inline constexpr size_t MAX_LABELS = 10000;

}  // namespace kiv_base::plot::bar

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::bar::BarBase> {
    static Decoded<kiv_base::plot::bar::BarBase> from_js(JsIn v) { return kiv_base::plot::bar::BarBase::from_js(v); }
};
template <>
struct JsValue<kiv_base::plot::bar::BarCornerRadii> {
    static Decoded<kiv_base::plot::bar::BarCornerRadii> from_js(JsIn v) {
        return kiv_base::plot::bar::BarCornerRadii::from_js(v);
    }
};

}  // namespace kiv_core::element::value
