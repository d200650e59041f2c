#pragma once
// The selection of table cells: a rectangle of cells of one table between an anchor cell and a head
// cell, each given by the position just before it. Its ranges are the selected cells' contents; its
// JSON is {"type": "cell", "anchor", "head"}. Also the helpers that find the cell around a position
// and step between cells.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/rich_editor/tables/table_map.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_base::rich_editor::tables {

using state::Selection;

namespace util {

// The resolved position just before the cell that contains the position, or none.
std::optional<ResolvedPos> cell_around(const ResolvedPos& pos);
// The resolved position before a cell when one starts right after the position.
std::optional<ResolvedPos> cell_at(const ResolvedPos& pos);
// Whether the position is right before a cell.
bool points_at_cell(const ResolvedPos& pos);
// The neighbouring cell's position along the axis in the direction, or none.
std::optional<size_t> next_cell(const ResolvedPos& cell, TableMap::Axis axis, int dir);
// Whether two cell positions lie in the same table.
bool in_same_table(const ResolvedPos& a, const ResolvedPos& b);
// The cell the selection is in: a cell selection's head cell, or the cell around the head.
std::optional<ResolvedPos> selection_cell(const state::EditorState& state);
bool is_in_table(const state::EditorState& state);

}  // namespace util

class CellSelection final : public state::CustomSelection {
public:
    // Both positions must be right before cells of one table.
    CellSelection(ResolvedPos anchor_cell, ResolvedPos head_cell);

    // The cell selection between the cells at two positions (`head` defaults to `anchor`); none
    // when either is not right before a cell, or they are in different tables.
    static std::optional<Selection> create(const Node& doc, size_t anchor, std::optional<size_t> head = std::nullopt);
    static Selection between(const ResolvedPos& anchor_cell, const ResolvedPos& head_cell);
    // Whole columns or rows between two cells, or none when they are not cells of one table.
    static std::optional<Selection> col_selection(const ResolvedPos& anchor_cell, const ResolvedPos& head_cell);
    static std::optional<Selection> row_selection(const ResolvedPos& anchor_cell, const ResolvedPos& head_cell);
    // "anchor" and "head": JSON numbers holding non-negative integers within the document.
    static std::optional<Selection> from_json(const Node& doc, const Json& json);

    const ResolvedPos& anchor_cell() const { return m_anchor; }
    const ResolvedPos& head_cell() const { return m_head; }
    // The selected cells' positions (before each), in row-major order.
    const std::vector<size_t>& cell_positions() const { return m_cells; }
    bool contains_cell(size_t pos) const;
    bool is_col_selection() const;
    bool is_row_selection() const;
    // The rectangle and the table.
    Rect rect() const;
    FoundTable table() const;

    std::type_index type_id() const override { return typeid(CellSelection); }
    std::string debug_text() const override;
    std::string json_id() const override { return "cell"; }
    ResolvedPos anchor() const override { return m_anchor; }
    ResolvedPos head() const override { return m_head; }
    std::vector<state::SelectionRange> ranges() const override;
    Selection map(const Node& doc, const state::Mappable& mapping) const override;
    bool eq(const Selection& other) const override;
    Json to_json() const override;
    state::SelectionBookmark bookmark() const override;
    model::Slice content() const override;
    bool visible() const override { return false; }
    bool replace(state::Transaction& tr, const model::Slice& slice) const override;

    // Selections of more cells than this are replaced in one step over the whole table.
    static constexpr size_t kStepwiseCells = 64;

private:
    bool replace_whole_table(state::Transaction& tr, const model::Slice& slice) const;
    ResolvedPos m_anchor;
    ResolvedPos m_head;
    std::vector<size_t> m_cells;  // ascending
    std::vector<size_t> m_sizes;  // of each cell
};

// `contains_cell` of a selection that is a cell selection; false for any other.
bool selection_contains_cell(const Selection& selection, size_t pos);

class CellBookmark final : public state::CustomBookmark {
public:
    CellBookmark(size_t anchor, size_t head) : m_anchor(anchor), m_head(head) {}
    std::string debug_text() const override;
    state::SelectionBookmark map(const state::Mappable& mapping) const override;
    Selection resolve(const Node& doc) const override;

private:
    size_t m_anchor;
    size_t m_head;
};

}  // namespace kiv_base::rich_editor::tables
