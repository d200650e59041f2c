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
    bool operator==(const TableLayout&) const = default;
};

// A pointer gesture on a table's chrome: resizing a column or row by its boundary's band, or moving
// one by its grip. `index` is the track pressed (for a resize, the track the boundary ends); a
// resize keeps the track's size and the pointer's content x (columns) or y (rows) at the press and
// the table's minimum column width; a move keeps the press point, whether the pointer went 4 points
// along the axis since, and the index it would land at. All keep the press's page shift.
struct TableGesture {
    enum class Kind : uint8_t { ColumnResize = 0, RowResize = 1, ColumnMove = 2, RowMove = 3 };
    Kind kind = Kind::ColumnResize;
    size_t table = 0;
    size_t index = 0;
    float start_size = 0;
    float start = 0;
    float min_size = 0;
    geometry::Point press_point;
    bool moved = false;
    size_t target = 0;
    float dx = 0;
    float dy = 0;
    float scroll_y = 0;
};

// What the chrome shows while a gesture moves: a column's or row's new size, or the line where a
// moved column or row would land (content coordinates).
struct TablePreview {
    enum class Kind : uint8_t { ResizeColumn = 0, ResizeRow = 1, Drop = 2 };
    Kind kind = Kind::ResizeColumn;
    float size = 0;    // ResizeColumn, ResizeRow
    size_t table = 0;  // ResizeColumn, ResizeRow
    size_t index = 0;  // ResizeColumn, ResizeRow
    geometry::Rect line;  // Drop
    bool operator==(const TablePreview&) const = default;
};

// The (start, end) of each track from what was measured of its starts and ends, within [low, high].
std::vector<std::pair<float, float>> edges(const std::vector<std::optional<float>>& starts,
                                           const std::vector<std::optional<float>>& ends, float low, float high);

// Where a cell at a document position stands in its table's grid: column start and end, row start
// and end (grid lines from 1, at most 32767); none when the position is no cell of a table.
std::optional<std::array<int16_t, 4>> placement(const model::Node& doc, size_t pos);

// The grid's column template: a width per column (at least the options' minimum, to a tenth, in
// "px"), "minmax(<minimum>px,1fr)" for a column without one.
// A column preview of the table sets its column's width.
std::string column_template(const model::Node& table, const TableOptions& options,
                            const std::optional<TablePreview>& preview = std::nullopt);
// The row template: "minmax(<height>px,auto)" for a row whose "height" is a number above 0, else "auto".
// A row preview of the table sets its row's height.
std::string row_template(const model::Node& table, const std::optional<TablePreview>& preview = std::nullopt);
// Whether the table has columns and every one of them has a width.
bool all_columns_sized(const model::Node& table);
// Whether the selection is a cell selection.
bool is_cell_selection(const state::Selection& selection);
// Whether the selection is a cell selection holding the cell at a position.
bool cell_selected(const state::Selection& selection, size_t pos);

// The options a table node type's spec gives ("cellMinWidth", "resizable", "lastColumnResizable").
TableOptions options(const model::NodeType& type);

}  // namespace kiv_base::rich_editor::view::table
