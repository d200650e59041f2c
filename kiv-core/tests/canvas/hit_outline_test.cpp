// Point-in-path and point-on-stroke answers of a path flattened into polylines.

#include "kiv-core/canvas/hit/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

namespace cv = kiv_core::canvas;
using cv::hit::Outline;
using cv::hit::Point;

Outline polygon(std::initializer_list<Point> points, bool close = true) {
    Outline o;
    bool first = true;
    for (Point p : points) {
        if (first)
            o.move_to(p);
        else
            o.line_to(p);
        first = false;
    }
    if (close) o.close();
    return o;
}

void square(Outline& o, float x0, float y0, float x1, float y1, bool reversed) {
    o.move_to({x0, y0});
    if (!reversed) {
        o.line_to({x1, y0});
        o.line_to({x1, y1});
        o.line_to({x0, y1});
    } else {
        o.line_to({x0, y1});
        o.line_to({x1, y1});
        o.line_to({x1, y0});
    }
    o.close();
}

TEST(HitOutline, ContainmentUnderBothRules) {
    const Outline sq = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Outline same, opposite;
    square(same, 0, 0, 30, 30, false);
    square(same, 10, 10, 20, 20, false);
    square(opposite, 0, 0, 30, 30, false);
    square(opposite, 10, 10, 20, 20, true);
    struct Case {
        const char* name;
        const Outline& outline;
        Point p;
        bool nonzero, evenodd;
    };
    const Case cases[] = {
        {"inside", sq, {5, 5}, true, true},
        {"on the edge", sq, {10, 5}, true, true},
        {"just beyond the edge still counts", sq, {10.0005f, 5}, true, true},
        {"further beyond does not", sq, {10.01f, 5}, false, false},
        {"outside", sq, {-1, 5}, false, false},
        {"nested, same direction", same, {15, 15}, true, false},
        {"nested, opposite direction", opposite, {15, 15}, false, false},
        {"between the nested squares", opposite, {5, 15}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outline.contains(c.p, false), c.nonzero) << c.name;
        EXPECT_EQ(c.outline.contains(c.p, true), c.evenodd) << c.name;
    }
}

TEST(HitOutline, StrokeCapsAtOpenEnds) {
    const Outline line = polygon({{0, 0}, {10, 0}}, false);
    struct Case {
        Point p;
        bool butt, round, square;
    };
    const Case cases[] = {
        {{5, 0.9f}, true, true, true},
        {{5, 1.1f}, false, false, false},
        {{10.95f, 0}, false, true, true},
        {{10.9f, 0.9f}, false, false, true},
        {{-0.5f, 0.5f}, false, true, true},
        {{11.5f, 0}, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.stroke_contains(c.p, cv::LineCap::Butt, 1), c.butt) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(line.stroke_contains(c.p, cv::LineCap::Round, 1), c.round) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(line.stroke_contains(c.p, cv::LineCap::Square, 1), c.square) << c.p[0] << "," << c.p[1];
    }
    EXPECT_FALSE(line.stroke_contains({5, 0}, cv::LineCap::Round, 0));
    // A closed square has no caps: its corner joins round.
    const Outline sq = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_TRUE(sq.stroke_contains({-0.5f, -0.5f}, cv::LineCap::Butt, 1));
    EXPECT_TRUE(sq.stroke_contains({0.5f, 5}, cv::LineCap::Butt, 1));
}

TEST(HitOutline, SubpathBookkeeping) {
    Outline o;
    o.move_to({1, 1});
    o.move_to({2, 2});
    ASSERT_EQ(o.subpaths().size(), 1u);
    EXPECT_EQ(o.subpaths()[0].points, (std::vector<Point>{{2, 2}}));
    o.line_to({5, 2});
    o.close();
    o.line_to({5, 6});
    ASSERT_EQ(o.subpaths().size(), 2u);
    EXPECT_TRUE(o.subpaths()[0].closed);
    EXPECT_EQ(o.subpaths()[1].points, (std::vector<Point>{{2, 2}, {5, 6}})) << "goes on from the closed start";
}

TEST(HitOutline, FlatteningFollowsThePixelSize) {
    const cv::Affine2 identity;
    struct Case {
        float radius;
        cv::Affine2 t;
        size_t segments;
    };
    const Case cases[] = {
        {100, identity, 45},
        {0.2f, identity, 4},
        {50, cv::Affine2{2, 0, 0, 2, 0, 0}, 45},
    };
    for (const Case& c : cases) {
        Outline o;
        o.arc(c.t, {0, 0}, {c.radius, c.radius}, 0, 0, 2 * std::numbers::pi_v<float>);
        ASSERT_EQ(o.subpaths().size(), 1u);
        EXPECT_EQ(o.subpaths()[0].points.size(), c.segments + 1) << c.radius;
    }
    Outline curve;
    curve.move_to({0, 0});
    const Point far[] = {{500000, 0}, {1000000, 0}};
    curve.curve(far, 2);
    EXPECT_EQ(curve.subpaths()[0].points.size(), 513u) << "at most 512 segments";
    Outline none;
    none.curve(far, 2);
    EXPECT_TRUE(none.subpaths().empty()) << "a curve needs a current point";
}

TEST(HitOutline, ArcToCorners) {
    const cv::Affine2 identity;
    Outline straight;
    straight.move_to({0, 0});
    straight.arc_to(identity, {5, 0}, {10, 0}, 3);
    EXPECT_EQ(straight.subpaths()[0].points.back(), (Point{5, 0})) << "collinear points give a line to the corner";

    Outline corner;
    corner.move_to({0, 0});
    corner.arc_to(identity, {10, 0}, {10, 10}, 5);
    const auto& pts = corner.subpaths()[0].points;
    EXPECT_NEAR(pts[1][0], 5, 1e-4) << "the first tangent point";
    EXPECT_NEAR(pts[1][1], 0, 1e-4);
    EXPECT_NEAR(pts.back()[0], 10, 1e-4);
    EXPECT_NEAR(pts.back()[1], 5, 1e-4);
    // Every flattened point lies on the corner circle around (5, 5).
    for (size_t i = 1; i < pts.size(); ++i) EXPECT_NEAR(std::hypot(pts[i][0] - 5, pts[i][1] - 5), 5, 1e-3);

    Outline fresh;
    fresh.arc_to(identity, {3, 4}, {10, 10}, 2);
    EXPECT_EQ(fresh.subpaths()[0].points, (std::vector<Point>{{3, 4}}));
    Outline negative;
    negative.move_to({0, 0});
    negative.arc_to(identity, {3, 4}, {10, 10}, -1);
    EXPECT_EQ(negative.subpaths()[0].points.size(), 1u);
}

}  // namespace

namespace hit_outline_add_test {

cv::Num n(float v) { return cv::Num::of(v); }

std::vector<Point> points(const Outline& o, size_t subpath) { return o.subpaths().at(subpath).points; }

TEST(HitOutline, PathOperationsAddTheirPointsUnderTheTransform) {
    namespace p = cv::path;
    const cv::Affine2 twice{2, 0, 0, 2, 1, 0};
    {
        // A rectangle is closed, and what follows it starts at its origin.
        Outline o;
        o.add(p::Rect{n(0), n(0), n(10), n(5)}, twice);
        o.add(p::LineTo{n(3), n(3)}, twice);
        ASSERT_EQ(o.subpaths().size(), 2u);
        EXPECT_TRUE(o.subpaths()[0].closed);
        EXPECT_EQ(points(o, 0), (std::vector<Point>{{1, 0}, {21, 0}, {21, 10}, {1, 10}}));
        EXPECT_EQ(points(o, 1), (std::vector<Point>{{1, 0}, {7, 6}}));
    }
    {
        // Corners of radius 0 are the bare corners; a negative size moves the origin.
        Outline o;
        o.add(p::RoundRect{n(10), n(10), n(-10), n(-5), {n(0), n(0), n(0), n(0)}}, cv::Affine2{});
        ASSERT_FALSE(o.subpaths().empty());
        EXPECT_TRUE(o.subpaths()[0].closed);
        EXPECT_EQ(points(o, 0), (std::vector<Point>{{0, 5}, {10, 5}, {10, 10}, {0, 10}, {0, 5}}));
    }
    {
        // Animated numbers count as 0; a negative radius adds nothing.
        Outline o;
        o.add(p::MoveTo{cv::Num::slot(0), n(4)}, cv::Affine2{});
        o.add(p::Arc{n(0), n(0), n(-1), n(0), n(1), false}, cv::Affine2{});
        o.add(p::LineTo{n(2), cv::Num::slot(3)}, cv::Affine2{});
        EXPECT_EQ(points(o, 0), (std::vector<Point>{{0, 4}, {2, 0}}));
    }
}

}  // namespace hit_outline_add_test
