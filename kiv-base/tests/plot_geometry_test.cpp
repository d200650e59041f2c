// The plot's geometry rules (insets, category and row axes, the three axis maps with their
// fallbacks, the aligned tick count, the nearest row), the series readers and the axis sides'
// box styles.

#include "kiv-base/plot/axis/axis_side.h"
#include "kiv-base/plot/geometry.h"
#include "kiv-base/plot/series.h"

#include "kiv-core/element/style/refinement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kiv_base::plot {
namespace {

using geometry::Insets;
using scale::AxisMap;
using scale::Domain;

constexpr float GEOMETRY_NAN = std::numeric_limits<float>::quiet_NaN();

std::optional<scale::Scale> geometry_band(std::vector<SharedString> names = {}) {
    scale::BandScale b;
    if (!names.empty()) b.domain = scale::categories(names);
    return scale::Scale{b};
}

TEST(PlotGeometry, InsetsAndAxes) {
    const Insets two[] = {{4, 12}, {8, 6}};
    EXPECT_EQ(geometry::inset_pair(two), (Insets{8, 12}));
    const Insets with_nan[] = {{GEOMETRY_NAN, 3}, {1, GEOMETRY_NAN}};
    EXPECT_EQ(geometry::inset_pair(with_nan), (Insets{1, 3}));
    EXPECT_EQ(geometry::inset_pair({}), (Insets{0, 0}));

    const std::optional<scale::Scale> none, point = scale::Scale{scale::PointScale{}};
    EXPECT_EQ(geometry::category_axis(geometry_band(), geometry_band()), Axis::X);
    EXPECT_EQ(geometry::category_axis(point, geometry_band()), Axis::Y);
    EXPECT_EQ(geometry::category_axis(none, none), std::nullopt);
    EXPECT_EQ(geometry::row_axis(Axis::Y), Axis::Y);
    EXPECT_EQ(geometry::row_axis(std::nullopt), Axis::X);

    const auto cells = share(std::vector<SharedString>{"from", "cells"});
    EXPECT_EQ(geometry::categories_of(geometry_band({"a", "b"}), cells)->size(), 2u);
    EXPECT_EQ(geometry::categories_of(geometry_band(), cells), cells);
    EXPECT_EQ(geometry::categories_of(point, cells), nullptr);
}

// The requests' kinds: an axis's outside labels move the plotting area in, and the labels past the
// value ranges' ends (a vertical axis's end labels, a mark's) take room inside it on top of that, the
// largest on each side. Band and point y maps fill the plotting area.
TEST(PlotGeometry, RoomOfEachKindOfRequest) {
    using geometry::InsetKind;
    using geometry::InsetRequest;
    const struct {
        const char* name;
        std::vector<InsetRequest> requests;
        Insets area, range;
    } cases[] = {
        {"none", {}, {}, {}},
        {"end labels alone", {{InsetKind::Inside, {8, 8}}}, {}, {8, 8}},
        {"a bottom axis and end labels", {{InsetKind::Outside, {0, 16}}, {InsetKind::Inside, {8, 8}}}, {0, 16}, {8, 24}},
        {"bar labels and end labels over a bottom axis",
         {{InsetKind::Outside, {0, 16}}, {InsetKind::Inside, {0, 17}}, {InsetKind::Inside, {8, 8}}},
         {0, 16},
         {8, 33}},
        {"a left axis and horizontal bars' labels",
         {{InsetKind::Outside, {0, 0, 30, 0}}, {InsetKind::Inside, {0, 0, 22, 26}}},
         {0, 0, 30, 0},
         {0, 0, 52, 26}},
        {"the largest of a kind", {{InsetKind::Outside, {4, 12}}, {InsetKind::Outside, {8, GEOMETRY_NAN}}}, {8, 12}, {8, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const geometry::Room room = geometry::room_of(c.requests);
        EXPECT_EQ(room.area, c.area);
        EXPECT_EQ(room.range, c.range);
    }
    const auto bands = geometry_band({SharedString("a"), SharedString("b")});
    geometry::YInputs in;
    in.height = 200;
    in.y_scale = &bands;
    in.area = Insets{10, 30};
    in.insets = Insets{50, 50};
    const scale::AxisMap map = geometry::y_map(in);
    const auto* band = std::get_if<scale::BandMap>(&map.kind);
    ASSERT_TRUE(band);
    EXPECT_FLOAT_EQ(band->start, 10);
    EXPECT_FLOAT_EQ(band->width, 160);
}

TEST(PlotGeometry, TheXMapAndItsFallbackDomains) {
    const std::optional<scale::Scale> none, linear = scale::Scale{scale::LinearScale{}};
    const auto x = [&](const std::optional<scale::Scale>& xs, const std::optional<scale::Scale>& ys,
                       size_t rows, std::optional<Domain> values, std::optional<Domain> series) {
        geometry::XInputs in;
        in.width = 400;
        in.rows = rows;
        in.x_scale = &xs;
        in.y_scale = &ys;
        in.x_values_extent = [values] { return values; };
        in.series_extent = [series] { return series; };
        return geometry::x_map(in);
    };
    // No scales, five rows: a point map 0 … 400.
    EXPECT_EQ(*x(none, none, 5, {}, {}).ticks(nullptr, 5), (std::vector<float>{0, 100, 200, 300, 400}));
    // A band y scale makes x linear over the x values, else the series, else the rows, else zero.
    EXPECT_EQ(x(none, geometry_band(), 5, Domain{1, 9}, Domain{0, 100}),
              (AxisMap{scale::Linear{{}, 1, 8, 0, 400}}));
    EXPECT_EQ(x(linear, none, 5, {}, Domain{-2, 2}), (AxisMap{scale::Linear{{}, -2, 4, 0, 400}}));
    EXPECT_EQ(x(linear, none, 5, {}, {}), (AxisMap{scale::Linear{{}, 0, 4, 0, 400}}));
    EXPECT_EQ(x(linear, none, 0, {}, {}).tick(12345), 200.0f)
        << "the (0, 0) domain puts values in the middle";
    // A band x axis counts its categories, or the rows.
    geometry::XInputs in;
    const auto band = geometry_band();
    in.width = 300;
    in.rows = 7;
    in.x_scale = &band;
    in.y_scale = &none;
    EXPECT_EQ(std::get<scale::BandMap>(geometry::x_map(in).kind).count, 7u);
    in.categories = share(std::vector<SharedString>{"a", "b"});
    EXPECT_EQ(std::get<scale::BandMap>(geometry::x_map(in).kind).count, 2u);
}

TEST(PlotGeometry, TheValueMapsWithInsetsAlignmentAndFallbacks) {
    const std::optional<scale::Scale> none, point = scale::Scale{scale::PointScale{}};
    const std::optional<scale::Scale> reversed_point = scale::Scale{scale::PointScale{true}};
    geometry::YInputs in;
    in.height = 300;
    in.insets = {10, 20};
    in.rows = 4;
    in.y_scale = &none;
    in.series_extent = [] { return std::optional<Domain>(Domain{0, 50}); };
    EXPECT_EQ(geometry::y_map(in), (AxisMap{scale::Linear{{}, 0, 50, 280, 10}}));
    in.aligned = scale::Aligned{-10, 60, 10};
    EXPECT_EQ(geometry::y_map(in), (AxisMap{scale::Linear{10.0, -10, 70, 280, 10}}));
    in.y_scale = &point;
    EXPECT_EQ(geometry::y_map(in).tick(0), 0.0f) << "insets never touch a point axis; row 0 at the top";
    in.y_scale = &reversed_point;
    EXPECT_EQ(geometry::y_map(in).tick(0), 300.0f);

    const std::optional<scale::LinearScale> none2, reversed2 = scale::LinearScale{std::nullopt, true};
    geometry::Y2Inputs y2;
    y2.height = 300;
    y2.y2_scale = &none2;
    EXPECT_EQ(geometry::y2_map(y2), (AxisMap{scale::Linear{{}, 0, 0, 300, 0}}));
    y2.y2_scale = &reversed2;
    y2.series_extent = [] { return std::optional<Domain>(Domain{1, 2}); };
    EXPECT_EQ(geometry::y2_map(y2), (AxisMap{scale::Linear{{}, 1, 1, 0, 300}}));

    EXPECT_EQ(geometry::aligned_count(100, {10, 10}), 2u);
    EXPECT_EQ(geometry::aligned_count(600, {}), 10u);
    EXPECT_EQ(geometry::aligned_count(0, {}), 2u);
    EXPECT_EQ(geometry::aligned_count(GEOMETRY_NAN, {}), 2u);
    EXPECT_EQ(geometry::aligned_count(160, {}), 5u);
    EXPECT_TRUE(geometry::may_align(true, none, none2));
    EXPECT_FALSE(geometry::may_align(true, scale::Scale{scale::LinearScale{Domain{0, 1}, false}}, none2));
    EXPECT_FALSE(geometry::may_align(true, point, none2));
    EXPECT_FALSE(geometry::may_align(true, none, scale::LinearScale{Domain{0, 1}, false}));
    EXPECT_FALSE(geometry::may_align(false, none, none2));
}

TEST(PlotGeometry, NearestRowKeepsTheLowerIndexOnTies) {
    const std::vector<float> ascending = {0, 100, 200, 300, 400};
    const std::vector<float> descending = {400, 300, 200, 100, 0};
    const std::vector<float> gaps = {0, GEOMETRY_NAN, 200, GEOMETRY_NAN, 400};
    const std::vector<float> repeated = {0, 100, 100, 100, 200};
    const std::vector<float> none = {GEOMETRY_NAN, GEOMETRY_NAN};
    const struct {
        const std::vector<float>* positions;
        float at;
        std::optional<size_t> row;
    } rows[] = {
        {&ascending, 149, 1},  {&ascending, 150, 1},  {&ascending, 151, 2},  {&ascending, -50, 0},
        {&ascending, 1e9f, 4}, {&descending, 150, 2}, {&descending, 251, 1}, {&gaps, 120, 2},
        {&gaps, 100, 0},       {&repeated, 110, 1},   {&repeated, 90, 1},    {&none, 5, {}},
    };
    for (const auto& r : rows) EXPECT_EQ(geometry::nearest_row(*r.positions, r.at), r.row) << r.at;
    // A million ordered rows are bisected: the answer equals the scan's.
    std::vector<float> many(1'000'000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i) * 0.25f;
    EXPECT_EQ(geometry::nearest_row(many, 100'000.1f), 400'000u);
}

TEST(PlotSeries, NearestPointAndAxisExtent) {
    const std::vector<Point> points = {{10, 1}, {20, 2}, {30, 3}};
    EXPECT_EQ(series::nearest_point(points, 15), (Point{10, 1})) << "equal distance: the first";
    EXPECT_EQ(series::nearest_point(points, 26), (Point{30, 3}));
    EXPECT_EQ(series::nearest_point({}, 1), std::nullopt);
    const std::vector<Point> with_nan = {{GEOMETRY_NAN, 0}, {50, 5}};
    EXPECT_EQ(series::nearest_point(with_nan, 0), (Point{50, 5})) << "a NaN distance counts as farthest";
}

// Points running along x are bisected; the answer is the scan's in every case, ties, repeated
// x values, rounding ties far from 0 and infinities included.
TEST(PlotSeries, OrderedPointsAreBisectedToTheScansAnswer) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto pts = [](std::vector<float> xs) {
        std::vector<Point> out;
        for (size_t i = 0; i < xs.size(); ++i) out.push_back({xs[i], static_cast<float>(i)});
        return out;
    };
    const struct {
        std::vector<Point> points;
        series::PointOrder order;
        std::vector<float> at;
    } cases[] = {
        {pts({10, 20, 30}), series::PointOrder::Ascending, {15, 26, 5, 35, 20}},
        {pts({10, 20, 20, 20, 30}), series::PointOrder::Ascending, {15, 20, 21, 25, 29}},
        {pts({30, 20, 20, 10}), series::PointOrder::Descending, {25, 20, 15, 40, 0}},
        {pts({5, 5, 5}), series::PointOrder::Ascending, {5, 0, 9}},
        {pts({1e8f, 1e8f + 8, 1e8f + 16, 1e8f + 24}), series::PointOrder::Ascending, {1e8f + 12, 3e8f, -3e8f}},
        {pts({-inf, 0, 10, inf}), series::PointOrder::Ascending, {-1e30f, 4, 6, 1e30f}},
        {pts({3, 1, 2}), series::PointOrder::Unordered, {1.5f, 2.5f}},
        {pts({1, GEOMETRY_NAN, 3}), series::PointOrder::Unordered, {2, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(series::point_order(c.points), c.order);
        for (float at : c.at)
            EXPECT_EQ(series::nearest_point(c.points, at, c.order), series::nearest_point(c.points, at)) << at;
    }
    // Random ordered lists with many repeats against the scan, both directions.
    uint32_t seed = 11;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) % 64);
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<float> xs(1 + round % 17);
        for (float& x : xs) x = next();
        std::sort(xs.begin(), xs.end());
        if (round % 2) std::reverse(xs.begin(), xs.end());
        const auto points = pts(xs);
        const auto order = series::point_order(points);
        for (float at = -2.0f; at < 66.0f; at += 0.5f)
            ASSERT_EQ(series::nearest_point(points, at, order), series::nearest_point(points, at)) << round << " " << at;
    }
    EXPECT_EQ(series::nearest_point({}, 1, series::PointOrder::Ascending), std::nullopt);
}

TEST(PlotSide, HalfWidthsOfLabelAnchors) {
    // The anchor of a horizontal label never leaves 0 … E; the window starts in the first half.
    kiv_core::element::style::StyleRefinement a, b, hidden;
    const axis::Side bottom{400, 300, axis::AxisPlacement::Bottom, axis::AxisLabelPlacement::Outside};
    bottom.anchor(a, 30.0f);
    bottom.anchor(b, 390.0f);
    bottom.anchor(hidden, std::nullopt);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(hidden == a);
    kiv_core::element::style::StyleRefinement again;
    bottom.anchor(again, 30.0f);
    EXPECT_TRUE(again == a) << "the same position gives the same boxes";
}

}  // namespace
}  // namespace kiv_base::plot
