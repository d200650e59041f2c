#pragma once
// The sankey's props: its links table, the layout's settings, the classes and styles of nodes,
// ribbons and ribbon backgrounds, hover dimming and the node and value labels.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/class.h"
#include "kiv-base/plot/sankey/layout.h"
#include "kiv-base/plot/values.h"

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

namespace kiv_base::plot::sankey {

using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::rows::Rows;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::Percentage;
using kiv_core::geometry::Points;

// The links table: one row per link, read by the names "source", "target" and "value".
struct SankeyLinks {
    Rows rows;
    bool operator==(const SankeyLinks&) const = default;
};

// Classes of each link, from the links table's rows.
struct SankeyLinkClass {
    RowClass classes;
    bool operator==(const SankeyLinkClass&) const = default;
};

// The text of a node's value label: a script function of (row, value, index) or a native one of
// (index, value). A script function equals nothing, a native one only itself.
struct SankeyValueLabel {
    struct Script {
        kiv_core::element::callback::Callback<std::tuple<kiv_core::element::rows::RowRef, double, uint32_t>,
                                              SharedString>
            function;
    };
    struct Native {
        std::shared_ptr<const std::function<SharedString(size_t, double)>> function;
    };
    std::variant<Script, Native> kind;

    static SankeyValueLabel native(std::function<SharedString(size_t, double)> f) {
        return SankeyValueLabel{Native{std::make_shared<const std::function<SharedString(size_t, double)>>(std::move(f))}};
    }
    bool operator==(const SankeyValueLabel& o) const;
};

#define KIV_PLOT_SANKEY_PROPS(X)                                                                              \
    X(required, links, "links", SankeyLinks, SankeyLinks{}, "")                                               \
    X(value, node_width, "nodeWidth", Points, Points(24), "")                                                 \
    X(value, node_padding, "nodePadding", Points, Points(8), "")                                              \
    X(value, node_align, "nodeAlign", SankeyAlign, SankeyAlign::Justify, "")                                  \
    X(value, iterations, "iterations", uint32_t, 6, "")                                                       \
    X(value, value_scale, "valueScale", SankeyValueScale, SankeyValueScale::Linear, "")                       \
    X(value, min_link_width, "minLinkWidth", Points, Points(1), "")                                           \
    X(value, node_corner_radius, "nodeCornerRadius", Points, Points(0), "")                                   \
    X(value, node_class, "nodeClass", std::optional<RowClass>, std::nullopt, "")                              \
    X(value, node_style, "nodeStyle", Style, Style{}, "")                                                     \
    X(value, link_class, "linkClass", std::optional<SankeyLinkClass>, std::nullopt, "")                       \
    X(value, link_style, "linkStyle", Style, Style{}, "")                                                     \
    X(value, link_background_class, "linkBackgroundClass", std::optional<SankeyLinkClass>, std::nullopt, "") \
    X(value, link_background_style, "linkBackgroundStyle", Style, Style{}, "")                                \
    X(value, hover_dim, "hoverDim", Percentage, Percentage(0), "")                                            \
    X(value, node_label, "nodeLabel", std::optional<RowText>, std::nullopt, "")                               \
    X(value, value_label, "valueLabel", std::optional<SankeyValueLabel>, std::nullopt, "")                    \
    X(value, node_label_class, "nodeLabelClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, node_label_style, "nodeLabelStyle", TextPartStyle, TextPartStyle{}, "")                          \
    X(value, value_label_class, "valueLabelClass", std::optional<SharedString>, std::nullopt, "")             \
    X(value, value_label_style, "valueLabelStyle", TextPartStyle, TextPartStyle{}, "")

struct SankeyProps {
    KIV_PROPS_RECORD(SankeyProps, KIV_PLOT_SANKEY_PROPS)
};

// The links memo's reading of the links table: the links in order, or the first row whose
// `source` or `target` is not a whole number from 0 to 4294967295. Values that are missing, not
// finite or negative read as 0.
std::variant<std::vector<layout::Link>, BadLink> read_links(const Rows& rows);

// What the layout memo has logged: the last problem (none after a success) and the `iterations`
// last reported as past the cap (none while within it).
struct LayoutLog {
    std::optional<Problem> problem;
    std::optional<uint32_t> capped;
};

// The layout memo's graph for a plot of `width` by `height` (none without a positive size, when
// the links table has a bad row, or when the layout has a problem). Each problem is logged once
// until a success or a different problem, an `iterations` past the cap once until it changes.
std::shared_ptr<const layout::Graph> lay_out(float width, float height, layout::Generator settings,
                                             uint64_t node_count,
                                             const std::variant<std::vector<layout::Link>, BadLink>& links,
                                             LayoutLog& log);

// `lay_out` in three steps, for a layout that runs away from the engine thread: the settings for
// the plot's size (none without a positive size; an `iterations` past the cap logged once), the
// layout itself (pure: any thread), and the graph of its result (a problem logged once).
std::optional<layout::Generator> lay_out_settings(float width, float height, layout::Generator settings,
                                                  LayoutLog& log);
std::variant<layout::Graph, Problem> run_layout(const layout::Generator& settings, uint64_t node_count,
                                                const std::variant<std::vector<layout::Link>, BadLink>& links);
std::shared_ptr<const layout::Graph> lay_out_result(std::variant<layout::Graph, Problem> result,
                                                    uint64_t node_count, LayoutLog& log);

}  // namespace kiv_base::plot::sankey

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::sankey::SankeyLinks> {
    static Decoded<kiv_base::plot::sankey::SankeyLinks> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::sankey::SankeyAlign> {
    static Decoded<kiv_base::plot::sankey::SankeyAlign> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::sankey::SankeyValueScale> {
    static Decoded<kiv_base::plot::sankey::SankeyValueScale> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::sankey::SankeyLinkClass> {
    static Decoded<kiv_base::plot::sankey::SankeyLinkClass> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::sankey::SankeyValueLabel> {
    static Decoded<kiv_base::plot::sankey::SankeyValueLabel> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
