#pragma once
// The treemap's props: the rows' hierarchy readers, the layout's order, ratio and paddings, the
// cells' corners, colours, classes and styles, hover dimming, the labels and the hover box.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/class.h"
#include "kiv-base/plot/treemap/layout.h"

#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace kiv_base::plot::treemap {

using kiv_base::plot::bar::BarCornerRadii;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::Percentage;

// Where a cell's labels sit: at its top left, or centred.
enum class TreemapLabelPlacement : uint8_t { Start = 0, Center = 1 };

// Paddings in points, one per depth level, the first for the top level.
struct TreemapPadding {
    std::vector<float> points;

    std::vector<float> levels() const { return points; }
    bool operator==(const TreemapPadding&) const = default;
};

// The text of a cell's value label: a script function of (row, value) or a native one of
// (index, value). A script function equals nothing, a native one only itself.
struct TreemapValueLabel {
    struct Script {
        kiv_core::element::callback::Callback<std::tuple<kiv_core::element::rows::RowRef, double>, SharedString>
            function;
    };
    struct Native {
        std::shared_ptr<const std::function<SharedString(size_t, double)>> function;
    };
    std::variant<Script, Native> kind;

    static TreemapValueLabel native(std::function<SharedString(size_t, double)> f) {
        return TreemapValueLabel{
            Native{std::make_shared<const std::function<SharedString(size_t, double)>>(std::move(f))}};
    }
    bool operator==(const TreemapValueLabel& o) const;
};

inline constexpr double GOLDEN_RATIO = 1.618033988749895;

#define KIV_PLOT_TREEMAP_PROPS(X)                                                                          \
    X(value, id, "id", std::optional<RowText>, std::nullopt, "")                                           \
    X(value, parent, "parent", std::optional<RowText>, std::nullopt, "")                                   \
    X(value, value, "value", std::optional<RowAccessor>, std::nullopt, "")                                 \
    X(value, sort, "sort", TreemapSort, TreemapSort::Value, "")                                            \
    X(value, ratio, "ratio", double, GOLDEN_RATIO, "")                                                     \
    X(value, padding_inner, "paddingInner", TreemapPadding, TreemapPadding{}, "")                          \
    X(value, padding_outer, "paddingOuter", TreemapPadding, TreemapPadding{}, "")                          \
    X(value, padding_top, "paddingTop", TreemapPadding, TreemapPadding{}, "")                              \
    X(value, corner_radii, "cornerRadii", BarCornerRadii, BarCornerRadii{}, "")                            \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")                                     \
    X(value, color_value, "colorValue", std::optional<RowAccessor>, std::nullopt, "")                      \
    X(value, leaf_class, "leafClass", std::optional<RowClass>, std::nullopt, "")                           \
    X(value, leaf_style, "leafStyle", Style, Style{}, "")                                                  \
    X(value, group_class, "groupClass", std::optional<RowClass>, std::nullopt, "")                         \
    X(value, group_style, "groupStyle", Style, Style{}, "")                                                \
    X(value, inactive_opacity, "inactiveOpacity", std::optional<Percentage>, std::nullopt, "")             \
    X(value, label, "label", std::optional<RowText>, std::nullopt, "")                                     \
    X(value, value_label, "valueLabel", std::optional<TreemapValueLabel>, std::nullopt, "")                \
    X(value, label_placement, "labelPlacement", TreemapLabelPlacement, TreemapLabelPlacement::Start, "")   \
    X(value, label_class, "labelClass", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, label_style, "labelStyle", TextPartStyle, TextPartStyle{}, "")                                \
    X(value, value_label_class, "valueLabelClass", std::optional<SharedString>, std::nullopt, "")          \
    X(value, value_label_style, "valueLabelStyle", TextPartStyle, TextPartStyle{}, "")                     \
    X(value, group_label, "groupLabel", std::optional<RowText>, std::nullopt, "")                          \
    X(value, group_label_class, "groupLabelClass", std::optional<SharedString>, std::nullopt, "")          \
    X(value, group_label_style, "groupLabelStyle", TextPartStyle, TextPartStyle{}, "")                     \
    X(value, stagger, "stagger", Percentage, Percentage(0), "")                                            \
    X(value, hover_class, "hoverClass", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, hover_style, "hoverStyle", Style, Style{}, "")

struct TreemapProps {
    KIV_PROPS_RECORD(TreemapProps, KIV_PLOT_TREEMAP_PROPS)
};

}  // namespace kiv_base::plot::treemap

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::treemap::TreemapSort> {
    static Decoded<kiv_base::plot::treemap::TreemapSort> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::treemap::TreemapLabelPlacement> {
    static Decoded<kiv_base::plot::treemap::TreemapLabelPlacement> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::treemap::TreemapPadding> {
    static Decoded<kiv_base::plot::treemap::TreemapPadding> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::treemap::TreemapValueLabel> {
    static Decoded<kiv_base::plot::treemap::TreemapValueLabel> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
