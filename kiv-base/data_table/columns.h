#pragma once
// The controller's model of the table's columns: width limits and fixed side per column, effective
// widths, the display order and its inverse, and the 64-bit x offset of every display position.
// Display positions 0..left hold the left-fixed columns, n-right..n the right-fixed ones, the rest
// scroll. An update from a new column list keeps what the user did (widths set by resizing or
// fitting, columns moved by dragging) for every column whose key survives.
//
// Two numberings: the column index (the place in the `columns` prop) and the display position (the
// place on screen after the row-number column); `order` maps positions to indices, `position` back.

#include "kiv-base/data_table/values.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_base::data_table::columns {

inline constexpr float DEFAULT_WIDTH = 120.0f;
inline constexpr float DEFAULT_MIN_WIDTH = 20.0f;
inline constexpr float DEFAULT_MAX_WIDTH = 1200.0f;

// One column's limits as the column set uses them.
struct Spec {
    float width = DEFAULT_WIDTH;
    float min = DEFAULT_MIN_WIDTH;
    float max = DEFAULT_MAX_WIDTH;
    ColumnFixed fixed = ColumnFixed::None;

    // From a declaration: the declared width unclamped; a minimum below 0 (or NaN) is 0; a maximum
    // below the minimum is the minimum. A NaN declared width or maximum counts as absent, so no
    // not-a-number reaches the offsets.
    static Spec of(const DataTableColumn& column);
    bool operator==(const Spec&) const = default;
};

std::vector<Spec> specs_of(const DataTableColumns& columns);

// Key to column index of a column list; a key given twice maps to its later index.
using KeyIndex = std::unordered_map<std::string, size_t>;
KeyIndex key_index_of(const DataTableColumns& columns);

class Columns {
public:
    Columns();
    explicit Columns(std::vector<Spec> specs);

    // The set for a new column list, keeping the previous set's user widths (for columns whose key
    // survives with an unchanged declared width) and display order (by previous position; new keys
    // after the survivors of their region, in declaration order).
    static Columns updated(const Columns& previous, std::vector<Spec> specs, const KeyIndex& previous_keys,
                           const DataTableColumns& list);

    // Sets one column's effective width, clamped into its limits; true when the stored width
    // changed. A NaN width changes nothing. The index must be valid.
    bool set_width(size_t column, float width);
    // Moves the column at display position `from` to `to` within its region; true when it moved.
    bool move_to(size_t from, size_t to);
    // Recomputes the offsets from a display position onward.
    void rebuild(size_t from);
    // The display position under x (from the column area's left edge), with the middle region
    // scrolled by `scroll` and the area (left, middle view, right) `area_width` wide.
    std::optional<size_t> display_at(double x, double scroll, double area_width) const;

    size_t count() const { return m_specs.size(); }
    const std::vector<Spec>& specs() const { return m_specs; }
    const std::vector<float>& widths() const { return m_widths; }
    const std::vector<size_t>& order() const { return m_order; }
    const std::vector<size_t>& position() const { return m_position; }
    const std::vector<double>& offsets() const { return m_offsets; }
    size_t left() const { return m_left; }
    size_t right() const { return m_right; }

    // Region sizes: the left width L, the total T, the right width R and the middle content T-L-R.
    double left_width() const { return m_offsets[m_left]; }
    double total_width() const { return m_offsets.back(); }
    double right_width() const { return total_width() - m_offsets[count() - m_right]; }
    double middle_width() const { return total_width() - left_width() - right_width(); }

private:
    void place_by(const std::vector<size_t>& previous_place);
    void positions_from_order();

    std::vector<Spec> m_specs;
    std::vector<float> m_widths;
    std::vector<size_t> m_order;
    std::vector<size_t> m_position;
    std::vector<double> m_offsets;
    size_t m_left = 0;
    size_t m_right = 0;
};

}  // namespace kiv_base::data_table::columns
