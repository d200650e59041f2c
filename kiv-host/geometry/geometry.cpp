#include "kiv-host/geometry/geometry.h"

#include <algorithm>
#include <cmath>

namespace kiv_host::geometry {

Rect Rect::intersection(const Rect& o) const {
    const double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const double x1 = std::min(max_x(), o.max_x()), y1 = std::min(max_y(), o.max_y());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    const double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(max_x(), o.max_x()) - x0, std::max(max_y(), o.max_y()) - y0};
}

Affine Affine::rotation(double r) {
    const double c = std::cos(r), s = std::sin(r);
    return {c, s, -s, c, 0, 0};
}

Affine Affine::after(const Affine& f) const {
    return {a * f.a + c * f.b, b * f.a + d * f.b,        a * f.c + c * f.d,
            b * f.c + d * f.d, a * f.tx + c * f.ty + tx, b * f.tx + d * f.ty + ty};
}

Rect Affine::apply(const Rect& r) const {
    const Point ps[4] = {apply(Point{r.x, r.y}), apply(Point{r.max_x(), r.y}), apply(Point{r.x, r.max_y()}),
                         apply(Point{r.max_x(), r.max_y()})};
    double x0 = ps[0].x, y0 = ps[0].y, x1 = x0, y1 = y0;
    for (const auto& p : ps) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Transform3D Transform3D::translation(double x, double y, double z) {
    Transform3D t;
    t.m[0][3] = x, t.m[1][3] = y, t.m[2][3] = z;
    return t;
}

Transform3D Transform3D::scaling(double sx, double sy, double sz) {
    Transform3D t;
    t.m[0][0] = sx, t.m[1][1] = sy, t.m[2][2] = sz;
    return t;
}

Transform3D Transform3D::rotation(double r, double x, double y, double z) {
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return {};
    x /= len, y /= len, z /= len;
    const double c = std::cos(r), s = std::sin(r), k = 1 - c;
    Transform3D t;
    t.m[0] = {c + x * x * k, x * y * k - z * s, x * z * k + y * s, 0};
    t.m[1] = {y * x * k + z * s, c + y * y * k, y * z * k - x * s, 0};
    t.m[2] = {z * x * k - y * s, z * y * k + x * s, c + z * z * k, 0};
    return t;
}

Transform3D Transform3D::perspective(double distance) {
    Transform3D t;
    if (distance != 0) t.m[3][2] = -1.0 / distance;
    return t;
}

Transform3D Transform3D::from_affine(const Affine& a) {
    Transform3D t;
    t.m[0][0] = a.a, t.m[0][1] = a.c, t.m[0][3] = a.tx;
    t.m[1][0] = a.b, t.m[1][1] = a.d, t.m[1][3] = a.ty;
    return t;
}

Transform3D Transform3D::after(const Transform3D& f) const {
    Transform3D r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += m[i][k] * f.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

bool Transform3D::is_affine() const { return m[3][0] == 0 && m[3][1] == 0 && m[3][3] != 0; }

Affine Transform3D::to_affine() const {
    const double w = m[3][3] == 0 ? 1 : m[3][3];
    return {m[0][0] / w, m[1][0] / w, m[0][1] / w, m[1][1] / w, m[0][3] / w, m[1][3] / w};
}

Point Transform3D::apply(Point p, double* w_out) const {
    const double x = m[0][0] * p.x + m[0][1] * p.y + m[0][3];
    const double y = m[1][0] * p.x + m[1][1] * p.y + m[1][3];
    const double w = m[3][0] * p.x + m[3][1] * p.y + m[3][3];
    if (w_out) *w_out = w;
    if (w == 0) return {x, y};
    return {x / w, y / w};
}

}  // namespace kiv_host::geometry
