#pragma once
// The data table's controller: one per table, shared by copying (a copy shares every handle and
// cell). It holds the props record, the two revision counters that announce changes to the
// non-reactive state record, and that record itself: the selection, the column set, the current
// column list and the reporting record. Borrows of the record are short; a conflicting borrow is a
// fatal error.
//
// The geometry reads the viewport, the native scroll positions and their anchors; the reporting
// effect raises the visible ranges and "loadMore" from it.
//
// Made here: the effect that keeps the column set in step with the `columns` prop (keeping a
// column or cell selection on its column's key), the two effects that follow the `selection` prop
// and clamp the selection when rows, columns or allowed kinds change, and the selection operations
// the keys, presses and methods use. Events go out under the table's id after the current work.

#include "kiv-core/cell/borrow_cell.h"
#include "kiv-base/data_table/columns.h"
#include "kiv-base/data_table/copy.h"
#include "kiv-base/data_table/events.h"
#include "kiv-base/data_table/geometry.h"
#include "kiv-base/data_table/props.h"
#include "kiv-base/data_table/selection.h"

#include "kiv-base/data_table/gestures.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::data_table::controller {

// The non-reactive record; changes others must see are announced through the revision counters.
struct State {
    Reporter reporting;
    // The (row, column) the context menu was last opened on.
    std::optional<std::pair<std::optional<uint64_t>, std::optional<size_t>>> menu_target;
    Selected selected;
    columns::Columns set;
    DataTableColumns list;
    // The font shorthand the digit width was measured in, and that width.
    std::optional<std::pair<std::string, float>> digit_width;
};

// The record behind a single-writer check: any number of readers or one writer at a time.
using StateCell = kiv_core::cell::BorrowCell<State>;

// A column drag between display positions: where it started, where it would land now, and
// whether the pointer has travelled past the slop yet.
struct MoveDrag {
    size_t from = 0;
    size_t target = 0;
    bool moved = false;
    bool operator==(const MoveDrag&) const = default;
};

class Dt {
public:
    // Makes the controller under the current owner and installs its effects: the column set's,
    // then the two that follow the selection.
    static Dt make(const DataTableProps& props, uint32_t emit_id);

    const DataTableProps& props() const { return m_props; }
    uint32_t emit_id() const { return m_emit_id; }
    kiv_core::element::reactive::Signal<uint64_t> layout_rev() const { return m_layout_rev; }
    kiv_core::element::reactive::Signal<uint64_t> selection_rev() const { return m_selection_rev; }
    StateCell& state() const { return *m_state; }

    // `rowCount`, or `dataStart` plus the loaded rows; tracked.
    uint64_t row_count() const;
    selection::Selectable selectable_kinds() const;
    // The stored selection (a shared borrow).
    Selected selected() const;

    // Stores a selection; when it differs, the selection counter moves and, with `notify`,
    // "selectionChange" goes out.
    void set_selection(const Selected& next, bool notify) const;
    // Drops a selection the kinds no longer allow or that is out of range.
    void clamp_selection(const selection::Selectable& kinds) const;
    // The host's request: out-of-range rows and columns are refused with a warning, a kind that is
    // not allowed clears the selection.
    void select(const std::optional<DataTableSelection>& asked, bool notify) const;
    // One keyboard move with a page of `page` rows.
    void key_move(selection::KeyMove move, uint64_t page) const;
    // Escape: clears a selection; true when there was one (else the table should give up focus).
    bool escape() const;
    // Posts the selection as plain text to the clipboard; nothing without a selection.
    void copy_selection() const;
    // Loaded rows with their headers.
    tl::expected<DataTableDump, std::string> dump(std::optional<uint64_t> start, std::optional<uint64_t> end) const;

    // Sets a column's width within its limits; (valid, width after clamping). A change moves the
    // layout counter and, with `notify`, raises "columnResize".
    std::pair<bool, float> set_width(size_t column, bool notify, float width) const;
    // The first column of that key; an unknown key is warned about and changes nothing.
    void set_column_width(std::string_view key, bool notify, float width) const;
    // Fits a column to its header and the loaded rows near the view; (fitted, width).
    std::pair<bool, float> fit(size_t column) const;
    // Fits the first column of that key: its new width, or "DataTable.fitColumn: no column `{}`".
    tl::expected<float, std::string> fit_column(std::string_view key) const;

    // The column's own `resizable`, else `resizableColumns`; false for an index outside the list.
    bool resizable(size_t column) const;
    // A resize handle's drag began: the column and its width now.
    void resize_start(size_t column) const;
    // The handle has moved `dx` since the drag began: the column takes its start width plus `dx`,
    // and a scrolling column's trailing edge is kept in the middle view.
    void resize_move(double dx) const;
    // The handle was let go `dx` from where it was pressed: a short release counts as a press, and
    // the second on the same handle within the fit window fits the column.
    void resize_end(double dx) const;
    // Scrolls the middle columns (not animated) so that display position `p`'s trailing edge shows.
    void keep_edge_in_view(size_t column) const;

    // The two native scrollers of the hit layer, rows and scrolling columns, once the view bound
    // them (until then programmatic scrolls only write the positions), and the table's focusable
    // root, which presses on the body and the titles focus.
    struct Scrollers {
        std::optional<kiv_core::element::element_ref::ElementRef> vertical;
        std::optional<kiv_core::element::element_ref::ElementRef> horizontal;
        std::optional<kiv_core::element::element_ref::ElementRef> root;
    };
    Scrollers& scrollers() const { return *m_scrollers; }

    // The user took hold of a scroller (`horizontal`: the columns' one) at native `position`: on a
    // web desktop the axis reads its offset against where the drag began until it ends.
    void drag_started(bool horizontal, float position) const;
    // The user let go of a scroller at native `position`: the axis rests where it is.
    void drag_ended(bool horizontal, float position) const;
    // A scroller stopped: with anchors, each projected axis without a drag in progress re-anchors at
    // its current offset and its scroller moves to the anchor's native position.
    void rest() const;
    // The native position of the rows' scroller for a content offset (not animated), re-anchoring
    // when the axis is anchored and projected.
    float vertical_native_for(double offset) const;
    // A wheel's travel in content points (toward the end positive): the scroller of its main axis
    // moves so that the table moves by that much, however far the axis's native positions are
    // spread over the content. The native position is written at once, so the rows follow in the
    // same turn.
    void wheel(double dx, double dy) const;

    // The column's own `movable`, else `movableColumns`; false for an index outside the list.
    bool movable(size_t column) const;
    // The column move in progress (none between moves).
    kiv_core::element::reactive::Signal<std::optional<MoveDrag>> moving() const { return m_moving; }
    // A title drag was granted: the move starts at the column's display position.
    void start_move(size_t column) const;
    // The pointer at `x` from the table's left edge, `dx` travelled since the start: the landing
    // place within the column's own region.
    void move_to(double x, double dx) const;
    // Ends the move; with `commit`, a moved column lands and "columnMove" goes out.
    void move_end(bool commit) const;

    // The row under the pointer over the body, none when it is elsewhere.
    kiv_core::element::reactive::Signal<std::optional<uint64_t>> hovered_row() const { return m_hovered_row; }
    // Writes the hovered row when it differs.
    void hover(std::optional<uint64_t> row) const;

    // Where the scroller goes (native x, y) to put a row's top edge at the body's top, keeping the
    // horizontal position; a row out of range is warned about and gives none.
    std::optional<std::pair<float, float>> row_scroll_target(uint64_t row, bool animated) const;
    // Where the scroller goes to put a middle column's leading edge at the middle view's leading
    // edge, keeping the vertical position; none for a fixed column (always in view) and, with a
    // warning, for a key no column has.
    std::optional<std::pair<float, float>> column_scroll_target(std::string_view key, bool animated) const;
    // The effective widths by column index.
    std::vector<float> column_widths() const;
    // The row and column the context menu was last opened on, none when it is not set.
    std::optional<DataTableTarget> menu_target() const;
    // Records (or with none clears) the context menu's target; a change moves the selection counter
    // so that rows and cells redraw their marking.
    void set_menu_target(std::optional<std::pair<std::optional<uint64_t>, std::optional<size_t>>> target) const;

    // The live state the layout and the scrollers write.
    kiv_core::element::reactive::Signal<std::pair<float, float>> viewport() const { return m_viewport; }
    kiv_core::element::reactive::Signal<float> native_x() const { return m_native_x; }
    kiv_core::element::reactive::Signal<float> native_y() const { return m_native_y; }
    kiv_core::element::reactive::Signal<std::optional<float>> hit_width() const { return m_hit_width; }
    // Whether native positions map through anchors (touch-style platforms) rather than uniformly.
    bool anchored() const { return m_anchored; }
    // In character-cell hosts, the height of one line of the table's text, which every row takes;
    // none elsewhere.
    std::optional<kiv_core::element::reactive::Memo<float>> cell_line() const { return m_cell_line; }
    // Whether the table runs on a web page on a desktop (it draws its own bar for rows too long for
    // the native scroller).
    bool web_desktop() const { return m_web_desktop; }

    // The host's class of a row from `rowClasses` (counted from `dataStart`), none for an empty
    // entry or a row outside the list; tracked.
    std::optional<std::string> row_class(uint64_t row) const;
    // `rowHeader` when given, else `cellSelectable`; tracked.
    bool row_header_shown() const;
    // The CSS font shorthand of the cell text; tracked.
    std::string font_css() const;
    // The geometry, tracked: one memo of everything it comes from, shared by every reader, so a
    // scroll step computes it once and a reader depends on it alone.
    geometry::Geo geo() const;
    axis::Range visible_rows() const;
    axis::Range visible_cols() const;

private:
    Dt(const DataTableProps& props, uint32_t emit_id);
    void sync_columns() const;
    void sync_selection() const;
    void report() const;
    void emit(DataTableEvent event) const;
    // The geometry from its sources, each read tracked.
    geometry::Geo compute_geo() const;

    DataTableProps m_props;
    uint32_t m_emit_id = 0;
    kiv_core::element::reactive::Signal<uint64_t> m_layout_rev;
    kiv_core::element::reactive::Signal<uint64_t> m_selection_rev;
    std::shared_ptr<StateCell> m_state;
    kiv_core::element::reactive::Signal<std::pair<float, float>> m_viewport;
    kiv_core::element::reactive::Signal<float> m_native_x;
    kiv_core::element::reactive::Signal<float> m_native_y;
    kiv_core::element::reactive::Signal<std::optional<float>> m_hit_width;
    kiv_core::element::reactive::Signal<std::optional<MoveDrag>> m_moving;
    kiv_core::element::reactive::Signal<std::optional<uint64_t>> m_hovered_row;
    kiv_core::element::reactive::Signal<axis::Anchor> m_anchor_x;
    kiv_core::element::reactive::Signal<axis::Anchor> m_anchor_y;
    kiv_core::element::reactive::Signal<std::optional<axis::Anchor>> m_pending_x;
    kiv_core::element::reactive::Signal<std::optional<axis::Anchor>> m_pending_y;
    kiv_core::element::reactive::Memo<geometry::Geo> m_geo;
    std::shared_ptr<Scrollers> m_scrollers;
    // The resize in progress (column, its width when the drag began) and the last short release.
    struct Resizing {
        std::optional<std::pair<size_t, float>> active;
        gestures::ReleaseClock releases;
    };
    std::shared_ptr<Resizing> m_resizing;
    bool m_anchored = false;
    bool m_web_desktop = false;
    // In character-cell hosts, the height of one line of the table's text ("0" in its font): every
    // row and header row takes it, and so does every text in them.
    std::optional<kiv_core::element::reactive::Memo<float>> m_cell_line;
};

}  // namespace kiv_base::data_table::controller
