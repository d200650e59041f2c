// The table's events from the events list; the reporting record; the next sort.

#include "kiv-base/data_table/events.h"

#include "kiv-base/lib/event_payload.h"

#include "kiv-core/geometry/js_value.h"

#include <algorithm>

namespace kiv_base::data_table {

namespace {

uint32_t dt_events_narrow(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 4294967295u)); }

}  // namespace

KIV_EVENTS_DEFINE(DataTableEvent, KIV_DATA_TABLE_EVENTS)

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
