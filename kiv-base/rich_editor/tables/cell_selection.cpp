// The cell selection, its bookmark and JSON, and the cell helpers.

#include "kiv-base/rich_editor/tables/cell_selection.h"

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/state/transaction.h"

#include <algorithm>
#include <unordered_map>

namespace kiv_base::rich_editor::tables {

namespace util {

std::optional<ResolvedPos> cell_around(const ResolvedPos& pos) {
    // A position right inside a row lies between cells, in none.
    for (size_t d = pos.depth(); d-- > 1;) {
        if (table_role(pos.node(d).type()) == TableRole::Row) {
            auto at = ResolvedPos::resolve(pos.doc(), pos.before(d + 1));
            if (!at) return std::nullopt;
            return at.value();
        }
    }
    return std::nullopt;
}

bool points_at_cell(const ResolvedPos& pos) {
    if (table_role(pos.parent().type()) != TableRole::Row) return false;
    auto after = pos.node_after();
    return after && is_cell_role(after->type());
}

std::optional<ResolvedPos> cell_at(const ResolvedPos& pos) {
    if (points_at_cell(pos)) return pos;
    return std::nullopt;
}

std::optional<size_t> next_cell(const ResolvedPos& cell, TableMap::Axis axis, int dir) {
    if (cell.depth() < 1) return std::nullopt;
    const Node& table = cell.node(cell.depth() - 1);
    if (table_role(table.type()) != TableRole::Table) return std::nullopt;
    const size_t start = cell.start(cell.depth() - 1);
    auto map = TableMap::get(table);
    auto found = map->next_cell(cell.pos() - start, axis, dir);
    if (!found) return std::nullopt;
    return start + *found;
}

bool in_same_table(const ResolvedPos& a, const ResolvedPos& b) {
    return a.depth() == b.depth() && a.depth() >= 1 && a.pos() >= b.start(b.depth() - 1) &&
           a.pos() <= b.end(b.depth() - 1);
}

std::optional<ResolvedPos> selection_cell(const state::EditorState& state) {
    const Selection& sel = state.selection();
    if (const auto* cells = sel.as_custom<CellSelection>()) {
        return cells->anchor_cell().pos() > cells->head_cell().pos() ? cells->anchor_cell() : cells->head_cell();
    }
    if (auto around = cell_around(sel.resolved_head())) return around;
    // A node selection of a cell.
    if (sel.selected_node() && is_cell_role(sel.selected_node()->type())) return sel.resolved_from();
    return std::nullopt;
}

bool is_in_table(const state::EditorState& state) {
    const ResolvedPos& head = state.selection().resolved_head();
    for (size_t d = head.depth(); d > 0; --d) {
        if (table_role(head.node(d).type()) == TableRole::Row) return true;
    }
    return false;
}

}  // namespace util

namespace {

// The table of a cell position and its map.
struct CellTable {
    FoundTable table;
    std::shared_ptr<const TableMap> map;
};

CellTable cell_table_of(const ResolvedPos& cell) {
    const size_t d = cell.depth() - 1;
    FoundTable found{cell.node(d), cell.before(d), cell.start(d), d};
    return CellTable{found, TableMap::get(found.node)};
}

ResolvedPos cell_resolve(const Node& doc, size_t pos) { return ResolvedPos::resolve(doc, pos).value(); }

}  // namespace

CellSelection::CellSelection(ResolvedPos anchor_cell, ResolvedPos head_cell)
    : m_anchor(std::move(anchor_cell)), m_head(std::move(head_cell)) {
    CellTable at = cell_table_of(m_anchor);
    const size_t start = at.table.start;
    const Rect rect = at.map->rect_between(m_anchor.pos() - start, m_head.pos() - start);
    std::vector<std::pair<size_t, size_t>> cells;
    for (size_t rel : at.map->cells_in_rect(rect)) {
        auto cell = at.table.node.node_at(rel);
        cells.emplace_back(start + rel, cell ? cell->node_size() : 2);
    }
    if (!std::is_sorted(cells.begin(), cells.end())) std::sort(cells.begin(), cells.end());
    for (const auto& [pos, size] : cells) {
        m_cells.push_back(pos);
        m_sizes.push_back(size);
    }
}

std::vector<state::SelectionRange> CellSelection::ranges() const {
    // Resolved on demand: the selection keeps only the cells' positions and sizes.
    const Node& doc = m_anchor.doc();
    std::vector<state::SelectionRange> out;
    out.reserve(m_cells.size());
    for (size_t i = 0; i < m_cells.size(); ++i) {
        out.push_back(state::SelectionRange{cell_resolve(doc, m_cells[i] + 1), cell_resolve(doc, m_cells[i] + m_sizes[i] - 1)});
    }
    if (out.empty()) out.push_back(state::SelectionRange{m_anchor, m_anchor});
    return out;
}

std::optional<Selection> CellSelection::create(const Node& doc, size_t anchor, std::optional<size_t> head) {
    const size_t size = doc.content_size();
    const size_t h = head.value_or(anchor);
    if (anchor > size || h > size) return std::nullopt;
    auto a = ResolvedPos::resolve(doc, anchor);
    auto b = ResolvedPos::resolve(doc, h);
    if (!a || !b) return std::nullopt;
    if (!util::points_at_cell(a.value()) || !util::points_at_cell(b.value())) return std::nullopt;
    if (!util::in_same_table(a.value(), b.value())) return std::nullopt;
    return between(a.value(), b.value());
}

Selection CellSelection::between(const ResolvedPos& anchor_cell, const ResolvedPos& head_cell) {
    return Selection::custom(std::make_shared<const CellSelection>(anchor_cell, head_cell));
}

namespace {

// Whole columns (or rows) between two cells: the anchor on the first row (column) of the
// anchor's span, the head on the last row (column) of the head's.
std::optional<Selection> cell_lines(const ResolvedPos& anchor, const ResolvedPos& head, bool columns) {
    if (!util::points_at_cell(anchor) || !util::points_at_cell(head) || !util::in_same_table(anchor, head))
        return std::nullopt;
    CellTable at = cell_table_of(anchor);
    const TableMap& map = *at.map;
    const size_t start = at.table.start;
    auto ra = map.try_find_cell(anchor.pos() - start);
    auto rh = map.try_find_cell(head.pos() - start);
    if (!ra || !rh || map.width == 0 || map.height == 0) return std::nullopt;
    size_t a_slot = 0;
    size_t h_slot = 0;
    if (columns) {
        const bool down = ra->left <= rh->left;
        a_slot = (down ? 0 : map.height - 1) * map.width + (down ? ra->left : ra->right - 1);
        h_slot = (down ? map.height - 1 : 0) * map.width + (down ? rh->right - 1 : rh->left);
    } else {
        const bool right = ra->top <= rh->top;
        a_slot = (right ? ra->top : ra->bottom - 1) * map.width + (right ? 0 : map.width - 1);
        h_slot = (right ? rh->bottom - 1 : rh->top) * map.width + (right ? map.width - 1 : 0);
    }
    if (map.map[a_slot] == kNoCell || map.map[h_slot] == kNoCell) return std::nullopt;
    const Node& doc = anchor.doc();
    return CellSelection::between(cell_resolve(doc, start + map.map[a_slot]), cell_resolve(doc, start + map.map[h_slot]));
}

}  // namespace

std::optional<Selection> CellSelection::col_selection(const ResolvedPos& anchor_cell, const ResolvedPos& head_cell) {
    return cell_lines(anchor_cell, head_cell, true);
}

std::optional<Selection> CellSelection::row_selection(const ResolvedPos& anchor_cell, const ResolvedPos& head_cell) {
    return cell_lines(anchor_cell, head_cell, false);
}

namespace {

std::optional<size_t> cell_json_pos(const Json& json, const char* key, size_t size) {
    auto found = json.find(key);
    if (found == json.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
        const uint64_t v = found->get<uint64_t>();
        if (v <= size) return static_cast<size_t>(v);
    } else if (found->is_number_integer()) {
        const int64_t v = found->get<int64_t>();
        if (v >= 0 && static_cast<uint64_t>(v) <= size) return static_cast<size_t>(v);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Selection> CellSelection::from_json(const Node& doc, const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto anchor = cell_json_pos(json, "anchor", doc.content_size());
    auto head = cell_json_pos(json, "head", doc.content_size());
    if (!anchor || !head) return std::nullopt;
    return create(doc, *anchor, *head);
}

bool CellSelection::contains_cell(size_t pos) const { return std::binary_search(m_cells.begin(), m_cells.end(), pos); }

Rect CellSelection::rect() const {
    CellTable at = cell_table_of(m_anchor);
    return at.map->rect_between(m_anchor.pos() - at.table.start, m_head.pos() - at.table.start);
}

FoundTable CellSelection::table() const { return cell_table_of(m_anchor).table; }

bool CellSelection::is_col_selection() const {
    CellTable at = cell_table_of(m_anchor);
    const Rect r = at.map->rect_between(m_anchor.pos() - at.table.start, m_head.pos() - at.table.start);
    return r.top == 0 && r.bottom == at.map->height;
}

bool CellSelection::is_row_selection() const {
    CellTable at = cell_table_of(m_anchor);
    const Rect r = at.map->rect_between(m_anchor.pos() - at.table.start, m_head.pos() - at.table.start);
    return r.left == 0 && r.right == at.map->width;
}

std::string CellSelection::debug_text() const {
    return "CellSelection { anchor: " + std::to_string(m_anchor.pos()) + ", head: " + std::to_string(m_head.pos()) +
           ", cells: " + std::to_string(m_cells.size()) + " }";
}

Selection CellSelection::map(const Node& doc, const state::Mappable& mapping) const {
    const size_t anchor = mapping.map(m_anchor.pos());
    const size_t head = mapping.map(m_head.pos());
    if (auto kept = create(doc, anchor, head)) return *kept;
    return Selection::near(Selection::resolve(doc, head), 1);
}

bool CellSelection::eq(const Selection& other) const {
    const auto* cells = other.as_custom<CellSelection>();
    return cells && cells->m_anchor.pos() == m_anchor.pos() && cells->m_head.pos() == m_head.pos();
}

Json CellSelection::to_json() const {
    Json out = Json::object();
    out["type"] = "cell";
    out["anchor"] = m_anchor.pos();
    out["head"] = m_head.pos();
    return out;
}

state::SelectionBookmark CellSelection::bookmark() const {
    return state::SelectionBookmark::custom(std::make_shared<const CellBookmark>(m_anchor.pos(), m_head.pos()));
}

model::Slice CellSelection::content() const {
    // The selected cells row by row, in a table of the selected rows.
    CellTable at = cell_table_of(m_anchor);
    const Node& table = at.table.node;
    std::vector<Node> rows;
    for (size_t r = 0; r < table.child_count(); ++r) {
        const Node& row = table.child(r);
        const size_t row_start = at.table.start + table.content().offset_of(r) + 1;
        std::vector<Node> cells;
        row.content().for_each([&](const Node& cell, size_t offset, size_t) {
            if (contains_cell(row_start + offset)) cells.push_back(cell);
        });
        if (!cells.empty()) rows.push_back(row.copy(model::Fragment::from(std::move(cells))));
    }
    if (rows.empty()) return model::Slice::empty();
    return model::Slice(model::Fragment::from(table.copy(model::Fragment::from(std::move(rows)))), 1, 1);
}

namespace {

// Where content goes into a cleared cell whose content starts at `from`: inside its first block
// when the filling has one.
size_t cell_insert_at(size_t from, const model::Fragment& filling) { return filling.size() > 0 ? from + 1 : from; }

}  // namespace

bool CellSelection::replace(state::Transaction& tr, const model::Slice& slice) const {
    // Every selected cell's content is cleared to the cell's empty filling; the slice goes into the
    // first cell. Cells are cleared from the last one back, so the positions of those before stay.
    const size_t start = tr.steps().size();
    const Node& doc = m_anchor.doc();
    if (m_cells.size() > kStepwiseCells) return replace_whole_table(tr, slice);
    for (size_t i = m_cells.size(); i-- > 0;) {
        const size_t from = m_cells[i] + 1;
        const size_t to = m_cells[i] + m_sizes[i] - 1;
        auto found = doc.node_at(m_cells[i]);
        if (!found) continue;
        const Node& cell = *found;
        auto filled = cell.type().create_and_fill(std::nullopt, model::Fragment(), {});
        model::Fragment empty = filled ? filled->content() : model::Fragment();
        if (i == 0 && slice.size() > 0) {
            (void)tr.replace(from, to, model::Slice(empty, 0, 0));
            (void)tr.replace(cell_insert_at(from, empty), cell_insert_at(from, empty), slice);
        } else {
            (void)tr.replace(from, to, model::Slice(empty, 0, 0));
        }
    }
    const transform::Mapping since = tr.mapping().slice(start, tr.mapping().maps().size());
    auto first = create(tr.doc(), since.map(m_anchor.pos()), since.map(m_head.pos()));
    if (first) tr.set_selection(*first);
    return true;
}

bool CellSelection::replace_whole_table(state::Transaction& tr, const model::Slice& slice) const {
    // One step for the whole table: every selected cell rebuilt with its empty filling.
    const FoundTable found = table();
    const Node& table = found.node;
    auto old_map = TableMap::get(table);
    std::vector<Node> rows;
    rows.reserve(table.child_count());
    std::optional<size_t> first_filling;
    // The empty filling of each cell type, made once and shared by every cleared cell.
    std::unordered_map<uint32_t, model::Fragment> fillings;
    for (size_t r = 0; r < table.child_count(); ++r) {
        const Node& row = table.child(r);
        const size_t row_start = found.start + table.content().offset_of(r) + 1;
        std::vector<Node> cells;
        cells.reserve(row.child_count());
        bool changed = false;
        row.content().for_each([&](const Node& cell, size_t offset, size_t) {
            if (!contains_cell(row_start + offset)) {
                cells.push_back(cell);
                return;
            }
            auto known = fillings.find(cell.type().index());
            if (known == fillings.end()) {
                auto filled = cell.type().create_and_fill(std::nullopt, model::Fragment(), {});
                known = fillings.emplace(cell.type().index(), filled ? filled->content() : model::Fragment()).first;
            }
            const model::Fragment& empty = known->second;
            if (!first_filling) first_filling = empty.size();
            cells.push_back(cell.copy(empty));
            changed = true;
        });
        rows.push_back(changed ? row.copy(model::Fragment::from(std::move(cells))) : row);
    }
    const Node rebuilt = table.copy(model::Fragment::from(std::move(rows)));
    if (!tr.replace(found.pos, found.pos + table.node_size(), model::Slice(model::Fragment::from(rebuilt), 0, 0))) return true;
    // Nothing before the first selected cell moved.
    if (slice.size() > 0 && first_filling) {
        const size_t from = m_cells.front() + 1;
        const size_t at = *first_filling > 0 ? from + 1 : from;
        (void)tr.replace(at, at, slice);
    }
    // The anchor and head cells again, by their slots.
    auto table_now = tr.doc().node_at(found.pos);
    if (!table_now || table_role(table_now->type()) != TableRole::Table) return true;
    auto new_map = TableMap::get(*table_now);
    const auto again = [&](size_t pos) -> std::optional<size_t> {
        auto rect = old_map->try_find_cell(pos - found.start);
        if (!rect || rect->top >= new_map->height || rect->left >= new_map->width) return std::nullopt;
        const size_t rel = new_map->map[rect->top * new_map->width + rect->left];
        if (rel == kNoCell) return std::nullopt;
        return found.start + rel;
    };
    auto anchor = again(m_anchor.pos());
    auto head = again(m_head.pos());
    if (anchor && head) {
        if (auto cells = create(tr.doc(), *anchor, *head)) tr.set_selection(*cells);
    }
    return true;
}

bool selection_contains_cell(const Selection& selection, size_t pos) {
    const auto* cells = selection.as_custom<CellSelection>();
    return cells && cells->contains_cell(pos);
}

std::string CellBookmark::debug_text() const {
    return "CellBookmark(" + std::to_string(m_anchor) + ", " + std::to_string(m_head) + ")";
}

state::SelectionBookmark CellBookmark::map(const state::Mappable& mapping) const {
    return state::SelectionBookmark::custom(std::make_shared<const CellBookmark>(mapping.map(m_anchor), mapping.map(m_head)));
}

Selection CellBookmark::resolve(const Node& doc) const {
    if (auto cells = CellSelection::create(doc, m_anchor, m_head)) return *cells;
    return Selection::near(Selection::resolve(doc, std::min(m_head, doc.content_size())), 1);
}

}  // namespace kiv_base::rich_editor::tables
