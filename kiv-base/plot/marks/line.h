#pragma once
// The line mark: one series of a plot's rows drawn as a line along a curve, optionally with a dot
// at every drawn point, registered with its plot for the nearest point and the hover dot. Also the
// curve tracers the area mark shares, the canvas bleed a curve needs and the thinning of series
// denser than the screen can show.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/line_curve.h"
#include "kiv-base/plot/series.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/rows/rows.h"

#include <cstdint>
#include <optional>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::element::host {
class Painter;
}

namespace kiv_base::plot {
struct PlotContext;
}

namespace kiv_base::plot::line {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::Rows;
using kiv_core::element::rows::RowText;

// The two control points of the natural curve's segment from point i to point i + 1.
std::pair<Point, Point> natural_controls(std::span<const Point> points, size_t i);

// A rectangle a painter keeps a curve's path within. Each part of the curve beyond it is drawn
// where it meets the band's edges instead (its points brought onto the nearest edge), which leaves
// everything inside the band as it was (a fill exactly, a stroke too while the band reaches past
// the canvas by more than the stroke's joins) and keeps a point far off the plot (a billion points
// off a fixed domain) out of the rasteriser's fixed-point range. An axis may be left unbounded.
struct Band {
    float x0, y0, x1, y1;
    bool holds(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};
// How far a mark's band reaches past its plot on each side: past the largest canvas margin (the
// capped overflow and the overhang), by room for a stroke's joins.
inline constexpr float BAND_REACH = 2048.0f;
// The band of a plot of `width` × `height`: `BAND_REACH` past it on each side, the x or y axis
// unbounded while a tween moves it (the tween's transform brings far parts of the path into view).
Band band_of(float width, float height, bool x_free, bool y_free);

// The path moves to `at`, brought onto the band's edges when it lies beyond (`band` may be null).
kiv_core::element::host::Painter band_move(kiv_core::element::host::Painter painter, Point at, const Band* band);
// A straight segment from `from` (the path's current point, as it was before banding) to `to`.
kiv_core::element::host::Painter band_line(kiv_core::element::host::Painter painter, Point from, Point to,
                                           const Band* band);

// Appends the curve from the first point (already moved to) through every following one; at least
// one point. With a band, the curve is kept within it.
kiv_core::element::host::Painter trace(kiv_core::element::host::Painter painter, std::span<const Point> points,
                                       Curve curve, const Band* band = nullptr);
// The curve's segments from point `from` (already moved to) up to point `to`, shaped by the whole
// series (a natural segment's control points read its neighbours beyond the range).
kiv_core::element::host::Painter trace_range(kiv_core::element::host::Painter painter, std::span<const Point> points,
                                             size_t from, size_t to, Curve curve, const Band* band = nullptr);

// Segments one stroke takes at most: a longer curve is stroked in runs of this many, each run
// starting where the previous one ended with the dash pattern carried on, so that the rasteriser
// never walks the whole path of a dense series at once (a run's end meets the next without a
// line join).
inline constexpr size_t STROKE_RUN = 32;
// Records the stroke of the curve through `points` (at least one) in runs of at most `STROKE_RUN`
// segments (`run`, for measuring other lengths); `open` runs after each run's begin_path and
// `close` before its stroke (a tween transform pushed and popped), either may be empty; with a
// band, each run is kept within it.
kiv_core::element::host::Painter stroke_runs(
    kiv_core::element::host::Painter painter, std::span<const Point> points, Curve curve,
    const std::function<kiv_core::element::host::Painter(kiv_core::element::host::Painter)>& open,
    const std::function<kiv_core::element::host::Painter(kiv_core::element::host::Painter)>& close,
    size_t run = STROKE_RUN, const Band* band = nullptr);

// The same curve walked from the last point (already moved to) back to the first.
kiv_core::element::host::Painter trace_back(kiv_core::element::host::Painter painter,
                                            std::span<const Point> points, Curve curve, const Band* band = nullptr);

// How far the curve through the points reaches above 0 or below `height` (the natural curve's
// control points count), 0 at least; NaN is ignored.
float overflow(std::span<const Point> points, Curve curve, float height);
// The bleed of a canvas drawing such a curve: ceil(overflow) + `overhang` (the mark canvas's
// overhang: 8 points, 0 in the terminal idiom, where there is no bleed at all).
float bleed_of(float overflow, float overhang);

// The points a painter draws of a series: while the series holds more than four points per
// device-pixel column of its x extent, each run of consecutive points in one column keeps only its
// first, lowest, highest and last point (in their order); otherwise the points themselves. A line or
// step curve through the kept points covers the same pixels; a natural curve passes through them.
Shared<Point> thinned(const Shared<Point>& points, float pixel_ratio);

// Whether the x tween or the tween of the value axis of `scale` runs (read tracked).
bool tweening(const PlotContext& context, ValueScale scale);
// The band of the context's plot for a curve on the value axis of `scale` (read tracked).
Band band_of(const PlotContext& context, ValueScale scale);
// Saves the state and applies the transform (kx, 0, 0, ky, bx, by) of the running tweens: the x
// tween's scale and offset, and, when `value_axis` is set, those of the value axis's tween (1 and
// 0 for a tween at rest). The caller restores before stroking, so widths stay unscaled.
kiv_core::element::host::Painter push_tweens(kiv_core::element::host::Painter painter, const PlotContext& context,
                                             ValueScale scale, bool value_axis);

#define KIV_PLOT_LINE_PROPS(X)                                                                \
    X(value, data, "data", std::optional<Rows>, std::nullopt, "")                             \
    X(value, x, "x", std::optional<RowAccessor>, std::nullopt, "")                            \
    X(value, y, "y", std::optional<RowAccessor>, std::nullopt, "")                            \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")                                   \
    X(value, curve, "curve", Curve, Curve::Natural, "")                                       \
    X(value, dot, "dot", bool, false, "")                                                     \
    X(value, dot_class, "dotClass", std::optional<SharedString>, std::nullopt, "")            \
    X(value, dot_style, "dotStyle", Style, Style{}, "")                                       \
    X(value, hover_dot_class, "hoverDotClass", std::optional<SharedString>, std::nullopt, "") \
    X(value, hover_dot_style, "hoverDotStyle", Style, Style{}, "")                            \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")

struct LineProps {
    KIV_PROPS_RECORD(LineProps, KIV_PLOT_LINE_PROPS)
};

struct Line {
    using Props = LineProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::line::Line";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::line
