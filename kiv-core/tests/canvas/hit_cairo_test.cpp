// Hit outlines checked against cairo's own fill and stroke tests of the same paths, over a grid of
// points; points within two pixels of the outline's boundary are left out, where a flattened
// polyline and cairo's own flattening may disagree (curves are flattened into the square root of
// their control polygon's length in segments, so their chords may stray a pixel or so).

#include "kiv-core/canvas/hit/outline.h"
#include "kiv-core/canvas/svg_path.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

namespace cv = kiv_core::canvas;
using cv::hit::Outline;

float value(const cv::Num& n) { return n.value; }

// Replays path operations into a cairo context, in user space under `t`.
void trace(cairo_t* cr, const std::vector<cv::PathOp>& path) {
    for (const cv::PathOp& op : path) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, cv::path::MoveTo>) {
                    cairo_move_to(cr, o.x.value, o.y.value);
                } else if constexpr (std::is_same_v<T, cv::path::LineTo>) {
                    cairo_line_to(cr, o.x.value, o.y.value);
                } else if constexpr (std::is_same_v<T, cv::path::QuadraticCurveTo>) {
                    double x0 = 0, y0 = 0;
                    cairo_get_current_point(cr, &x0, &y0);
                    const double cx = o.cpx.value, cy = o.cpy.value, x = o.x.value, y = o.y.value;
                    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                                   y + 2.0 / 3 * (cy - y), x, y);
                } else if constexpr (std::is_same_v<T, cv::path::BezierCurveTo>) {
                    cairo_curve_to(cr, o.cp1x.value, o.cp1y.value, o.cp2x.value, o.cp2y.value, o.x.value, o.y.value);
                } else if constexpr (std::is_same_v<T, cv::path::Arc>) {
                    const float sweep = cv::arc_sweep(o.counterclockwise, o.start_angle.value, o.end_angle.value);
                    if (sweep >= 0)
                        cairo_arc(cr, o.x.value, o.y.value, o.radius.value, o.start_angle.value, o.start_angle.value + sweep);
                    else
                        cairo_arc_negative(cr, o.x.value, o.y.value, o.radius.value, o.start_angle.value,
                                           o.start_angle.value + sweep);
                } else if constexpr (std::is_same_v<T, cv::path::ClosePath>) {
                    cairo_close_path(cr);
                }
            },
            op);
    }
}

struct Shape {
    const char* name;
    std::vector<cv::PathOp> path;
    cv::Affine2 t;
};

std::vector<Shape> shapes() {
    auto svg = [](const char* text) { return cv::parse_svg_path(text); };
    const float pi = std::numbers::pi_v<float>;
    std::vector<cv::PathOp> circle = {cv::path::Arc{cv::Num::of(50), cv::Num::of(50), cv::Num::of(30), cv::Num::of(0),
                                                    cv::Num::of(2 * pi), false},
                                     cv::path::ClosePath{}};
    return {
        {"star", svg("M50 5 L61 39 L97 39 L68 60 L79 95 L50 74 L21 95 L32 60 L3 39 L39 39 Z"), {}},
        {"curves", svg("M10 80 C 40 10, 65 10, 95 80 S 150 150, 180 80 Q 100 120 10 80 Z"), {}},
        {"arcs", svg("M10 50 A30 20 20 1 1 90 50 A 40 40 0 0 0 10 50 Z"), {}},
        {"nested rings", svg("M10 10 H90 V90 H10 Z M30 30 V70 H70 V30 Z M40 40 H60 V60 H40 Z"), {}},
        {"circle", circle, {}},
        {"scaled circle", circle, cv::Affine2{1.5f, 0.2f, -0.3f, 0.8f, 10, 5}},
    };
}

// The distance from p to the outline's nearest edge.
float edge_distance(const Outline& o, cv::hit::Point p) {
    float best = INFINITY;
    for (const auto& s : o.subpaths()) {
        const size_t n = s.points.size();
        for (size_t i = 0; n >= 2 && i < n; ++i) {
            const auto a = s.points[i], b = s.points[(i + 1) % n];
            const float dx = b[0] - a[0], dy = b[1] - a[1], len2 = dx * dx + dy * dy;
            float t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0;
            t = std::clamp(t, 0.0f, 1.0f);
            best = std::min(best, std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy));
        }
    }
    return best;
}

TEST(HitCairo, FillAndStrokeAgreeWithCairo) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    constexpr float HALF_WIDTH = 4;
    for (const Shape& shape : shapes()) {
        const Outline outline = cv::hit::trace(shape.path, shape.t, value);
        cairo_new_path(cr.get());
        const cairo_matrix_t m{shape.t.a, shape.t.b, shape.t.c, shape.t.d, shape.t.tx, shape.t.ty};
        cairo_set_matrix(cr.get(), &m);
        trace(cr.get(), shape.path);
        cairo_identity_matrix(cr.get());
        cairo_set_line_width(cr.get(), 2 * HALF_WIDTH);
        cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
        int compared = 0;
        for (float y = -5; y < 200; y += 1.7f) {
            for (float x = -5; x < 200; x += 1.3f) {
                const float d = edge_distance(outline, {x, y});
                for (const bool even_odd : {false, true}) {
                    if (d < 2) continue;
                    cairo_set_fill_rule(cr.get(), even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                    EXPECT_EQ(outline.contains({x, y}, even_odd), bool(cairo_in_fill(cr.get(), x, y)))
                        << shape.name << " fill at " << x << "," << y << (even_odd ? " evenodd" : " nonzero");
                    ++compared;
                }
                if (std::abs(d - HALF_WIDTH) < 2) continue;
                EXPECT_EQ(outline.stroke_contains({x, y}, cv::LineCap::Butt, HALF_WIDTH), bool(cairo_in_stroke(cr.get(), x, y)))
                    << shape.name << " stroke at " << x << "," << y;
            }
        }
        EXPECT_GT(compared, 1000) << shape.name;
    }
}

}  // namespace
