// SVG path data read into path operations: the number syntax, implicit repeats, relative
// coordinates, reflected control points, arcs turned into cubic curves, and where bad text stops.

#include "kiv-core/canvas/svg_path.h"

#include "kiv-core/canvas/bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kiv_core::canvas::svg_path_tests {
namespace {

namespace cv = kiv_core::canvas;
using cv::PathOp;

cv::Num n(float v) { return cv::Num::of(v); }
PathOp M(float x, float y) { return cv::path::MoveTo{n(x), n(y)}; }
PathOp L(float x, float y) { return cv::path::LineTo{n(x), n(y)}; }
PathOp C(float a, float b, float c, float d, float x, float y) {
    return cv::path::BezierCurveTo{n(a), n(b), n(c), n(d), n(x), n(y)};
}
PathOp Q(float a, float b, float x, float y) { return cv::path::QuadraticCurveTo{n(a), n(b), n(x), n(y)}; }
PathOp Z() { return cv::path::ClosePath{}; }

TEST(SvgPath, CommandsToOperations) {
    struct Case {
        const char* text;
        std::vector<PathOp> want;
    };
    const Case cases[] = {
        {"", {}},
        {" ,\t\n", {}},
        {"M10 20 30 40", {M(10, 20), L(30, 40)}},
        {"m10 20 30 40", {M(10, 20), L(40, 60)}},
        {"M0 0L10 0Z 5 5", {M(0, 0), L(10, 0), Z()}},
        {"M0,0-5-5", {M(0, 0), L(-5, -5)}},
        {"M10 10 L20 20 z l5 0", {M(10, 10), L(20, 20), Z(), L(15, 10)}},
        {"M1 2 H5 V7 h1 v-1", {M(1, 2), L(5, 2), L(5, 7), L(6, 7), L(6, 6)}},
        {"M0 0 S10 10 20 0", {M(0, 0), C(0, 0, 10, 10, 20, 0)}},
        {"M0 0 C1 1 5 5 10 0 S20 5 30 0", {M(0, 0), C(1, 1, 5, 5, 10, 0), C(15, -5, 20, 5, 30, 0)}},
        {"M0 0 Q5 5 10 0 T20 0", {M(0, 0), Q(5, 5, 10, 0), Q(15, -5, 20, 0)}},
        {"M0 0 T10 0", {M(0, 0), Q(0, 0, 10, 0)}},
        {"M0 0 L5 5 T10 0", {M(0, 0), L(5, 5), Q(5, 5, 10, 0)}},
        {"L3 4", {L(3, 4)}},
        {"M0 0 X5 5", {M(0, 0)}},
        {"M0 0 L5", {M(0, 0)}},
        {"5 5", {}},
        {"M1.5.5 2e 3", {M(1.5f, 0.5f)}},
        {"M-.5e-3 +5. L.5 1", {M(-0.0005f, 5), L(0.5f, 1)}},
        {"M. 1", {}},
        {"M- 1", {}},
        {"M1 2\v L3 4", {M(1, 2)}},
        {"M0 0 A10 10 0 0 1 0 0", {M(0, 0)}},
        {"M0 0 A0 10 0 0 1 20 0", {M(0, 0), L(20, 0)}},
        {"M0 0 A5 5 0 2 1 20 0", {M(0, 0)}},
        // Values that are not finite end the path at the arc that meets them, as a malformed number
        // does: a radius past a float's range, and a current point that overflowed.
        {"M0 0 L1 1 a8e80 1 0 006 0 L5 5", {M(0, 0), L(1, 1)}},
        {"M0 0 A1 8e80 0 0 1 6 0", {M(0, 0)}},
        {"M0 0 A1 1 8e80 0 1 6 0", {M(0, 0)}},
        {"M0 0 A1 1 0 0 1 8e80 0", {M(0, 0)}},
        {"M3e38 0 h3e38 A1 1 0 0 1 6 0 L1 1", {M(3e38f, 0), L(INFINITY, 0)}},
    };
    for (const Case& c : cases) EXPECT_EQ(cv::parse_svg_path(c.text), c.want) << c.text;
}

// The end of the last curve, and the curve count.
std::pair<std::array<float, 2>, size_t> curve_end(const std::vector<PathOp>& ops) {
    size_t curves = 0;
    std::array<float, 2> end{NAN, NAN};
    for (const PathOp& op : ops)
        if (auto c = std::get_if<cv::path::BezierCurveTo>(&op)) {
            ++curves;
            end = {c->x.value, c->y.value};
        }
    return {end, curves};
}

TEST(SvgPath, ArcsBecomeCubicsEndingExactlyAtTheEndPoint) {
    struct Case {
        const char* text;
        std::array<float, 2> end;
        size_t curves;
    };
    const Case cases[] = {
        {"M0 0 A10 10 0 0 1 20 0", {20, 0}, 2},
        {"M0 0 a10 10 0 0 1 20 0", {20, 0}, 2},
        // Radii too small for the chord are scaled up: still a half circle.
        {"M0 0 A1 1 0 0 0 20 0", {20, 0}, 2},
        // Flags need no separator: flags 0 and 1, then x 1 and y 0.
        {"M0 0 a25 25 0 011 0", {1, 0}, 1},
        // The large arc of a circle through two close points sweeps just under a full turn.
        {"M10 0 A10 10 0 1 1 9.9 -1.4", {9.9f, -1.4f}, 4},
        // Radii at the top of a float's range are still finite: one flat curve.
        {"M0 0 A3e38 3e38 0 0 1 6 0", {6, 0}, 1},
    };
    for (const Case& c : cases) {
        const auto [end, curves] = curve_end(cv::parse_svg_path(c.text));
        EXPECT_EQ(curves, c.curves) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
}

TEST(SvgPath, AHalfCircleArcStaysOnItsCircle) {
    const auto ops = cv::parse_svg_path("M0 0 A10 10 0 0 1 20 0");
    ASSERT_EQ(ops.size(), 3u);
    // Sweep flag 1 runs clockwise on screen (y down): through the top, (10, -10).
    const auto& first = std::get<cv::path::BezierCurveTo>(ops[1]);
    EXPECT_NEAR(first.x.value, 10, 1e-4);
    EXPECT_NEAR(first.y.value, -10, 1e-4);
    // The control points of a quarter circle lie 4/3·tan(π/8)·r along the tangents.
    const float k = 4.0f / 3.0f * std::tan(float(M_PI) / 8) * 10;
    EXPECT_NEAR(first.cp1x.value, 0, 1e-4);
    EXPECT_NEAR(first.cp1y.value, -k, 1e-4);
    EXPECT_NEAR(first.cp2x.value, 10 - k, 1e-4);
    EXPECT_NEAR(first.cp2y.value, -10, 1e-4);
}

TEST(SvgPath, NumbersReadOneAtATime) {
    cv::PathParser p("1.5.5-2e+1x 3e");
    EXPECT_EQ(p.number(), 1.5f);
    EXPECT_EQ(p.number(), 0.5f);
    EXPECT_EQ(p.number(), -20.0f);
    EXPECT_FALSE(p.number()) << "a letter is no number";
}

TEST(ArcGeometry, SweepsAndFittedRadii) {
    constexpr float TWO_PI = 6.2831855f;
    EXPECT_FLOAT_EQ(cv::arc_sweep(false, 0, 7), TWO_PI);
    EXPECT_FLOAT_EQ(cv::arc_sweep(false, 1, 0), TWO_PI - 1);
    EXPECT_FLOAT_EQ(cv::arc_sweep(true, 0, 1), -(TWO_PI - 1));
    EXPECT_FLOAT_EQ(cv::arc_sweep(true, 1, 1), 0);
    EXPECT_EQ(cv::fit_radii({60, 60, 0, 0}, 100, 200), (std::array<float, 4>{50, 50, 0, 0}));
    EXPECT_EQ(cv::fit_radii({-5, 10, 10, 10}, 100, 100), (std::array<float, 4>{0, 10, 10, 10}));
}

}  // namespace
}  // namespace kiv_core::canvas::svg_path_tests
