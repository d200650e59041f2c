// Row counts, heights, fonts, the row-number column, region sizes and content offsets.

#include "kiv-base/data_table/geometry.h"

#include "kiv-base/data_table/columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kiv_base::data_table::geometry {

uint64_t row_count(std::optional<uint32_t> given, uint32_t data_start, uint64_t loaded_rows) {
    if (given) return *given;
    return uint64_t{data_start} + loaded_rows;
}

float safe_height(float height) {
    if (!(height >= 1)) return 1;
    return std::min(height, MAX_ROW_HEIGHT);
}

float used_font_size(float size) {
    if (std::isnan(size)) return 14.0f;
    return std::clamp(size, 1.0f, 512.0f);
}

std::string font_css(const std::optional<std::string_view>& family, float size) {
    // The shortest decimal form of the size: 14 as 14, 13.5 as 13.5.
    char digits[64];
    const auto made = std::to_chars(digits, digits + sizeof digits, size);
    const std::string_view number(digits, static_cast<size_t>(made.ptr - digits));
    const std::string_view name = family.value_or("system-ui");
    for (const std::string_view generic : {"serif", "sans-serif", "monospace", "system-ui", "ui-monospace"})
        if (name == generic) return fmt::format("{}px {}", number, name);
    std::string unquoted;
    for (const char c : name)
        if (c != '"') unquoted += c;
    return fmt::format("{}px \"{}\"", number, unquoted);
}

float row_header_width(uint64_t rows, float digit_width) {
    uint64_t n = std::max<uint64_t>(rows, 1);
    int digits = 0;
    while (n > 0) {
        ++digits;
        n /= 10;
    }
    // The number's cell pads it on either side, and its text takes whole points: a column of the
    // digits alone clips the first one.
    return std::max(std::ceil(digit_width * static_cast<float>(digits)) + 2 * ROW_NUMBER_PADDING, 40.0f);
}

std::optional<std::string_view> row_class(uint64_t row, uint32_t data_start, const std::vector<std::string_view>& classes) {
    if (row < data_start) return std::nullopt;
    const uint64_t at = row - data_start;
    if (at >= classes.size() || classes[at].empty()) return std::nullopt;
    return classes[at];
}

float Geo::region_left(Region region) const {
    switch (region) {
        case Region::RowHeader: return 0;
        case Region::Left: return row_header_width;
        case Region::Middle: return row_header_width + left_width;
        default:
            return static_cast<float>(double{row_header_width} + left_width +
                                      std::min(middle_width - offset_x, middle_view));
    }
}

Geo geo_of(const GeoInputs& in, const columns::Columns& set) {
    Geo g;
    const double width = std::isfinite(in.viewport_width) ? std::max(in.viewport_width, 0.0) : 0.0;
    const double height = std::isfinite(in.viewport_height) ? std::max(in.viewport_height, 0.0) : 0.0;
    const float header_row = safe_height(in.header_row_height.value_or(in.row_height));
    g.header_height = header_row * static_cast<float>(in.group_rows + 1);
    g.row_header_width = in.row_header_width;
    const double left = set.left_width();
    const double total = set.total_width();
    const double right = set.right_width();
    g.left_width = static_cast<float>(left);
    g.right_width = static_cast<float>(right);
    g.middle_width = total - left - right;
    g.row_height = safe_height(in.row_height);
    g.body_height = std::max(height - g.header_height, 0.0);
    g.rows_height = double{g.row_height} * static_cast<double>(in.rows);
    g.gutter = in.hit_width && std::isfinite(*in.hit_width) ? static_cast<float>(std::max(width - *in.hit_width, 0.0)) : 0;
    g.middle_view = std::max(width - g.row_header_width - g.left_width - g.right_width - g.gutter, 0.0);
    const axis::Axis h = g.horizontal();
    const axis::Axis v = g.vertical();
    g.offset_x = std::min(std::max(h.offset_at(in.native_x, in.anchored, in.anchor_x, in.pending_x), 0.0), h.max_offset());
    g.offset_y = std::min(std::max(v.offset_at(in.native_y, in.anchored, in.anchor_y, in.pending_y), 0.0), v.max_offset());
    return g;
}

}  // namespace kiv_base::data_table::geometry
