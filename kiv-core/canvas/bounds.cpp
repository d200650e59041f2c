#include "kiv-core/canvas/bounds.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::canvas {

namespace {
constexpr float TWO_PI = 6.2831855f;

void grow(float v, float& lo, float& hi) {
    if (std::isnan(v)) {
        lo = -Bounds::INF;
        hi = Bounds::INF;
        return;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}
}  // namespace

void Bounds::add(float x, float y) {
    grow(x, min_x, max_x);
    grow(y, min_y, max_y);
}

void Bounds::add_box(const Affine2& t, float x0, float y0, float x1, float y1) {
    for (auto [x, y] : {std::array<float, 2>{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
        auto p = t.apply(x, y);
        add(p[0], p[1]);
    }
}

void Bounds::unite(const Bounds& o) {
    if (o.empty()) return;
    min_x = std::min(min_x, o.min_x);
    min_y = std::min(min_y, o.min_y);
    max_x = std::max(max_x, o.max_x);
    max_y = std::max(max_y, o.max_y);
}

bool Bounds::finite() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
}

Bounds Bounds::inflated(float m) const {
    if (empty()) return *this;
    return {min_x - m, min_y - m, max_x + m, max_y + m};
}

Bounds Bounds::moved(float dx, float dy) const {
    if (empty()) return *this;
    return {min_x + dx, min_y + dy, max_x + dx, max_y + dy};
}

void PathBounds::point(float px, float py) {
    bounds.add(px, py);
    x = px;
    y = py;
    has_current = true;
}

void PathBounds::move_to(float px, float py) {
    point(px, py);
    start_x = px;
    start_y = py;
}

void PathBounds::arc_to(const Affine2& t, float x1, float y1, float x2, float y2, float radius) {
    auto corner = t.apply(x1, y1);
    if (!has_current) move_to(corner[0], corner[1]);
    const float r = std::isnan(radius) ? 0 : std::max(radius, 0.0f);
    // The arc lies in the triangle of its two tangent points and the corner, so those three bound
    // it; the tangent points are found in untransformed space, from the current point mapped back.
    const double det = double(t.a) * t.d - double(t.b) * t.c;
    if (r > 0 && (!std::isfinite(det) || std::abs(det) < 1e-12)) {
        // A collapsed transform leaves no way back to untransformed space: the arc may be anywhere.
        bounds.add(NAN, NAN);
        return point(corner[0], corner[1]);
    }
    const double cx = x - t.tx, cy = y - t.ty;
    const double x0 = (t.d * cx - t.c * cy) / det, y0 = (-t.b * cx + t.a * cy) / det;
    const double ux = x0 - x1, uy = y0 - y1, vx = double(x2) - x1, vy = double(y2) - y1;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    const double cross = ux * vy - uy * vx;
    if (r == 0 || lu == 0 || lv == 0 || cross == 0) return point(corner[0], corner[1]);
    // The half angle at the corner between the two lines gives the tangent points' distance from it.
    const double cos_angle = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
    const double half = std::acos(cos_angle) / 2;
    const double reach = r / std::tan(half);
    auto at = [&](double dx, double dy, double len) {
        return t.apply(float(x1 + dx / len * reach), float(y1 + dy / len * reach));
    };
    const auto t1 = at(ux, uy, lu), t2 = at(vx, vy, lv);
    bounds.add(t1[0], t1[1]);
    bounds.add(corner[0], corner[1]);
    point(t2[0], t2[1]);
}

float arc_sweep(bool counterclockwise, float start, float end) {
    if (!counterclockwise) {
        float d = end - start;
        if (d >= TWO_PI) return TWO_PI;
        float m = std::fmod(d, TWO_PI);
        if (m < 0) m += TWO_PI;
        return m;
    }
    float d = start - end;
    if (d >= TWO_PI) return -TWO_PI;
    float m = std::fmod(d, TWO_PI);
    if (m < 0) m += TWO_PI;
    return -m;
}

std::array<float, 4> fit_radii(const std::array<float, 4>& radii, float w, float h) {
    std::array<float, 4> r;
    for (size_t i = 0; i < 4; ++i) r[i] = radii[i] > 0 ? radii[i] : 0;  // NaN becomes 0 too
    const float aw = std::abs(w), ah = std::abs(h);
    float f = 1;
    auto side = [&](float a, float b, float length) {
        const float sum = a + b;
        if (sum > length && sum > 0) f = std::min(f, length / sum);
    };
    side(r[0], r[1], aw);  // top
    side(r[3], r[2], aw);  // bottom
    side(r[0], r[3], ah);  // left
    side(r[1], r[2], ah);  // right
    if (f < 1)
        for (float& v : r) v *= f;
    return r;
}

}  // namespace kiv_core::canvas
