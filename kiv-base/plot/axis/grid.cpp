#include "kiv-base/plot/axis/grid.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/axis/axis_ticks.h"
#include "kiv-base/plot/marks/mark_canvas.h"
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

// A tween's animated number as a live slot of the painter; a node that is gone reads 0.
Num grid_live(host::Painter& p, const kiv_core::element::animated::AnimatedNode& node) {
    if (auto live = node.live()) return Num::slot(static_cast<uint16_t>(p.slot(*live)));
    return Num::of(0);
}

// The default lines of one axis: its ticks with the grid's count.
std::vector<double> grid_default_ticks(const scale::AxisMap& map, size_t rows,
                                       std::optional<uint32_t> count,
                                       kiv_core::element::reactive::Stored<bool> warned) {
    const auto ticks = axis::ScaleTicks::of(map, rows).ticks(count, std::nullopt);
    if (ticks.capped && !warned.replace(true))
        kiv_core::log::warn("kiv_base::plot", "`Grid` draws at most {} default lines; the rest are left out",
                            axis::MAX_TICKS);
    if (!ticks.values) return {};
    return *ticks.values;
}

}  // namespace

KIV_PROPS_DEFINE(GridProps, KIV_PLOT_GRID_PROPS)

float snapped(float position, float ratio) { return (std::floor(position * ratio) + 0.5f) / ratio; }

ElNode Grid::view(Props& props, uint32_t) {
    const auto context = plot_context();
    if (!context) kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Grid");
    const auto x = props.x, y = props.y;
    const auto scale_prop = props.scale;
    const auto ticks = props.ticks;
    // Every line in one path with one stroke: the lines of an axis whose domain animates are
    // added under that tween's transform, and the stroke comes after it so that its width is
    // never scaled.
    const auto warned = kiv_core::element::reactive::stored<bool>(false);
    auto paint = [context, x, y, scale_prop, ticks, warned](host::Painter p) -> host::Painter {
        if (context) {
            const PlotSize size = context->size.get();
            if (!(size.width > 0) || !(size.height > 0)) return host::Painter{};
        }
        p = std::move(p)
                .stroke_style_from_view(host::ViewColor::current_color())
                .line_width_from_view()
                .line_dash_from_view()
                .begin_path();
        if (!context) return p;
        const PlotContext& ctx = *context;
        const PlotSize size = ctx.size.get();
        const geometry::Insets room = ctx.room.get().area;
        const GridValues xs = x.get(), ys = y.get();
        const bool on_y2 = scale_prop.get() == ValueScale::Y2;
        const scale::AxisMap value_map = on_y2 ? ctx.y2_map.get() : ctx.y_map.get();
        const scale::AxisMap x_map = ctx.x_map.get();
        std::vector<double> vertical, horizontal;
        if (!xs && !ys) {
            const size_t rows =
                kiv_core::element::reactive::Node(ctx.data.handle()).with<Rows>("a prop", [](const Rows& r) {
                    return r.len;
                });
            if (ctx.category_axis.get() == Axis::Y)
                vertical = grid_default_ticks(x_map, rows, ticks.get() ? ticks.get() : axis::length_count(x_map, false),
                                              warned);
            else
                horizontal = grid_default_ticks(value_map, rows, ticks.get() ? ticks.get() : axis::length_count(value_map, true),
                                                warned);
        } else {
            if (xs) vertical = *xs;
            if (ys) horizontal = *ys;
        }
        const float ratio = ambient::pixel_ratio();
        const auto under = [&p](const tween::Tween& tween, bool along_x) {
            if (!tween.moving.get()) return false;
            const Num k = grid_live(p, tween.scale), b = grid_live(p, tween.offset);
            const Num zero = Num::of(0), one = Num::of(1);
            p = std::move(p).save().op(along_x ? op::Transform{{k, zero, zero, one, b, zero}}
                                               : op::Transform{{one, zero, zero, k, zero, b}});
            return true;
        };
        if (!vertical.empty()) {
            const bool moved = under(ctx.x_tween, true);
            for (double v : vertical) {
                const auto at = x_map.tick(v);
                if (!at) continue;
                const float px = snapped(*at, ratio);
                p = std::move(p)
                        .path(path::MoveTo{Num::of(px), Num::of(room.top)})
                        .path(path::LineTo{Num::of(px), Num::of(size.height - room.bottom)});
            }
            if (moved) p = std::move(p).restore();
        }
        if (!horizontal.empty()) {
            const bool moved = under(on_y2 ? ctx.y2_tween : ctx.y_tween, false);
            for (double v : horizontal) {
                const auto at = value_map.tick(v);
                if (!at) continue;
                const float py = snapped(*at, ratio);
                p = std::move(p)
                        .path(path::MoveTo{Num::of(room.left), Num::of(py)})
                        .path(path::LineTo{Num::of(size.width - room.right), Num::of(py)});
            }
            if (moved) p = std::move(p).restore();
        }
        return std::move(p).stroke();
    };
    const auto make = [] { return host::Painter{}; };
    // Outside a plot the canvas still stands where a plot's would, with nothing to draw.
    if (!context) return layer(mark_canvas_alone(std::move(paint), make));
    return layer(mark_canvas_with(*context, std::move(paint), make));
}

}  // namespace kiv_base::plot::grid
