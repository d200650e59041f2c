#include "kiv-base/plot/radial/radial_line.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_canvas.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_base::plot::radial_line {

namespace {

namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::canvas::Num;
using kiv_core::element::builder::View;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

// Radii this far out are drawn at this distance: a path never reaches where the canvas can no
// longer place its points.
constexpr float RADIAL_FAR = 1.0e6f;

// The canvas margin an outline's stroke needs beyond the plot of `size`.
float radial_overflow(const Segs& stroke, const PlotSize& size) {
    float out = 0.0f;
    const auto reach = [&](const Point& p) {
        out = std::max({out, -p.x, p.x - size.width, -p.y, p.y - size.height});
    };
    for (const Seg& s : stroke) {
        if (s.kind == SegKind::Close) continue;
        if (s.kind == SegKind::Cubic)
            for (const Point& p : s.points) reach(p);
        else
            reach(s.points[0]);
    }
    return out;
}

}  // namespace

KIV_PROPS_DEFINE(RadialLineProps, KIV_RADIAL_LINE_PROPS)

// --- poses ---

Polar lerp(const Polar& from, const Polar& to, float t) {
    Polar out;
    if (from.domain && to.domain)
        out.domain = std::pair{pie::lerp_double(from.domain->first, to.domain->first, t),
                               pie::lerp_double(from.domain->second, to.domain->second, t)};
    else
        out.domain = to.domain;
    out.inner = pie::lerp(from.inner, to.inner, t);
    out.outer = pie::lerp(from.outer, to.outer, t);
    std::vector<std::pair<uint32_t, size_t>> index;
    index.reserve(from.spokes.size());
    for (size_t i = 0; i < from.spokes.size(); ++i) index.emplace_back((*from.spokes.items)[i].row, i);
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Spoke> spokes;
    spokes.reserve(to.spokes.size());
    for (const Spoke& s : to.spokes) {
        auto it = std::lower_bound(index.begin(), index.end(), s.row,
                                   [](const auto& e, uint32_t row) { return e.first < row; });
        if (it != index.end() && it->first == s.row) {
            const Spoke& a = (*from.spokes.items)[it->second];
            spokes.push_back({pie::lerp_double(a.value, s.value, t), s.row, pie::lerp_float(a.angle, s.angle, t)});
        } else {
            spokes.push_back(s);
        }
    }
    out.spokes = share(std::move(spokes));
    return out;
}

GridShape lerp(const GridShape& from, const GridShape& to, float t) {
    GridShape out;
    if (from.domain && to.domain)
        out.domain = std::pair{pie::lerp_double(from.domain->first, to.domain->first, t),
                               pie::lerp_double(from.domain->second, to.domain->second, t)};
    else
        out.domain = to.domain;
    out.inner = pie::lerp(from.inner, to.inner, t);
    out.outer = pie::lerp(from.outer, to.outer, t);
    return out;
}

Memo<Domain> radial_domain(const PlotContext& context) {
    const auto y_map = context.y_map;
    return reactive::computed([y_map]() -> Domain {
        const scale::AxisMap map = y_map.get();
        if (const auto* linear = std::get_if<scale::Linear>(&map.kind))
            return std::pair{linear->lo, linear->lo + linear->span};
        return std::nullopt;
    });
}

float spread_angle(float start, float end, size_t i, size_t n) {
    const bool full = std::fabs(end - start) >= FULL_TURN;
    const size_t d = full ? n : (n > 0 ? n - 1 : 0);
    if (d == 0) return start;
    return start + (end - start) * static_cast<float>(i) / static_cast<float>(d);
}

// --- frames ---

Frame Polar::frame(const PlotSize& size) const {
    Frame f;
    const float half = pie::half_side(size);
    f.inner = std::min(pie::resolve(inner, half), RADIAL_FAR);
    f.outer = std::min(pie::resolve(outer, half), RADIAL_FAR);
    f.centre = {size.width * 0.5f, size.height * 0.5f};
    if (!domain) return f;
    const double lo = std::min(domain->first, domain->second);
    const double span = std::max(domain->first, domain->second) - lo;
    f.vertices.reserve(spokes.size());
    for (const Spoke& s : spokes) {
        if (!std::isfinite(s.value) || !std::isfinite(s.angle)) continue;
        const float t = span == 0.0 ? 0.5f : static_cast<float>((s.value - lo) / span);
        const float r = f.inner + t * (f.outer - f.inner);
        if (!std::isfinite(r)) continue;
        f.vertices.push_back({s.row, s.angle, std::clamp(r, -RADIAL_FAR, RADIAL_FAR)});
    }
    return f;
}

Frame Frame::grown() const {
    Frame out = *this;
    for (Vertex& v : out.vertices) v.radius = inner;
    return out;
}

std::vector<Vertex> Frame::toward(const std::vector<Vertex>& target) const {
    std::vector<std::pair<uint32_t, size_t>> index;
    index.reserve(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) index.emplace_back(vertices[i].row, i);
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Vertex> out;
    out.reserve(target.size());
    for (const Vertex& v : target) {
        auto it = std::lower_bound(index.begin(), index.end(), v.row,
                                   [](const auto& e, uint32_t row) { return e.first < row; });
        if (it != index.end() && it->first == v.row)
            out.push_back(vertices[it->second]);
        else
            out.push_back({v.row, v.angle, inner});
    }
    return out;
}

Point Frame::point(const Vertex& v) const {
    return {centre.x + std::sin(v.angle) * v.radius, centre.y - std::cos(v.angle) * v.radius};
}

// --- paths ---

bool Seg::operator==(const Seg& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case SegKind::Move:
    case SegKind::Line: return points[0] == o.points[0];
    case SegKind::Cubic: return points == o.points;
    case SegKind::Close: return true;
    }
    return true;
}

void trace(Segs& out, const std::vector<Point>& points, Curve curve, bool closed, SegKind first) {
    const size_t n = points.size();
    if (n == 0) return;
    out.push_back(Seg{first, {points[0]}});
    const size_t k = n < 3 || !closed ? n - 1 : n;
    const auto at = [&](size_t j) -> const Point& { return points[j % n]; };
    switch (curve) {
    case Curve::Linear:
        for (size_t j = 1; j <= k; ++j) out.push_back(Seg{SegKind::Line, {at(j)}});
        break;
    case Curve::StepAfter:
        for (size_t j = 0; j < k; ++j) {
            out.push_back(Seg{SegKind::Line, {Point{at(j + 1).x, at(j).y}}});
            out.push_back(Seg{SegKind::Line, {at(j + 1)}});
        }
        break;
    case Curve::Natural:
        for (size_t j = 0; j < k; ++j) {
            const bool loop = closed && n > 2;
            const Point& p1 = at(j);
            const Point& p2 = at(j + 1);
            const Point& p0 = loop ? at(j + n - 1) : points[j == 0 ? 0 : j - 1];
            const Point& p3 = loop ? at(j + 2) : points[std::min(j + 2, n - 1)];
            const Point c1{p1.x + (p2.x - p0.x) / 6.0f, p1.y + (p2.y - p0.y) / 6.0f};
            const Point c2{p2.x - (p3.x - p1.x) / 6.0f, p2.y - (p3.y - p1.y) / 6.0f};
            out.push_back(Seg{SegKind::Cubic, {c1, c2, p2}});
        }
        break;
    }
    if (closed && n > 2) out.push_back(Seg{SegKind::Close, {}});
}

Outline Outline::of(const Frame& frame, Curve curve, bool closed, bool hollow) {
    Outline o;
    std::vector<Point> points;
    points.reserve(frame.vertices.size());
    for (const Vertex& v : frame.vertices) points.push_back(frame.point(v));
    trace(o.stroke, points, curve, closed, SegKind::Move);
    o.fill = o.stroke;
    if (points.size() < 2) return o;
    std::vector<Point> inner;
    inner.reserve(points.size());
    for (auto it = frame.vertices.rbegin(); it != frame.vertices.rend(); ++it)
        inner.push_back(frame.point(Vertex{it->row, it->angle, frame.inner}));
    const bool loop = closed && points.size() > 2;
    if (!loop) {
        if (hollow)
            trace(o.fill, inner, curve, false, SegKind::Line);
        else
            o.fill.push_back(Seg{SegKind::Line, {frame.centre}});
        o.fill.push_back(Seg{SegKind::Close, {}});
    } else if (hollow) {
        trace(o.fill, inner, curve, true, SegKind::Move);
    }
    return o;
}

// Records `to`, moving from `from` under its progress; a number the drawing has no slot left for
// is drawn where it ends, said once under `said`.
host::Painter record(host::Painter painter, const Segs& to,
                     const std::optional<std::pair<const Segs*, pie::AnimatedNode>>& from, bool& said) {
    static const float UNIT[] = {0.0f, 1.0f};
    const auto coordinate = [&](size_t i, size_t k, bool y) -> Var {
        const Point& p = to[i].points[k];
        const float end = y ? p.y : p.x;
        if (!from || i >= from->first->size()) return Var(end);
        const Point& q = (*from->first)[i].points[k];
        const float begin = y ? q.y : q.x;
        if (begin == end) return Var(end);
        const float values[] = {begin, end};
        return Var::of(from->second.interpolate(UNIT, values), end);
    };
    for (size_t i = 0; i < to.size(); ++i) {
        switch (to[i].kind) {
        case SegKind::Move: {
            const Num x = pie::num(painter, coordinate(i, 0, false), said);
            const Num y = pie::num(painter, coordinate(i, 0, true), said);
            painter = std::move(painter).path(kiv_core::canvas::path::MoveTo{x, y});
            break;
        }
        case SegKind::Line: {
            const Num x = pie::num(painter, coordinate(i, 0, false), said);
            const Num y = pie::num(painter, coordinate(i, 0, true), said);
            painter = std::move(painter).path(kiv_core::canvas::path::LineTo{x, y});
            break;
        }
        case SegKind::Cubic: {
            Num n[6];
            for (size_t k = 0; k < 3; ++k) {
                n[2 * k] = pie::num(painter, coordinate(i, k, false), said);
                n[2 * k + 1] = pie::num(painter, coordinate(i, k, true), said);
            }
            painter = std::move(painter).path(kiv_core::canvas::path::BezierCurveTo{n[0], n[1], n[2], n[3], n[4], n[5]});
            break;
        }
        case SegKind::Close: painter = std::move(painter).close_path(); break;
        }
    }
    return painter;
}

std::optional<uint32_t> spoke_at(const Frame& frame, Point p) {
    const float dx = p.x - frame.centre.x, dy = p.y - frame.centre.y;
    const float distance = std::hypot(dx, dy);
    if (!(distance <= frame.outer) || frame.vertices.empty()) return std::nullopt;
    const float t = std::atan2(dy, dx) + pie::HALF_PI;
    std::optional<uint32_t> best;
    float nearest = 0.0f;
    for (const Vertex& v : frame.vertices) {
        float d = std::fmod(t - v.angle, pie::TWO_PI);
        if (d < 0.0f) d += pie::TWO_PI;
        const float gap = std::min(d, pie::TWO_PI - d);
        if (!best || gap < nearest) {
            best = v.row;
            nearest = gap;
        }
    }
    return best;
}

// --- the view ---

ElNode RadialLine::view(Props& props, uint32_t node) {
    const auto context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "RadialLine");
        return layer(View().into_element());
    }
    const PlotContext ctx = *context;
    const RadialLineProps p = props;
    const auto data = ctx.data;
    const auto y = ctx.y;
    const auto radii = pie::value_feed([data] { return data.get(); },
                                       [radius = p.radius, y]() -> std::optional<RowAccessor> {
                                           if (auto r = radius.get()) return r;
                                           return y.get();
                                       });
    const auto angles = pie::value_feed([data] { return data.get(); }, [angle = p.angle] { return angle.get(); });
    const Memo<std::optional<scale::Domain>> extent =
        reactive::computed([radii]() -> std::optional<scale::Domain> {
            const Shared<double> vs = radii.get();
            if (!vs) return std::nullopt;
            scale::Extent e;
            e.add(*vs);
            e.add(0.0);
            return e.result();
        });
    ctx.add(series::Mark{0, extent, reactive::computed([] { return Axis::Y; }),
                         reactive::computed([] { return share<Point>({}); })});
    const Memo<Domain> domain = radial_domain(ctx);
    const Memo<Polar> target = reactive::computed([data, radii, angles, p, domain] {
        Polar pose;
        pose.inner = pie::radius_pair(p.inner_radius.get());
        pose.outer = pie::radius_pair(p.outer_radius.get());
        pose.domain = domain.get();
        const Shared<double> vs = radii.get();
        const bool by_angle = p.angle.get().has_value();
        const Shared<double> as = angles.get();
        const size_t n = data.get().len;
        const float s = p.start_angle.get(), e = p.end_angle.get();
        std::vector<Spoke> spokes;
        if (vs && (!by_angle || as))
            for (size_t i = 0; i < n && i < vs->size(); ++i) {
                const double v = (*vs)[i];
                if (!std::isfinite(v)) continue;
                float a = 0.0f;
                if (by_angle) {
                    if (i >= as->size() || !std::isfinite((*as)[i])) continue;
                    a = static_cast<float>((*as)[i]);
                    if (!std::isfinite(a)) continue;
                } else {
                    a = spread_angle(s, e, i, n);
                }
                spokes.push_back({v, static_cast<uint32_t>(i), a});
            }
        pose.spokes = share(std::move(spokes));
        return pose;
    });
    const auto update = pie::Update<Polar>::make(ctx, [target] { return target.get(); });
    const auto size = ctx.size;
    const Memo<Frame> frame = reactive::computed([update, size] { return update.shown().target.frame(size.get()); });
    const auto curve = p.curve;
    const auto closed = p.closed;
    const Memo<Outline> settled = reactive::computed([frame, curve, closed] {
        const Frame f = frame.get();
        return Outline::of(f, curve.get(), closed.get(), f.inner > 0.0f);
    });
    ctx.add_hit_with([frame](Point at) { return spoke_at(frame.get_untracked(), at); },
                     [frame](uint32_t row) -> std::optional<Point> {
                         const Frame f = frame.get_untracked();
                         for (const Vertex& v : f.vertices)
                             if (v.row == row) return f.point(v);
                         return std::nullopt;
                     });

    // The outline to end at and the one to start from with its progress, read tracked.
    struct Drawn {
        Outline to;
        std::optional<std::pair<Outline, pie::AnimatedNode>> from;
        Frame frame;
    };
    auto drawn = [ctx, frame, update, curve, closed]() -> Drawn {
        const Frame to = frame.get();
        std::optional<Frame> from;
        std::optional<pie::AnimatedNode> progress;
        if (ctx.appearing.get()) {
            from = to.grown();
            progress = ctx.appear.staggered(0, 1, 0.0f);
        } else if (const auto shown = update.shown(); shown.transition) {
            Frame before = shown.transition->from.frame(ctx.size.get());
            before.centre = to.centre;
            before.vertices = before.toward(to.vertices);
            from = std::move(before);
            progress = shown.transition->progress;
        }
        const bool hollow = to.inner > 0.0f || (from && from->inner > 0.0f);
        const Curve c = curve.get();
        const bool loop = closed.get();
        Drawn d{Outline::of(to, c, loop, hollow), std::nullopt, to};
        if (from) d.from.emplace(Outline::of(*from, c, loop, hollow), *progress);
        return d;
    };
    auto overflow = [settled, size] { return radial_overflow(settled.get().stroke, size.get()); };
    const auto from_of = [](const Drawn& d, bool fill) -> std::optional<std::pair<const Segs*, pie::AnimatedNode>> {
        if (!d.from) return std::nullopt;
        return std::pair{fill ? &d.from->first.fill : &d.from->first.stroke, d.from->second};
    };

    // Said once a radial line, however often it repaints.
    const auto slots_said = std::make_shared<bool>(false);
    auto background = kiv_core::element::flow::when(
        [bc = p.background_class, bs = p.background_style] { return bc.get().has_value() || !(bs.get() == Style{}); },
        [ctx, drawn, overflow, from_of, slots_said, bc = p.background_class, bs = p.background_style] {
            auto paint = [drawn, from_of, slots_said](host::Painter painter) {
                const Drawn d = drawn();
                painter = std::move(painter).begin_path();
                if (d.to.stroke.empty()) return std::move(painter).fill_background_from_view(0, 0, 0, 0);
                painter = record(std::move(painter), d.to.fill, from_of(d, true), *slots_said);
                const float r = d.frame.outer;
                return std::move(painter).fill_background_from_view(d.frame.centre.x - r, d.frame.centre.y - r,
                                                                    2 * r, 2 * r);
            };
            auto dress = [bc, bs](host::CanvasView& view) {
                std::move(view).app_class([bc] { return bc.get(); }).inline_style(bs);
            };
            return mark_canvas_reaching(ctx, overflow, paint, {}, dress);
        });
    auto main = mark_canvas_reaching(ctx, overflow, [drawn, from_of, slots_said](host::Painter painter) {
        const Drawn d = drawn();
        if (d.to.stroke.empty()) return painter;
        painter = std::move(painter).fill_style_from_view(host::ViewColor::none()).begin_path();
        painter = record(std::move(painter), d.to.fill, from_of(d, true), *slots_said).fill();
        painter = std::move(painter)
                      .stroke_style_from_view(host::ViewColor::current_color())
                      .line_width_from_view()
                      .line_dash_from_view()
                      .begin_path();
        return record(std::move(painter), d.to.stroke, from_of(d, false), *slots_said).stroke();
    });

    const Dot dots_of{ctx, frame, update, p.dot_class, p.dot_style};
    // Said once a radial line, however often its points change.
    const auto said = std::make_shared<bool>(false);
    auto dots = kiv_core::element::flow::when([dot = p.dot] { return dot.get(); }, [dots_of, said] {
        const Memo<Frame> frame = dots_of.frame;
        auto rows = [frame, said] {
            std::vector<uint32_t> out;
            const Frame f = frame.get();
            if (f.vertices.size() > MAX_DOTS) {
                if (!std::exchange(*said, true))
                    kiv_core::log::warn("kiv_base::plot", "`RadialLine` draws dots on at most {} points; this one has {}",
                                        MAX_DOTS, f.vertices.size());
                return out;
            }
            for (const Vertex& v : f.vertices) out.push_back(v.row);
            return out;
        };
        return kiv_core::element::flow::each(
            rows, [](const uint32_t& row) { return row; },
            [dots_of](reactive::ReadSignal<uint32_t> row, reactive::ReadSignal<size_t>) {
                return dots_of.view(row.get_untracked());
            });
    });
    auto hover = hover_dot_view(ctx, frame, p.hover_dot_class, p.hover_dot_style, p.dot_class, p.dot_style);
    return layer(View()
                     .style_with([](StyleRefinement& r) {
                         setters::keyword(r, StyleKey::Position, "absolute");
                         setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                                          kiv_core::geometry::Points(0));
                     })
                     .child(std::move(background))
                     .child(std::move(main))
                     .child(std::move(dots))
                     .child(std::move(hover))
                     .into_element());
}

}  // namespace kiv_base::plot::radial_line
