#pragma once
// The cell mark: a heat map of one rectangle per row where its x band crosses its y band, filled
// from its colour category or its value; labels that fit their cells, an overlay over the hovered
// cell and arrow keys that walk the grid. What it registers with its plot (the category names it
// puts on each axis and its values) gives the plot its band categories and its colour extent.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/keys.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/series.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/geometry/units.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::plot::cell {

struct CellEntry {
    uint64_t id = 0;
    kiv_core::element::reactive::Signal<Shared<SharedString>> x;
    kiv_core::element::reactive::Signal<Shared<SharedString>> y;
    kiv_core::element::reactive::Signal<Shared<double>> values;
    bool operator==(const CellEntry& o) const { return id == o.id; }
};

// The smallest and largest finite value over every live entry's values.
std::optional<scale::Domain> cell_extent(std::span<const CellEntry> entries);

// Each row text's index in the band domain: the first equal entry (found through a hash of the
// domain, so a hundred thousand rows over a thousand categories stay one pass), none when no entry
// is equal; none for the whole list without texts or a domain.
std::optional<std::vector<std::optional<uint32_t>>> indices(const Shared<SharedString>& texts,
                                                            const Shared<SharedString>& domain);

// A cell's rectangle: in fractions of the plot for a spot, in points once placed.
struct CellRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    bool operator==(const CellRect&) const = default;
};

struct PlacedCell {
    CellRect rect;
    uint32_t row = 0;
    bool operator==(const PlacedCell&) const = default;
};
using Placed = PlacedCell;

// Where band `index` of `count` lies over [start, start + extent], its drawn width capped by `max`:
// (position, width); none when the index is not below the count.
std::optional<std::pair<float, float>> band_span(size_t index, size_t count, float start, float extent, float inner,
                                                 float outer, std::optional<float> max, bool reverse);

// One row's cell in fractions of the plot's inner area (x, w of its width; y, h of its height)
// with its own fill; the empty cell has no fill and the rect (NaN, NaN, 0, 0).
struct Spot {
    std::optional<scale::Hsla> fill;
    CellRect rect{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
    // Present when the rect's corner is finite.
    bool present() const { return std::isfinite(rect.x) && std::isfinite(rect.y); }
    // By content, NaN equal to NaN.
    bool operator==(const Spot& o) const;
};

// The cell mark's pose: entry i belongs to row i.
struct CellPose {
    Shared<Spot> spots;
    bool operator==(const CellPose& o) const;
};
// Index by index over the longer list (a missing entry the empty cell): present on both sides the
// rect lerps and the fills mix in OKLab; only before, the cell shrinks about its centre; only
// after, it grows from its centre. t is clamped to 0..1, NaN taken as 1.
CellPose lerp(const CellPose& from, const CellPose& to, float t);

// The spots for the rows 0 .. min(x, y index count): each where its x band crosses its y band in
// the unit square (the maps' own start, extent and maximum width ignored), filled with its
// category colour, else its value colour; empty where an index is missing or out of its band, or
// where a continuous colour scale gives it no colour.
Shared<Spot> spots_of(const scale::BandMap& x, const scale::BandMap& y,
                      std::span<const std::optional<uint32_t>> x_index, std::span<const std::optional<uint32_t>> y_index,
                      const Shared<std::optional<scale::Hsla>>& category_fills,
                      const Shared<std::optional<scale::Hsla>>& value_fills, bool continuous);

// The present spots in points over an inner area of `width` × `height`, each band's maximum width
// applied in points with the narrowed cell centred; none unless both sizes are above 0.
// `x0`, `y0`: where the axes start (the plot may leave room around its plotting area).
Shared<PlacedCell> placed(std::span<const Spot> spots, float width, float height, std::optional<float> x_max,
                          std::optional<float> y_max, float x0 = 0.0f, float y0 = 0.0f);

// How far from a cell the pointer still hits it: the larger gap between neighbouring bands (0
// on an axis that is not a band map) plus one point.
float hit_radius(const scale::AxisMap& x, const scale::AxisMap& y);

// The row of the placed cell nearest to `at` (0 inside its rectangle) within `radius`, the first
// on ties; none when no cell is that close.
std::optional<uint32_t> cell_at(std::span<const PlacedCell> cells, Point at, float radius);

// Whether a colour is dark: its OKLab lightness below 0.65 (single precision).
bool is_dark(const scale::Hsla& color);

// The row one keyboard step leads to over the placed cells: left and right along the current
// cell's row, to its start or end, up and down its column; from no (or an unplaced) row, the
// bottom-right cell for left, end and up, the top-left one for the others. A step with nowhere to
// go keeps the current row.
std::optional<uint32_t> grid_step(std::span<const PlacedCell> cells, std::optional<uint32_t> current,
                                  keys::Step step);

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::Percentage;

// The inline style of every label's text, read from script as a style.
struct CellLabelStyle {
    Style style;
    bool operator==(const CellLabelStyle&) const = default;
};

// Labels past this many in one mark are not made (the cells are all drawn).
inline constexpr size_t MAX_LABELS = 10000;

#define KIV_PLOT_CELL_PROPS(X)                                                                          \
    X(value, x, "x", std::optional<RowText>, std::nullopt, "")                                          \
    X(value, y, "y", std::optional<RowText>, std::nullopt, "")                                          \
    X(value, value, "value", std::optional<RowAccessor>, std::nullopt, "")                              \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")                                  \
    X(value, corner_radii, "cornerRadii", bar::BarCornerRadii, bar::BarCornerRadii{}, "")               \
    X(value, stagger, "stagger", Percentage, Percentage(0.0f), "")                                      \
    X(value, inactive_opacity, "inactiveOpacity", std::optional<Percentage>, std::nullopt, "")          \
    X(value, label, "label", std::optional<RowText>, std::nullopt, "")                                  \
    X(value, label_class, "labelClass", std::optional<SharedString>, std::nullopt, "")                  \
    X(value, label_style, "labelStyle", CellLabelStyle, CellLabelStyle{}, "")                           \
    X(value, hover_cell_class, "hoverCellClass", std::optional<SharedString>, std::nullopt, "")         \
    X(value, hover_cell_style, "hoverCellStyle", Style, Style{}, "")

struct CellProps {
    KIV_PROPS_RECORD(CellProps, KIV_PLOT_CELL_PROPS)
};

struct Cell {
    using Props = CellProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::cell::Cell";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::cell

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::cell::CellLabelStyle> {
    static Decoded<kiv_base::plot::cell::CellLabelStyle> from_js(JsIn v) {
        auto style = builder::style_from_js(v);
        if (!style) return tl::make_unexpected(std::move(style.error()));
        return kiv_base::plot::cell::CellLabelStyle{std::move(*style)};
    }
};

}  // namespace kiv_core::element::value

namespace kiv_base::plot {

// The category names the cell marks give an axis: every non-empty name not yet collected, in
// registration order; none when no entry gives a list, and none for the secondary y axis.
Shared<SharedString> band_categories(std::span<const cell::CellEntry> entries, Axis axis);

}  // namespace kiv_base::plot
