#include "kiv-base/plot/line.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/mark_canvas.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace kiv_base::plot::line {

namespace {

namespace host = kiv_core::element::host;
namespace op = kiv_core::canvas::op;
namespace path = kiv_core::canvas::path;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::canvas::Num;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

host::Painter line_to(host::Painter p, float x, float y) {
    return std::move(p).path(path::LineTo{Num::of(x), Num::of(y)});
}

// A tween node as a drawing number: its slot while it runs, else the constant.
Num line_tween_num(host::Painter& p, bool running, const kiv_core::element::animated::AnimatedNode& node,
                   float rest) {
    if (!running) return Num::of(rest);
    if (auto live = node.live()) return Num::slot(static_cast<uint16_t>(p.slot(*live)));
    return Num::of(rest);
}

void line_reach(float& m, float y, float height) {
    if (-y > m) m = -y;
    if (y - height > m) m = y - height;
}

}  // namespace

KIV_PROPS_DEFINE(LineProps, KIV_PLOT_LINE_PROPS)

std::pair<Point, Point> natural_controls(std::span<const Point> p, size_t i) {
    const size_t n = p.size();
    const Point& a = p[i == 0 ? 0 : i - 1];
    const Point& b = p[i];
    const Point& c = p[i + 1];
    const Point& d = p[std::min(i + 2, n - 1)];
    return {Point{b.x + (c.x - a.x) / 6.0f, b.y + (c.y - a.y) / 6.0f},
            Point{c.x - (d.x - b.x) / 6.0f, c.y - (d.y - b.y) / 6.0f}};
}

host::Painter trace_range(host::Painter painter, std::span<const Point> p, size_t from, size_t to, Curve curve) {
    const size_t end = std::min(to + 1, p.size());
    switch (curve) {
        case Curve::Linear:
            for (size_t i = from + 1; i < end; ++i) painter = line_to(std::move(painter), p[i].x, p[i].y);
            break;
        case Curve::StepAfter:
            for (size_t i = from + 1; i < end; ++i) {
                painter = line_to(std::move(painter), p[i].x, p[i - 1].y);
                painter = line_to(std::move(painter), p[i].x, p[i].y);
            }
            break;
        case Curve::Natural:
            for (size_t i = from; i + 1 < end; ++i) {
                const auto [c1, c2] = natural_controls(p, i);
                painter = std::move(painter).bezier_curve_to(c1.x, c1.y, c2.x, c2.y, p[i + 1].x, p[i + 1].y);
            }
            break;
    }
    return painter;
}

host::Painter trace(host::Painter painter, std::span<const Point> p, Curve curve) {
    if (p.empty()) return painter;
    return trace_range(std::move(painter), p, 0, p.size() - 1, curve);
}

host::Painter stroke_runs(host::Painter painter, std::span<const Point> p, Curve curve,
                          const std::function<host::Painter(host::Painter)>& open,
                          const std::function<host::Painter(host::Painter)>& close, size_t run) {
    if (p.empty()) return painter;
    const size_t last = p.size() - 1;
    run = std::max<size_t>(run, 1);
    // How far along the curve each run starts, for the dash pattern to carry on (a curved
    // segment counted by its chord).
    double along = 0.0;
    for (size_t from = 0;;) {
        const size_t to = std::min(last, from + run);
        painter = std::move(painter).begin_path();
        if (from > 0) painter = std::move(painter).op(op::LineDashOffset{Num::of(static_cast<float>(along))});
        if (open) painter = open(std::move(painter));
        painter = std::move(painter).path(path::MoveTo{Num::of(p[from].x), Num::of(p[from].y)});
        painter = trace_range(std::move(painter), p, from, to, curve);
        if (close) painter = close(std::move(painter));
        painter = std::move(painter).stroke();
        if (to == last) return painter;
        for (size_t i = from + 1; i <= to; ++i) {
            const double dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
            along += curve == Curve::StepAfter ? std::abs(dx) + std::abs(dy) : std::hypot(dx, dy);
        }
        from = to;
    }
}

host::Painter trace_back(host::Painter painter, std::span<const Point> p, Curve curve) {
    const size_t n = p.size();
    switch (curve) {
        case Curve::Linear:
            for (size_t i = n - 1; i >= 1; --i) painter = line_to(std::move(painter), p[i - 1].x, p[i - 1].y);
            break;
        case Curve::StepAfter:
            for (size_t i = n - 1; i >= 1; --i) {
                painter = line_to(std::move(painter), p[i].x, p[i - 1].y);
                painter = line_to(std::move(painter), p[i - 1].x, p[i - 1].y);
            }
            break;
        case Curve::Natural:
            for (size_t i = n - 1; i >= 1; --i) {
                // The forward segment from i − 1 to i, its control points in reverse order.
                const auto [c1, c2] = natural_controls(p, i - 1);
                painter = std::move(painter).bezier_curve_to(c2.x, c2.y, c1.x, c1.y, p[i - 1].x, p[i - 1].y);
            }
            break;
    }
    return painter;
}

float overflow(std::span<const Point> points, Curve curve, float height) {
    float m = 0.0f;
    for (const Point& pt : points) line_reach(m, pt.y, height);
    if (curve == Curve::Natural && points.size() >= 2)
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const auto [c1, c2] = natural_controls(points, i);
            line_reach(m, c1.y, height);
            line_reach(m, c2.y, height);
        }
    return m;
}

float bleed_of(float reach, float overhang) {
    if (!(overhang > 0.0f)) return 0.0f;
    return (reach > 0.0f && std::isfinite(reach) ? std::ceil(reach) : 0.0f) + overhang;
}

Shared<Point> thinned(const Shared<Point>& points, float pixel_ratio) {
    if (!points || points->size() < 8) return points;
    const float ratio = pixel_ratio > 0.0f && std::isfinite(pixel_ratio) ? pixel_ratio : 1.0f;
    const std::vector<Point>& p = *points;
    const auto column = [ratio](float x) { return std::floor(static_cast<double>(x) * ratio); };
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Point& pt : p) {
        const double c = column(pt.x);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    if (!(hi >= lo)) return points;
    const double columns = hi - lo + 1.0;
    if (!std::isfinite(columns)) return points;
    if (static_cast<double>(p.size()) <= 4.0 * columns) return points;
    std::vector<Point> out;
    out.reserve(static_cast<size_t>(std::min<double>(static_cast<double>(p.size()), 4.0 * columns + 8.0)));
    size_t start = 0;
    while (start < p.size()) {
        const double c = column(p[start].x);
        size_t end = start + 1;
        size_t low = start, high = start;
        while (end < p.size() && column(p[end].x) == c) {
            if (p[end].y < p[low].y) low = end;
            if (p[end].y > p[high].y) high = end;
            ++end;
        }
        if (end - start <= 4) {
            out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(start),
                       p.begin() + static_cast<std::ptrdiff_t>(end));
        } else {
            std::array<size_t, 4> keep{start, low, high, end - 1};
            std::sort(keep.begin(), keep.end());
            for (size_t k = 0; k < keep.size(); ++k)
                if (k == 0 || keep[k] != keep[k - 1]) out.push_back(p[keep[k]]);
        }
        start = end;
    }
    return share(std::move(out));
}

bool tweening(const PlotContext& context, ValueScale scale) {
    const bool x = context.x_tween.moving.get();
    const bool v = (scale == ValueScale::Y2 ? context.y2_tween : context.y_tween).moving.get();
    return x || v;
}

host::Painter push_tweens(host::Painter p, const PlotContext& context, ValueScale scale, bool value_axis) {
    const tween::Tween& tx = context.x_tween;
    const tween::Tween& ty = scale == ValueScale::Y2 ? context.y2_tween : context.y_tween;
    const bool x_on = tx.moving.get();
    const bool y_on = value_axis && ty.moving.get();
    const Num kx = line_tween_num(p, x_on, tx.scale, 1.0f);
    const Num bx = line_tween_num(p, x_on, tx.offset, 0.0f);
    const Num ky = line_tween_num(p, y_on, ty.scale, 1.0f);
    const Num by = line_tween_num(p, y_on, ty.offset, 0.0f);
    return std::move(p).save().op(op::Transform{{kx, Num::of(0), Num::of(0), ky, bx, by}});
}

// --- the mark ---

namespace {

void line_anchor_place(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::length(r, StyleKey::Width, kiv_core::geometry::Length(kiv_core::geometry::Points(0)));
    setters::length(r, StyleKey::Height, kiv_core::geometry::Length(kiv_core::geometry::Points(0)));
    setters::keyword(r, StyleKey::AlignItems, "center");
    setters::keyword(r, StyleKey::JustifyContent, "center");
}

void line_full(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                     kiv_core::geometry::Points(0));
}

using LineDotKey = std::pair<uint32_t, ValueScale>;

ElNode line_dot(const PlotContext& ctx, Memo<Shared<Point>> top, LineDotKey key,
                Prop<std::optional<SharedString>> dot_class, Prop<Style> dot_style) {
    const uint32_t i = key.first;
    const ValueScale s = key.second;
    const auto x = kiv_core::element::ambient::animated_value(0.0f);
    const auto y = kiv_core::element::ambient::animated_value(0.0f);
    const tween::Tween tx = ctx.x_tween;
    const tween::Tween ty = s == ValueScale::Y2 ? ctx.y2_tween : ctx.y_tween;
    reactive::create_effect([tx, ty, top, i, x, y] {
        const bool moving = tx.moving.get();
        const bool moving_y = ty.moving.get();
        if (!moving && !moving_y) return;
        const Shared<Point> points = top.get();
        if (!points || i >= points->size()) return;
        x.set((*points)[i].x);
        y.set((*points)[i].y);
    });
    const auto shift_x = tx.scale.math(MathOp::Subtract, 1.0f).math(MathOp::Multiply, x.node()).math(MathOp::Add, tx.offset);
    const auto shift_y = ty.scale.math(MathOp::Subtract, 1.0f).math(MathOp::Multiply, y.node()).math(MathOp::Add, ty.offset);
    namespace part = kiv_core::element::style::transform_part;
    return View()
        .style_with(line_anchor_place)
        .style_with([top, i](StyleRefinement& r) {
            const Shared<Point> points = top.get();
            if (!points || i >= points->size()) return;
            setters::length(r, StyleKey::Left, kiv_core::geometry::Length(kiv_core::geometry::Points((*points)[i].x)));
            setters::length(r, StyleKey::Top, kiv_core::geometry::Length(kiv_core::geometry::Points((*points)[i].y)));
        })
        .pointer_events(PointerEvents::None)
        .bind_transform(part::TRANSLATE_X, shift_x)
        .bind_transform(part::TRANSLATE_Y, shift_y)
        .child(View()
                   .style_with([](StyleRefinement& r) {
                       setters::number(r, StyleKey::FlexGrow, 0.0f);
                       setters::number(r, StyleKey::FlexShrink, 0.0f);
                   })
                   .app_class(dot_class)
                   .inline_style(dot_style))
        .into_element();
}

}  // namespace

// Line and area dots past this many are not made: the line still draws every point.
constexpr size_t LINE_MAX_DOTS = 10000;

ElNode Line::view(Props& props, uint32_t) {
    const std::optional<PlotContext> context = plot_context();
    const auto dot = props.dot;
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Line");
        auto none = kiv_core::element::flow::when([dot] { return dot.get() && false; },
                                                  [] { return View().into_element(); });
        return View().style_with(line_full).pointer_events(PointerEvents::None).child(std::move(none)).into_element();
    }
    const PlotContext ctx = *context;
    const series::Series s = series::Series::new_(ctx, props.data, props.x, props.y, props.scale,
                                                  [] { return std::optional<RowAccessor>(); });
    series::Series::join(s, ctx, props.hover_dot_class, props.hover_dot_style);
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
    const Memo<Shared<Point>> top = s.top;
    const auto size = ctx.size;
    const Memo<float> reach = reactive::computed([top, curve, size] {
        const Shared<Point> points = top.get();
        if (!points) return 0.0f;
        return overflow(*points, curve.get(), size.get().height);
    });
    const Memo<Shared<Point>> drawn = reactive::computed(
        [top] { return thinned(top.get(), kiv_core::element::ambient::pixel_ratio()); });
    auto paint = [ctx, colors, curve, scale, drawn, reach](host::Painter p) {
        const std::optional<scale::Hsla> first = series::first_color(colors.get());
        p = std::move(p)
                .stroke_style_from_view(first ? host::ViewColor::fixed(*first) : host::ViewColor::current_color())
                .line_width_from_view()
                .line_dash_from_view();
        const Shared<Point> points = drawn.get();
        if (!points || points->empty()) return p;
        p = ctx.clip(std::move(p), bleed_of(reach.get(), mark_overhang()));
        const ValueScale on = scale.get();
        const bool moving = tweening(ctx, on);
        std::function<host::Painter(host::Painter)> open, close;
        if (moving) {
            open = [&ctx, on](host::Painter q) { return push_tweens(std::move(q), ctx, on, true); };
            close = [](host::Painter q) { return std::move(q).restore(); };
        }
        return stroke_runs(std::move(p), *points, curve.get(), open, close);
    };
    auto canvas = mark_canvas_with(ctx, [reach] { return reach.get(); }, paint, [] { return host::Painter{}; });
    const auto dot_class = props.dot_class;
    const auto dot_style = props.dot_style;
    auto dots = kiv_core::element::flow::when(
        [dot] { return dot.get(); },
        [ctx, top, scale, dot_class, dot_style, warned = std::make_shared<bool>(false)] {
            auto keys = [top, scale, warned] {
                const Shared<Point> points = top.get();
                const ValueScale on = scale.get();
                size_t n = points ? points->size() : 0;
                if (n > LINE_MAX_DOTS) {
                    if (!*warned) {
                        *warned = true;
                        kiv_core::log::warn("kiv_base::plot", "a line shows dots on its first {} points only",
                                            LINE_MAX_DOTS);
                    }
                    n = LINE_MAX_DOTS;
                }
                std::vector<LineDotKey> out;
                out.reserve(n);
                for (size_t i = 0; i < n; ++i) out.emplace_back(static_cast<uint32_t>(i), on);
                return out;
            };
            return View()
                .style_with(line_full)
                .pointer_events(PointerEvents::None)
                .child(kiv_core::element::flow::each(
                    keys,
                    [](const LineDotKey& k) { return std::pair<uint32_t, uint8_t>(k.first, uint8_t(k.second)); },
                    [ctx, top, dot_class, dot_style](reactive::ReadSignal<LineDotKey> item,
                                                     reactive::ReadSignal<size_t>) -> ElNode {
                        return line_dot(ctx, top, item.get_untracked(), dot_class, dot_style);
                    }))
                .into_element();
        });
    return layer(View()
                     .style_with(line_full)
                     .pointer_events(PointerEvents::None)
                     .child(std::move(canvas))
                     .child(std::move(dots))
                     .into_element());
}

}  // namespace kiv_base::plot::line
