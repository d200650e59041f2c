#include "kiv-platform-macos/canvas/replay.h"

#include "kiv-core/canvas/bounds.h"
#include "kiv-core/canvas/font.h"
#include "kiv-core/style/font.h"
#include "kiv-core/text/attributed.h"
#include "kiv-host/text/typesetter.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/text/font_cache.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::canvas {

namespace cc = kiv_core::canvas;
namespace op = kiv_core::canvas::op;
namespace path = kiv_core::canvas::path;
using kiv_host::canvas::Canvas2D;
using kiv_host::canvas::Color;
using kiv_host::canvas::GradientStop;
using kiv_host::canvas::Path;
using kiv_host::geometry::Affine;
using kiv_host::geometry::Point;
using kiv_host::geometry::Rect;

namespace {

constexpr double CONIC_RADIUS = 100000;
// The most shapes one fill puts down, which bounds the search for rows they share.
constexpr size_t FILL_BATCH = 64;
constexpr double CONIC_OVERLAP = 0.002;

double max0(float v) { return v > 0 ? double(v) : 0.0; }  // NaN gives 0

// The point a path ends at: where the next segment starts.
Point current_point(const Path& p) {
    const auto& cmds = p.commands();
    if (cmds.empty()) return {};
    const auto& last = cmds.back();
    switch (last.verb) {
    case Path::Verb::Move:
    case Path::Verb::Line: return last.p[0];
    case Path::Verb::Cubic: return last.p[2];
    case Path::Verb::Close:
        for (auto it = cmds.rbegin(); it != cmds.rend(); ++it)
            if (it->verb == Path::Verb::Move) return it->p[0];
        return {};
    }
    return {};
}

// The corners of a path that is one rectangle with sides along the axes.
struct UprightBox {
    double x0, y0, x1, y1;
};
std::optional<UprightBox> upright_box(const Path& p) {
    const auto& c = p.commands();
    if (c.size() != 5 || c[0].verb != Path::Verb::Move || c[1].verb != Path::Verb::Line ||
        c[2].verb != Path::Verb::Line || c[3].verb != Path::Verb::Line || c[4].verb != Path::Verb::Close)
        return std::nullopt;
    const Point a = c[0].p[0], b = c[1].p[0], d = c[2].p[0], e = c[3].p[0];
    const bool across = a.y == b.y && b.x == d.x && d.y == e.y && e.x == a.x;
    const bool down = a.x == b.x && b.y == d.y && d.x == e.x && e.y == a.y;
    if (!across && !down) return std::nullopt;
    return UprightBox{a.x, a.y, d.x, d.y};
}

// An opaque colour as the image's pixel, as cairo makes it of the colour's parts.
uint32_t opaque_pixel(const Color& c) {
    const auto byte = [](double v) { return uint32_t(std::lround(v * 255)); };
    return 0xff000000u | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// Whether every point of the path is finite: then the identity maps each to itself.
bool finite_points(const Path& p) {
    for (const auto& c : p.commands())
        for (const Point& q : c.p)
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    return true;
}

std::optional<Affine> inverse(const Affine& t) {
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    return Affine{t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
                  (t.b * t.tx - t.a * t.ty) / det};
}

// An arc of the circle around (cx, cy) from `start` turning by `sweep`, mapped by `t`, joined to the
// path's current point by a line (or starting the path). `arc` is scratch space, kept between calls
// so a drawing of many circles makes no allocation for each.
void add_arc(Path& out, Path& arc, const Affine& t, double cx, double cy, double r, double start, double sweep) {
    arc.clear();
    arc.arc({cx, cy}, r, start, start + sweep, sweep < 0);
    for (const auto& c : arc.commands()) {
        if (c.verb == Path::Verb::Move) {
            if (out.empty())
                out.move_to(t.apply(c.p[0]));
            else
                out.line_to(t.apply(c.p[0]));
        } else if (c.verb == Path::Verb::Cubic) {
            out.cubic_to(t.apply(c.p[0]), t.apply(c.p[1]), t.apply(c.p[2]));
        } else if (c.verb == Path::Verb::Line) {
            out.line_to(t.apply(c.p[0]));
        }
    }
}

// The arc of the given radius that turns from the line towards (x1, y1) onto the line towards
// (x2, y2), after a line from the current point to where it starts; a degenerate corner gives a line
// to (x1, y1).
void add_arc_to(Path& out, Path& arc, const Affine& t, double x1, double y1, double x2, double y2, double r) {
    const auto back = inverse(t);
    if (!back) return out.line_to(t.apply(Point{x1, y1}));
    const Point p0 = back->apply(current_point(out));
    const double ux = p0.x - x1, uy = p0.y - y1, vx = x2 - x1, vy = y2 - y1;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    const double cross = ux * vy - uy * vx;
    if (!(r > 0) || lu == 0 || lv == 0 || cross == 0 || !std::isfinite(cross))
        return out.line_to(t.apply(Point{x1, y1}));
    const double cos_angle = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
    const double half = std::acos(cos_angle) / 2;
    const double reach = r / std::tan(half);
    const double nux = ux / lu, nuy = uy / lu, nvx = vx / lv, nvy = vy / lv;
    const Point t1{x1 + nux * reach, y1 + nuy * reach}, t2{x1 + nvx * reach, y1 + nvy * reach};
    double bx = nux + nvx, by = nuy + nvy;
    const double lb = std::hypot(bx, by);
    bx /= lb, by /= lb;
    const double centre = r / std::sin(half);
    const double cx = x1 + bx * centre, cy = y1 + by * centre;
    const double a1 = std::atan2(t1.y - cy, t1.x - cx), a2 = std::atan2(t2.y - cy, t2.x - cx);
    double sweep = a2 - a1;
    while (sweep > M_PI) sweep -= 2 * M_PI;
    while (sweep < -M_PI) sweep += 2 * M_PI;
    add_arc(out, arc, t, cx, cy, r, a1, sweep);
}

// The colour of a conic gradient at t: channels interpolated unpremultiplied between the stops
// around t, each rounded to a byte.
uint32_t stop_color(const std::vector<std::pair<float, kiv_core::style::Color>>& stops, float t) {
    if (stops.size() == 1 || t <= stops.front().first) return stops.front().second.value;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (stops[i].first < t) continue;
        const float o0 = stops[i - 1].first, o1 = stops[i].first;
        const float f = o1 <= o0 ? 1.0f : (t - o0) / (o1 - o0);
        const uint32_t c0 = stops[i - 1].second.value, c1 = stops[i].second.value;
        uint32_t out = 0;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const float a = float((c0 >> shift) & 255), b = float((c1 >> shift) & 255);
            const float v = std::round(a + f * (b - a));
            out |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << shift;
        }
        return out;
    }
    return stops.back().second.value;
}

kiv_host::text::LineRef line_of(std::string_view string, const cc::CanvasFont& font) {
    namespace ht = kiv_host::text;
    auto attributed = std::make_shared<ht::AttributedString>();
    attributed->text = ht::utf16_from_utf8(string);
    auto attributes = std::make_shared<ht::Attributes>();
    attributes->font = text::make_font(font.text_style());
    const uint32_t length = uint32_t(attributed->text.size());
    attributed->ranges.push_back({0, length, std::move(attributes)});
    return ht::Typesetter(std::move(attributed)).create_line(0, length);
}

}  // namespace

float resolve(const Num& n, const Slots& slots) {
    if (n.kind == Num::Kind::Value) return n.value;
    if (n.slot_index >= slots.size() || !slots[n.slot_index]) return 0;
    const auto& v = *slots[n.slot_index];
    return v.kind == AnimatedPropValue::Kind::Number ? v.number : 0;
}

Replay::Replay(Canvas2D& context, const Slots& slots, const Images& images, const Affine& base)
    : m_context(context), m_rects(context), m_slots(slots), m_images(images), m_base(base) {
    m_state.fill = Paint::color(kiv_core::style::Color::black());
    m_state.stroke = Paint::color(kiv_core::style::Color::black());
    // Colour fills set the context's paint, alpha, composite and shadow without a save of their own
    // (see `paint`); this save hands them back as they were when the replay ends.
    m_context.save();
}

Replay::~Replay() {
    // An unbalanced save would otherwise outlive the pass in the caller's context, and inside a
    // transparency layer it would keep that layer from closing.
    for (; !m_stack.empty(); m_stack.pop_back())
        if (m_stack.back().saved) context().restore();
    context().restore();
}

std::optional<Color> Replay::color_of(const Paint& paint) const {
    if (auto* c = std::get_if<Paint::Color>(&paint.kind)) return Color::rgba(c->color.value);
    if (auto* a = std::get_if<Paint::Animated>(&paint.kind)) {
        uint32_t packed = 0;  // transparent black unless the slot holds a colour
        if (a->slot < m_slots.size() && m_slots[a->slot] && m_slots[a->slot]->kind == AnimatedPropValue::Kind::Color)
            packed = m_slots[a->slot]->color;
        return Color::rgba(packed);
    }
    return std::nullopt;
}

bool Replay::needs_layer() const {
    return shadow_visible() || m_state.composite != kiv_core::canvas::Composite::SourceOver;
}

bool Replay::shadow_visible() const {
    return (m_state.shadow_color & 255) != 0 &&
           (m_state.shadow_y != 0 || m_state.shadow_x != 0 || m_state.shadow_blur > 0);
}

void Replay::compositing() {
    context().set_alpha(m_state.global_alpha);
    context().set_composite(m_state.composite);
    if (!shadow_visible()) return context().set_shadow({});
    // Shadows are measured in canvas units the canvas transform does not touch; the pass's own
    // transform (a flip or a pixel scale) still applies to them.
    const Affine& b = m_base;
    kiv_host::canvas::Shadow s;
    s.offset = {m_state.shadow_x * b.a + m_state.shadow_y * b.c, m_state.shadow_x * b.b + m_state.shadow_y * b.d};
    s.blur = m_state.shadow_blur * std::sqrt(std::abs(b.a * b.d - b.b * b.c));
    s.color = Color::rgba(m_state.shadow_color);
    context().set_shadow(s);
}

void Replay::add_path_op(Path& p, const PathOp& any, const Affine& t) const {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            auto at = [&](const Num& x, const Num& y) { return t.apply(Point{num(x), num(y)}); };
            if constexpr (std::is_same_v<T, path::MoveTo>) {
                p.move_to(at(o.x, o.y));
            } else if constexpr (std::is_same_v<T, path::LineTo>) {
                if (p.empty())
                    p.move_to(at(o.x, o.y));
                else
                    p.line_to(at(o.x, o.y));
            } else if constexpr (std::is_same_v<T, path::QuadraticCurveTo>) {
                if (p.empty()) p.move_to(at(o.cpx, o.cpy));
                p.quad_to(at(o.cpx, o.cpy), at(o.x, o.y));
            } else if constexpr (std::is_same_v<T, path::BezierCurveTo>) {
                if (p.empty()) p.move_to(at(o.cp1x, o.cp1y));
                p.cubic_to(at(o.cp1x, o.cp1y), at(o.cp2x, o.cp2y), at(o.x, o.y));
            } else if constexpr (std::is_same_v<T, path::Arc>) {
                const float start = num(o.start_angle);
                const float sweep = cc::arc_sweep(o.counterclockwise, start, num(o.end_angle));
                add_arc(p, m_arc, t, num(o.x), num(o.y), max0(num(o.radius)), start, sweep);
            } else if constexpr (std::is_same_v<T, path::ArcTo>) {
                if (p.empty()) p.move_to(at(o.x1, o.y1));
                add_arc_to(p, m_arc, t, num(o.x1), num(o.y1), num(o.x2), num(o.y2), max0(num(o.radius)));
            } else if constexpr (std::is_same_v<T, path::Ellipse>) {
                const float rx = num(o.radius_x), ry = num(o.radius_y);
                if (rx < 0 || ry < 0) return;
                // The unit circle scaled, turned, placed and then mapped by the canvas transform; the
                // floor keeps that transform invertible for a zero radius.
                const Affine e = t.after(Affine::translation(num(o.x), num(o.y)))
                                     .after(Affine::rotation(num(o.rotation)))
                                     .after(Affine::scaling(std::fmax(rx, 1e-9), std::fmax(ry, 1e-9)));
                const float start = num(o.start_angle);
                const float sweep = cc::arc_sweep(o.counterclockwise, start, num(o.end_angle));
                add_arc(p, m_arc, e, 0, 0, 1, start, sweep);
            } else if constexpr (std::is_same_v<T, path::Rect>) {
                const double x = num(o.x), y = num(o.y), w = num(o.w), h = num(o.h);
                p.move_to(t.apply(Point{x, y}));
                p.line_to(t.apply(Point{x + w, y}));
                p.line_to(t.apply(Point{x + w, y + h}));
                p.line_to(t.apply(Point{x, y + h}));
                p.close();
            } else if constexpr (std::is_same_v<T, path::RoundRect>) {
                const float x = num(o.x), y = num(o.y), w = num(o.w), h = num(o.h);
                const auto r = cc::fit_radii({num(o.radii[0]), num(o.radii[1]), num(o.radii[2]), num(o.radii[3])}, w, h);
                p.move_to(t.apply(Point{x + r[0], double(y)}));
                add_arc_to(p, m_arc, t, x + w, y, x + w, y + h, r[1]);
                add_arc_to(p, m_arc, t, x + w, y + h, x, y + h, r[2]);
                add_arc_to(p, m_arc, t, x, y + h, x, y, r[3]);
                add_arc_to(p, m_arc, t, x, y, x + w, y, r[0]);
                p.close();
                p.move_to(t.apply(Point{x, y}));
            } else {
                p.close();
            }
        },
        any);
}

Path Replay::own_path(const std::vector<PathOp>& ops) const {
    Path p;
    for (const auto& o : ops) add_path_op(p, o, m_state.transform);
    return p;
}

const Path& Replay::rect_path(const Num& x, const Num& y, const Num& w, const Num& h) {
    m_rect.clear();
    add_path_op(m_rect, path::Rect{x, y, w, h}, m_state.transform);
    return m_rect;
}

bool Replay::take_box(double x0, double y0, double x1, double y1) {
    const auto color = color_of(m_state.fill);
    if (!color || color->a != 1 || m_state.global_alpha != 1 ||
        m_state.composite != kiv_core::canvas::Composite::SourceOver || shadow_visible())
        return false;
    flush_fills();
    return m_rects.add(x0, y0, x1, y1, opaque_pixel(*color));
}

bool Replay::batch_fill(const Path& p, const Color& color, kiv_host::canvas::FillRule rule) {
    if (m_state.composite != kiv_core::canvas::Composite::SourceOver || shadow_visible()) return false;
    // Only curved shapes: cairo fills a path of straight sides along the axes by other means than
    // the scan conversion the batch goes through.
    const auto& cmds = p.commands();
    if (std::none_of(cmds.begin(), cmds.end(), [](const Path::Command& c) { return c.verb == Path::Verb::Cubic; }))
        return false;
    const Rect b = p.bounds();
    cairo_t* cr = m_context.context();
    double top = INFINITY, bottom = -INFINITY;
    for (const Point corner : {Point{b.x, b.y}, Point{b.x + b.width, b.y}, Point{b.x, b.y + b.height},
                               Point{b.x + b.width, b.y + b.height}}) {
        double x = corner.x, y = corner.y;
        cairo_user_to_device(cr, &x, &y);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    if (!std::isfinite(top) || !std::isfinite(bottom)) return false;
    top = std::floor(top) - 1, bottom = std::ceil(bottom) + 1;
    m_rects.flush();
    auto& batch = m_fills;
    const bool joins = !batch.rows.empty() && batch.rows.size() < FILL_BATCH && batch.color == color &&
                       batch.rule == rule && batch.alpha == m_state.global_alpha &&
                       std::none_of(batch.rows.begin(), batch.rows.end(),
                                    [&](const auto& r) { return r.first < bottom && top < r.second; });
    if (!joins) flush_fills();
    batch.path.add_path(p);
    batch.rows.emplace_back(top, bottom);
    batch.color = color;
    batch.rule = rule;
    batch.alpha = m_state.global_alpha;
    return true;
}

void Replay::flush_fills() {
    auto& batch = m_fills;
    if (batch.rows.empty()) return;
    // As `compositing` sets it for a plain fill.
    m_context.set_alpha(batch.alpha);
    m_context.set_composite(kiv_core::canvas::Composite::SourceOver);
    m_context.set_shadow({});
    m_context.set_fill_color(batch.color);
    m_context.fill_path(batch.path, batch.rule);
    batch.path.clear();
    batch.rows.clear();
}

bool Replay::unseen(Mode mode) const {
    const auto color = color_of(mode == Mode::Stroke ? m_state.stroke : m_state.fill);
    if (!color || color->a != 0 || shadow_visible()) return false;
    // The modes that keep what is there wherever the source is transparent: a dot drawn again
    // "source-atop" over another, in an unset stroke, changes no pixel either.
    using cc::Composite;
    switch (m_state.composite) {
    case Composite::SourceOver:
    case Composite::SourceAtop:
    case Composite::DestinationOver:
    case Composite::DestinationOut:
    case Composite::Lighter:
    case Composite::Xor: return true;
    default: return false;
    }
}

void Replay::paint(const Path& p, Mode mode) {
    const Paint& paint = mode == Mode::Stroke ? m_state.stroke : m_state.fill;
    const auto color = color_of(paint);
    // A transparent colour laid over what is there, casting no shadow, leaves every pixel as it
    // was: a chart that strokes each of its cells in an unset (transparent) stroke skips them all.
    if (unseen(mode)) return;
    ++m_painted;
    if (color && mode != Mode::Stroke) {
        // An opaque upright rectangle laid plainly over what is there is written straight into the
        // pixels, the same ones cairo's fill gives it (see `RectFills`).
        if (const auto box = upright_box(p))
            if (take_box(box->x0, box->y0, box->x1, box->y1)) return;
        const auto rule = mode == Mode::EvenOdd ? kiv_host::canvas::FillRule::EvenOdd : kiv_host::canvas::FillRule::NonZero;
        if (batch_fill(p, *color, rule)) return;
        // A colour fill changes nothing of the context but what `compositing` and the fill colour set,
        // which every drawing operation sets afresh: it needs no save and restore of its own, which
        // for a chart of many small shapes would cost as much as filling them.
        compositing();
        context().set_fill_color(*color);
        context().fill_path(p, rule);
        return;
    }
    context().save();
    compositing();
    // A gradient is drawn through a clip of its shape: drawn into a layer of its own, which goes
    // down as one shape, its shadow belongs to the whole shape, and a mode that replaces or clears
    // what lies outside the shape (copy, source-in, …) reaches all of the clip in force, as a plain
    // colour's fill does; a conic gradient's wedges do not compose with one another either.
    const bool layer = !color && needs_layer();
    if (layer) context().begin_group();
    if (mode == Mode::Stroke) {
        const Affine& t = m_state.transform;
        if (auto back = inverse(t)) {
            // Line widths and dashes are canvas units, so the stroke is made in canvas space (where
            // the canvas transform is the identity, the path's own).
            context().concat(t);
            const bool identity =
                t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0 && finite_points(p);
            std::optional<Path> moved;
            if (!identity) moved = p.transformed(*back);
            const Path& local = identity ? p : *moved;
            context().set_line_width(m_state.line_width);
            context().set_line_cap(kiv_host::canvas::LineCap(m_state.line_cap));
            context().set_line_join(kiv_host::canvas::LineJoin(m_state.line_join));
            context().set_miter_limit(m_state.miter_limit);
            if (m_state.line_dash && !m_state.line_dash->empty())
                context().set_dash(std::vector<double>(m_state.line_dash->begin(), m_state.line_dash->end()),
                                   m_state.line_dash_offset);
            if (color) {
                context().set_stroke_color(*color);
                context().stroke_path(local);
            } else {
                context().stroke_through(local, [&] { gradient(paint); });
            }
        }
    } else {
        const auto rule = mode == Mode::EvenOdd ? kiv_host::canvas::FillRule::EvenOdd : kiv_host::canvas::FillRule::NonZero;
        if (color) {
            context().set_fill_color(*color);
            context().fill_path(p, rule);
        } else {
            context().clip(p, rule);
            context().concat(m_state.transform);
            gradient(paint);
        }
    }
    if (layer) context().end_group();
    context().restore();
}

void Replay::gradient(const Paint& paint) {
    auto* g = std::get_if<Paint::Gradient>(&paint.kind);
    if (!g || !g->gradient || g->gradient->stops.empty()) return;
    const auto& grad = *g->gradient;
    if (auto* conic = std::get_if<cc::CanvasGradient::Conic>(&grad.shape)) {
        // No conic gradient in the drawing context: one wedge per degree, each overlapping the next a
        // little so no seam shows between them.
        const Point c{conic->x, conic->y};
        for (int i = 0; i < 360; ++i) {
            const float t = float((i / 360.0 + (i + 1) / 360.0) / 2);
            Path wedge;
            wedge.move_to(c);
            wedge.arc(c, CONIC_RADIUS, i / 360.0 * 2 * M_PI + conic->start,
                      (i + 1) / 360.0 * 2 * M_PI + conic->start + CONIC_OVERLAP);
            wedge.close();
            context().set_fill_color(Color::rgba(stop_color(grad.stops, t)));
            context().fill_path(wedge);
        }
        return;
    }
    std::vector<GradientStop> stops;
    stops.reserve(grad.stops.size());
    for (const auto& [offset, colour] : grad.stops) stops.push_back({offset, Color::rgba(colour.value)});
    if (auto* l = std::get_if<cc::CanvasGradient::Linear>(&grad.shape)) {
        context().fill_linear_gradient({l->x0, l->y0}, {l->x1, l->y1}, stops);
    } else if (auto* r = std::get_if<cc::CanvasGradient::Radial>(&grad.shape)) {
        context().fill_radial_gradient({r->x0, r->y0}, r->r0, {r->x1, r->y1}, r->r1, stops);
    }
}

void Replay::text(std::string_view string, std::optional<float> max_width, bool stroke, float x, float y) {
    if (string.empty()) return;
    cc::CanvasFont font;
    font.size = m_state.font_size;
    font.weight = m_state.font_weight;
    if (m_state.family) font.family = *m_state.family;
    font.style = m_state.font_style;
    font.variant = m_state.font_variant_numeric != 0
                       ? uint8_t(m_state.font_variant_numeric |
                                 (m_state.font_variant & kiv_core::style::font_variant::SMALL_CAPS))
                       : m_state.font_variant;
    const auto line = line_of(string, font);
    const double width = line->width(), ascent = line->ascent(), descent = line->descent();
    using Align = cc::CanvasTextAlign;
    using Baseline = cc::CanvasTextBaseline;
    double dx = 0;
    if (m_state.text_align == Align::End || m_state.text_align == Align::Right) dx = -width;
    if (m_state.text_align == Align::Center) dx = -width / 2;
    double base = 0;
    switch (m_state.text_baseline) {
    case Baseline::Alphabetic: break;
    case Baseline::Top: base = ascent; break;
    case Baseline::Hanging: base = 0.8 * ascent; break;
    case Baseline::Middle: base = (ascent - descent) / 2; break;
    case Baseline::Ideographic:
    case Baseline::Bottom: base = -descent; break;
    }
    double sx = 1;
    if (max_width && width > *max_width && width > 0) sx = std::max(double(*max_width) / width, 0.0);
    // A run squeezed to nothing draws nothing.
    if (!(sx > 0)) return;

    const Paint& paint = stroke ? m_state.stroke : m_state.fill;
    const auto color = color_of(paint);
    context().save();
    compositing();
    context().concat(m_state.transform);
    context().translate(x, y + base);
    context().scale(sx, 1);
    const Point origin{dx, 0};
    // What a gradient paints is in canvas space: undo the run's own placement before drawing it.
    auto canvas_gradient = [&] {
        context().save();
        context().scale(1 / sx, 1);
        context().translate(-x, -(y + base));
        gradient(paint);
        context().restore();
    };
    if (!stroke) {
        if (color) {
            context().draw_line(*line, origin, *color);
        } else {
            // Through a clip of the glyphs, in a layer of its own as a shape's gradient (see `paint`).
            const bool layer = needs_layer();
            if (layer) context().begin_group();
            context().clip(kiv_host::canvas::glyph_path(*line, origin));
            canvas_gradient();
            if (layer) context().end_group();
        }
    } else {
        context().set_line_width(m_state.line_width);
        const Path outlines = kiv_host::canvas::glyph_path(*line, origin);
        if (color) {
            context().set_stroke_color(*color);
            context().stroke_path(outlines);
        } else {
            context().stroke_through(outlines, canvas_gradient);
        }
    }
    context().restore();
}

void Replay::draw_image(const op::DrawImage& o) {
    auto found = m_images.find(std::string(o.src.view()));
    if (found == m_images.end() || !found->second) return;  // unknown or still loading
    const auto& image = *found->second;
    Rect source{0, 0, double(image.width()), double(image.height())};
    if (o.source) {
        // A sub-image is taken in whole pixels inside the picture; nothing of it, nothing drawn.
        const auto& s = *o.source;
        const double x0 = std::floor(std::min(s[0], s[0] + s[2])), y0 = std::floor(std::min(s[1], s[1] + s[3]));
        const double x1 = std::ceil(std::max(s[0], s[0] + s[2])), y1 = std::ceil(std::max(s[1], s[1] + s[3]));
        const double l = std::max(x0, 0.0), t = std::max(y0, 0.0);
        const double r = std::min(x1, source.width), b = std::min(y1, source.height);
        if (!(r > l) || !(b > t)) return;
        source = {l, t, r - l, b - t};
    }
    double dw = num(o.w), dh = num(o.h);
    if (std::isnan(dw)) dw = source.width;
    if (std::isnan(dh)) dh = source.height;
    double dx = num(o.x), dy = num(o.y);
    if (dw < 0) dx += dw, dw = -dw;
    if (dh < 0) dy += dh, dh = -dh;
    context().save();
    compositing();
    context().concat(m_state.transform);
    context().draw_image(image, source, {dx, dy, dw, dh});
    context().restore();
}

void Replay::op(const CanvasOp& any) {
    auto& s = m_state;
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            Affine& t = s.transform;
            if constexpr (std::is_same_v<T, op::Save>) {
                // The context is saved only once a clip changes it (see `op::Clip` below): every other
                // drawing state lives here, and each paint sets what it draws with.
                m_stack.push_back({s, false});
            } else if constexpr (std::is_same_v<T, op::Restore>) {
                if (m_stack.empty()) return;
                s = std::move(m_stack.back().state);
                const bool saved = m_stack.back().saved;
                m_stack.pop_back();
                if (saved) context().restore();
            } else if constexpr (std::is_same_v<T, op::Translate>) {
                const double x = num(o.x), y = num(o.y);
                t.tx += x * t.a + y * t.c;
                t.ty += x * t.b + y * t.d;
            } else if constexpr (std::is_same_v<T, op::Scale>) {
                const double x = num(o.x), y = num(o.y);
                t.a *= x, t.b *= x, t.c *= y, t.d *= y;
            } else if constexpr (std::is_same_v<T, op::Rotate>) {
                const double angle = num(o.angle), sn = std::sin(angle), k = std::cos(angle);
                const double a = t.a, b = t.b, c = t.c, d = t.d;
                t.a = k * a + sn * c, t.b = k * b + sn * d;
                t.c = k * c - sn * a, t.d = k * d - sn * b;
            } else if constexpr (std::is_same_v<T, op::Transform>) {
                double m[6];
                for (int i = 0; i < 6; ++i) m[i] = num(o.m[i]);
                const double a = t.a, b = t.b, c = t.c, d = t.d;
                t.a = m[0] * a + m[1] * c, t.b = m[0] * b + m[1] * d;
                t.c = m[2] * a + m[3] * c, t.d = m[2] * b + m[3] * d;
                t.tx += m[4] * a + m[5] * c, t.ty += m[4] * b + m[5] * d;
            } else if constexpr (std::is_same_v<T, op::SetTransform>) {
                t = {num(o.m[0]), num(o.m[1]), num(o.m[2]), num(o.m[3]), num(o.m[4]), num(o.m[5])};
            } else if constexpr (std::is_same_v<T, op::BeginPath>) {
                m_path.clear();
            } else if constexpr (std::is_same_v<T, op::Path>) {
                add_path_op(m_path, o.segment, t);
            } else if constexpr (std::is_same_v<T, op::Fill>) {
                const Mode mode = o.rule == cc::FillRule::EvenOdd ? Mode::EvenOdd : Mode::Fill;
                if (o.path && o.path->ops)
                    paint(own_path(*o.path->ops), mode);
                else
                    paint(m_path, mode);
            } else if constexpr (std::is_same_v<T, op::Stroke>) {
                if (o.path && o.path->ops)
                    paint(own_path(*o.path->ops), Mode::Stroke);
                else if (!unseen(Mode::Stroke))
                    paint(m_path, Mode::Stroke);
            } else if constexpr (std::is_same_v<T, op::Clip>) {
                const auto rule =
                    o.rule == cc::FillRule::EvenOdd ? kiv_host::canvas::FillRule::EvenOdd : kiv_host::canvas::FillRule::NonZero;
                if (!m_stack.empty() && !m_stack.back().saved) {
                    context().save();
                    m_stack.back().saved = true;
                }
                if (o.path && o.path->ops)
                    context().clip(own_path(*o.path->ops), rule);
                else
                    context().clip(m_path, rule);
            } else if constexpr (std::is_same_v<T, op::FillRect>) {
                // Upright, its corners are two of the points its path would have.
                if (t.b == 0 && t.c == 0) {
                    const double x = num(o.x), y = num(o.y), w = num(o.w), h = num(o.h);
                    const Point a = t.apply(Point{x, y}), b = t.apply(Point{x + w, y + h});
                    if (take_box(a.x, a.y, b.x, b.y)) return;
                }
                paint(rect_path(o.x, o.y, o.w, o.h), Mode::Fill);
            } else if constexpr (std::is_same_v<T, op::StrokeRect>) {
                paint(rect_path(o.x, o.y, o.w, o.h), Mode::Stroke);
            } else if constexpr (std::is_same_v<T, op::ClearRect>) {
                // Clears exactly the transformed rectangle, whatever alpha, composite and shadow say.
                const Path& p = rect_path(o.x, o.y, o.w, o.h);
                context().save();
                context().clip(p);
                context().clear_rect(p.bounds());
                context().restore();
            } else if constexpr (std::is_same_v<T, op::FillStyle>) {
                s.fill = o.paint;
            } else if constexpr (std::is_same_v<T, op::StrokeStyle>) {
                s.stroke = o.paint;
            } else if constexpr (std::is_same_v<T, op::LineWidth>) {
                const float w = num(o.width);
                if (std::isfinite(w) && w > 0) s.line_width = w;
            } else if constexpr (std::is_same_v<T, op::SetLineCap>) {
                s.line_cap = o.cap;
            } else if constexpr (std::is_same_v<T, op::SetLineJoin>) {
                s.line_join = o.join;
            } else if constexpr (std::is_same_v<T, op::MiterLimit>) {
                s.miter_limit = o.limit;
            } else if constexpr (std::is_same_v<T, op::LineDash>) {
                s.line_dash = o.dash.values;
            } else if constexpr (std::is_same_v<T, op::LineDashOffset>) {
                s.line_dash_offset = num(o.offset);
            } else if constexpr (std::is_same_v<T, op::GlobalAlpha>) {
                const float a = num(o.alpha);
                if (a >= 0 && a <= 1) s.global_alpha = a;
            } else if constexpr (std::is_same_v<T, op::GlobalCompositeOperation>) {
                s.composite = o.mode;
            } else if constexpr (std::is_same_v<T, op::ShadowColor>) {
                s.shadow_color = o.color.value;
            } else if constexpr (std::is_same_v<T, op::ShadowBlur>) {
                s.shadow_blur = o.blur;
            } else if constexpr (std::is_same_v<T, op::ShadowOffset>) {
                s.shadow_x = o.x, s.shadow_y = o.y;
            } else if constexpr (std::is_same_v<T, op::Font>) {
                s.family = o.font.family ? std::make_shared<const std::string>(*o.font.family) : nullptr;
                s.font_size = o.font.size;
                s.font_weight = o.font.weight;
                s.font_variant = o.font.variant;
                s.font_style = o.font.style;
            } else if constexpr (std::is_same_v<T, op::FontVariantNumeric>) {
                s.font_variant_numeric = o.flags;
            } else if constexpr (std::is_same_v<T, op::TextAlign>) {
                s.text_align = o.align;
            } else if constexpr (std::is_same_v<T, op::TextBaseline>) {
                s.text_baseline = o.baseline;
            } else if constexpr (std::is_same_v<T, op::FillText>) {
                text(o.text.view(), o.max_width, false, num(o.x), num(o.y));
            } else if constexpr (std::is_same_v<T, op::StrokeText>) {
                text(o.text.view(), o.max_width, true, num(o.x), num(o.y));
            } else if constexpr (std::is_same_v<T, op::DrawImage>) {
                draw_image(o);
            }
        },
        any);
}

}  // namespace kiv_platform_macos::canvas
