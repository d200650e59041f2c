#pragma once
// The geometry of a virtualised list's rows: which rows lie in a range of positions, where a row
// starts, and how the view's offset must move when row extents change or rows are spliced so that
// what the user sees stays still. Row extents are summed per line (one line holds `columns` rows)
// in a Fenwick tree of f64 so that position <-> row costs O(log lines) even on millions of rows.
//
// This is the measurement half of a list; the cells (slots) that show rows are kept elsewhere.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::core {

struct RowRange {
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const RowRange&) const = default;
};

struct RowAnchor {
    uint32_t row = 0;
    float delta = 0;  // line start minus view start (zero or negative when the line starts above)
};

class ListSizes {
public:
    ListSizes();

    // Configuration. Each keeps measurements and rebuilds the tree where needed.
    void set_count(uint32_t count);
    void set_estimated(float extent);
    void set_columns(uint32_t columns);
    void set_gap(float gap);
    // Everything before the first row (start padding, header and its gap).
    void set_rows_start(double start) { m_rows_start = start; }
    void set_viewport(float viewport) { m_viewport = viewport; }
    void set_loads_at_start(bool on) { m_loads_at_start = on; }
    void set_parent_viewport(bool on) { m_parent_viewport = on; }
    // How much of a line must show for it to count as viewable: a share of the viewport (wins
    // when both are set) or of the line's own extent; with neither, any visible part counts.
    void set_view_area_threshold(std::optional<float> t) { m_view_area_threshold = t; }
    void set_item_visible_threshold(std::optional<float> t) { m_item_visible_threshold = t; }

    // The view's start (natural offset) as the platform last reported it.
    void set_offset(double offset) { m_offset = offset; }
    double offset() const { return m_offset; }
    // Shifts of the offset the platform has not been told about yet.
    double unsent_shift() const { return m_unsent_shift; }
    double take_unsent_shift();
    // Corrections from measurements in this update.
    double pending_shift() const { return m_pending_shift; }
    double take_pending_shift();

    uint32_t count() const { return m_count; }
    uint32_t columns() const { return m_columns; }
    uint32_t lines() const;
    float viewport() const { return m_viewport; }
    bool dirty() const { return m_dirty; }
    void clear_dirty() { m_dirty = false; }

    // Tree queries (positions relative to the first row).
    double prefix(uint32_t line) const;
    uint32_t search(double position) const;
    double line_extent(uint32_t line) const;

    // Geometry.
    double rows_start() const { return m_rows_start; }
    double rows_end() const;
    double item_at(uint32_t row) const;
    double row_extent(uint32_t row) const;

    // Rows whose lines meet [start, end]; none for an empty list or a range outside the rows.
    std::optional<RowRange> items_in(double start, double end) const;
    // The rows that get cells: one viewport before the view and one after it.
    std::optional<RowRange> window() const;
    // The rows between the first and the last viewable line of the view.
    std::optional<RowRange> viewable_items() const;
    // The same for a view starting at `view_start` with the given extent and thresholds.
    std::optional<RowRange> viewable_items_at(double view_start, float viewport, std::optional<float> area,
                                              std::optional<float> item) const;

    std::optional<RowAnchor> visible_anchor() const;
    void keep_in_place(uint32_t row, float delta);
    // Moves the view so that `row` starts at the view's start (scroll to index).
    void scroll_to(uint32_t row);

    // A laid-out extent for a row; returns the offset correction it requires.
    double measured(uint32_t row, float extent);
    bool is_measured(uint32_t row) const;
    // After rows were added or removed at the end.
    void resize_rows(uint32_t old_rows);
    // Rows index .. index + removed are replaced by `inserted` unmeasured rows; the first visible
    // row stays where it is on screen when it lies after the spliced range.
    void splice(uint32_t index, uint32_t removed, uint32_t inserted);

    void rebuild_offsets();

    // Raw edits for owners that keep their own view model (the list state): each changes the rows
    // and the tree but never the offset.
    // Sets the estimate and rebuilds; measured rows keep their measurements.
    void assign_estimated(float extent);
    // Sets the column count and forgets every measurement (rows change width).
    void assign_columns(uint32_t columns);
    // Forgets every measurement and rebuilds.
    void forget_measurements();
    // Stores a row's extent; the line's (old, new) extent when the stored value changed.
    std::optional<std::pair<double, double>> remeasure(uint32_t row, float extent);
    // Replaces rows at .. at + removed (already clamped) with `inserted` unmeasured rows.
    void splice_rows(uint32_t at, uint32_t removed, uint32_t inserted);
    float estimated() const { return m_estimated; }
    float gap() const { return m_gap; }
    float measured_extent(uint32_t row) const;
    // A tree whose first n + 1 elements are the tree of the first n lines (for checks).
    const std::vector<double>& tree() const { return m_offsets; }

private:
    double line_value(uint32_t line) const;
    void add(uint32_t line, double d);
    void append(double value);
    bool viewable(uint32_t line, double view_start, float viewport, std::optional<float> area,
                  std::optional<float> item) const;

    uint32_t m_count = 0;
    uint32_t m_columns = 1;
    float m_estimated = 50.0f;
    float m_gap = 0;
    float m_viewport = 0;
    double m_rows_start = 0;
    double m_offset = 0;
    double m_unsent_shift = 0;
    double m_pending_shift = 0;
    bool m_loads_at_start = false;
    bool m_parent_viewport = false;
    bool m_dirty = false;
    std::optional<float> m_view_area_threshold;
    std::optional<float> m_item_visible_threshold;
    std::vector<float> m_measured;  // NaN for rows not measured yet
    std::vector<double> m_offsets;  // Fenwick tree over lines, 1-based
};

}  // namespace kiv_core::core
