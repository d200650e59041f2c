// The radial grid: rings at values of the radial domain (circles, or polygons through the rows'
// angles) and spokes at the rows' angles, stroked as one path; the domain and radii move with the
// plot's update timing as straight-line interpolations of every coordinate.

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/radial/radial_line.h"

#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot::radial_line {

namespace {

namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;

// A number that moves from `from` to `to` with the progress, or the constant `to`.
Var grid_moving(float from, float to, const std::optional<pie::AnimatedNode>& progress) {
    static const float UNIT[] = {0.0f, 1.0f};
    if (!progress || from == to) return Var(to);
    const float values[] = {from, to};
    return Var::of(progress->interpolate(UNIT, values), to);
}

// The radius of value v in a domain's (lo, span) between two radii.
float grid_radius(double v, double lo, double span, float inner, float outer) {
    const float t = span == 0.0 ? 0.5f : static_cast<float>((v - lo) / span);
    return inner + (outer - inner) * t;
}

}  // namespace

KIV_PROPS_DEFINE(RadialGridProps, KIV_RADIAL_GRID_PROPS)

ElNode RadialGrid::view(Props& props, uint32_t) {
    const auto context = plot_context();
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "RadialGrid");
        return host::CanvasView(host::Painter{})
            .style_with([](kiv_core::element::style::StyleRefinement& r) {
                kiv_core::element::style::setters::keyword(r, kiv_core::style::StyleKey::Position, "absolute");
            })
            .pointer_events(kiv_core::props::PointerEvents::None)
            .into_element();
    }
    const PlotContext ctx = *context;
    const RadialGridProps p = props;
    const Memo<Domain> domain = radial_domain(ctx);
    const Memo<GridShape> shape = reactive::computed([domain, inner = p.inner_radius, outer = p.outer_radius] {
        return GridShape{domain.get(), pie::radius_pair(inner.get()), pie::radius_pair(outer.get())};
    });
    const auto update = pie::Update<GridShape>::make(ctx, [shape] { return shape.get(); });
    const auto size = ctx.size;
    auto overflow = [size, inner = p.inner_radius, outer = p.outer_radius] {
        const float half = pie::half_side(size.get());
        return std::max(pie::resolve_length(outer.get(), half), pie::resolve_length(inner.get(), half)) - half;
    };
    const auto data = ctx.data;
    auto paint = [ctx, update, data, p](host::Painter painter) {
        painter = std::move(painter)
                      .stroke_style_from_view(host::ViewColor::current_color())
                      .line_width_from_view()
                      .line_dash_from_view()
                      .begin_path();
        const PlotSize s = ctx.size.get();
        const float cx = s.width / 2.0f, cy = s.height / 2.0f;
        const float half = pie::half_side(s);
        const pie::Shown<GridShape> shown = update.shown();
        const GridShape& to = shown.target;
        const GridShape* from = shown.transition ? &shown.transition->from : nullptr;
        const std::optional<pie::AnimatedNode> progress =
            shown.transition ? std::optional<pie::AnimatedNode>(shown.transition->progress) : std::nullopt;
        const float in_to = pie::resolve(to.inner, half), out_to = pie::resolve(to.outer, half);
        const float in_from = from ? pie::resolve(from->inner, half) : in_to;
        const float out_from = from ? pie::resolve(from->outer, half) : out_to;
        const size_t n = data.get().len;
        const float start = p.start_angle.get(), end = p.end_angle.get();
        const bool full = std::fabs(end - start) >= FULL_TURN;
        std::vector<float> angles;
        angles.reserve(n);
        for (size_t i = 0; i < n; ++i) angles.push_back(spread_angle(start, end, i, n));
        const bool circles = p.circular.get() || (full ? n < 3 : n < 2);
        // A point at angle a on radii moving from r0 to r1.
        const auto point = [&](float a, float r0, float r1) {
            const float sa = std::sin(a), ca = std::cos(a);
            return std::pair{grid_moving(cx + r0 * sa, cx + r1 * sa, progress),
                             grid_moving(cy - r0 * ca, cy - r1 * ca, progress)};
        };
        if (to.domain) {
            const double lo = std::min(to.domain->first, to.domain->second);
            const double span = std::max(to.domain->first, to.domain->second) - lo;
            const bool from_domain = from && from->domain;
            const double flo = from_domain ? std::min(from->domain->first, from->domain->second) : 0.0;
            const double fspan = from_domain ? std::max(from->domain->first, from->domain->second) - flo : 0.0;
            for (const double v : p.rings.get()) {
                if (!std::isfinite(v)) continue;
                const float r_to = grid_radius(v, lo, span, in_to, out_to);
                const float r_from = from_domain ? grid_radius(v, flo, fspan, in_from, out_from) : r_to;
                if (!std::isfinite(r_to) || !std::isfinite(r_from)) continue;
                if (circles) {
                    const auto [x, y] = point(start, r_from, r_to);
                    painter = pie::move_to(std::move(painter), x, y);
                    const float a0 = start - pie::HALF_PI;
                    const float a1 = full ? a0 + pie::TWO_PI : end - pie::HALF_PI;
                    painter = pie::arc_in(std::move(painter), Var(cx), Var(cy), grid_moving(r_from, r_to, progress),
                                          Var(a0), Var(a1), a1 < a0);
                } else {
                    for (size_t i = 0; i < angles.size(); ++i) {
                        const auto [x, y] = point(angles[i], r_from, r_to);
                        painter = i == 0 ? pie::move_to(std::move(painter), x, y) : pie::line_to(std::move(painter), x, y);
                    }
                    if (full) painter = std::move(painter).close_path();
                }
            }
        }
        if (p.spokes.get())
            for (const float a : angles) {
                const auto [x0, y0] = point(a, in_from, in_to);
                const auto [x1, y1] = point(a, out_from, out_to);
                painter = pie::move_to(std::move(painter), x0, y0);
                painter = pie::line_to(std::move(painter), x1, y1);
            }
        return std::move(painter).stroke();
    };
    return mark_canvas_reaching(ctx, overflow, paint);
}

}  // namespace kiv_base::plot::radial_line
