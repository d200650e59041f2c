#include "kiv-base/plot/marks/area.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot::area {

namespace {

namespace host = kiv_core::element::host;
namespace path = kiv_core::canvas::path;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::canvas::Num;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

void area_full(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                     kiv_core::geometry::Points(0));
}

// How far both edges reach beyond the plot.
float area_reach(const Shared<Point>& top, const Shared<Point>& base, Curve curve, float height) {
    float m = 0.0f;
    if (top) m = std::max(m, line::overflow(*top, curve, height));
    if (base) m = std::max(m, line::overflow(*base, curve, height));
    return m;
}

// The outline's way back from `last` to its first point `first`: along the band's edges where that
// side leaves it. It is drawn under the transform the rest of the outline had, before closing.
host::Painter area_back_to_start(host::Painter p, Point last, Point first, const line::Band& band) {
    if (!band.holds(last) || !band.holds(first)) p = line::band_line(std::move(p), last, first, &band);
    return p;
}

// The pad of the enter clip: the bleed, no further than the canvas reaches however far the edges.
float area_pad(float reach) {
    return std::min(line::bleed_of(reach, mark_overhang()), MAX_MARK_OVERFLOW + mark_overhang());
}

}  // namespace

KIV_PROPS_DEFINE(AreaProps, KIV_PLOT_AREA_PROPS)

kiv_core::element::value::Decoded<AreaY0> AreaY0::from_js(kiv_core::element::JsIn v) {
    using kiv_core::element::JsKind;
    switch (v.kind()) {
        case JsKind::Number:
            return AreaY0{*v.as_number()};
        case JsKind::String:
        case JsKind::Function: {
            auto accessor = RowAccessor::from_js(v);
            if (!accessor) return tl::make_unexpected(std::move(accessor.error()));
            return AreaY0{std::move(*accessor)};
        }
        default:
            return tl::make_unexpected(v.expected("a number, a field name or a function of a row"));
    }
}

float area_base(const std::optional<AreaY0>& y0, ValueScale scale, const PlotContext& context) {
    const scale::AxisMap map = context.map_of(axis_of(scale)).get();
    if (y0) {
        if (const std::optional<double> v = y0->number()) {
            const std::optional<float> at = map.tick(*v);
            return at && std::isfinite(*at) ? *at : 0.0f;
        }
    }
    if (const auto* linear = std::get_if<scale::Linear>(&map.kind)) return linear->start;
    return context.size.get().height;
}

host::Painter area_outline(host::Painter p, const PlotContext& context, std::span<const Point> top,
                           std::span<const Point> base, Curve curve, const std::optional<AreaY0>& y0,
                           ValueScale scale) {
    const bool x_moving = context.x_tween.moving.get();
    const bool moving = line::tweening(context, scale);
    const line::Band band = line::band_of(context, scale);
    p = std::move(p).begin_path();
    if (moving) p = line::push_tweens(std::move(p), context, scale, true);
    p = line::band_move(std::move(p), top.front(), &band);
    p = line::trace(std::move(p), top, curve, &band);
    if (!base.empty()) {
        p = line::band_line(std::move(p), top.back(), base.back(), &band);
        p = line::trace_back(std::move(p), base, curve, &band);
        p = area_back_to_start(std::move(p), base.front(), top.front(), band);
        if (moving) p = std::move(p).restore();
        return std::move(p).close_path();
    }
    const float yb = area_base(y0, scale, context);
    const bool numbered = y0 && y0->number().has_value();
    // A pixel baseline (no number `y0`) does not follow the value axis's tween.
    if (moving && !numbered) {
        p = std::move(p).restore();
        if (x_moving) p = line::push_tweens(std::move(p), context, scale, false);
    }
    p = line::band_line(std::move(p), top.back(), Point{top.back().x, yb}, &band);
    p = line::band_line(std::move(p), Point{top.back().x, yb}, Point{top.front().x, yb}, &band);
    p = area_back_to_start(std::move(p), Point{top.front().x, yb}, top.front(), band);
    if (numbered ? moving : x_moving) p = std::move(p).restore();
    return std::move(p).close_path();
}

ElNode Area::view(Props& props, uint32_t node) {
    const std::optional<PlotContext> context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Area");
        return View().style_with(area_full).pointer_events(PointerEvents::None).into_element();
    }
    const PlotContext ctx = *context;
    const auto y0 = props.y0;
    const series::Series s = series::Series::new_(ctx, props.data, props.x, props.y1, props.scale,
                                                  [y0]() -> std::optional<RowAccessor> {
                                                      const std::optional<AreaY0> base = y0.get();
                                                      if (base && base->accessor()) return *base->accessor();
                                                      return std::nullopt;
                                                  });
    series::Series::join(s, ctx, props.hover_dot_class, props.hover_dot_style, [y0]() -> std::optional<double> {
        const std::optional<AreaY0> base = y0.get();
        return base ? base->number() : std::nullopt;
    });
    const auto data = props.data;
    const Prop<Rows> plot_rows = ctx.data;
    const auto color = props.color;
    const auto texts = series::texts(
        [data, plot_rows] {
            std::optional<Rows> own = data.get();
            return own ? std::move(*own) : plot_rows.get();
        },
        [color] { return color.get(); });
    const auto colors = series::colors(ctx, texts);
    const auto curve = props.curve;
    const auto scale = props.scale;
    const auto size = ctx.size;
    const Memo<Shared<Point>> top = s.top;
    const Memo<Shared<Point>> base = s.base;
    const Memo<float> reach = reactive::computed(
        [top, base, curve, size] { return area_reach(top.get(), base.get(), curve.get(), size.get().height); });
    const Memo<Shared<Point>> top_drawn = reactive::computed(
        [top] { return line::thinned(top.get(), kiv_core::element::ambient::pixel_ratio()); });
    const Memo<Shared<Point>> base_drawn = reactive::computed(
        [base] { return line::thinned(base.get(), kiv_core::element::ambient::pixel_ratio()); });
    const auto background_class = props.background_class;
    const auto background_style = props.background_style;
    auto has_background = [background_class, background_style] {
        return background_class.get().has_value() || !(background_style.get() == Style{});
    };
    auto paint = [ctx, colors, curve, scale, y0, top_drawn, base_drawn, reach, has_background](host::Painter p) {
        const std::optional<scale::Hsla> first = series::first_color(colors.get());
        const host::ViewColor fallback = has_background() ? host::ViewColor::none()
                                         : first          ? host::ViewColor::fixed(*first)
                                                          : host::ViewColor::current_color();
        p = std::move(p).fill_style_from_view(fallback);
        const Shared<Point> t = top_drawn.get();
        if (!t || t->empty()) return p;
        const Shared<Point> b = base_drawn.get();
        const ValueScale on = scale.get();
        const Curve how = curve.get();
        p = ctx.clip(std::move(p), area_pad(reach.get()));
        p = area_outline(std::move(p), ctx, *t, b ? std::span<const Point>(*b) : std::span<const Point>(), how,
                         y0.get(), on);
        p = std::move(p).fill();
        // The top edge shows only where a stroke style reaches the canvas.
        p = std::move(p)
                .stroke_style_from_view(host::ViewColor::none())
                .line_width_from_view()
                .line_dash_from_view()
                .begin_path();
        const bool moving = line::tweening(ctx, on);
        const line::Band band = line::band_of(ctx, on);
        if (moving) p = line::push_tweens(std::move(p), ctx, on, true);
        p = line::band_move(std::move(p), t->front(), &band);
        p = line::trace(std::move(p), *t, how, &band);
        if (moving) p = std::move(p).restore();
        return std::move(p).stroke();
    };
    auto background = kiv_core::element::flow::when(
        has_background, [ctx, curve, scale, y0, top_drawn, base_drawn, reach, background_class, background_style] {
            auto fill = [ctx, curve, scale, y0, top_drawn, base_drawn, reach](host::Painter p) {
                const Shared<Point> t = top_drawn.get();
                if (!t || t->empty()) return std::move(p).begin_path().fill_background_from_view(0, 0, 0, 0);
                const Shared<Point> b = base_drawn.get();
                const ValueScale on = scale.get();
                float lo = t->front().y, hi = t->front().y;
                for (const Point& pt : *t) lo = std::min(lo, pt.y), hi = std::max(hi, pt.y);
                if (b && !b->empty()) {
                    for (const Point& pt : *b) lo = std::min(lo, pt.y), hi = std::max(hi, pt.y);
                } else {
                    const float yb = area_base(y0.get(), on, ctx);
                    lo = std::min(lo, yb);
                    hi = std::max(hi, yb);
                }
                const float x0 = t->front().x, x1 = t->back().x;
                p = ctx.clip(std::move(p), area_pad(reach.get()));
                p = area_outline(std::move(p), ctx, *t, b ? std::span<const Point>(*b) : std::span<const Point>(),
                                 curve.get(), y0.get(), on);
                return std::move(p).fill_background_from_view(std::min(x0, x1), lo, std::abs(x1 - x0), hi - lo);
            };
            return mark_canvas_view(ctx, [reach] { return reach.get(); }, fill, [] { return host::Painter{}; })
                .app_class(background_class)
                .inline_style(background_style)
                .into_element();
        });
    auto canvas = mark_canvas_with(ctx, [reach] { return reach.get(); }, paint, [] { return host::Painter{}; });
    return layer(View()
                     .style_with(area_full)
                     .pointer_events(PointerEvents::None)
                     .child(std::move(background))
                     .child(std::move(canvas))
                     .into_element());
}

}  // namespace kiv_base::plot::area
