// The table's events: names, spec rows and script payloads; the reporting record; the next sort.

#include "kiv-base/data_table/events.h"

#include "kiv-core/geometry/js_value.h"

#include <algorithm>

namespace kiv_base::data_table {

namespace {

using kiv_core::element::value::put_field;

using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsOwned;
using kiv_core::element::js::JsRaw;
using kiv_core::element::js::Result;

// An object of one property.
Result<JsOwned> dt_events_wrap(const JsHost& host, std::string_view name, Result<JsOwned> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    if (auto r = put_field(host, object.raw(), name, std::move(value)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

uint32_t dt_events_narrow(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 4294967295u)); }

}  // namespace

DataTableEvent DataTableEvent::selection_change(std::optional<DataTableTarget> target) {
    DataTableEvent e;
    e.kind = Kind::SelectionChange;
    e.target = target;
    return e;
}
DataTableEvent DataTableEvent::row_press(DataTablePress press) {
    DataTableEvent e;
    e.kind = Kind::RowPress;
    e.press = press;
    return e;
}
DataTableEvent DataTableEvent::double_press(DataTableTarget target) {
    DataTableEvent e;
    e.kind = Kind::DoublePress;
    e.target = target;
    return e;
}
DataTableEvent DataTableEvent::context_menu(DataTableContextMenu menu) {
    DataTableEvent e;
    e.kind = Kind::ContextMenu;
    e.menu = menu;
    return e;
}
DataTableEvent DataTableEvent::sort_change(std::optional<DataTableSort> sort) {
    DataTableEvent e;
    e.kind = Kind::SortChange;
    e.sort = std::move(sort);
    return e;
}
DataTableEvent DataTableEvent::column_resize(SharedString key, Points width) {
    DataTableEvent e;
    e.kind = Kind::ColumnResize;
    e.key = std::move(key);
    e.width = width;
    return e;
}
DataTableEvent DataTableEvent::column_move(DataTableColumnMove move) {
    DataTableEvent e;
    e.kind = Kind::ColumnMove;
    e.move = std::move(move);
    return e;
}
DataTableEvent DataTableEvent::visible_rows_change(DataTableRange range) {
    DataTableEvent e;
    e.kind = Kind::VisibleRowsChange;
    e.range = range;
    return e;
}
DataTableEvent DataTableEvent::visible_columns_change(DataTableRange range) {
    DataTableEvent e;
    e.kind = Kind::VisibleColumnsChange;
    e.range = range;
    return e;
}
DataTableEvent DataTableEvent::load_more() { return DataTableEvent(); }

std::vector<kiv_core::element::component::EventSpec> DataTableEvent::spec(kiv_core::element::component::TsTypes&) {
    std::vector<kiv_core::element::component::EventSpec> rows;
    for (const char* name : {"selectionChange", "rowPress", "doublePress", "contextMenu", "sortChange", "columnResize",
                             "columnMove", "visibleRowsChange", "visibleColumnsChange"})
        rows.push_back({"", name, "event", ""});
    rows.push_back({"void", "loadMore", "value", ""});
    return rows;
}

std::string_view DataTableEvent::name() const {
    static constexpr std::string_view NAMES[] = {"selectionChange", "rowPress",   "doublePress",       "contextMenu",
                                                 "sortChange",      "columnResize", "columnMove",      "visibleRowsChange",
                                                 "visibleColumnsChange", "loadMore"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<JsOwned, std::string> DataTableEvent::data_js(const JsHost& host) const {
    using kiv_core::element::value::to_js;
    switch (kind) {
        case Kind::SelectionChange: return dt_events_wrap(host, "selection", to_js(target, host));
        case Kind::DoublePress: return dt_events_wrap(host, "target", to_js(target.value_or(DataTableTarget{}), host));
        case Kind::SortChange: return dt_events_wrap(host, "sort", to_js(sort, host));
        case Kind::VisibleRowsChange:
        case Kind::VisibleColumnsChange: return dt_events_wrap(host, "range", to_js(range, host));
        case Kind::LoadMore: return AnyEvent::data_js(host);
        default: break;
    }
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    const JsRaw raw = object.raw();
    Result<void> r;
    const auto put = [&](std::string_view name, Result<JsOwned> value) {
        if (r) r = put_field(host, raw, name, std::move(value));
    };
    switch (kind) {
        case Kind::RowPress:
            put("row", to_js(press.row, host));
            if (press.column) put("column", to_js(*press.column, host));
            put("clicks", to_js(press.clicks, host));
            put("shift", to_js(press.shift, host));
            put("control", to_js(press.control, host));
            put("alt", to_js(press.alt, host));
            put("platform", to_js(press.platform, host));
            break;
        case Kind::ContextMenu:
            if (menu.row) put("row", to_js(*menu.row, host));
            if (menu.column) put("column", to_js(*menu.column, host));
            put("x", to_js(menu.x, host));
            put("y", to_js(menu.y, host));
            break;
        case Kind::ColumnResize:
            put("key", to_js(key, host));
            put("width", to_js(width, host));
            break;
        default:
            put("key", to_js(move.key, host));
            put("from", to_js(move.from, host));
            put("to", to_js(move.to, host));
            put("order", to_js(move.order, host));
            break;
    }
    if (!r) return tl::make_unexpected(std::move(r.error()));
    return object;
}

std::optional<DataTableSort> sort_next(const std::optional<DataTableSort>& current, const SharedString& key) {
    if (!current || current->key != key) return DataTableSort{key, DataTableSortDirection::Ascending};
    if (current->direction == DataTableSortDirection::Ascending)
        return DataTableSort{key, DataTableSortDirection::Descending};
    return std::nullopt;
}

Reporter::Due Reporter::report(axis::Range rows, axis::Range columns, uint64_t row_count, bool loading,
                               bool has_more, uint32_t threshold) {
    Due due;
    if (!m_rows || *m_rows != rows) due.rows = m_rows = rows;
    if (!m_columns || *m_columns != columns) due.columns = m_columns = columns;
    if (has_more && !loading && row_count != 0 && rows.end + threshold >= row_count && m_load_more != row_count) {
        due.load_more = true;
        m_load_more = row_count;
    }
    return due;
}

std::vector<DataTableEvent> Reporter::events(const Due& due) {
    std::vector<DataTableEvent> out;
    if (due.rows)
        out.push_back(DataTableEvent::visible_rows_change(
            DataTableRange{dt_events_narrow(due.rows->first), dt_events_narrow(due.rows->end)}));
    if (due.columns)
        out.push_back(DataTableEvent::visible_columns_change(
            DataTableRange{dt_events_narrow(due.columns->first), dt_events_narrow(due.columns->end)}));
    if (due.load_more) out.push_back(DataTableEvent::load_more());
    return out;
}

}  // namespace kiv_base::data_table
