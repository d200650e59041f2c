// The table commands. Structural edits (rows, columns, merging, splitting, headers, moving, repair)
// work on a grid of the table's cells and replace the table with the table rebuilt from it; edits
// of attributes change the nodes in place.

#include "kiv-base/rich_editor/tables/commands.h"

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/state/transaction.h"
#include "kiv-base/rich_editor/transform/mark_step.h"
#include "kiv-core/element/json.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::rich_editor::tables {

using model::Attrs;
using model::Fragment;
using state::EditorState;
using state::Transaction;
using rich_editor::commands::Dispatch;

namespace {

// ---- the grid ---------------------------------------------------------------------------------

struct GridCell {
    Node node;
    size_t row = 0;
    size_t col = 0;
    size_t colspan = 1;
    size_t rowspan = 1;
    std::vector<std::optional<double>> widths;  // one per spanned column
};

struct Grid {
    size_t width = 0;
    size_t height = 0;
    std::vector<Node> rows;  // the row nodes, for their type and attributes
    std::vector<GridCell> cells;
};

std::vector<std::optional<double>> grid_widths(const Node& cell, size_t colspan) {
    auto widths = cell_colwidths(cell);
    widths.resize(colspan);
    return widths;
}

// The table as a grid; cells the map could not place go after the row's last column.
Grid grid_of(const Node& table) {
    auto map = TableMap::get(table);
    Grid grid;
    grid.width = map->width;
    grid.height = map->height;
    for (size_t r = 0; r < table.child_count(); ++r) {
        const Node& row = table.child(r);
        grid.rows.push_back(row);
        const size_t row_start = table.content().offset_of(r) + 1;
        size_t extra = map->width;
        row.content().for_each([&](const Node& cell, size_t offset, size_t) {
            GridCell g;
            g.node = cell;
            if (auto rect = map->try_find_cell(row_start + offset)) {
                g.row = rect->top;
                g.col = rect->left;
                g.colspan = rect->right - rect->left;
                g.rowspan = rect->bottom - rect->top;
            } else {
                g.row = r;
                g.col = extra++;
            }
            g.widths = grid_widths(cell, g.colspan);
            grid.width = std::max(grid.width, g.col + g.colspan);
            grid.cells.push_back(std::move(g));
        });
    }
    return grid;
}

// The attributes of a node of the type, taken from another node's where the type declares them.
Attrs grid_retype_attrs(const NodeType& type, const Attrs& attrs) {
    Attrs out;
    for (const auto& [name, spec] : type.spec().attrs) {
        if (const Json* value = attrs.get(name)) {
            out.set(name, *value);
        } else if (spec.default_value) {
            out.set(name, *spec.default_value);
        }
    }
    return out;
}

bool grid_declares(const NodeType& type, std::string_view name) {
    const auto& attrs = type.spec().attrs;
    return std::any_of(attrs.begin(), attrs.end(), [&](const auto& entry) { return entry.first == name; });
}

Node grid_cell_node(const GridCell& cell) {
    const NodeType& type = cell.node.type();
    Attrs attrs = cell.node.attrs();
    if (grid_declares(type, "colspan")) attrs.set("colspan", Json(cell.colspan));
    if (grid_declares(type, "rowspan")) attrs.set("rowspan", Json(cell.rowspan));
    if (grid_declares(type, "colwidth")) {
        const bool any = std::any_of(cell.widths.begin(), cell.widths.end(), [](const auto& w) { return w.has_value(); });
        if (any) {
            Json widths = Json::array();
            for (const auto& w : cell.widths) widths.push_back(w ? Json(*w) : Json());
            attrs.set("colwidth", std::move(widths));
        } else {
            attrs.set("colwidth", Json());
        }
    }
    if (attrs == cell.node.attrs()) return cell.node;
    return Node::make(type, std::move(attrs), cell.node.content(), cell.node.marks());
}

// An empty cell of the type.
std::optional<Node> grid_empty_cell(const NodeType& type) {
    return type.create_and_fill(std::nullopt, Fragment(), {});
}

// Fills every slot no cell covers with an empty cell of the type.
bool grid_fill(Grid& grid, const NodeType& cell_type) {
    std::vector<char> covered(grid.width * grid.height, 0);
    for (const GridCell& cell : grid.cells) {
        for (size_t r = cell.row; r < std::min(grid.height, cell.row + cell.rowspan); ++r) {
            for (size_t c = cell.col; c < std::min(grid.width, cell.col + cell.colspan); ++c) covered[r * grid.width + c] = 1;
        }
    }
    for (size_t r = 0; r < grid.height; ++r) {
        for (size_t c = 0; c < grid.width; ++c) {
            if (covered[r * grid.width + c]) continue;
            auto empty = grid_empty_cell(cell_type);
            if (!empty) return false;
            GridCell g;
            g.node = *empty;
            g.row = r;
            g.col = c;
            g.widths.resize(1);
            grid.cells.push_back(std::move(g));
        }
    }
    return true;
}

std::optional<Node> grid_table(const Grid& grid, const Node& table) {
    std::vector<std::vector<const GridCell*>> by_row(grid.height);
    for (const GridCell& cell : grid.cells) {
        if (cell.row < grid.height) by_row[cell.row].push_back(&cell);
    }
    std::vector<Node> rows;
    for (size_t r = 0; r < grid.height; ++r) {
        auto& cells = by_row[r];
        std::stable_sort(cells.begin(), cells.end(), [](const GridCell* a, const GridCell* b) { return a->col < b->col; });
        std::vector<Node> nodes;
        for (const GridCell* cell : cells) nodes.push_back(grid_cell_node(*cell));
        rows.push_back(grid.rows[r].copy(Fragment::from(std::move(nodes))));
    }
    Node out = table.copy(Fragment::from(std::move(rows)));
    if (!out.type().valid_content(out.content())) return std::nullopt;
    return out;
}

// ---- the table of a command ---------------------------------------------------------------------

struct CommandTable {
    FoundTable table;
    std::shared_ptr<const TableMap> map;
    Rect rect;                          // the selected cells
    std::optional<TableNodeTypes> types;
};

// The table around the selection, with the rectangle of the selected cells.
std::optional<CommandTable> selected_table(const EditorState& state) {
    auto cell = util::selection_cell(state);
    if (!cell || cell->depth() < 1) return std::nullopt;
    auto found = find_table(cell.value());
    if (!found) return std::nullopt;
    CommandTable out{*found, TableMap::get(found->node), Rect{}, table_node_types(state.schema())};
    if (const auto* cells = state.selection().as_custom<CellSelection>()) {
        out.rect = cells->rect();
    } else {
        auto rect = out.map->try_find_cell(cell->pos() - found->start);
        if (!rect) return std::nullopt;
        out.rect = *rect;
    }
    return out;
}

// The table at a position (right before it), or the one around the selection.
std::optional<FoundTable> table_at(const EditorState& state, std::optional<size_t> pos) {
    if (!pos) {
        auto cell = util::selection_cell(state);
        if (cell) return find_table(cell.value());
        return find_table(state.selection().resolved_head());
    }
    if (*pos >= state.doc().content_size()) return std::nullopt;
    auto at = ResolvedPos::resolve(state.doc(), *pos);
    if (!at) return std::nullopt;
    auto node = at.value().node_after();
    if (!node || table_role(node->type()) != TableRole::Table) return std::nullopt;
    return FoundTable{*node, *pos, *pos + 1, at.value().depth() + 1};
}

// The cursor at the start of the cell on the slot (clamped into the table).
void select_slot(Transaction& tr, size_t table_pos, size_t row, size_t col) {
    auto table = tr.doc().node_at(table_pos);
    if (!table) return;
    auto map = TableMap::get(*table);
    if (map->width == 0 || map->height == 0) return;
    row = std::min(row, map->height - 1);
    col = std::min(col, map->width - 1);
    const size_t cell = map->map[row * map->width + col];
    if (cell == kNoCell) return;
    tr.set_selection(Selection::near(Selection::resolve(tr.doc(), table_pos + 1 + cell + 1), 1));
}

// Replaces the table with the grid's table; false when the grid does not make a valid table.
bool replace_table(Transaction& tr, const FoundTable& table, const Grid& grid) {
    auto rebuilt = grid_table(grid, table.node);
    if (!rebuilt) return false;
    return bool(tr.replace(table.pos, table.pos + table.node.node_size(), model::Slice(Fragment::from(*rebuilt), 0, 0)));
}

bool is_header(const Node& cell) { return table_role(cell.type()) == TableRole::HeaderCell; }

// The cell at a slot of the old map, when there is one.
std::optional<Node> slot_cell(const CommandTable& t, size_t row, size_t col) {
    if (row >= t.map->height || col >= t.map->width) return std::nullopt;
    const size_t pos = t.map->map[row * t.map->width + col];
    if (pos == kNoCell) return std::nullopt;
    return t.table.node.node_at(pos);
}

// The type of a cell inserted between two neighbours: a header when every neighbour there is one.
NodeType inserted_type(const CommandTable& t, std::optional<Node> a, std::optional<Node> b) {
    const bool header = (a || b) && (!a || is_header(*a)) && (!b || is_header(*b));
    return header ? t.types->header_cell : t.types->cell;
}

// ---- rows and columns -------------------------------------------------------------------------

bool add_column_at(const EditorState& state, Dispatch dispatch, bool before) {
    auto t = selected_table(state);
    if (!t || !t->types) return false;
    if (!dispatch) return true;
    const size_t col = before ? t->rect.left : t->rect.right;
    Grid grid = grid_of(t->table.node);
    std::vector<char> spanned(grid.height, 0);
    for (GridCell& cell : grid.cells) {
        if (cell.col < col && cell.col + cell.colspan > col) {
            cell.widths.insert(cell.widths.begin() + static_cast<std::ptrdiff_t>(col - cell.col), std::nullopt);
            cell.colspan += 1;
            for (size_t r = cell.row; r < std::min(grid.height, cell.row + cell.rowspan); ++r) spanned[r] = 1;
        } else if (cell.col >= col) {
            cell.col += 1;
        }
    }
    grid.width += 1;
    for (size_t r = 0; r < grid.height; ++r) {
        if (spanned[r]) continue;
        std::optional<Node> left = col > 0 ? slot_cell(*t, r, col - 1) : std::nullopt;
        std::optional<Node> right = slot_cell(*t, r, col);
        auto empty = grid_empty_cell(inserted_type(*t, left, right));
        if (!empty) return false;
        GridCell g;
        g.node = *empty;
        g.row = r;
        g.col = col;
        g.widths.resize(1);
        grid.cells.push_back(std::move(g));
    }
    Transaction tr = state.tr();
    if (!replace_table(tr, t->table, grid)) return false;
    select_slot(tr, t->table.pos, t->rect.top, before ? t->rect.left + 1 : t->rect.left);
    (*dispatch)(std::move(tr));
    return true;
}

bool delete_columns(const EditorState& state, Dispatch dispatch) {
    auto t = selected_table(state);
    if (!t) return false;
    if (t->rect.left == 0 && t->rect.right >= t->map->width) return false;
    if (!dispatch) return true;
    Grid grid = grid_of(t->table.node);
    for (size_t col = t->rect.right; col-- > t->rect.left;) {
        std::vector<GridCell> kept;
        for (GridCell& cell : grid.cells) {
            if (cell.col <= col && cell.col + cell.colspan > col) {
                if (cell.colspan == 1) continue;
                cell.widths.erase(cell.widths.begin() + static_cast<std::ptrdiff_t>(col - cell.col));
                cell.colspan -= 1;
            } else if (cell.col > col) {
                cell.col -= 1;
            }
            kept.push_back(std::move(cell));
        }
        grid.cells = std::move(kept);
        grid.width -= 1;
    }
    Transaction tr = state.tr();
    if (!replace_table(tr, t->table, grid)) return false;
    select_slot(tr, t->table.pos, t->rect.top, t->rect.left);
    (*dispatch)(std::move(tr));
    return true;
}

bool add_row_at(const EditorState& state, Dispatch dispatch, bool before) {
    auto t = selected_table(state);
    if (!t || !t->types) return false;
    if (!dispatch) return true;
    const size_t row = before ? t->rect.top : t->rect.bottom;
    Grid grid = grid_of(t->table.node);
    std::vector<char> spanned(grid.width, 0);
    for (GridCell& cell : grid.cells) {
        if (cell.row < row && cell.row + cell.rowspan > row) {
            cell.rowspan += 1;
            for (size_t c = cell.col; c < std::min(grid.width, cell.col + cell.colspan); ++c) spanned[c] = 1;
        } else if (cell.row >= row) {
            cell.row += 1;
        }
    }
    const Node& model_row = grid.rows[std::min(row, grid.rows.size() - 1)];
    auto new_row = model_row.type().create(grid_retype_attrs(model_row.type(), Attrs()), Fragment(), {});
    if (!new_row) return false;
    grid.rows.insert(grid.rows.begin() + static_cast<std::ptrdiff_t>(row), new_row.value());
    grid.height += 1;
    for (size_t c = 0; c < grid.width; ++c) {
        if (spanned[c]) continue;
        std::optional<Node> above = row > 0 ? slot_cell(*t, row - 1, c) : std::nullopt;
        std::optional<Node> below = slot_cell(*t, row, c);
        auto empty = grid_empty_cell(inserted_type(*t, above, below));
        if (!empty) return false;
        GridCell g;
        g.node = *empty;
        g.row = row;
        g.col = c;
        g.widths.resize(1);
        grid.cells.push_back(std::move(g));
    }
    Transaction tr = state.tr();
    if (!replace_table(tr, t->table, grid)) return false;
    select_slot(tr, t->table.pos, before ? t->rect.top + 1 : t->rect.top, t->rect.left);
    (*dispatch)(std::move(tr));
    return true;
}

bool delete_rows(const EditorState& state, Dispatch dispatch) {
    auto t = selected_table(state);
    if (!t) return false;
    if (t->rect.top == 0 && t->rect.bottom >= t->map->height) return false;
    if (!dispatch) return true;
    Grid grid = grid_of(t->table.node);
    for (size_t row = t->rect.bottom; row-- > t->rect.top;) {
        std::vector<GridCell> kept;
        for (GridCell& cell : grid.cells) {
            if (cell.row <= row && cell.row + cell.rowspan > row) {
                if (cell.rowspan == 1) continue;
                cell.rowspan -= 1;
            } else if (cell.row > row) {
                cell.row -= 1;
            }
            kept.push_back(std::move(cell));
        }
        grid.cells = std::move(kept);
        grid.rows.erase(grid.rows.begin() + static_cast<std::ptrdiff_t>(row));
        grid.height -= 1;
    }
    Transaction tr = state.tr();
    if (!replace_table(tr, t->table, grid)) return false;
    select_slot(tr, t->table.pos, t->rect.top, t->rect.left);
    (*dispatch)(std::move(tr));
    return true;
}

// ---- merging and splitting --------------------------------------------------------------------

// A cell whose content is one empty textblock (or nothing) adds nothing to a merge.
bool cell_is_empty(const Node& cell) {
    const Fragment& content = cell.content();
    return content.size() == 0 || (content.child_count() == 1 && content.child(0).is_textblock() &&
                                   content.child(0).content_size() == 0);
}

bool merge(const EditorState& state, Dispatch dispatch) {
    const auto* cells = state.selection().as_custom<CellSelection>();
    if (!cells || cells->cell_positions().size() < 2) return false;
    auto t = selected_table(state);
    if (!t) return false;
    if (!dispatch) return true;
    Grid grid = grid_of(t->table.node);
    const Rect rect = t->rect;
    std::optional<size_t> target;
    std::vector<Node> content;
    std::vector<GridCell> kept;
    std::vector<std::optional<double>> widths(rect.right - rect.left);
    // Cells in the rectangle in row-major order (the grid lists them row by row, left to right).
    std::stable_sort(grid.cells.begin(), grid.cells.end(), [](const GridCell& a, const GridCell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    for (GridCell& cell : grid.cells) {
        const bool inside = cell.row >= rect.top && cell.row < rect.bottom && cell.col >= rect.left && cell.col < rect.right;
        if (!inside) {
            kept.push_back(std::move(cell));
            continue;
        }
        for (size_t i = 0; i < cell.widths.size() && cell.col + i < rect.right; ++i) {
            if (!widths[cell.col - rect.left + i]) widths[cell.col - rect.left + i] = cell.widths[i];
        }
        if (!cell_is_empty(cell.node)) {
            for (const Node& block : cell.node.content().nodes()) content.push_back(block);
        }
        if (cell.row == rect.top && cell.col == rect.left) {
            target = kept.size();
            kept.push_back(std::move(cell));
        }
    }
    if (!target) return false;
    GridCell& merged = kept[*target];
    merged.colspan = rect.right - rect.left;
    merged.rowspan = rect.bottom - rect.top;
    merged.widths = widths;
    if (!content.empty()) merged.node = merged.node.copy(Fragment::from(std::move(content)));
    grid.cells = std::move(kept);
    Transaction tr = state.tr();
    if (!replace_table(tr, t->table, grid)) return false;
    if (auto rebuilt = tr.doc().node_at(t->table.pos)) {
        auto map = TableMap::get(*rebuilt);
        const size_t pos = map->map[rect.top * map->width + rect.left];
        if (auto sel = CellSelection::create(tr.doc(), t->table.pos + 1 + pos)) tr.set_selection(*sel);
    }
    (*dispatch)(std::move(tr));
    return true;
}

bool split(const EditorState& state, Dispatch dispatch) {
    const auto* cells = state.selection().as_custom<CellSelection>();
    if (cells && cells->cell_positions().size() != 1) return false;
    auto t = selected_table(state);
    if (!t) return false;
    const Rect rect = t->rect;
    if (rect.right - rect.left <= 1 && rect.bottom - rect.top <= 1) return false;
    if (!dispatch) return true;
    Grid grid = grid_of(t->table.node);
    std::vector<GridCell> added;
    for (GridCell& cell : grid.cells) {
        if (cell.row != rect.top || cell.col != rect.left) continue;
        auto empty = grid_empty_cell(cell.node.type());
        if (!empty) return false;
        for (size_t r = cell.row; r < cell.row + cell.rowspan; ++r) {
            for (size_t c = cell.col; c < cell.col + cell.colspan; ++c) {
                if (r == cell.row && c == cell.col) continue;
                GridCell g;
                g.node = *empty;
                g.row = r;
                g.col = c;
                g.widths = {c - cell.col < cell.widths.size() ? cell.widths[c - cell.col] : std::nullopt};
                added.push_back(std::move(g));
            }
        }
        cell.widths = {cell.widths.empty() ? std::nullopt : cell.widths[0]};
        cell.colspan = 1;
        cell.rowspan = 1;
    }
    for (GridCell& g : added) grid.cells.push_back(std::move(g));
    Transaction tr = state.tr();
    if (!replace_table(tr, t->table, grid)) return false;
    if (auto rebuilt = tr.doc().node_at(t->table.pos)) {
        auto map = TableMap::get(*rebuilt);
        const size_t a = map->map[rect.top * map->width + rect.left];
        const size_t b = map->map[(rect.bottom - 1) * map->width + rect.right - 1];
        if (auto sel = CellSelection::create(tr.doc(), t->table.pos + 1 + a, t->table.pos + 1 + b)) tr.set_selection(*sel);
    }
    (*dispatch)(std::move(tr));
    return true;
}

// ---- headers ------------------------------------------------------------------------------------

enum class HeaderKind : uint8_t { Row, Column, Cell };

bool toggle_header(const EditorState& state, Dispatch dispatch, HeaderKind kind) {
    auto t = selected_table(state);
    if (!t || !t->types) return false;
    Grid grid = grid_of(t->table.node);
    const auto chosen = [&](const GridCell& cell) {
        switch (kind) {
            case HeaderKind::Row: return cell.row == 0;
            case HeaderKind::Column: return cell.col == 0;
            case HeaderKind::Cell: break;
        }
        return cell.row < t->rect.bottom && cell.row + cell.rowspan > t->rect.top && cell.col < t->rect.right &&
               cell.col + cell.colspan > t->rect.left;
    };
    bool all_headers = true;
    bool any = false;
    for (const GridCell& cell : grid.cells) {
        if (!chosen(cell)) continue;
        any = true;
        if (!is_header(cell.node)) all_headers = false;
    }
    if (!any) return false;
    if (!dispatch) return true;
    const NodeType& to = all_headers ? t->types->cell : t->types->header_cell;
    for (GridCell& cell : grid.cells) {
        if (!chosen(cell) || cell.node.type() == to) continue;
        cell.node = Node::make(to, grid_retype_attrs(to, cell.node.attrs()), cell.node.content(), cell.node.marks());
    }
    Transaction tr = state.tr();
    if (!replace_table(tr, t->table, grid)) return false;
    if (const auto* cells = state.selection().as_custom<CellSelection>()) {
        if (auto again = CellSelection::create(tr.doc(), cells->anchor_cell().pos(), cells->head_cell().pos()))
            tr.set_selection(*again);
    } else {
        select_slot(tr, t->table.pos, t->rect.top, t->rect.left);
    }
    (*dispatch)(std::move(tr));
    return true;
}

// ---- moving between cells -----------------------------------------------------------------------

bool go_to_cell(const EditorState& state, Dispatch dispatch, int dir) {
    auto cell = util::selection_cell(state);
    if (!cell) return false;
    auto found = find_table(cell.value());
    if (!found) return false;
    auto map = TableMap::get(found->node);
    const auto& cells = map->cells();
    const size_t rel = cell->pos() - found->start;
    auto at = std::lower_bound(cells.begin(), cells.end(), rel);
    if (at == cells.end() || *at != rel) return false;
    const size_t index = static_cast<size_t>(at - cells.begin());
    if (dir < 0 ? index == 0 : index + 1 >= cells.size()) return false;
    if (!dispatch) return true;
    const size_t next = found->start + cells[dir < 0 ? index - 1 : index + 1];
    auto node = state.doc().node_at(next);
    if (!node) return false;
    Transaction tr = state.tr();
    const ResolvedPos from = Selection::resolve(state.doc(), next + 1);
    const ResolvedPos to = Selection::resolve(state.doc(), next + node->node_size() - 1);
    tr.set_selection(state::TextSelection::between(from, to));
    tr.set_scroll_into_view();
    (*dispatch)(std::move(tr));
    return true;
}

// ---- repair -------------------------------------------------------------------------------------

// A repair adds at most this many cells (or four times the table's own, when that is more).
constexpr size_t kMaxRepairCells = 100'000;

// The table rebuilt without its problems, or none when it has none.
std::optional<Node> fixed_table(const Node& table) {
    auto map = TableMap::get(table);
    if (map->problems.empty()) return std::nullopt;
    // A few wide cells over many short rows would make a repair add far more cells than the table
    // holds; such a table is left as it is.
    size_t missing = 0;
    for (const TableProblem& problem : map->problems) {
        if (problem.kind == TableProblem::Kind::Missing) missing += problem.count;
    }
    if (missing > std::max(kMaxRepairCells, 4 * map->cells().size())) return std::nullopt;
    auto types = table_node_types(table.type().schema());
    Grid grid = grid_of(table);
    NodeType filler = types ? types->cell : table.type();
    if (!types) {
        // A table of a schema without all four roles: fill with the type of its first cell.
        for (const GridCell& cell : grid.cells) {
            filler = cell.node.type();
            break;
        }
    }
    if (!grid_fill(grid, filler)) return std::nullopt;
    return grid_table(grid, table);
}

// Repairs every broken table among the top-level nodes touching a range (the whole document
// without one).
bool fix_tables_in(Transaction& tr, const Node& doc, std::optional<std::pair<size_t, size_t>> range) {
    const size_t from = range ? range->first : 0;
    const size_t to = range ? std::min(range->second, doc.content_size()) : doc.content_size();
    std::vector<std::pair<size_t, Node>> found;
    doc.nodes_between(from, std::max(from, to), [&](const Node& node, size_t pos, const Node*, size_t) {
        if (table_role(node.type()) == TableRole::Table) {
            found.emplace_back(pos, node);
            return true;
        }
        return !node.is_textblock() && !node.is_leaf();
    });
    // A change inside one cell's content leaves the table's grid as it was.
    const auto inside_one_cell = [&](size_t table_pos) {
        if (!range) return false;
        auto a = ResolvedPos::resolve(doc, range->first);
        auto b = ResolvedPos::resolve(doc, std::min(range->second, doc.content_size()));
        auto inner = ResolvedPos::resolve(doc, table_pos + 1);
        if (!a || !b || !inner) return false;
        const size_t cell_depth = inner.value().depth() + 2;
        if (a.value().depth() < cell_depth || b.value().depth() < cell_depth) return false;
        return a.value().before(cell_depth) == b.value().before(cell_depth) &&
               a.value().before(cell_depth - 2) == table_pos;
    };
    bool changed = false;
    for (size_t i = found.size(); i-- > 0;) {
        if (inside_one_cell(found[i].first)) continue;
        auto fixed = fixed_table(found[i].second);
        if (!fixed) continue;
        const size_t pos = tr.mapping().map(found[i].first);
        if (tr.replace(pos, pos + found[i].second.node_size(), model::Slice(Fragment::from(*fixed), 0, 0))) changed = true;
    }
    return changed;
}

// ---- moving rows and columns --------------------------------------------------------------------

bool move_line(const EditorState& state, Dispatch dispatch, std::optional<size_t> table_pos, size_t from, size_t to,
               bool select, bool columns) {
    auto found = table_at(state, table_pos);
    if (!found) return false;
    auto map = TableMap::get(found->node);
    const size_t count = columns ? map->width : map->height;
    if (from >= count || to >= count || from == to || !map->problems.empty()) return false;
    Grid grid = grid_of(found->node);
    for (const GridCell& cell : grid.cells) {
        if ((columns ? cell.colspan : cell.rowspan) > 1) return false;
    }
    if (!dispatch) return true;
    // The line at `from` goes to `to`; those between shift by one towards `from`.
    const auto moved = [&](size_t index) {
        if (index == from) return to;
        if (from < to && index > from && index <= to) return index - 1;
        if (to < from && index >= to && index < from) return index + 1;
        return index;
    };
    for (GridCell& cell : grid.cells) {
        if (columns) {
            cell.col = moved(cell.col);
        } else {
            cell.row = moved(cell.row);
        }
    }
    if (!columns) {
        std::vector<Node> rows(grid.rows.size());
        for (size_t r = 0; r < grid.rows.size(); ++r) rows[moved(r)] = grid.rows[r];
        grid.rows = std::move(rows);
    }
    Transaction tr = state.tr();
    if (!replace_table(tr, *found, grid)) return false;
    if (select) {
        if (auto rebuilt = tr.doc().node_at(found->pos)) {
            auto new_map = TableMap::get(*rebuilt);
            if (new_map->width == 0 || new_map->height == 0) {
                (*dispatch)(std::move(tr));
                return true;
            }
            const size_t start = found->pos + 1;
            const size_t a = columns ? new_map->map[to] : new_map->map[to * new_map->width];
            const size_t b = columns ? new_map->map[(new_map->height - 1) * new_map->width + to]
                                     : new_map->map[to * new_map->width + new_map->width - 1];
            if (a != kNoCell && b != kNoCell) {
                if (auto sel = CellSelection::create(tr.doc(), start + a, start + b)) tr.set_selection(*sel);
            }
        }
    }
    (*dispatch)(std::move(tr));
    return true;
}

}  // namespace

// ---- the plugin ---------------------------------------------------------------------------------

state::PluginKey TableEditing::key() const { return state::PluginKey("tableEditing"); }

std::optional<Selection> TableEditing::create_selection_between(const state::EditorView*, const ResolvedPos& anchor,
                                                                const ResolvedPos& head) const {
    auto a = util::cell_around(anchor);
    auto b = util::cell_around(head);
    if (!a || !b || a->pos() == b->pos() || !util::in_same_table(*a, *b)) return std::nullopt;
    return CellSelection::between(*a, *b);
}

std::optional<Transaction> TableEditing::append_transaction(std::span<const Transaction> transactions,
                                                            const EditorState&, const EditorState& new_state) const {
    // The range the transactions changed, in the new document: what each step replaced, and the
    // node whose attributes a step set.
    std::optional<std::pair<size_t, size_t>> range;
    const auto widen = [&](size_t from, size_t to) {
        range = range ? std::make_pair(std::min(range->first, from), std::max(range->second, to)) : std::make_pair(from, to);
    };
    for (const Transaction& tr : transactions) {
        const auto& maps = tr.mapping().maps();
        for (size_t i = 0; i < tr.steps().size() && i < maps.size(); ++i) {
            if (range) range = std::make_pair(maps[i].map(range->first, -1), maps[i].map(range->second, 1));
            maps[i].for_each([&](size_t, size_t, size_t new_start, size_t new_end) { widen(new_start, new_end); });
            if (const auto* attr = tr.steps()[i]->as<transform::AttrStep>()) widen(attr->pos(), attr->pos() + 1);
        }
    }
    if (!range) return std::nullopt;
    Transaction tr = new_state.tr();
    if (!fix_tables_in(tr, new_state.doc(), range)) return std::nullopt;
    return tr;
}

std::shared_ptr<const TableEditing> table_editing() { return std::make_shared<const TableEditing>(); }

namespace commands {

CommandFn insert_table(size_t rows, size_t cols, bool with_header_row) {
    return [rows, cols, with_header_row](const EditorState& state, Dispatch dispatch) {
        if (rows == 0 || cols == 0 || rows > kMaxInsertedRows || cols > kMaxInsertedCols) return false;
        auto types = table_node_types(state.schema());
        if (!types) return false;
        auto header = grid_empty_cell(types->header_cell);
        auto cell = grid_empty_cell(types->cell);
        if (!header || !cell) return false;
        std::vector<Node> row_nodes;
        for (size_t r = 0; r < rows; ++r) {
            std::vector<Node> cells(cols, with_header_row && r == 0 ? *header : *cell);
            auto row = types->row.create(std::nullopt, Fragment::from(std::move(cells)), {});
            if (!row) return false;
            row_nodes.push_back(row.value());
        }
        auto table = types->table.create(std::nullopt, Fragment::from(std::move(row_nodes)), {});
        if (!table) return false;
        Transaction tr = state.tr();
        const size_t start = tr.steps().size();
        tr.replace_selection_with(table.value(), false);
        if (tr.steps().size() == start) return false;
        // The cursor in the first cell of the new table, found in the range the insertion changed.
        auto changed = tr.changed_range();
        if (!changed) return false;
        std::optional<size_t> table_pos;
        tr.doc().nodes_between(changed->first, std::min(changed->second, tr.doc().content_size()),
                               [&](const Node& node, size_t pos, const Node*, size_t) {
                                   if (!table_pos && node.type() == types->table && node.eq(table.value())) table_pos = pos;
                                   return !table_pos.has_value() && !node.is_textblock();
                               });
        if (!table_pos) return false;
        if (!dispatch) return true;
        tr.set_selection(Selection::near(Selection::resolve(tr.doc(), *table_pos + 3), 1));
        tr.set_scroll_into_view();
        (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn add_column_before() {
    return [](const EditorState& s, Dispatch d) { return add_column_at(s, d, true); };
}
CommandFn add_column_after() {
    return [](const EditorState& s, Dispatch d) { return add_column_at(s, d, false); };
}
CommandFn delete_column() { return [](const EditorState& s, Dispatch d) { return delete_columns(s, d); }; }
CommandFn add_row_before() {
    return [](const EditorState& s, Dispatch d) { return add_row_at(s, d, true); };
}
CommandFn add_row_after() {
    return [](const EditorState& s, Dispatch d) { return add_row_at(s, d, false); };
}
CommandFn delete_row() { return [](const EditorState& s, Dispatch d) { return delete_rows(s, d); }; }

CommandFn delete_table() {
    return [](const EditorState& state, Dispatch dispatch) {
        auto found = find_table(state.selection().resolved_head());
        if (!found) {
            if (auto cell = util::selection_cell(state)) found = find_table(*cell);
        }
        if (!found) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.delete_(found->pos, found->pos + found->node.node_size())) return false;
        tr.set_selection(Selection::near(Selection::resolve(tr.doc(), std::min(found->pos, tr.doc().content_size())), 1));
        tr.set_scroll_into_view();
        (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn merge_cells() { return [](const EditorState& s, Dispatch d) { return merge(s, d); }; }
CommandFn split_cell() { return [](const EditorState& s, Dispatch d) { return split(s, d); }; }
CommandFn merge_or_split() {
    return [](const EditorState& s, Dispatch d) { return merge(s, d) || split(s, d); };
}
CommandFn toggle_header_column() {
    return [](const EditorState& s, Dispatch d) { return toggle_header(s, d, HeaderKind::Column); };
}
CommandFn toggle_header_row() {
    return [](const EditorState& s, Dispatch d) { return toggle_header(s, d, HeaderKind::Row); };
}
CommandFn toggle_header_cell() {
    return [](const EditorState& s, Dispatch d) { return toggle_header(s, d, HeaderKind::Cell); };
}

CommandFn set_cell_attribute(std::string name, Json value) {
    return [name, value](const EditorState& state, Dispatch dispatch) {
        std::vector<size_t> cells;
        if (const auto* selected = state.selection().as_custom<CellSelection>()) {
            cells = selected->cell_positions();
        } else if (auto cell = util::selection_cell(state)) {
            cells.push_back(cell->pos());
        }
        if (cells.empty()) return false;
        Transaction tr = state.tr();
        bool any = false;
        for (size_t pos : cells) {
            auto node = state.doc().node_at(pos);
            if (!node || !grid_declares(node->type(), name)) continue;
            const Json* current = node->attrs().get(name);
            if (current && kiv_core::element::json_equal(*current, value)) continue;
            if (tr.set_node_attribute(pos, name, value)) any = true;
        }
        if (!any) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn go_to_next_cell() {
    return [](const EditorState& s, Dispatch d) { return go_to_cell(s, d, 1); };
}
CommandFn go_to_previous_cell() {
    return [](const EditorState& s, Dispatch d) { return go_to_cell(s, d, -1); };
}

CommandFn fix_tables() {
    return [](const EditorState& state, Dispatch dispatch) {
        Transaction tr = state.tr();
        if (!fix_tables_in(tr, state.doc(), std::nullopt)) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn set_cell_selection(size_t anchor_cell, std::optional<size_t> head_cell) {
    return [anchor_cell, head_cell](const EditorState& state, Dispatch dispatch) {
        auto selection = CellSelection::create(state.doc(), anchor_cell, head_cell);
        if (!selection) return false;
        if (dispatch) {
            Transaction tr = state.tr();
            tr.set_selection(*selection);
            (*dispatch)(std::move(tr));
        }
        return true;
    };
}

CommandFn move_table_row(std::optional<size_t> table, size_t from, size_t to, bool select) {
    return [=](const EditorState& s, Dispatch d) { return move_line(s, d, table, from, to, select, false); };
}
CommandFn move_table_column(std::optional<size_t> table, size_t from, size_t to, bool select) {
    return [=](const EditorState& s, Dispatch d) { return move_line(s, d, table, from, to, select, true); };
}

CommandFn set_column_width(std::optional<size_t> table, size_t col, std::optional<double> width) {
    return [=](const EditorState& state, Dispatch dispatch) {
        auto found = table_at(state, table);
        if (!found) return false;
        auto map = TableMap::get(found->node);
        if (col >= map->width) return false;
        Transaction tr = state.tr();
        bool any = false;
        size_t last = kNoCell;
        for (size_t row = 0; row < map->height; ++row) {
            const size_t rel = map->map[row * map->width + col];
            if (rel == kNoCell || rel == last) continue;
            last = rel;
            auto cell = found->node.node_at(rel);
            auto rect = map->try_find_cell(rel);
            if (!cell || !rect || !grid_declares(cell->type(), "colwidth")) continue;
            auto widths = grid_widths(*cell, rect->right - rect->left);
            const size_t index = col - rect->left;
            if (index >= widths.size() || widths[index] == width) continue;
            widths[index] = width;
            const bool set = std::any_of(widths.begin(), widths.end(), [](const auto& w) { return w.has_value(); });
            Json value;
            if (set) {
                value = Json::array();
                for (const auto& w : widths) value.push_back(w ? Json(*w) : Json());
            }
            if (tr.set_node_attribute(found->start + rel, "colwidth", std::move(value))) any = true;
        }
        if (!any) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn set_row_height(std::optional<size_t> table, size_t row, std::optional<double> height) {
    return [=](const EditorState& state, Dispatch dispatch) {
        auto found = table_at(state, table);
        if (!found || row >= found->node.child_count()) return false;
        const Node& row_node = found->node.child(row);
        if (!grid_declares(row_node.type(), "height")) return false;
        const Json value = height ? Json(*height) : Json();
        const Json* current = row_node.attrs().get("height");
        if (current && kiv_core::element::json_equal(*current, value)) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        if (!tr.set_node_attribute(found->start + found->node.content().offset_of(row), "height", value)) return false;
        (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn delete_cell_selection() {
    return [](const EditorState& state, Dispatch dispatch) {
        const auto* cells = state.selection().as_custom<CellSelection>();
        if (!cells) return false;
        if (!dispatch) return true;
        Transaction tr = state.tr();
        cells->replace(tr, model::Slice::empty());
        (*dispatch)(std::move(tr));
        return true;
    };
}

extensions::keymap::Bindings table_keymap() {
    using rich_editor::commands::chain;
    using rich_editor::commands::chain_commands;
    const CommandFn tab = chain_commands({go_to_next_cell(), chain({add_row_after(), go_to_next_cell()})});
    const CommandFn clear = delete_cell_selection();
    return {{"Tab", tab},     {"Shift-Tab", go_to_previous_cell()}, {"Backspace", clear},
            {"Mod-Backspace", clear}, {"Delete", clear},                    {"Mod-Delete", clear}};
}

}  // namespace commands

}  // namespace kiv_base::rich_editor::tables
