#include "kiv-core/shape/rounded_rect.h"

#include "kiv-core/shape/shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv_core::shape {

namespace {

struct Vec {
    double x = 0, y = 0;
};

struct Corner {
    Vec point;
    Vec u, v;  // direction arriving at the corner, direction leaving it
    double r_u = 0, r_v = 0;
    double share_u = 0, share_v = 0;
};

double share(double length, double mine, double other) {
    double sum = mine + other;
    return sum > 0 ? length * mine / sum : 0.0;
}

}  // namespace

void rounded_rect(Rect rect, const EllipticRadii& radii, bool smooth, bool reversed, PathSink& sink) {
    const double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const auto [tlx, tly] = radii[0];
    const auto [trx, try_] = radii[1];
    const auto [brx, bry] = radii[2];
    const auto [blx, bly] = radii[3];
    // Each edge is split between its two corners in proportion to their radii along it.
    const double top_tl = share(w, tlx, trx), top_tr = share(w, trx, tlx);
    const double bottom_bl = share(w, blx, brx), bottom_br = share(w, brx, blx);
    const double left_tl = share(h, tly, bly), left_bl = share(h, bly, tly);
    const double right_tr = share(h, try_, bry), right_br = share(h, bry, try_);

    Corner corners[4];
    if (!reversed) {
        corners[0] = {{x + w, y}, {1, 0}, {0, 1}, trx, try_, top_tr, right_tr};
        corners[1] = {{x + w, y + h}, {0, 1}, {-1, 0}, bry, brx, right_br, bottom_br};
        corners[2] = {{x, y + h}, {-1, 0}, {0, -1}, blx, bly, bottom_bl, left_bl};
        corners[3] = {{x, y}, {0, -1}, {1, 0}, tly, tlx, left_tl, top_tl};
    } else {
        corners[0] = {{x, y}, {-1, 0}, {0, 1}, tlx, tly, top_tl, left_tl};
        corners[1] = {{x, y + h}, {0, 1}, {1, 0}, bly, blx, left_bl, bottom_bl};
        corners[2] = {{x + w, y + h}, {1, 0}, {0, -1}, brx, bry, bottom_br, right_br};
        corners[3] = {{x + w, y}, {0, -1}, {-1, 0}, try_, trx, right_tr, top_tr};
    }

    const double smoothing = smooth ? CORNER_SMOOTHING : 0.0;
    for (int i = 0; i < 4; ++i) {
        const Corner& c = corners[i];
        auto start = [&](double px, double py) {
            if (i == 0)
                sink.move_to(float(px), float(py));
            else
                sink.line_to(float(px), float(py));
        };
        const double R = std::max(c.r_u, c.r_v);
        if (!(R > 0)) {
            start(c.point.x, c.point.y);
            continue;
        }
        const double s_u = c.r_u / R, s_v = c.r_v / R;
        // A local point (m, n) of a circular corner of radius R, stretched into the corner's ellipse.
        auto at = [&](double m, double n) {
            return Vec{c.point.x + s_u * m * c.u.x + s_v * n * c.v.x, c.point.y + s_u * m * c.u.y + s_v * n * c.v.y};
        };
        auto curve = [&](Vec c1, Vec c2, Vec e) {
            Vec a = at(c1.x, c1.y), b = at(c2.x, c2.y), p = at(e.x, e.y);
            sink.curve_to(float(a.x), float(a.y), float(b.x), float(b.y), float(p.x), float(p.y));
        };
        const double budget = std::max(std::min(s_u > 0 ? c.share_u / s_u : 0.0, s_v > 0 ? c.share_v / s_v : 0.0), R);
        const CornerParams k = params(R, smoothing, budget);
        const double p = k.p, a = k.a, b = k.b, cc = k.c, d = k.d, theta = k.arc;
        Vec first = at(-p, 0);
        start(first.x, first.y);
        const bool transitions = a + b + cc > R * 1e-9;
        if (transitions) curve({-p + a, 0}, {-p + a + b, 0}, {-p + a + b + cc, d});
        const double pi = std::numbers::pi;
        const double a1 = -pi / 4 - theta / 2, a2 = theta / 2 - pi / 4;
        auto P = [&](double alpha) { return Vec{R * (std::cos(alpha) - 1), R * (1 + std::sin(alpha))}; };
        const double kk = R * (4.0 / 3.0) * std::tan(theta / 4);
        Vec p1 = P(a1), p2 = P(a2);
        curve({p1.x + kk * -std::sin(a1), p1.y + kk * std::cos(a1)}, {p2.x + kk * std::sin(a2), p2.y + kk * -std::cos(a2)},
              p2);
        if (transitions) curve({0, p - a - b}, {0, p - a}, {0, p});
    }
    sink.close();
}

}  // namespace kiv_core::shape
