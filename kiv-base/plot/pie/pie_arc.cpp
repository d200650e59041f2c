// The single arc mark: one annular sector centred in the plot, its radii in points or a fraction
// of half the plot's shorter side, sweeping open from "startAngle" while the plot appears and
// moving between shapes with the plot's update timing.

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/geometry/js_value.h"

#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot::pie {

namespace {

namespace host = kiv_core::element::host;

float arc_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float arc_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

KIV_PROPS_DEFINE(ArcProps, KIV_ARC_PROPS)

ElNode Arc::view(Props& props, uint32_t) {
    const auto context = plot_context();
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Arc");
        // An empty canvas placed as a mark's would be.
        const float d = mark_overhang();
        return host::CanvasView(host::Painter{})
            .style_with([d](kiv_core::element::style::StyleRefinement& r) {
                namespace setters = kiv_core::element::style::setters;
                using kiv_core::style::StyleKey;
                setters::keyword(r, StyleKey::Position, "absolute");
                setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                                 kiv_core::geometry::Points(-d));
            })
            .pointer_events(kiv_core::props::PointerEvents::None)
            .into_element();
    }
    const PlotContext ctx = *context;
    const ArcProps p = props;
    const auto update = Update<ArcPose>::make(ctx, [p] {
        const float a = p.start_angle.get(), b = p.end_angle.get();
        return ArcPose{radius_pair(p.inner_radius.get()), radius_pair(p.outer_radius.get()), arc_min(a, b),
                       arc_max(a, b)};
    });
    const auto size = ctx.size;
    auto overflow = [size, outer = p.outer_radius] {
        const float half = half_side(size.get());
        return resolve_length(outer.get(), half) - half;
    };
    auto paint = [ctx, update, p](host::Painter painter) {
        const Shown<ArcPose> shown = update.shown();
        const PlotSize s = ctx.size.get();
        const float half = half_side(s);
        const ArcPose& to = shown.target;
        const SectorShape shape{resolve(to.inner, half), resolve(to.outer, half), arc_min(to.start, to.end),
                                arc_max(to.start, to.end)};
        std::optional<std::pair<SectorShape, AnimatedNode>> transition;
        if (ctx.appearing.get()) {
            const float a = p.start_angle.get();
            transition.emplace(SectorShape{shape.inner, shape.outer, a, a}, ctx.appear.staggered(0, 1, 0.0f));
        } else if (shown.transition) {
            const ArcPose& from = shown.transition->from;
            transition.emplace(SectorShape{resolve(from.inner, half), resolve(from.outer, half),
                                           arc_min(from.start, from.end), arc_max(from.start, from.end)},
                               shown.transition->progress);
        }
        painter = std::move(painter)
                      .fill_style_from_view(host::ViewColor::current_color())
                      .stroke_style_from_view(host::ViewColor::none())
                      .line_width_from_view()
                      .line_dash_from_view();
        const float corner = p.corner_radius.get().value;
        if (!transition && !Outline::make(shape, 0.0f, corner)) return painter;
        auto traced = sector(std::move(painter), shape, std::nullopt, transition, s.width / 2.0f, s.height / 2.0f,
                             0.0f, corner);
        return std::move(*traced).fill().stroke();
    };
    return mark_canvas_reaching(ctx, overflow, paint);
}

}  // namespace kiv_base::plot::pie
