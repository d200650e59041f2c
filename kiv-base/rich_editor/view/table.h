#pragma once
// The rendered tables of a rich-text view as the table chrome needs them: each column's and row's
// extent in content coordinates, measured from the laid-out cells (tracks no cell measured share
// the table's extent evenly), with the table's resizing options.

#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/rich_editor/view/geometry.h"

#include "kiv-base/rich_editor/state/selection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view::table {

struct TableOptions {
    float cell_min_width = 25;
    bool resizable = true;
    bool last_column_resizable = true;
    bool operator==(const TableOptions&) const = default;
};

struct TableLayout {
    std::vector<std::pair<float, float>> cols;
    std::vector<std::pair<float, float>> rows;
    size_t pos = 0;  // before the table
    geometry::Rect bounds;
    float cell_min_width = 25;
    bool resizable = true;
    bool last_column_resizable = true;
};

// The (start, end) of each track from what was measured of its starts and ends, within [low, high].
std::vector<std::pair<float, float>> edges(const std::vector<std::optional<float>>& starts,
                                           const std::vector<std::optional<float>>& ends, float low, float high);

// Where a cell at a document position stands in its table's grid: column start and end, row start
// and end (grid lines from 1, at most 32767); none when the position is no cell of a table.
std::optional<std::array<int16_t, 4>> placement(const model::Node& doc, size_t pos);

// The grid's column template: a width per column (at least the options' minimum, to a tenth, in
// "px"), "minmax(<minimum>px,1fr)" for a column without one.
std::string column_template(const model::Node& table, const TableOptions& options);
// The row template: "minmax(<height>px,auto)" for a row whose "height" is a number above 0, else "auto".
std::string row_template(const model::Node& table);
// Whether the table has columns and every one of them has a width.
bool all_columns_sized(const model::Node& table);
// Whether the selection is a cell selection.
bool is_cell_selection(const state::Selection& selection);
// Whether the selection is a cell selection holding the cell at a position.
bool cell_selected(const state::Selection& selection, size_t pos);

// The options a table node type's spec gives ("cellMinWidth", "resizable", "lastColumnResizable").
TableOptions options(const model::NodeType& type);

}  // namespace kiv_base::rich_editor::view::table
