#include "kiv-base/plot/grid.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/axis_ticks.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <cmath>

namespace kiv_base::plot::grid {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace host = kiv_core::element::host;
namespace op = kiv_core::canvas::op;
namespace path = kiv_core::canvas::path;
namespace setters = kiv_core::element::style::setters;
using kiv_core::canvas::Num;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

// The default lines of one axis: its ticks with the grid's count.
std::vector<double> grid_default_ticks(const scale::AxisMap& map, size_t rows,
                                       std::optional<uint32_t> count) {
    const auto ticks = axis::ScaleTicks::of(map, rows).ticks(count, std::nullopt);
    return *ticks.values;
}

}  // namespace

KIV_PROPS_DEFINE(GridProps, KIV_PLOT_GRID_PROPS)

float snapped(float position, float ratio) { return (std::floor(position * ratio) + 0.5f) / ratio; }

ElNode Grid::view(Props& props, uint32_t) {
    const auto context = plot_context();
    if (!context) kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Grid");
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const float overhang = cells ? 0.0f : 8.0f;
    const auto x = props.x, y = props.y;
    const auto scale_prop = props.scale;
    const auto ticks = props.ticks;
    auto paint = [context, overhang, x, y, scale_prop, ticks] {
        host::Painter p;
        if (!context)
            return std::move(p).stroke_style_from_view(host::ViewColor::current_color()).begin_path();
        const PlotContext& ctx = *context;
        const PlotSize size = ctx.size.get();
        if (!(size.width > 0) || !(size.height > 0)) return p;
        p = std::move(p)
                .op(op::Translate{Num::of(overhang), Num::of(overhang)})
                .stroke_style_from_view(host::ViewColor::current_color())
                .line_width_from_view()
                .line_dash_from_view()
                .begin_path();
        const GridValues xs = x.get(), ys = y.get();
        const bool on_y2 = scale_prop.get() == ValueScale::Y2;
        const scale::AxisMap value_map = on_y2 ? ctx.y2_map.get() : ctx.y_map.get();
        const scale::AxisMap x_map = ctx.x_map.get();
        std::vector<double> vertical, horizontal;
        if (!xs && !ys) {
            const size_t rows = ctx.data.get().len;
            if (ctx.category_axis.get() == Axis::Y)
                vertical = grid_default_ticks(x_map, rows, ticks.get());
            else
                horizontal = grid_default_ticks(value_map, rows, ticks.get());
        } else {
            if (xs) vertical = *xs;
            if (ys) horizontal = *ys;
        }
        const float ratio = ambient::pixel_ratio();
        for (double v : vertical) {
            const auto at = x_map.tick(v);
            if (!at) continue;
            const float px = snapped(*at, ratio);
            p = std::move(p)
                    .path(path::MoveTo{Num::of(px), Num::of(0)})
                    .path(path::LineTo{Num::of(px), Num::of(size.height)});
        }
        for (double v : horizontal) {
            const auto at = value_map.tick(v);
            if (!at) continue;
            const float py = snapped(*at, ratio);
            p = std::move(p)
                    .path(path::MoveTo{Num::of(0), Num::of(py)})
                    .path(path::LineTo{Num::of(size.width), Num::of(py)});
        }
        return std::move(p).stroke();
    };
    auto canvas =
        host::CanvasView(paint)
            .style_with([overhang](StyleRefinement& r) {
                setters::keyword(r, StyleKey::Position, "absolute");
                setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                                 kiv_core::geometry::Points(-overhang));
            })
            .pointer_events(PointerEvents::None);
    return layer(std::move(canvas).into_element());
}

}  // namespace kiv_base::plot::grid
