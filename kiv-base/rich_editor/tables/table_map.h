#pragma once
// Tables of a rich-text document: the roles node types play in them (declared by the spec key
// "tableRole"), the grid map of a table (which cell covers each slot, a spanning cell repeated over
// every slot it covers), kept in a shared cache so that a table node is mapped once, and finding the
// table and the cell around a position.
//
// Cell spans are read from the cells' "colspan" and "rowspan" attributes (whole numbers of at
// least 1; anything else is 1) and capped at `kMaxCellSpan`; a rowspan past the table's last row is
// cut there and reported as a problem, as are two cells on one slot and slots no cell covers.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/model/schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::tables {

using model::Json;
using model::Node;
using model::NodeType;
using model::ResolvedPos;
using model::Schema;

enum class TableRole : uint8_t { Table, Row, Cell, HeaderCell };

// The role of the type's spec key "tableRole": "table", "row", "cell" or "header_cell"; none when
// the key is absent or has another value.
std::optional<TableRole> table_role(const NodeType& type);
// Whether the type is a cell or a header cell.
bool is_cell_role(const NodeType& type);

// The table roles of one schema's types, read once (cached in the schema) for a walk over many
// nodes: `table_role` reads the type's spec on every call. A type of another schema is read as
// `table_role` reads it.
class TableRoles {
public:
    explicit TableRoles(const Schema& schema);
    std::optional<TableRole> of(const NodeType& type) const;

private:
    Schema m_schema;
    std::shared_ptr<const std::vector<std::optional<TableRole>>> m_roles;
};

struct TableNodeTypes {
    NodeType table;
    NodeType row;
    NodeType cell;
    NodeType header_cell;
};

// The schema's four table types (the first type of each role), cached in the schema; none when it
// lacks one.
std::optional<TableNodeTypes> table_node_types(const Schema& schema);

// Spans above this many slots are read as this many.
inline constexpr size_t kMaxCellSpan = 1000;
// A slot no cell covers.
inline constexpr size_t kNoCell = SIZE_MAX;

// A rectangle of slots: columns [left, right), rows [top, bottom).
struct Rect {
    size_t left = 0;
    size_t top = 0;
    size_t right = 0;
    size_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct TableProblem {
    enum class Kind : uint8_t { Collision, Missing, OverlongRowspan };
    Kind kind = Kind::Missing;
    size_t pos = 0;  // the cell (relative to the table's content start), or the row index for `Missing`
    size_t count = 0;  // slots overlapping, missing or cut off
};

// A cell's colspan, rowspan and column widths as the map reads them.
size_t cell_colspan(const Node& cell);
size_t cell_rowspan(const Node& cell);
// The "colwidth" attribute: one optional width in points per spanned column (a positive number).
std::vector<std::optional<double>> cell_colwidths(const Node& cell);

class TableMap {
public:
    size_t width = 0;
    size_t height = 0;
    // For every slot, row-major, the position of the cell covering it relative to the table's
    // content start (`kNoCell` where none does).
    std::vector<size_t> map;
    std::vector<TableProblem> problems;

    // The table's map from the shared cache: a table node is mapped once while it is in use.
    static std::shared_ptr<const TableMap> get(const Node& table);
    // The map built afresh.
    static TableMap compute(const Node& table);

    // The rectangle of the cell at a position relative to the table's content start; none when no
    // cell starts there.
    std::optional<Rect> try_find_cell(size_t pos) const;
    // The column of the cell's left side.
    std::optional<size_t> col_of(size_t pos) const;
    // The cell next to the cell along an axis ("horiz" or "vert") in a direction (-1 or +1).
    enum class Axis : uint8_t { Horiz, Vert };
    std::optional<size_t> next_cell(size_t pos, Axis axis, int dir) const;
    // The smallest rectangle holding both cells (and every cell it then cuts).
    Rect rect_between(size_t a, size_t b) const;
    // The distinct cells with a slot in the rectangle, in row-major order of their first slot there.
    std::vector<size_t> cells_in_rect(const Rect& rect) const;
    // The position (relative to the table's content start) where a cell at (row, col) goes: before
    // the first cell of the row starting at or after the column, else at the row's end.
    size_t position_at(size_t row, size_t col, const Node& table) const;
    // The distinct cells in row-major order of their first slot.
    const std::vector<size_t>& cells() const { return m_cells; }

private:
    // (cell position, first slot) in ascending position order.
    std::vector<std::pair<size_t, size_t>> m_first;
    std::vector<size_t> m_cells;
};

struct FoundTable {
    Node node;
    size_t pos = 0;    // before the table
    size_t start = 0;  // the table's content start
    size_t depth = 0;  // the table's depth in the resolved position
};

// The innermost table around a position, or none.
std::optional<FoundTable> find_table(const ResolvedPos& pos);

// One optional width in points per column of the table, from the cells' "colwidth" attributes (the
// first cell covering the column that gives one).
std::vector<std::optional<double>> map_column_widths(const Node& table);
inline std::vector<std::optional<double>> column_widths(const Node& table) { return map_column_widths(table); }

}  // namespace kiv_base::rich_editor::tables
