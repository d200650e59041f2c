// The controller's table chrome gestures: a grip press selects its column or row and, on desktop
// platforms, dragging it moves the column or row; dragging a resize band resizes its column or row.
// While a gesture runs the chrome shows its preview; the release makes the change with one command.

#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/rich_editor/tables/commands.h"
#include "kiv-base/rich_editor/tables/table_map.h"
#include "kiv-base/rich_editor/view/controller_shared.h"

#include <cmath>

namespace kiv_base::rich_editor::view::controller {

namespace {

using table::TableGesture;
using table::TablePreview;

// The track holding a coordinate: the first whose extent contains it, else the first one before
// them all and the last one after them.
size_t gesture_track(const std::vector<std::pair<float, float>>& tracks, float at) {
    for (size_t t = 0; t < tracks.size(); ++t)
        if (tracks[t].first <= at && at < tracks[t].second) return t;
    return !tracks.empty() && at < tracks.front().first ? 0 : tracks.empty() ? 0 : tracks.size() - 1;
}

// Selects a whole column or row of the table at `table_pos` through its first and last cells.
void gesture_select(const Rv& rv, const EditorState& current, size_t table_pos, bool column, size_t i) {
    const model::Node& doc = current.doc();
    std::optional<model::Node> table = doc.node_at(table_pos);
    if (!table) return;
    const auto map = tables::TableMap::get(*table);
    const size_t w = map->width, h = map->height, n = map->map.size();
    if (w == 0 || h == 0) return;
    size_t first = 0, last = 0;
    if (column) {
        first = i;
        last = i + (h - 1) * w;
    } else {
        first = i * w;
        last = i * w + w - 1;
    }
    if (first >= n || last >= n) return;
    auto a = model::ResolvedPos::resolve(doc, table_pos + 1 + map->map[first]);
    auto b = model::ResolvedPos::resolve(doc, table_pos + 1 + map->map[last]);
    if (!a || !b) return;
    std::optional<Selection> selection = column ? tables::CellSelection::col_selection(a.value(), b.value())
                                                : tables::CellSelection::row_selection(a.value(), b.value());
    if (selection) rv.set_selection(*selection, false);
}

}  // namespace

Signal<std::optional<TablePreview>> Rv::table_preview() const { return m_shared->table_preview; }
const std::optional<TableGesture>& Rv::table_gesture() const { return m_shared->table_gesture; }

bool rv_table_press(const Rv& rv, Rv::Shared& sh, float x, float y, float page_x, float page_y) {
    const std::vector<table::TableLayout> layouts = rv.table_layouts();
    const std::optional<size_t> active = rv.active_table();
    const bool desktop = ambient::is_desktop();
    std::optional<TableGesture> found;
    const table::TableLayout* on = nullptr;
    for (auto it = layouts.rbegin(); it != layouts.rend() && !found; ++it) {
        const table::TableLayout& l = *it;
        const geometry::Rect& b = l.bounds;
        const auto hit = [&](TableGesture::Kind kind, size_t i) {
            found = TableGesture{.kind = kind, .table = l.pos, .index = i};
            on = &l;
        };
        if (active && *active == l.pos) {
            for (size_t i = 0; i < l.cols.size() && !found; ++i) {
                const float mid = (l.cols[i].first + l.cols[i].second) / 2;
                if (mid - 12 <= x && x < mid + 12 && b.y - 6 <= y && y < b.y + 6) hit(TableGesture::Kind::ColumnMove, i);
            }
            for (size_t i = 0; i < l.rows.size() && !found; ++i) {
                const float mid = (l.rows[i].first + l.rows[i].second) / 2;
                if (b.x - 6 <= x && x < b.x + 6 && mid - 12 <= y && y < mid + 12) hit(TableGesture::Kind::RowMove, i);
            }
        }
        if (!found && l.resizable && desktop && b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height) {
            for (size_t i = 0; i < l.cols.size() && !found; ++i) {
                if (i + 1 == l.cols.size() && !l.last_column_resizable) continue;
                if (std::abs(l.cols[i].second - x) <= 3) hit(TableGesture::Kind::ColumnResize, i);
            }
            for (size_t i = 0; i < l.rows.size() && !found; ++i)
                if (std::abs(l.rows[i].second - y) <= 3) hit(TableGesture::Kind::RowResize, i);
        }
    }
    if (!found) return false;
    TableGesture g = *found;
    const bool column = g.kind == TableGesture::Kind::ColumnMove || g.kind == TableGesture::Kind::ColumnResize;
    const auto& track = column ? on->cols[g.index] : on->rows[g.index];
    if (g.kind == TableGesture::Kind::ColumnMove || g.kind == TableGesture::Kind::RowMove)
        gesture_select(rv, sh.session.state(), g.table, column, g.index);
    if (desktop) {
        if (g.kind == TableGesture::Kind::ColumnResize || g.kind == TableGesture::Kind::RowResize) {
            g.start_size = track.second - track.first;
            g.start = column ? x : y;
            if (column) g.min_size = on->cell_min_width;
        } else {
            g.press_point = geometry::Point{x, y};
        }
        g.dx = x - page_x;
        g.dy = y - page_y;
        g.scroll_y = sh.scroll_y.get_untracked();
        sh.table_gesture = g;
    }
    return true;
}

void rv_table_drag(const Rv& rv, Rv::Shared& sh, float px, float py) {
    TableGesture g = *sh.table_gesture;
    const float cx = px + g.dx, cy = py + g.dy + (sh.scroll_y.get_untracked() - g.scroll_y);
    std::optional<TablePreview> preview;
    switch (g.kind) {
        case TableGesture::Kind::ColumnResize:
            preview = TablePreview{.kind = TablePreview::Kind::ResizeColumn,
                                   .size = std::max(g.start_size + cx - g.start, g.min_size),
                                   .table = g.table,
                                   .index = g.index};
            break;
        case TableGesture::Kind::RowResize:
            preview = TablePreview{.kind = TablePreview::Kind::ResizeRow,
                                   .size = std::max(g.start_size + cy - g.start, 16.0f),
                                   .table = g.table,
                                   .index = g.index};
            break;
        case TableGesture::Kind::ColumnMove:
        case TableGesture::Kind::RowMove: {
            const bool column = g.kind == TableGesture::Kind::ColumnMove;
            const float along = column ? cx : cy;
            const float pressed = column ? g.press_point.x : g.press_point.y;
            if (!g.moved && std::abs(along - pressed) < 4) return;
            const std::vector<table::TableLayout> layouts = rv.table_layouts();
            const table::TableLayout* l = nullptr;
            for (const table::TableLayout& each : layouts)
                if (each.pos == g.table) l = &each;
            if (l) {
                const auto& tracks = column ? l->cols : l->rows;
                if (!tracks.empty()) {
                    const size_t t = gesture_track(tracks, along);
                    const float line = t < g.index ? tracks[t].first - 1 : tracks[t].second - 1;
                    const geometry::Rect& b = l->bounds;
                    preview = TablePreview{.kind = TablePreview::Kind::Drop,
                                           .line = column ? geometry::Rect{line, b.y, 2, b.height} : geometry::Rect{b.x, line, b.width, 2}};
                    g.moved = true;
                    g.target = t;
                }
            }
            break;
        }
    }
    sh.table_gesture = g;
    if (!(sh.table_preview.get_untracked() == preview)) sh.table_preview.set(preview);
}

void rv_table_release(const Rv& rv, Rv::Shared& sh) {
    const TableGesture g = *std::exchange(sh.table_gesture, std::nullopt);
    const std::optional<TablePreview> p = sh.table_preview.get_untracked();
    if (p) sh.table_preview.set(std::nullopt);
    if (!rv.editable()) return;
    commands::CommandFn command;
    switch (g.kind) {
        case TableGesture::Kind::ColumnResize:
            if (p && p->kind == TablePreview::Kind::ResizeColumn && p->size != g.start_size)
                command = tables::commands::set_column_width(g.table, g.index, double(p->size));
            break;
        case TableGesture::Kind::RowResize:
            if (p && p->kind == TablePreview::Kind::ResizeRow && p->size != g.start_size)
                command = tables::commands::set_row_height(g.table, g.index, double(p->size));
            break;
        case TableGesture::Kind::ColumnMove:
            if (g.moved && g.target != g.index) command = tables::commands::move_table_column(g.table, g.index, g.target, true);
            break;
        case TableGesture::Kind::RowMove:
            if (g.moved && g.target != g.index) command = tables::commands::move_table_row(g.table, g.index, g.target, true);
            break;
    }
    if (!command) return;
    EditorState current = sh.session.state();
    std::vector<Transaction> taken;
    state::DispatchFn collect = [&taken](Transaction tr) { taken.push_back(std::move(tr)); };
    (void)command(current, collect);
    for (Transaction& tr : taken) rv.dispatch(std::move(tr));
}

}  // namespace kiv_base::rich_editor::view::controller
