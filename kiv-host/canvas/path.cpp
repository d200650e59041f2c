#include "kiv-host/canvas/path.h"

#include <algorithm>
#include <cmath>

namespace kiv_host::canvas {

using geometry::Point;
using geometry::Rect;

bool Path::Command::operator==(const Command& o) const {
    if (verb != o.verb) return false;
    const int n = verb == Verb::Cubic ? 3 : verb == Verb::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
        if (!(p[i] == o.p[i])) return false;
    }
    return true;
}

void Path::move_to(Point p) {
    m_commands.push_back({Verb::Move, {p}});
    m_current = m_start = p;
    m_has_current = true;
}

void Path::line_to(Point p) {
    if (!m_has_current) return move_to(p);
    m_commands.push_back({Verb::Line, {p}});
    m_current = p;
}

void Path::quad_to(Point c, Point e) {
    if (!m_has_current) move_to(c);
    const Point s = m_current;
    cubic_to({s.x + 2.0 / 3 * (c.x - s.x), s.y + 2.0 / 3 * (c.y - s.y)},
             {e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y)}, e);
}

void Path::cubic_to(Point c1, Point c2, Point e) {
    if (!m_has_current) move_to(c1);
    m_commands.push_back({Verb::Cubic, {c1, c2, e}});
    m_current = e;
}

void Path::arc(Point c, double r, double start, double end, bool ccw) {
    r = std::abs(r);
    const double two_pi = 2 * M_PI;
    double sweep = end - start;
    if (!ccw) {
        if (sweep < 0) sweep = std::fmod(sweep, two_pi) + two_pi;
        if (end - start >= two_pi) sweep = two_pi;
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, two_pi) - two_pi;
        if (start - end >= two_pi) sweep = -two_pi;
    }
    const Point first{c.x + r * std::cos(start), c.y + r * std::sin(start)};
    if (m_has_current)
        line_to(first);
    else
        move_to(first);
    const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    const double step = sweep / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = start;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        cubic_to({c.x + r * (ca - k * sa), c.y + r * (sa + k * ca)},
                 {c.x + r * (cb + k * sb), c.y + r * (sb - k * cb)}, {c.x + r * cb, c.y + r * sb});
        a = b;
    }
}

void Path::close() {
    if (!m_has_current) return;
    m_commands.push_back({Verb::Close, {}});
    m_current = m_start;
}

void Path::clear() {
    m_commands.clear();
    m_current = {};
    m_start = {};
    m_has_current = false;
}

void Path::add_rect(const Rect& r) {
    move_to({r.x, r.y});
    line_to({r.max_x(), r.y});
    line_to({r.max_x(), r.max_y()});
    line_to({r.x, r.max_y()});
    close();
}

void Path::add_rounded_rect(const Rect& r, CornerRadii k) {
    double tl = std::max(0.0, k.top_left), tr = std::max(0.0, k.top_right),
           br = std::max(0.0, k.bottom_right), bl = std::max(0.0, k.bottom_left);
    // One factor for all corners keeps their proportions when the box is too small for them.
    double f = 1;
    auto limit = [&](double sum, double side) {
        if (sum > side && sum > 0) f = std::min(f, side / sum);
    };
    limit(tl + tr, r.width);
    limit(bl + br, r.width);
    limit(tl + bl, r.height);
    limit(tr + br, r.height);
    tl *= f, tr *= f, br *= f, bl *= f;
    if (tl == 0 && tr == 0 && br == 0 && bl == 0) return add_rect(r);
    const double x0 = r.x, y0 = r.y, x1 = r.max_x(), y1 = r.max_y();
    move_to({x0 + tl, y0});
    line_to({x1 - tr, y0});
    if (tr > 0) arc({x1 - tr, y0 + tr}, tr, -M_PI / 2, 0);
    line_to({x1, y1 - br});
    if (br > 0) arc({x1 - br, y1 - br}, br, 0, M_PI / 2);
    line_to({x0 + bl, y1});
    if (bl > 0) arc({x0 + bl, y1 - bl}, bl, M_PI / 2, M_PI);
    line_to({x0, y0 + tl});
    if (tl > 0) arc({x0 + tl, y0 + tl}, tl, M_PI, 3 * M_PI / 2);
    close();
}

void Path::add_ellipse(const Rect& r) {
    const double k = 0.5522847498307936;
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2, rx = r.width / 2, ry = r.height / 2;
    move_to({cx + rx, cy});
    cubic_to({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    cubic_to({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    cubic_to({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    cubic_to({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    close();
}

void Path::add_path(const Path& other) {
    for (const auto& c : other.m_commands) m_commands.push_back(c);
    if (other.m_has_current) {
        m_current = other.m_current;
        m_start = other.m_start;
        m_has_current = true;
    }
}

Path Path::transformed(const geometry::Affine& t) const {
    Path out = *this;
    for (auto& c : out.m_commands) {
        for (auto& p : c.p) p = t.apply(p);
    }
    out.m_current = t.apply(m_current);
    out.m_start = t.apply(m_start);
    return out;
}

Rect Path::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& c : m_commands) {
        const int n = c.verb == Verb::Cubic ? 3 : c.verb == Verb::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            const Point p = c.p[i];
            if (!any) x0 = x1 = p.x, y0 = y1 = p.y, any = true;
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Path Path::rect(const Rect& r) {
    Path p;
    p.add_rect(r);
    return p;
}

Path Path::rounded_rect(const Rect& r, CornerRadii radii) {
    Path p;
    p.add_rounded_rect(r, radii);
    return p;
}

}  // namespace kiv_host::canvas
