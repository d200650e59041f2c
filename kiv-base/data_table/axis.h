#pragma once
// The scroll axes: how the position of a native scroller, whose content extent is capped at
// 3,000,000 points, maps to and from the table's 64-bit content offset, so that a table far taller
// than the cap scrolls from its first row to its last. On desktops the mapping is uniform (the
// offset is proportional to the native position); on touch-style platforms it is anchored: near the
// resting anchor the content follows the finger one to one and speeds up beyond half the remaining
// native room, so both ends are reached exactly.
//
// Reach of the uniform mapping: the native position is a 32-bit float, whose step at the cap is
// 0.25 point. At 4,294,967,295 rows of 32 points one native step moves about 11,450 points
// (358 rows), so positions are row-exact only while T / K × 0.25 stays under a row: up to about 12
// million rows of 32 points. Past that, keys and `scrollToRow` still reach every row (they move the content offset,
// not the native one).
//
// Also here, as plain functions of the geometry: the visible rows and scrolling columns, the
// windows that are mounted (4 rows and 1 column of overscan), the bases rows and columns are placed
// from (blocks of 1024 rows, 256 display positions) and the slot a window index lives in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::data_table::columns {
class Columns;
}

namespace kiv_base::data_table::axis {

// The largest native scroll extent of an axis.
inline constexpr double NATIVE_CAP = 3'000'000.0;
inline constexpr uint64_t ROW_OVERSCAN = 4;
inline constexpr size_t COL_OVERSCAN = 1;
inline constexpr uint64_t ROW_BLOCK = 1024;
inline constexpr size_t COL_BLOCK = 256;
// The most rows a window mounts, and the most columns the scrolling window or one fixed region
// mounts: a row height of 1 point in a tall view, columns of no width or thousands of fixed ones
// still mount a bounded body. Rows past the first 512 of the window and columns past the first
// 256 of a region are not drawn.
inline constexpr uint64_t MAX_MOUNTED_ROWS = 512;
inline constexpr size_t MAX_MOUNTED_COLUMNS = 256;

// A native position and the content offset shown there.
struct Anchor {
    double point = 0;
    double offset = 0;
    bool operator==(const Anchor&) const = default;
};

// One scroll axis: the content extent and the visible extent, in points.
struct Axis {
    double content = 0;
    double view = 0;

    bool projected() const { return content > NATIVE_CAP; }
    // The largest content offset, max(C - V, 0).
    double max_offset() const;
    // The largest native position, max(min(C, cap) - V, 0); the scroller's extent is min(C, cap).
    double max_native() const;
    // The native extent the scroller is sized to.
    double native_extent() const;
    // Content points per native point: 1 unless projected.
    double ratio() const;

    // The native position for a content offset under the uniform mapping; mapping it back never
    // falls short of the offset by more than 1e-6 unless the native end is reached.
    float scroll_points(double offset) const;
    // A native position for a content offset, kept a 64th of the native range away from either end
    // (unless the offset is that close to it) and snapped to device pixels, with the clamped offset.
    Anchor anchor_at(double offset, double pixel_ratio) const;
    // The content offset shown at a native position: through the pending anchor when one is held,
    // else uniformly (not `anchored`) or through the resting anchor; clamped into [0, T].
    double offset_at(double native, bool anchored, const Anchor& resting, const std::optional<Anchor>& pending) const;
};

// A half-open range of indices.
struct Range {
    uint64_t first = 0;
    uint64_t end = 0;
    uint64_t size() const { return end > first ? end - first : 0; }
    bool operator==(const Range&) const = default;
};

// The rows in view for a row height, a body height, a vertical offset and a row count.
Range visible_rows(double row_height, double body_height, double offset_y, uint64_t rows);
// The rows mounted: the visible ones and ROW_OVERSCAN on either side, within the row count, at most
// MAX_MOUNTED_ROWS.
Range row_window(Range visible, uint64_t rows);
// The display positions of the scrolling columns in view; (R, R) with R = n - right when none is.
Range visible_cols(const columns::Columns& set, double offset_x, double middle_view);
// The scrolling columns mounted, as column indices in display order: the visible ones and
// COL_OVERSCAN on either side, within the scrolling region, at most MAX_MOUNTED_COLUMNS.
std::vector<size_t> col_window(const columns::Columns& set, Range visible);
// The first visible row rounded down to a block of 1024.
uint64_t row_base(Range visible);
// The first visible scrolling position rounded down to a block of 256, and not below `left`.
size_t col_base(Range visible, size_t left);
// From the left edge of position `base` to the right edge of the farthest mounted column, at least 0.
float strip_width(const columns::Columns& set, size_t base, const std::vector<size_t>& middle);

// A pool of slots serving a moving window: the count grows to the largest window seen and never
// shrinks; slot k shows the window index congruent to k modulo the count, so a window moving by one
// changes only the slot whose index enters or leaves.
class Slots {
public:
    // The count for the current window (remembering the largest length).
    size_t count(Range range);
    size_t largest() const { return m_largest; }
    // The index slot k shows for a count and a window, none when it shows nothing.
    static std::optional<uint64_t> item(size_t k, size_t count, Range range);

private:
    size_t m_largest = 0;
};

// Where a scroller goes for a target content offset `to` from the current offset `from` at native
// position `native`: uniform axes (or platforms without anchors) take `scroll_points`; an anchored,
// projected axis keeps its anchor for an animated move that lands within half a point of the target,
// else it re-anchors at the target. `anchor`, when set, is the axis's new resting anchor.
struct NativeTarget {
    float native = 0;
    std::optional<Anchor> anchor;
    bool operator==(const NativeTarget&) const = default;
};
NativeTarget offset_to(bool anchored, const Axis& axis, bool animated, double native, double from, double to,
                       double pixel_ratio);

// The offset that shows a whole row from `top`, `height` high, with the body at `offset`, `body`
// high: its top when above the view or taller than it, its bottom at the view's bottom when below.
double reveal_offset(double top, double height, double offset, double body);

// The two horizontal scrollers that mirror each other (the grid's and the strip's): a scroll of one
// within 250 ms of the other's own move is its echo.
inline constexpr int64_t MIRROR_ECHO_NS = 250'000'000;
enum class Side : uint8_t { Grid, Strip };
class ScrollMirror {
public:
    // A scroll of `side` at `now_ns`: false when it echoes the other side's move (ignored); true
    // when it is the user's, which this side then owns.
    bool moved(Side side, int64_t now_ns);

private:
    std::optional<std::pair<Side, int64_t>> m_last;
};

}  // namespace kiv_base::data_table::axis
