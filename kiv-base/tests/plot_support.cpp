#include "kiv-base/tests/plot_support.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/keys.h"

namespace kiv_base::plot::testing {

namespace {

namespace host = kiv_core::element::host;
namespace path = kiv_core::canvas::path;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::canvas::Num;

}  // namespace

KIV_PROPS_DEFINE(StageLineProps, KIV_PLOT_STAGE_LINE_PROPS)

ElNode StageLine::view(Props& props, uint32_t) {
    const auto context = plot_context();
    if (!context) return kiv_core::element::builder::View().into_element();
    const PlotContext ctx = *context;
    const auto values = props.values;
    const auto scale = props.scale;
    const Memo<std::optional<scale::Domain>> extent =
        reactive::computed([values] { return scale::extent(values.get()); });
    const Memo<Axis> axis = reactive::computed([scale] { return axis_of(scale.get()); });
    const Memo<Shared<Point>> points = reactive::computed([ctx, values, axis] {
        const auto xs = ctx.x_positions.get();
        const auto map = ctx.map_of(axis.get()).get();
        const auto vs = values.get();
        std::vector<Point> out;
        for (size_t i = 0; xs && i < xs->size() && i < vs.size(); ++i) {
            const auto y = map.tick(vs[i]);
            if (y && std::isfinite((*xs)[i])) out.push_back({(*xs)[i], *y});
        }
        return share(std::move(out));
    });
    ctx.add(series::Mark{0, extent, axis, points});
    const auto color = props.color;
    auto paint = [points, color] {
        host::Painter p;
        const auto list = points.get();
        if (!list || list->empty()) return p;
        p = std::move(p)
                .stroke_style(host::CanvasPaint(kiv_core::color::Hsla::from_str(color.get().view()).value()))
                .op(kiv_core::canvas::op::LineWidth{Num::of(2)})
                .begin_path();
        for (size_t i = 0; i < list->size(); ++i) {
            const Point& pt = (*list)[i];
            if (i == 0)
                p = std::move(p).path(path::MoveTo{Num::of(pt.x), Num::of(pt.y)});
            else
                p = std::move(p).path(path::LineTo{Num::of(pt.x), Num::of(pt.y)});
        }
        return std::move(p).stroke();
    };
    return layer(host::CanvasView(paint)
                     .style_with([](kiv_core::element::style::StyleRefinement& r) {
                         setters::keyword(r, kiv_core::style::StyleKey::Position, "absolute");
                         setters::lengths(
                             r,
                             {kiv_core::style::StyleKey::Top, kiv_core::style::StyleKey::Right,
                              kiv_core::style::StyleKey::Bottom, kiv_core::style::StyleKey::Left},
                             kiv_core::geometry::Points(0));
                     })
                     .into_element());
}

}  // namespace kiv_base::plot::testing
