// The table's geometry: the row count, safe heights, the font shorthand, the row-number column,
// row classes, region sizes and starts, the views of both axes and the content offsets.

#include "kiv-base/data_table/columns.h"
#include "kiv-base/data_table/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_base::data_table::geometry {
namespace {

using columns::Columns;
using columns::Spec;

Columns dt_geo_columns() {
    // Left 100, middle 300 + 200, right 50.
    return Columns({Spec{100, 0, 1e6f, ColumnFixed::Left}, Spec{300, 0, 1e6f, ColumnFixed::None},
                    Spec{200, 0, 1e6f, ColumnFixed::None}, Spec{50, 0, 1e6f, ColumnFixed::Right}});
}

TEST(DataTableGeometry, CountsRowsAndMakesSizesSafe) {
    EXPECT_EQ(row_count(std::nullopt, 100, 50), 150u);
    EXPECT_EQ(row_count(7, 100, 50), 7u);
    EXPECT_EQ(row_count(std::nullopt, 4294967295u, 4294967295u), 8589934590u);
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> heights[] = {{0, 1}, {-1, 1}, {std::nanf(""), 1}, {inf, MAX_ROW_HEIGHT},
                                               {-inf, 1}, {1e38f, MAX_ROW_HEIGHT}, {32, 32}, {19.5f, 19.5f}};
    for (const auto& [given, safe] : heights) EXPECT_EQ(safe_height(given), safe) << given;
}

TEST(DataTableGeometry, WritesTheFontShorthand) {
    EXPECT_EQ(font_css(std::nullopt, 14), "14px system-ui");
    EXPECT_EQ(font_css("monospace", 13.5f), "13.5px monospace");
    EXPECT_EQ(font_css("Inter", 14), "14px \"Inter\"");
    EXPECT_EQ(font_css("My \"Quoted\" Face", 12), "12px \"My Quoted Face\"");
    EXPECT_EQ(font_css("Serif", 14), "14px \"Serif\"");
}

TEST(DataTableGeometry, SizesTheRowNumbersAndReadsRowClasses) {
    // The digits and the cell's padding of 8 points on either side, at least 40.
    EXPECT_EQ(row_header_width(9, 7), 40);
    EXPECT_EQ(row_header_width(999, 7), 40);
    EXPECT_EQ(row_header_width(100'000, 7), 58);
    EXPECT_EQ(row_header_width(1'000'000, 7), 65);
    EXPECT_EQ(row_header_width(0, 7), 40);
    EXPECT_EQ(row_header_width(100'000, 8.9f), 70) << "the digits take whole points";
    EXPECT_EQ(row_header_width(4'294'967'295u, 8), 96);
    const std::vector<std::string_view> classes = {"a", "", "c"};
    EXPECT_EQ(row_class(9, 10, classes), std::nullopt);
    EXPECT_EQ(row_class(10, 10, classes), std::optional<std::string_view>("a"));
    EXPECT_EQ(row_class(11, 10, classes), std::nullopt);
    EXPECT_EQ(row_class(12, 10, classes), std::optional<std::string_view>("c"));
    EXPECT_EQ(row_class(13, 10, classes), std::nullopt);
}

TEST(DataTableGeometry, SplitsTheViewportIntoRegions) {
    const Columns set = dt_geo_columns();
    GeoInputs in;
    in.viewport_width = 600;
    in.viewport_height = 400;
    in.hit_width = 590;
    in.row_height = 32;
    in.header_row_height = 28;
    in.group_rows = 2;
    in.rows = 1000;
    in.row_header_width = 40;
    in.native_x = 90;
    in.native_y = 100;
    const Geo g = geo_of(in, set);
    EXPECT_EQ(g.header_height, 84);
    EXPECT_EQ(g.body_height, 316);
    EXPECT_EQ(g.rows_height, 32'000);
    EXPECT_EQ(g.left_width, 100);
    EXPECT_EQ(g.right_width, 50);
    EXPECT_EQ(g.middle_width, 500);
    EXPECT_EQ(g.gutter, 10);
    EXPECT_EQ(g.middle_view, 600 - 40 - 100 - 50 - 10);
    EXPECT_EQ(g.offset_x, 90);
    EXPECT_EQ(g.offset_y, 100);
    EXPECT_EQ(g.region_left(Region::RowHeader), 0);
    EXPECT_EQ(g.region_left(Region::Left), 40);
    EXPECT_EQ(g.region_left(Region::Middle), 140);
    EXPECT_EQ(g.region_left(Region::Right), 140 + 400);  // at the right edge of the middle view

    // Offsets stay within the content.
    in.native_x = 5'000;
    in.native_y = 1e9;
    const Geo far = geo_of(in, set);
    EXPECT_EQ(far.offset_x, 500 - 400);
    EXPECT_EQ(far.offset_y, 32'000 - 316);
    EXPECT_EQ(far.region_left(Region::Right), 140 + 400);

    // A window narrower than the row numbers and the fixed columns: no middle view, the right
    // region right after the scrolled middle content... which is at the left region's end.
    in.viewport_width = 150;
    in.hit_width = std::nullopt;
    in.native_x = 0;
    const Geo narrow = geo_of(in, set);
    EXPECT_EQ(narrow.middle_view, 0);
    EXPECT_EQ(narrow.gutter, 0);
    EXPECT_EQ(narrow.region_left(Region::Right), 140);

    // Hostile sizes bring nothing non-finite to layout.
    in.viewport_width = std::numeric_limits<double>::infinity();
    in.viewport_height = std::nan("");
    in.row_height = std::nanf("");
    in.header_row_height = -std::numeric_limits<float>::infinity();
    in.rows = 4'294'967'295u;
    const Geo odd = geo_of(in, set);
    for (const double v : {odd.rows_height, odd.body_height, odd.middle_view, odd.offset_x, odd.offset_y,
                           double(odd.row_height), double(odd.header_height), double(odd.region_left(Region::Right))})
        EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(odd.row_height, 1);
}

}  // namespace
}  // namespace kiv_base::data_table::geometry
