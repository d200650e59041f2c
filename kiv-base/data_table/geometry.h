#pragma once
// The table's geometry as plain functions of what the controller reads: the row count, the row and
// header heights, the font shorthand, the row-number column's width, the region sizes, the content
// and view extents of both axes, the content offsets and where each region starts.
//
// Sizes from props take any number; here they are made safe for layout: a row or header height is
// at least 1 and at most 100,000 points (NaN gives 1) and the font size between 1 and 512 points, so
// no not-a-number or infinite length reaches the layout whatever `rowHeight`, `headerHeight`,
// `fontSize` or the viewport say.

#include "kiv-base/data_table/axis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::data_table::columns {
class Columns;
}

namespace kiv_base::data_table::geometry {

inline constexpr float MAX_ROW_HEIGHT = 100'000.0f;

enum class Region : uint8_t { RowHeader, Left, Middle, Right };

// `rowCount` when given, else `dataStart` plus the loaded rows.
uint64_t row_count(std::optional<uint32_t> given, uint32_t data_start, uint64_t loaded_rows);
// A row or header height made safe: NaN and anything below 1 give 1, at most MAX_ROW_HEIGHT.
float safe_height(float height);
// The `fontSize` the table uses: between 1 and 512 points (as the code editor's), NaN giving the
// default 14, so that no size a script passes lays out an infinite or absurd text.
float used_font_size(float size);
// The CSS font shorthand of the cell text: "14px system-ui" for a generic family, else the family
// in double quotes with any double quote removed ("13.5px \"Inter\"").
std::string font_css(const std::optional<std::string_view>& family, float size);
// The padding of a row number on either side within its cell (the cell's "px-2").
inline constexpr float ROW_NUMBER_PADDING = 8.0f;
// The row-number column: max(⌈digit width × the digits of max(rows, 1)⌉ + the padding on both
// sides, 40).
float row_header_width(uint64_t rows, float digit_width);
// The class of a row from `rowClasses`: none before `dataStart`, past the list or for an empty entry.
std::optional<std::string_view> row_class(uint64_t row, uint32_t data_start, const std::vector<std::string_view>& classes);

// What the geometry is computed from.
struct GeoInputs {
    double viewport_width = 0;
    double viewport_height = 0;
    std::optional<double> hit_width;
    float row_height = 32;                  // already the terminal's line height in that idiom
    std::optional<float> header_row_height;  // `headerHeight`, or the terminal's line height
    size_t group_rows = 0;
    uint64_t rows = 0;
    float row_header_width = 0;  // 0 while the row-number column is hidden
    double native_x = 0;
    double native_y = 0;
    bool anchored = false;
    axis::Anchor anchor_x;
    axis::Anchor anchor_y;
    std::optional<axis::Anchor> pending_x;
    std::optional<axis::Anchor> pending_y;
};

struct Geo {
    double rows_height = 0;
    double body_height = 0;
    double middle_width = 0;
    double middle_view = 0;
    double offset_x = 0;
    double offset_y = 0;
    float row_height = 1;
    float header_height = 1;
    float row_header_width = 0;
    float left_width = 0;
    float right_width = 0;
    float gutter = 0;
    bool operator==(const Geo&) const = default;

    axis::Axis horizontal() const { return axis::Axis{middle_width, middle_view}; }
    axis::Axis vertical() const { return axis::Axis{rows_height, body_height}; }
    // Where a region starts, from the table's left edge.
    float region_left(Region region) const;
};

Geo geo_of(const GeoInputs& in, const columns::Columns& set);

}  // namespace kiv_base::data_table::geometry
