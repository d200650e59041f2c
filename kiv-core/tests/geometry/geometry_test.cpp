#include "kiv-core/element/json.h"
#include "kiv-core/geometry/format.h"
#include "kiv-core/geometry/json.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/shape/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace kiv_core::geometry;

TEST(Geometry, ClampedTurnsNanIntoTheFirstBound) {
    EXPECT_EQ(Points(NAN).clamped(0.0, std::nullopt), Points(0.0f));
    EXPECT_EQ(Points(NAN).clamped(std::nullopt, 5.0), Points(5.0f));
    EXPECT_EQ(Points(NAN).clamped(1.0, 5.0), Points(1.0f));
    EXPECT_EQ(Points(10).clamped(1.0, 5.0), Points(5.0f));
    EXPECT_EQ(Points(-1).clamped(1.0, 5.0), Points(1.0f));
    EXPECT_TRUE(std::isnan(Points(NAN).clamped(std::nullopt, std::nullopt).value));
}

TEST(Geometry, AxisNamesAreExact) {
    EXPECT_EQ(axis_name(Axis::Horizontal), "horizontal");
    EXPECT_EQ(parse_axis("vertical"), Axis::Vertical);
    EXPECT_FALSE(parse_axis("Vertical"));
}

TEST(Geometry, OptionalCornersCompareByPresenceAndValue) {
    using C = Corners<std::optional<Points>>;
    C a{Points(1), std::nullopt, Points(2), std::nullopt};
    C b = a;
    EXPECT_EQ(a, b);
    b.top_right = Points(0);
    EXPECT_NE(a, b);
}

TEST(Geometry, DefiniteLengthResolves) {
    EXPECT_EQ(DefiniteLength::rems(2).resolve(100), 32.0f);
    EXPECT_EQ(DefiniteLength::fraction(0.25f).resolve(100), 25.0f);
    EXPECT_EQ(DefiniteLength::points(3).resolve(100), 3.0f);
}

TEST(Geometry, TextForms) {
    EXPECT_EQ(fmt::format("{}", Points(12)), "12pt");
    EXPECT_EQ(fmt::format("{}", Percentage(0.5f)), "50%");
    EXPECT_EQ(fmt::format("{}", DevicePixels(3)), "3px (device)");
    EXPECT_EQ(fmt::format("{}", Point<Points>{Points(1.5f), Points(2)}), "Point { x: 1.5pt, y: 2pt }");
    EXPECT_EQ(fmt::format("{}", Bounds<Points>{{Points(0), Points(1)}, {Points(2), Points(3)}}),
              "Bounds { origin: Point { x: 0pt, y: 1pt }, size: Size { width: 2pt, height: 3pt } }");
}

TEST(GeometryJson, WritesShortestNumbersAndNullForNonFinite) {
    EXPECT_EQ(to_json_text(Point<Points>{Points(0.1f), Points(2)}), R"({"x":0.1,"y":2.0})");
    EXPECT_EQ(to_json_text(Size<Points>{Points(std::numeric_limits<float>::infinity()), Points(1)}),
              R"({"width":null,"height":1.0})");
    EXPECT_EQ(to_json_text(Bounds<Points>{{Points(1), Points(2)}, {Points(3), Points(4)}}),
              R"({"origin":{"x":1.0,"y":2.0},"size":{"width":3.0,"height":4.0}})");
}

TEST(GeometryJson, ReadsInAnyOrderAndAsArrays) {
    auto b = bounds_from_json(R"({"size":{"height":4,"width":3},"extra":true,"origin":{"x":1,"y":2.5}})");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, (Bounds<Points>{{Points(1), Points(2.5f)}, {Points(3), Points(4)}}));
    auto p = point_from_json("[1, 2]");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Point<Points>{Points(1), Points(2)}));
    auto round = bounds_from_json(to_json_text(*b));
    ASSERT_TRUE(round);
    EXPECT_EQ(*round, *b);
}

TEST(GeometryJson, ReportsTheReadersErrors) {
    struct Case {
        const char* text;
        const char* error;
        int kind;  // 0 point, 1 size, 2 bounds
    };
    const Case cases[] = {
        {R"({"origin":{"x":1,"y":2}})", "missing field `size`", 2},
        {R"({"x":1,"x":2,"y":3})", "duplicate field `x`", 0},
        {"[1]", "invalid length 1, expected struct Point with 2 elements", 0},
        {"[]", "invalid length 0, expected struct Size with 2 elements", 1},
        {"[[1,2]]", "invalid length 1, expected struct Bounds with 2 elements", 2},
        {R"({"x":"a","y":1})", "invalid type: string \"a\", expected f32", 0},
        {R"({"x":null,"y":1})", "invalid type: null, expected f32", 0},
    };
    for (const auto& c : cases) {
        std::string error = c.kind == 0   ? point_from_json(c.text).error()
                            : c.kind == 1 ? size_from_json(c.text).error()
                                          : bounds_from_json(c.text).error();
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(SmoothedCorner, ZeroSmoothingIsAQuarterCircle) {
    auto p = kiv_core::shape::params(10, 0, 100);
    EXPECT_DOUBLE_EQ(p.p, 10);
    EXPECT_DOUBLE_EQ(p.a, 0);
    EXPECT_DOUBLE_EQ(p.b, 0);
    EXPECT_NEAR(p.c, 0, 1e-12);
    EXPECT_NEAR(p.d, 0, 1e-12);
    EXPECT_DOUBLE_EQ(p.arc, std::numbers::pi / 2);
}

TEST(SmoothedCorner, FullSmoothingWithRoomUsesTwiceTheRadius) {
    auto p = kiv_core::shape::params(10, 1, 100);
    EXPECT_DOUBLE_EQ(p.arc, 0);
    EXPECT_DOUBLE_EQ(p.p, 20);
    // A short side limits the smoothing.
    auto tight = kiv_core::shape::params(10, 1, 15);
    EXPECT_DOUBLE_EQ(tight.p, 15);
    EXPECT_GT(tight.arc, 0);
}
