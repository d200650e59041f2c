#pragma once
// The arithmetic of the column gestures: which rows a fit measures and how much of each cell's text,
// the fitted width, the double release on a resize handle that asks for a fit, and where a dragged
// column would land.
//
// Fitting measures the visible rows and up to 500 more on each side, only loaded ones, and of each
// text at most the characters that could fill the column's largest width at a quarter em each: a
// 100,000-character cell costs what its visible part costs. Copy, dump and the render functions
// still see the whole text.

#include "kiv-base/data_table/axis.h"
#include "kiv-base/data_table/values.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kiv_base::data_table::columns {
class Columns;
}

namespace kiv_base::data_table::gestures {

inline constexpr uint64_t FIT_REACH = 500;
// More movement than this turns a press into a drag.
inline constexpr double DRAG_SLOP = 4.0;
// Two short releases on the same handle closer than this fit the column.
inline constexpr int64_t FIT_WINDOW_NS = 400'000'000;

// The rows a fit measures: the visible ones and FIT_REACH on each side, within the loaded rows.
axis::Range fit_rows(axis::Range visible, uint64_t data_start, uint64_t loaded_rows, uint64_t row_count);

// How many bytes of a text a fit or a drawing needs for a column at most `widest` wide in a font of
// `font_size`: the characters a quarter em each could fill (at least one), cut back to a whole UTF-8
// character.
size_t shown_prefix(std::string_view text, float widest, float font_size);

// The width a fit asks for: ceiling(padding + the widest of the header width and the measured
// texts). `texts` is called with a sink for each text to measure.
float fit_width(const DataTableColumn& column, float header_width,
                const std::function<void(const std::function<void(std::string_view)>&)>& texts,
                const std::function<float(std::string_view)>& measure, float font_size, float widest);

// The last short release of a resize handle.
class ReleaseClock {
public:
    // A release after `dx` of movement at `now_ns`; true when it is the second short release on
    // the same column within the window (the record is then cleared). A drag clears the record.
    bool release(size_t column, double dx, int64_t now_ns);

private:
    size_t m_column = 0;
    std::optional<int64_t> m_at;
};

// Where a column dragged from display position `from` lands for a pointer at `x` in the column
// area (after the row numbers): within its own region, the first position left of everything and
// the last past everything.
size_t move_target(const columns::Columns& set, size_t from, double x, double scroll, double area_width);

}  // namespace kiv_base::data_table::gestures
