#pragma once
// Keyboard navigation and the rules that turn presses, host requests and prop changes into the
// stored selection. Everything here is a pure function of the selection, the allowed kinds and the
// table's sizes; the controller reads those, calls these and stores the result.

#include "kiv-base/data_table/values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::data_table::selection {

// Which kinds of selection the table allows: rows, columns, cells.
struct Selectable {
    bool row = true;
    bool column = true;
    bool cell = false;
    bool operator==(const Selectable&) const = default;
};

enum class KeyMove : uint8_t { Up, Down, Left, Right, PageUp, PageDown, Home, End };

// The inputs of one keyboard move.
struct Nav {
    // The selectable columns, by column index, in display order.
    std::vector<size_t> columns;
    uint64_t rows = 0;
    uint64_t page = 1;
    bool row = true;
    bool column = true;
    bool cell = false;
    bool looping = true;

    // The selection a move leads to from the current one, or none when the move does nothing.
    std::optional<Selected> step(const Selected& current, KeyMove move) const;
    // The column a horizontal move leads to (always a column selection), or none without columns.
    std::optional<Selected> step_column(Selected::Kind kind, size_t index, KeyMove move) const;

private:
    std::optional<Selected> cell_walk(const Selected& current, KeyMove move) const;
    std::optional<size_t> slot_of(size_t column) const;
};

// Rows per page: the body height over the row height, at least 1 (0 and NaN give 1).
uint64_t page_rows(double body_height, double row_height);

// Whether a stored selection survives the allowed kinds, the row count and the column count.
bool survives(const Selected& selected, const Selectable& kinds, uint64_t rows, size_t columns);

// The host's request (`select`): the selection to store, or the warning that refuses it (out of
// range; the stored selection then stays). A kind that is not allowed gives `None`.
struct HostSelection {
    std::optional<Selected> selected;
    std::string warning;
};
HostSelection host_selection(const std::optional<DataTableSelection>& asked, const Selectable& kinds, uint64_t rows,
                             size_t columns);

// What a press on a row found, for the selection rules.
struct RowPress {
    uint64_t row = 0;
    // The column index when the press is on a data cell (not the row-number column).
    std::optional<size_t> column;
    uint32_t count = 1;
    // Shift or the primary modifier (Command on Apple systems, Control elsewhere) held.
    bool modified = false;
};

struct PressRules {
    Selectable kinds;
    bool select_on_modifier_press = true;
    bool row_header_shown = false;
    // The columns whose `selectable` is false, by column index (true = not selectable).
    const DataTableColumns* columns = nullptr;
};

// The selection a press on a row makes, or none when it selects nothing (the stored one stays).
std::optional<Selected> press_selection(const PressRules& rules, const Selected& current, const RowPress& press);
// The selection a press on a header title makes, or none.
std::optional<Selected> header_selection(const PressRules& rules, size_t column);

// Whether a column may be selected: its `selectable` is not false; an index beyond the list counts
// as selectable.
bool column_selectable(const DataTableColumns& columns, size_t column);

// The horizontal content offset that brings a middle column into view: its left edge x and width w
// inside the middle content, the current offset s and the view v.
double reveal_offset(double x, double w, double s, double v);

}  // namespace kiv_base::data_table::selection
