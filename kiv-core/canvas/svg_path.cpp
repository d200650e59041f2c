#include "kiv-core/canvas/svg_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace kiv_core::canvas {

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ','; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Num v(float x) { return Num::of(x); }
Num v(double x) { return Num::of(static_cast<float>(x)); }

struct Point {
    float x = 0, y = 0;
};

bool arc_point_finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Endpoint-to-centre conversion of an elliptical arc, emitted as at most four cubic curves. False,
// with nothing emitted, when a radius, the rotation or either point is not finite (a number past a
// float's range, or a point that overflowed): no geometry follows from those, and the path ends there
// as at a malformed number.
bool arc(std::vector<PathOp>& out, Point from, Point to, double rx, double ry, double degrees, bool large, bool sweep) {
    if (!arc_point_finite(from) || !arc_point_finite(to) || !std::isfinite(rx) || !std::isfinite(ry) ||
        !std::isfinite(degrees))
        return false;
    if (from.x == to.x && from.y == to.y) return true;
    if (rx == 0 || ry == 0) {
        out.push_back(path::LineTo{v(to.x), v(to.y)});
        return true;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double phi = degrees * std::numbers::pi / 180.0;
    const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    const double x1 = from.x, y1 = from.y, x2 = to.x, y2 = to.y;
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double x1p = cos_phi * dx + sin_phi * dy;
    const double y1p = -sin_phi * dx + cos_phi * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx, ry2 = ry * ry;
    const double num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
    const double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
    double factor = std::sqrt(std::max(0.0, num / den));
    if (large == sweep) factor = -factor;
    const double cxp = factor * rx * y1p / ry;
    const double cyp = factor * -ry * x1p / rx;
    const double cx = cos_phi * cxp - sin_phi * cyp + (x1 + x2) / 2;
    const double cy = sin_phi * cxp + cos_phi * cyp + (y1 + y2) / 2;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double wx = (-x1p - cxp) / rx, wy = (-y1p - cyp) / ry;
    const double start = std::atan2(uy, ux);
    double delta = std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    // Finite inputs keep every step above finite; this guards the segment count's conversion.
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    const int n = std::clamp(int(std::ceil(std::abs(delta) / (std::numbers::pi / 2))), 1, 4);
    const double step = delta / n;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
        const double ex = rx * std::cos(t), ey = ry * std::sin(t);
        return std::pair{cx + cos_phi * ex - sin_phi * ey, cy + sin_phi * ex + cos_phi * ey};
    };
    auto tangent = [&](double t) {
        const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
        return std::pair{cos_phi * ex - sin_phi * ey, sin_phi * ex + cos_phi * ey};
    };
    for (int i = 0; i < n; ++i) {
        const double a = start + step * i, b = a + step;
        const auto [ax, ay] = point(a);
        const auto [tax, tay] = tangent(a);
        auto [bx, by] = point(b);
        if (i == n - 1) {
            bx = x2;
            by = y2;
        }
        const auto [tbx, tby] = tangent(b);
        out.push_back(path::BezierCurveTo{v(ax + k * tax), v(ay + k * tay), v(bx - k * tbx), v(by - k * tby), v(bx),
                                          v(by)});
    }
    return true;
}

}  // namespace

void PathParser::skip_separators() {
    while (m_at < m_text.size() && separator(m_text[m_at])) ++m_at;
}

std::optional<float> PathParser::number() {
    skip_separators();
    const size_t begin = m_at;
    if (at_end()) return std::nullopt;
    if (m_text[m_at] == '+' || m_text[m_at] == '-') ++m_at;
    if (at_end()) return std::nullopt;
    size_t whole = 0, fraction = 0;
    while (m_at < m_text.size() && digit(m_text[m_at])) ++m_at, ++whole;
    if (m_at < m_text.size() && m_text[m_at] == '.') {
        ++m_at;
        while (m_at < m_text.size() && digit(m_text[m_at])) ++m_at, ++fraction;
    }
    if (whole == 0 && fraction == 0) return std::nullopt;
    if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
        size_t e = m_at + 1;
        if (e < m_text.size() && (m_text[e] == '+' || m_text[e] == '-')) ++e;
        if (e < m_text.size() && digit(m_text[e])) {
            while (e < m_text.size() && digit(m_text[e])) ++e;
            m_at = e;
        }
    }
    std::string_view text = m_text.substr(begin, m_at - begin);
    // from_chars takes no leading plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a float: the nearest value a float conversion rounds to.
        const double wide = std::strtod(std::string(text).c_str(), nullptr);
        return static_cast<float>(wide);
    }
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<bool> PathParser::flag() {
    skip_separators();
    if (at_end()) return std::nullopt;
    const char c = m_text[m_at];
    if (c != '0' && c != '1') return std::nullopt;
    ++m_at;
    return c == '1';
}

std::vector<PathOp> parse_svg_path(std::string_view text) {
    std::vector<PathOp> out;
    PathParser p(text);
    Point current, start, cubic, quad;
    bool have_cubic = false, have_quad = false;
    char previous = 0;
    for (;;) {
        p.skip_separators();
        if (p.at_end()) break;
        char command;
        if (letter(p.peek())) {
            command = p.peek();
            p.bump();
        } else if (previous == 0 || previous == 'Z' || previous == 'z') {
            break;
        } else {
            command = previous == 'M' ? 'L' : previous == 'm' ? 'l' : previous;
        }
        const bool relative = command >= 'a' && command <= 'z';
        const float ox = relative ? current.x : 0, oy = relative ? current.y : 0;
        // Reads n numbers, or none when one is missing.
        auto numbers = [&](auto&... slot) { return ((bool)(slot = p.number()) && ...); };
        std::optional<float> a, b, c, d, e, f;
        bool cubic_next = false, quad_next = false;
        switch (command) {
        case 'M':
        case 'm':
            if (!numbers(a, b)) return out;
            current = start = {*a + ox, *b + oy};
            out.push_back(path::MoveTo{v(current.x), v(current.y)});
            break;
        case 'L':
        case 'l':
            if (!numbers(a, b)) return out;
            current = {*a + ox, *b + oy};
            out.push_back(path::LineTo{v(current.x), v(current.y)});
            break;
        case 'H':
        case 'h':
            if (!numbers(a)) return out;
            current.x = *a + ox;
            out.push_back(path::LineTo{v(current.x), v(current.y)});
            break;
        case 'V':
        case 'v':
            if (!numbers(a)) return out;
            current.y = *a + oy;
            out.push_back(path::LineTo{v(current.x), v(current.y)});
            break;
        case 'C':
        case 'c':
            if (!numbers(a, b, c, d, e, f)) return out;
            cubic = {*c + ox, *d + oy};
            current = {*e + ox, *f + oy};
            out.push_back(path::BezierCurveTo{v(*a + ox), v(*b + oy), v(cubic.x), v(cubic.y), v(current.x), v(current.y)});
            cubic_next = true;
            break;
        case 'S':
        case 's': {
            if (!numbers(a, b, c, d)) return out;
            const Point r = have_cubic ? Point{current.x * 2 - cubic.x, current.y * 2 - cubic.y} : current;
            cubic = {*a + ox, *b + oy};
            current = {*c + ox, *d + oy};
            out.push_back(path::BezierCurveTo{v(r.x), v(r.y), v(cubic.x), v(cubic.y), v(current.x), v(current.y)});
            cubic_next = true;
            break;
        }
        case 'Q':
        case 'q':
            if (!numbers(a, b, c, d)) return out;
            quad = {*a + ox, *b + oy};
            current = {*c + ox, *d + oy};
            out.push_back(path::QuadraticCurveTo{v(quad.x), v(quad.y), v(current.x), v(current.y)});
            quad_next = true;
            break;
        case 'T':
        case 't':
            if (!numbers(a, b)) return out;
            quad = have_quad ? Point{current.x * 2 - quad.x, current.y * 2 - quad.y} : current;
            current = {*a + ox, *b + oy};
            out.push_back(path::QuadraticCurveTo{v(quad.x), v(quad.y), v(current.x), v(current.y)});
            quad_next = true;
            break;
        case 'A':
        case 'a': {
            if (!numbers(a, b, c)) return out;
            const auto large = p.flag();
            if (!large) return out;
            const auto sweep = p.flag();
            if (!sweep || !numbers(d, e)) return out;
            const Point to{*d + ox, *e + oy};
            if (!arc(out, current, to, *a, *b, *c, *large, *sweep)) return out;
            current = to;
            break;
        }
        case 'Z':
        case 'z':
            out.push_back(path::ClosePath{});
            current = start;
            break;
        default:
            return out;
        }
        have_cubic = cubic_next;
        have_quad = quad_next;
        previous = command;
    }
    return out;
}

}  // namespace kiv_core::canvas
