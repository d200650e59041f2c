#pragma once
// The editor view's arithmetic, apart from the elements that use it: the gutter's column widths,
// show condition and line-number hit test, the fold marker's box and chevron sizes, the content
// height below the rows, and the overview ruler's placement of a mark along its track.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv_base::editor::view {

// The number of decimal digits of n (1 for 0), exact over the whole 64-bit range.
uint32_t digit_count(uint64_t n);

// The number column: ceil(w0 × max(2, digits of max(lines, 1))) where w0 is the width of one
// digit in the editor font; 0 while line numbers are off.
float number_column_width(bool line_numbers, float digit_width, uint64_t lines);

// The gutter is shown while line numbers or folding are on, or the marks column is wider than 0
// (a width that is not a number counts as 0).
bool gutter_shown(bool line_numbers, bool folding, float marks_width);

// The visual row of a press at (x, y) on the hit-layer gutter's column when it lands in the number
// column of a row that exists; none otherwise (in the marks or fold column, past the last row, or
// while line numbers are off).
std::optional<size_t> line_number_hit(float x, float y, float marks_width, float number_width, bool line_numbers,
                                      float row_height, size_t row_count);

// r(x): x rounded to the nearest whole point, halves away from zero.
float round_points(float x);

// The fold marker of a fold column F wide: the box (r(0.7 F)), the chevron (d = r(0.3 F)) and the
// chevron's shift toward the box centre (r(d × √2 / 4)).
struct FoldMarkerSizes {
    float box = 0;
    float chevron = 0;
    float shift = 0;
    bool operator==(const FoldMarkerSizes&) const = default;
};
FoldMarkerSizes fold_marker_sizes(float fold_width);

// The most rows of scroll-beyond space the editor adds: a count up to 2^32 − 1 rows would make a
// content height no 32-bit layout can hold, so larger counts give this many.
inline constexpr uint32_t SCROLL_BEYOND_MAX_ROWS = 1000;

// The scroll-beyond variants in their order: none, one viewport less one row, a number of rows.
enum class BeyondKind : uint8_t { Off, Viewport, Rows };

// The extra height below the last row: none while the editor sizes itself to its text (`sized`),
// else by the variant: none, the viewport less one row (at least 0), or `rows` rows (at most
// `SCROLL_BEYOND_MAX_ROWS`).
float scroll_beyond_height(BeyondKind kind, uint32_t rows, bool sized, float viewport_height, float row_height);

// The height of the whole text content: max(rows × h, h) plus the extra space below.
float content_height(size_t row_count, float row_height, float extra);

// The sizes the editor works with, clamped so that no NaN, negative or huge number reaches the
// measurer or the layout while the props keep the numbers they were given: font size 1–512, row
// height 1–1,024, gutter mark lane 0–256 points (NaN gives the prop's default), tab width 1–16
// columns, inline-completion delay at least 0 ms.
float used_font_size(float points);
float used_line_height(float points);
float used_gutter_decorations_width(float points);
uint32_t used_tab_size(uint32_t columns);
double used_inline_completion_delay(double ms);

// Where an overview-ruler mark over the visual rows [start, end) lies along a track T high, for a
// content C high of rows H high: (top, height), at least 6 high, never hanging below the track.
struct RulerPlace {
    float top = 0;
    float height = 0;
    bool operator==(const RulerPlace&) const = default;
};
RulerPlace ruler_place_in(float track, float content, float row_height, size_t start, size_t end);

// The lanes of the overview ruler as fractions of its width.
struct RulerLane {
    float left = 0;
    float width = 1;
    bool operator==(const RulerLane&) const = default;
};
// Lane codes as the decoration records hold them: 0 left, 1 center, 2 right, 3 full; none is the
// center lane.
RulerLane ruler_lane(std::optional<uint8_t> lane);

}  // namespace kiv_base::editor::view
