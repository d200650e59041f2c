#include "kiv-core/canvas/hit/outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv_core::canvas::hit {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr size_t MAX_ARC_SEGMENTS = 1024;
constexpr size_t MAX_CURVE_SEGMENTS = 512;
constexpr float ON_EDGE = 0.001f;

float distance(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// The distance from p to the segment a–b and the projection parameter of p on it.
std::pair<float, float> to_segment(Point p, Point a, Point b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float len2 = dx * dx + dy * dy;
    if (len2 == 0) return {distance(p, a), 0.0f};
    const float t = ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2;
    const float c = std::clamp(t, 0.0f, 1.0f);
    return {distance(p, {a[0] + c * dx, a[1] + c * dy}), t};
}

Point apply(const Affine2& t, Point p) { return t.apply(p[0], p[1]); }

}  // namespace

Outline::Subpath* Outline::current() {
    if (m_subpaths.empty() || m_subpaths.back().closed) return nullptr;
    return &m_subpaths.back();
}

void Outline::move_to(Point p) {
    if (Subpath* s = current(); s && s->points.size() < 2) {
        s->points.assign(1, p);
        return;
    }
    m_subpaths.push_back(Subpath{{p}, false});
}

void Outline::line_to(Point p) {
    if (Subpath* s = current())
        s->points.push_back(p);
    else
        move_to(p);
}

void Outline::ensure(Point p) {
    if (!current()) move_to(p);
}

void Outline::close() {
    if (m_subpaths.empty() || m_subpaths.back().closed) return;
    m_subpaths.back().closed = true;
    const Point first = m_subpaths.back().points.front();
    m_subpaths.push_back(Subpath{{first}, false});
}

void Outline::curve(const Point* points, size_t count) {
    Subpath* s = current();
    if (!s || (count != 2 && count != 3)) return;
    const Point p0 = s->points.back();
    float length = 0;
    Point from = p0;
    for (size_t i = 0; i < count; ++i) {
        length += distance(from, points[i]);
        from = points[i];
    }
    const float root = std::ceil(std::sqrt(length));
    size_t n = root >= float(MAX_CURVE_SEGMENTS) ? MAX_CURVE_SEGMENTS : size_t(root > 0 ? root : 0);
    if (n == 0) n = 1;
    for (size_t i = 1; i <= n; ++i) {
        const float t = float(i) / float(n), u = 1 - t;
        Point q;
        for (int k = 0; k < 2; ++k) {
            if (count == 2)
                q[k] = u * u * p0[k] + 2 * t * u * points[0][k] + t * t * points[1][k];
            else
                q[k] = u * u * u * p0[k] + 3 * t * u * u * points[0][k] + 3 * t * t * u * points[1][k] +
                       t * t * t * points[2][k];
        }
        s->points.push_back(q);
    }
}

void Outline::arc(const Affine2& t, Point centre, Point radii, float rotation, float start, float sweep) {
    const float rx = radii[0], ry = radii[1];
    const float larger = std::isnan(rx) ? ry : std::isnan(ry) ? rx : std::max(rx, ry);
    const float r = larger * std::sqrt(std::abs(t.a * t.d - t.b * t.c));
    const float step = r > 0.25f ? 2 * std::acos(1 - 0.25f / r) : PI / 2;
    const float count = std::ceil(std::abs(sweep) / step);
    size_t n = count >= float(MAX_ARC_SEGMENTS) ? MAX_ARC_SEGMENTS : size_t(count > 0 ? count : 0);
    if (n == 0) n = 1;
    const float cr = std::cos(rotation), sr = std::sin(rotation);
    auto at = [&](float angle) {
        const float x = rx * std::cos(angle), y = ry * std::sin(angle);
        return apply(t, {centre[0] + cr * x - sr * y, centre[1] + sr * x + cr * y});
    };
    line_to(at(start));
    for (size_t i = 1; i <= n; ++i) line_to(at(start + sweep * float(i) / float(n)));
}

void Outline::arc_to(const Affine2& t, Point p1, Point p2, float radius) {
    if (radius < 0) return;
    Subpath* s = current();
    if (!s || s->points.empty()) {
        move_to(apply(t, p1));
        return;
    }
    const float det = t.a * t.d - t.b * t.c;
    if (det == 0 || !std::isfinite(det)) return;
    // The current point back in user space.
    const Point last = s->points.back();
    const float lx = last[0] - t.tx, ly = last[1] - t.ty;
    const Point p0{(t.d * lx - t.c * ly) / det, (-t.b * lx + t.a * ly) / det};
    auto unit = [](Point from, Point to) -> std::optional<Point> {
        const float dx = to[0] - from[0], dy = to[1] - from[1];
        const float len = std::hypot(dx, dy);
        if (!(len >= 1e-9f)) return std::nullopt;
        return Point{dx / len, dy / len};
    };
    const auto u = unit(p1, p0), v = unit(p1, p2);
    if (u && v && radius != 0 && std::abs((*v)[0] * (*u)[1] - (*v)[1] * (*u)[0]) >= 1e-6f) {
        const float dot = std::clamp((*u)[0] * (*v)[0] + (*u)[1] * (*v)[1], -1.0f, 1.0f);
        const float h = std::acos(dot) / 2;
        const Point bis{(*u)[0] + (*v)[0], (*u)[1] + (*v)[1]};
        const float bl = std::hypot(bis[0], bis[1]);
        if (bl < 1e-9f) return;
        const float to_centre = radius / std::sin(h), to_tangent = radius / std::tan(h);
        const Point c{p1[0] + bis[0] / bl * to_centre, p1[1] + bis[1] / bl * to_centre};
        const Point t1{p1[0] + (*u)[0] * to_tangent, p1[1] + (*u)[1] * to_tangent};
        const Point t2{p1[0] + (*v)[0] * to_tangent, p1[1] + (*v)[1] * to_tangent};
        const float a1 = std::atan2(t1[1] - c[1], t1[0] - c[0]);
        const float a2 = std::atan2(t2[1] - c[1], t2[0] - c[0]);
        float sweep = std::fmod(a2 - a1, 2 * PI);
        if (sweep < 0) sweep += 2 * PI;
        if (sweep > PI) sweep -= 2 * PI;
        arc(t, c, {radius, radius}, 0, a1, sweep);
        return;
    }
    line_to(apply(t, p1));
}

bool Outline::contains(Point p, bool even_odd) const {
    bool odd = false;
    int winding = 0;
    for (const Subpath& s : m_subpaths) {
        const size_t n = s.points.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            const Point a = s.points[i], b = s.points[(i + 1) % n];
            if (to_segment(p, a, b).first <= ON_EDGE) return true;
            if ((p[1] >= a[1]) != (p[1] >= b[1])) {
                const float x = a[0] + (p[1] - a[1]) / (b[1] - a[1]) * (b[0] - a[0]);
                if (p[0] < x) {
                    odd = !odd;
                    winding += a[1] < b[1] ? 1 : -1;
                }
            }
        }
    }
    return even_odd ? odd : winding != 0;
}

bool Outline::stroke_contains(Point p, LineCap cap, float half_width) const {
    if (!(half_width > 0) || m_subpaths.empty()) return false;
    for (const Subpath& s : m_subpaths) {
        const size_t n = s.points.size();
        if (n < 2) continue;
        const size_t segments = s.closed ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            const Point a = s.points[i], b = s.points[(i + 1) % n];
            const auto [d, t] = to_segment(p, a, b);
            const bool before = !s.closed && i == 0 && t < 0;
            const bool beyond = !s.closed && i == segments - 1 && t > 1;
            if (!before && !beyond) {
                if (d <= half_width) return true;
                continue;
            }
            switch (cap) {
            case LineCap::Butt: break;
            case LineCap::Round:
                if (distance(p, before ? a : b) <= half_width) return true;
                break;
            case LineCap::Square: {
                const float len = distance(a, b);
                if (len == 0) {
                    if (distance(p, a) <= half_width) return true;
                    break;
                }
                const float reach = half_width / len;
                if (t < -reach || t > 1 + reach) break;
                const float across = std::abs((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / len;
                if (across <= half_width) return true;
                break;
            }
            }
        }
    }
    return false;
}

void Outline::add(const PathOp& op, const Affine2& t, const std::function<float(const Num&)>& value) {
    auto pt = [&](const Num& x, const Num& y) { return apply(t, {value(x), value(y)}); };
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, path::MoveTo>) {
                move_to(pt(o.x, o.y));
            } else if constexpr (std::is_same_v<T, path::LineTo>) {
                line_to(pt(o.x, o.y));
            } else if constexpr (std::is_same_v<T, path::QuadraticCurveTo>) {
                const Point ps[] = {pt(o.cpx, o.cpy), pt(o.x, o.y)};
                ensure(ps[0]);
                curve(ps, 2);
            } else if constexpr (std::is_same_v<T, path::BezierCurveTo>) {
                const Point ps[] = {pt(o.cp1x, o.cp1y), pt(o.cp2x, o.cp2y), pt(o.x, o.y)};
                ensure(ps[0]);
                curve(ps, 3);
            } else if constexpr (std::is_same_v<T, path::Arc>) {
                const float r = value(o.radius), start = value(o.start_angle);
                if (r < 0) return;
                arc(t, {value(o.x), value(o.y)}, {r, r}, 0, start, arc_sweep(o.counterclockwise, start, value(o.end_angle)));
            } else if constexpr (std::is_same_v<T, path::Ellipse>) {
                const float rx = value(o.radius_x), ry = value(o.radius_y), start = value(o.start_angle);
                if (rx < 0 || ry < 0) return;
                arc(t, {value(o.x), value(o.y)}, {rx, ry}, value(o.rotation), start,
                    arc_sweep(o.counterclockwise, start, value(o.end_angle)));
            } else if constexpr (std::is_same_v<T, path::ArcTo>) {
                arc_to(t, {value(o.x1), value(o.y1)}, {value(o.x2), value(o.y2)}, value(o.radius));
            } else if constexpr (std::is_same_v<T, path::Rect>) {
                // A rectangle is a closed subpath of its own; the next segment starts at its origin.
                const float x = value(o.x), y = value(o.y), w = value(o.w), h = value(o.h);
                move_to(apply(t, {x, y}));
                line_to(apply(t, {x + w, y}));
                line_to(apply(t, {x + w, y + h}));
                line_to(apply(t, {x, y + h}));
                close();
            } else if constexpr (std::is_same_v<T, path::RoundRect>) {
                float x = value(o.x), y = value(o.y), w = value(o.w), h = value(o.h);
                const auto r = fit_radii({value(o.radii[0]), value(o.radii[1]), value(o.radii[2]), value(o.radii[3])}, w, h);
                if (w < 0) {
                    x += w;
                    w = -w;
                }
                if (h < 0) {
                    y += h;
                    h = -h;
                }
                constexpr float QUARTER = PI / 2;
                // Each corner is a quarter turn of its radius, or the bare corner when that is 0.
                auto corner = [&](float radius, Point centre, float start, Point bare) {
                    if (radius > 0)
                        arc(t, centre, {radius, radius}, 0, start, QUARTER);
                    else
                        line_to(apply(t, bare));
                };
                move_to(apply(t, {x + r[0], y}));
                corner(r[1], {x + w - r[1], y + r[1]}, -QUARTER, {x + w, y});
                corner(r[2], {x + w - r[2], y + h - r[2]}, 0, {x + w, y + h});
                corner(r[3], {x + r[3], y + h - r[3]}, QUARTER, {x, y + h});
                corner(r[0], {x + r[0], y + r[0]}, PI, {x, y});
                close();
            } else {
                close();
            }
        },
        op);
}

void Outline::add(const PathOp& op, const Affine2& t) {
    add(op, t, [](const Num& n) { return n.kind == Num::Kind::Value ? n.value : 0.0f; });
}

Outline trace(const std::vector<PathOp>& path, const Affine2& t, const std::function<float(const Num&)>& value) {
    Outline out;
    for (const PathOp& op : path) out.add(op, t, value);
    return out;
}

}  // namespace kiv_core::canvas::hit
