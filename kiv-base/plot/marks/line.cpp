#include "kiv-base/plot/marks/line.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_canvas.h"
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

// --- keeping a path within a band ---

struct BandPoint {
    double x, y;
};

// Draws segments into `painter` from its current point, the parts beyond `band` along its edges.
// A segment wholly inside records as it would without the band.
class BandPen {
public:
    BandPen(host::Painter& painter, const Band& band, Point at) : m_p(painter), m_band(band) {
        m_last = clamped({at.x, at.y});
    }

    void line(Point a, Point b) {
        if (m_band.holds(a) && m_band.holds(b)) {
            record_line(b.x, b.y);
            return;
        }
        const BandPoint from{a.x, a.y}, to{b.x, b.y};
        // Where the segment crosses an edge, in order: each piece between two crossings lies on
        // one side of every edge, so its points brought onto the band make a straight piece too.
        std::array<double, 4> cuts{};
        size_t n = 0;
        const auto cut = [&](double s, double e, double edge) {
            if (!std::isfinite(edge) || !((s < edge && e > edge) || (s > edge && e < edge))) return;
            const double t = (edge - s) / (e - s);
            if (t > 0.0 && t < 1.0) cuts[n++] = t;
        };
        cut(from.x, to.x, m_band.x0), cut(from.x, to.x, m_band.x1);
        cut(from.y, to.y, m_band.y0), cut(from.y, to.y, m_band.y1);
        std::sort(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(n));
        for (size_t i = 0; i < n; ++i)
            to_point(clamped({from.x + (to.x - from.x) * cuts[i], from.y + (to.y - from.y) * cuts[i]}));
        to_point(clamped(to));
    }

    void cubic(Point a, Point c1, Point c2, Point b) {
        if (m_band.holds(a) && m_band.holds(c1) && m_band.holds(c2) && m_band.holds(b)) {
            record_cubic(c1.x, c1.y, c2.x, c2.y, b.x, b.y);
            return;
        }
        piece({BandPoint{a.x, a.y}, BandPoint{c1.x, c1.y}, BandPoint{c2.x, c2.y}, BandPoint{b.x, b.y}}, 0);
    }

private:
    // Halvings of a curve piece that still crosses an edge, at most: a curve from the plot to a
    // point 10^13 points away reaches a hundredth of a point in about 50.
    static constexpr int DEPTH = 64;

    BandPoint clamped(BandPoint q) const {
        return {std::clamp(q.x, static_cast<double>(m_band.x0), static_cast<double>(m_band.x1)),
                std::clamp(q.y, static_cast<double>(m_band.y0), static_cast<double>(m_band.y1))};
    }
    bool crosses(double lo, double hi, float edge) const { return lo < edge && hi > edge; }

    void record_line(float x, float y) {
        m_p.drawing.ops.emplace_back(std::in_place_type<op::Path>, path::LineTo{Num::of(x), Num::of(y)});
        m_last = {x, y};
    }
    void record_cubic(float ax, float ay, float bx, float by, float x, float y) {
        m_p.drawing.ops.emplace_back(std::in_place_type<op::Path>,
                                     path::BezierCurveTo{Num::of(ax), Num::of(ay), Num::of(bx), Num::of(by),
                                                         Num::of(x), Num::of(y)});
        m_last = {x, y};
    }
    // A straight piece to a point on or inside the band, none where the path already is.
    void to_point(BandPoint q) {
        const float x = static_cast<float>(q.x), y = static_cast<float>(q.y);
        if (static_cast<double>(x) == m_last.x && static_cast<double>(y) == m_last.y) return;
        record_line(x, y);
    }

    void piece(const std::array<BandPoint, 4>& c, int depth) {
        double lx = c[0].x, hx = c[0].x, ly = c[0].y, hy = c[0].y;
        for (const BandPoint& q : c) lx = std::min(lx, q.x), hx = std::max(hx, q.x), ly = std::min(ly, q.y), hy = std::max(hy, q.y);
        const bool split = crosses(lx, hx, m_band.x0) || crosses(lx, hx, m_band.x1) || crosses(ly, hy, m_band.y0) ||
                           crosses(ly, hy, m_band.y1);
        if (!split) {
            // On one side of every edge: the piece brought onto the band is the curve through its
            // control points brought there.
            const BandPoint a = clamped(c[1]), b = clamped(c[2]), e = clamped(c[3]);
            const float ex = static_cast<float>(e.x), ey = static_cast<float>(e.y);
            const auto here = [this](BandPoint q) {
                return static_cast<double>(static_cast<float>(q.x)) == m_last.x &&
                       static_cast<double>(static_cast<float>(q.y)) == m_last.y;
            };
            if (here(a) && here(b) && here(e)) return;
            record_cubic(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x),
                         static_cast<float>(b.y), ex, ey);
            return;
        }
        if (depth >= DEPTH || (hx - lx < 1.0 / 64 && hy - ly < 1.0 / 64)) {
            to_point(clamped(c[3]));
            return;
        }
        const auto mid = [](BandPoint p, BandPoint q) { return BandPoint{(p.x + q.x) * 0.5, (p.y + q.y) * 0.5}; };
        const BandPoint ab = mid(c[0], c[1]), bc = mid(c[1], c[2]), cd = mid(c[2], c[3]);
        const BandPoint abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
        piece({c[0], ab, abc, m}, depth + 1);
        piece({m, bcd, cd, c[3]}, depth + 1);
    }

    host::Painter& m_p;
    Band m_band;
    BandPoint m_last{};
};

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

Band band_of(float width, float height, bool x_free, bool y_free) {
    constexpr float FREE = std::numeric_limits<float>::infinity();
    return Band{x_free ? -FREE : -BAND_REACH, y_free ? -FREE : -BAND_REACH, x_free ? FREE : width + BAND_REACH,
                y_free ? FREE : height + BAND_REACH};
}

host::Painter band_move(host::Painter painter, Point at, const Band* band) {
    if (band && !band->holds(at))
        at = Point{std::clamp(at.x, band->x0, band->x1), std::clamp(at.y, band->y0, band->y1)};
    return std::move(painter).path(path::MoveTo{Num::of(at.x), Num::of(at.y)});
}

host::Painter band_line(host::Painter painter, Point from, Point to, const Band* band) {
    if (!band) return line_to(std::move(painter), to.x, to.y);
    BandPen(painter, *band, from).line(from, to);
    return painter;
}

host::Painter trace_range(host::Painter painter, std::span<const Point> p, size_t from, size_t to, Curve curve,
                          const Band* band) {
    const size_t end = std::min(to + 1, p.size());
    if (band && from < end) {
        BandPen pen(painter, *band, p[from]);
        switch (curve) {
            case Curve::Linear:
                for (size_t i = from + 1; i < end; ++i) pen.line(p[i - 1], p[i]);
                break;
            case Curve::StepAfter:
                for (size_t i = from + 1; i < end; ++i) {
                    const Point corner{p[i].x, p[i - 1].y};
                    pen.line(p[i - 1], corner);
                    pen.line(corner, p[i]);
                }
                break;
            case Curve::Natural:
                for (size_t i = from; i + 1 < end; ++i) {
                    const auto [c1, c2] = natural_controls(p, i);
                    pen.cubic(p[i], c1, c2, p[i + 1]);
                }
                break;
        }
        return painter;
    }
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

host::Painter trace(host::Painter painter, std::span<const Point> p, Curve curve, const Band* band) {
    if (p.empty()) return painter;
    return trace_range(std::move(painter), p, 0, p.size() - 1, curve, band);
}

host::Painter stroke_runs(host::Painter painter, std::span<const Point> p, Curve curve,
                          const std::function<host::Painter(host::Painter)>& open,
                          const std::function<host::Painter(host::Painter)>& close, size_t run, const Band* band) {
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
        painter = band_move(std::move(painter), p[from], band);
        painter = trace_range(std::move(painter), p, from, to, curve, band);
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

host::Painter trace_back(host::Painter painter, std::span<const Point> p, Curve curve, const Band* band) {
    const size_t n = p.size();
    if (band && n > 0) {
        BandPen pen(painter, *band, p[n - 1]);
        for (size_t i = n - 1; i >= 1; --i) {
            switch (curve) {
                case Curve::Linear:
                    pen.line(p[i], p[i - 1]);
                    break;
                case Curve::StepAfter: {
                    const Point corner{p[i].x, p[i - 1].y};
                    pen.line(p[i], corner);
                    pen.line(corner, p[i - 1]);
                    break;
                }
                case Curve::Natural: {
                    const auto [c1, c2] = natural_controls(p, i - 1);
                    pen.cubic(p[i], c2, c1, p[i - 1]);
                    break;
                }
            }
        }
        return painter;
    }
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

Band band_of(const PlotContext& context, ValueScale scale) {
    const PlotSize box = context.size.get();
    const bool x_free = context.x_tween.moving.get();
    const bool y_free = (scale == ValueScale::Y2 ? context.y2_tween : context.y_tween).moving.get();
    return band_of(box.width, box.height, x_free, y_free);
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

ElNode Line::view(Props& props, uint32_t node) {
    const std::optional<PlotContext> context = plot_context(node);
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
        // The clip reaches no further than the canvas does, however far the curve.
        p = ctx.clip(std::move(p), std::min(bleed_of(reach.get(), mark_overhang()), MAX_MARK_OVERFLOW + mark_overhang()));
        const ValueScale on = scale.get();
        const bool moving = tweening(ctx, on);
        std::function<host::Painter(host::Painter)> open, close;
        if (moving) {
            open = [&ctx, on](host::Painter q) { return push_tweens(std::move(q), ctx, on, true); };
            close = [](host::Painter q) { return std::move(q).restore(); };
        }
        const Band band = band_of(ctx, on);
        return stroke_runs(std::move(p), *points, curve.get(), open, close, STROKE_RUN, &band);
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
