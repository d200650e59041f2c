#pragma once
// The plot container: it holds a chart's rows, decides its axes from its scale props, its size and
// what its marks register, provides the `PlotContext` every mark and plot component inside it
// draws with, and turns pointer moves, keys and accessibility actions into the highlighted row it
// reports as "hoverChange".

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/appear.h"
#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/geometry.h"
#include "kiv-base/plot/keys.h"
#include "kiv-base/plot/marks/bar_layout.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/series.h"
#include "kiv-base/plot/tooltip.h"
#include "kiv-base/plot/tween.h"
#include "kiv-base/plot/values.h"

#include "kiv-core/element/animated/spring.h"
#include "kiv-core/element/animated/timing.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kiv_core::element::host {
class Painter;
}

namespace kiv_base::plot {

class MarkOrder;

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::Rows;
using kiv_core::geometry::Points;

// How the plot moves; an absent entry does not animate.
struct PlotMotion {
    std::optional<kiv_core::element::animated::Spring> pointer;
    std::optional<kiv_core::element::animated::Timing> enter;
    std::optional<kiv_core::element::animated::Timing> exit;
    std::optional<kiv_core::element::animated::Timing> appear;
    std::optional<kiv_core::element::animated::Timing> update;
    bool operator==(const PlotMotion&) const = default;
};

#define KIV_PLOT_PROPS(X)                                                                                    \
    X(required, data, "data", Rows, Rows{}, "")                                                              \
    X(value, x, "x", std::optional<RowAccessor>, std::nullopt, "")                                           \
    X(value, y, "y", std::optional<RowAccessor>, std::nullopt, "")                                           \
    X(value, x_scale, "xScale", std::optional<scale::Scale>, std::nullopt, "")                               \
    X(value, y_scale, "yScale", std::optional<scale::Scale>, std::nullopt, "")                               \
    X(value, y2_scale, "y2Scale", std::optional<scale::LinearScale>, std::nullopt, "")                       \
    X(value, align_ticks, "alignTicks", bool, true, "")                                                      \
    X(value, interactive, "interactive", bool, true, "")                                                     \
    X(value, motion, "motion", std::optional<PlotMotion>, std::nullopt, "")                                  \
    X(value, appear_generation, "appearGeneration", std::optional<appear::AppearKey>, std::nullopt, "")      \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "")       \
    X(value, accessibility_value, "accessibilityValue", std::optional<PlotAccessibilityValue>, std::nullopt, \
      "")                                                                                                    \
    X(value, cross_line_class, "crossLineClass", std::optional<SharedString>, std::nullopt, "")              \
    X(value, cross_line_style, "crossLineStyle", Style, Style{}, "")                                         \
    X(value, dot_class, "dotClass", std::optional<SharedString>, std::nullopt, "")                           \
    X(value, dot_style, "dotStyle", Style, Style{}, "")                                                      \
    X(slot, tooltip_content, "tooltipContent")                                                               \
    X(value, tooltip_placement, "tooltipPlacement", TooltipPlacement, TooltipPlacement::Top, "")             \
    X(value, tooltip_offset, "tooltipOffset", Points, Points(0), "")                                         \
    X(value, color_scale, "colorScale", std::optional<scale::ColorScale>, std::nullopt, "")                  \
    X(children, children, "children")

struct PlotProps {
    KIV_PROPS_RECORD(PlotProps, KIV_PLOT_PROPS)
};

// "hoverChange", with the highlighted row or none.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_PLOT_EVENTS(X)                                                      \
    X(HoverChange, hover_change, "hoverChange", "{ index: number | null }", "", \
      ((std::optional<uint32_t>, index)), (put, "index", index))

struct PlotEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(PlotEvent, KIV_PLOT_EVENTS)
    Kind kind = Kind::HoverChange;
    std::optional<uint32_t> index;

    PlotEvent() = default;
    explicit PlotEvent(std::optional<uint32_t> row) : index(row) {}
};

// The laid-out size of the plotting area, in points.
struct PlotSize {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const PlotSize&) const = default;
};

// One request for room around the plotting area (an axis's labels, a mark's labels).
struct InsetEntry {
    uint64_t id = 0;
    Memo<geometry::Insets> insets;
    geometry::InsetKind kind = geometry::InsetKind::Inside;
    bool operator==(const InsetEntry& o) const { return id == o.id; }
};

// One hit target a mark registers: the row under a point, where a row chosen from the keyboard
// shows, and optionally its own keyboard stepping. Registries compare by id.
struct Hit {
    std::shared_ptr<const std::function<std::optional<uint32_t>(Point)>> test;
    std::shared_ptr<const std::function<std::optional<Point>(uint32_t)>> point;
    uint64_t id = 0;
    std::shared_ptr<const std::function<std::optional<uint32_t>(std::optional<uint32_t>, keys::Step)>> on_key;
    bool operator==(const Hit& o) const { return id == o.id; }
};

// The ordinal scale last used for names and the names it placed beyond its domain, with the place
// of every name among the scale's distinct domain names and among those placed beyond it, so that
// each name costs one look-up however many there are.
struct ColorCache {
    std::optional<scale::OrdinalScale> scale;
    std::vector<SharedString> extra;
    std::unordered_map<std::string, size_t> domain_place;
    std::unordered_map<std::string, size_t> extra_place;

    // Takes `ordinal` as the scale in use; another scale than the last forgets the names placed.
    void use(const scale::OrdinalScale& ordinal);
    // The colour of a name under the scale in use (`OrdinalScale::color`'s rule).
    std::optional<scale::Hsla> color(std::string_view name);
};

// What a plot hands every mark and plot component built inside it; copying copies handles only.
struct PlotContext {
    Signal<PlotSize> size;
    // The two lengths of `size` on their own, and whether both are positive, written together with
    // it: what follows only one length stays asleep when the plot changes only the other.
    Signal<float> width;
    Signal<float> height;
    Signal<bool> laid_out;
    Prop<Rows> data;
    Prop<std::optional<RowAccessor>> y;
    Prop<std::optional<PlotMotion>> motion;
    Prop<bool> interactive;
    Prop<std::optional<SharedString>> dot_class;
    Prop<Style> dot_style;
    Prop<std::optional<scale::ColorScale>> color_scale;
    Signal<Shared<double>> x_values;
    Memo<scale::AxisMap> x_map;
    Memo<scale::AxisMap> y_map;
    Memo<scale::AxisMap> y2_map;
    Memo<Shared<float>> x_positions;
    Memo<std::optional<Axis>> category_axis;
    Memo<Shared<SharedString>> x_categories;
    Memo<Shared<SharedString>> y_categories;
    Signal<std::vector<series::Mark>> series;
    Signal<std::vector<InsetEntry>> insets;
    // The room all requests together leave around the plotting area and its value ranges.
    Memo<geometry::Room> room;
    Signal<std::vector<Hit>> hits;
    Signal<std::vector<bar::BarEntry>> bars;
    Memo<std::shared_ptr<const bar::BarLayout>> bar_layout;
    Signal<std::vector<cell::CellEntry>> cells;
    Memo<std::optional<scale::Domain>> cell_extent;
    Stored<uint64_t> next_id;
    Signal<std::optional<uint32_t>> highlight;
    Stored<bool> keyboard;
    // Whether the highlight's latest move glides (a row after another, a pointer spring, no reduced
    // motion): the marks' hover dots and overlays spring only while the plot's own cross does.
    Stored<bool> hover_motion;
    Stored<ColorCache> color_cache;
    // True while the plot's enter animation runs; `appear` is its progress.
    Signal<bool> appearing;
    appear::Appear appear;
    // Where the highlight stands (x, and y for rows along y) and how visible the cross line, the
    // hover dots and the tooltip are.
    kiv_core::element::animated::AnimatedValue cross_x;
    kiv_core::element::animated::AnimatedValue cross_y;
    kiv_core::element::animated::AnimatedValue hover_opacity;
    // The animated domains of the three axis maps.
    tween::Tween x_tween;
    tween::Tween y_tween;
    tween::Tween y2_tween;
    // Where the marks that registered stand among the plot's children.
    std::shared_ptr<MarkOrder> order;
    // The node of the mark this copy of the context was handed to (0: none); what it registers
    // stands among the other registrations in the order the marks stand in.
    uint32_t mark = 0;

    // The axis map of a value scale.
    Memo<scale::AxisMap> map_of(Axis axis) const;
    // The registrations below stand in each registry in the order of the marks that made them
    // (those of no known mark last, in the order they came).
    // Registers a series under the next id; it leaves the registry when the calling owner goes.
    uint64_t add(series::Mark entry) const;
    // Registers a request for room, counted as `kind` says; it leaves with the calling owner.
    uint64_t add_inset(Memo<geometry::Insets> insets, geometry::InsetKind kind = geometry::InsetKind::Inside) const;
    // Registers a hit target; the mark standing last among the plot's children answers first. It
    // leaves with the calling owner.
    uint64_t add_hit_with(
        std::function<std::optional<uint32_t>(Point)> test,
        std::function<std::optional<Point>(uint32_t)> point,
        std::function<std::optional<uint32_t>(std::optional<uint32_t>, keys::Step)> on_key = {}) const;
    // Registers a bar or a cell mark (its id is set here); it leaves with the calling owner.
    uint64_t add_bar(bar::BarEntry entry) const;
    uint64_t add_cell(cell::CellEntry entry) const;
    // The colour of a series or category name under the plot's ordinal colour scale.
    std::optional<scale::Hsla> colors(std::string_view name) const;
    // The colours of many names at once (none for an empty name); none at all without an ordinal
    // colour scale. The scale is read once.
    std::shared_ptr<const std::vector<std::optional<scale::Hsla>>> colors_of(
        const std::vector<SharedString>& names) const;
    // The colour of each value under the plot's sequential or diverging colour scale, against the
    // scale's own domain or one made from `extent` (symmetric about a diverging scale's pivot);
    // none at all without such a scale, or without a domain from either.
    std::shared_ptr<const std::vector<std::optional<scale::Hsla>>> shades_over(
        std::span<const double> values, std::optional<scale::Domain> extent) const;
    // The painter clipped to what the enter animation has revealed so far (growing from the
    // left, or from the right on a backward x map), `pad` points beyond the fixed edge and above
    // and below; untouched while the plot is not appearing. Reads the state it needs tracked.
    kiv_core::element::host::Painter clip(kiv_core::element::host::Painter painter, float pad) const;
};

// The plot's context for a component built inside one; none outside.
std::optional<PlotContext> plot_context();
// The same for the mark whose view runs on node `mark`: its registrations stand in the order the
// marks stand in among the plot's children, whatever order their views are built in.
std::optional<PlotContext> plot_context(uint32_t mark);

// An overlay centred horizontally on the animated x with the animated opacity, its content
// centred on both axes, ignoring the pointer.
ElNode anchor(const kiv_core::element::animated::AnimatedNode& x,
              const kiv_core::element::animated::AnimatedNode& opacity, ElNode content);

// A full-size layer over the plotting area, ignoring the pointer: where marks draw.
ElNode layer(ElNode content);

// An overlay centred on the animated point (x, y) with the animated opacity, ignoring the pointer.
ElNode dot_anchor(const kiv_core::element::animated::AnimatedNode& x,
                  const kiv_core::element::animated::AnimatedNode& y,
                  const kiv_core::element::animated::AnimatedNode& opacity, ElNode content);

struct Plot {
    using Props = PlotProps;
    using Event = PlotEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::Plot";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::TooltipPlacement> {
    static Decoded<kiv_base::plot::TooltipPlacement> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::PlotMotion> {
    static Decoded<kiv_base::plot::PlotMotion> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::appear::AppearKey> {
    static Decoded<kiv_base::plot::appear::AppearKey> from_js(JsIn v);
};
template <>
struct JsValue<std::optional<kiv_base::plot::appear::AppearKey>> {
    static Decoded<std::optional<kiv_base::plot::appear::AppearKey>> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
