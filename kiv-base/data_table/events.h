#pragma once
// The ten events the table raises, in their declaration order, with their script payloads; the
// reporting record that decides when the visible ranges and "loadMore" are due; and the next sort
// a sort control proposes. The table never acts on the host's data: it reports and proposes.

#include "kiv-base/data_table/axis.h"
#include "kiv-base/data_table/values.h"
#include "kiv-base/lib/events_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::data_table {

// A press on a row; `column` is none on the row-number column.
struct DataTablePress {
    uint32_t row = 0;
    std::optional<uint32_t> column;
    uint32_t clicks = 1;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool platform = false;
    bool operator==(const DataTablePress&) const = default;
};

// A context-menu request at a page position, over a row and a column when there are any.
struct DataTableContextMenu {
    std::optional<uint32_t> row;
    std::optional<uint32_t> column;
    Points x;
    Points y;
    bool operator==(const DataTableContextMenu&) const = default;
};

// A committed column move between display positions, with the new order of keys.
struct DataTableColumnMove {
    SharedString key;
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<SharedString> order;
    bool operator==(const DataTableColumnMove&) const = default;
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_DATA_TABLE_EVENTS(X)                                                                           \
    X(SelectionChange, selection_change, "selectionChange", "", "event",                                   \
      ((std::optional<DataTableTarget>, target)), (put, "selection", target))                              \
    X(RowPress, row_press, "rowPress", "", "event", ((DataTablePress, press)), (put, "row", press.row),    \
      (some, "column", press.column), (put, "clicks", press.clicks), (put, "shift", press.shift),          \
      (put, "control", press.control), (put, "alt", press.alt), (put, "platform", press.platform))         \
    X(DoublePress, double_press, "doublePress", "", "event", ((DataTableTarget, target)),                  \
      (put, "target", target.value_or(DataTableTarget{})))                                                 \
    X(ContextMenu, context_menu, "contextMenu", "", "event", ((DataTableContextMenu, menu)),               \
      (some, "row", menu.row), (some, "column", menu.column), (put, "x", menu.x), (put, "y", menu.y))      \
    X(SortChange, sort_change, "sortChange", "", "event", ((std::optional<DataTableSort>, sort)),          \
      (put, "sort", sort))                                                                                 \
    X(ColumnResize, column_resize, "columnResize", "", "event", ((SharedString, key), (Points, width)),    \
      (put, "key", key), (put, "width", width))                                                            \
    X(ColumnMove, column_move, "columnMove", "", "event", ((DataTableColumnMove, move)),                   \
      (put, "key", move.key), (put, "from", move.from), (put, "to", move.to), (put, "order", move.order))  \
    X(VisibleRowsChange, visible_rows_change, "visibleRowsChange", "", "event", ((DataTableRange, range)), \
      (put, "range", range))                                                                               \
    X(VisibleColumnsChange, visible_columns_change, "visibleColumnsChange", "", "event",                   \
      ((DataTableRange, range)), (put, "range", range))                                                    \
    X(LoadMore, load_more, "loadMore", "void", "value", ())

struct DataTableEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(DataTableEvent, KIV_DATA_TABLE_EVENTS)
    Kind kind = Kind::LoadMore;
    std::optional<DataTableTarget> target;  // selectionChange (none: nothing), doublePress
    DataTablePress press;
    DataTableContextMenu menu;
    std::optional<DataTableSort> sort;
    SharedString key;  // columnResize
    Points width;
    DataTableColumnMove move;
    DataTableRange range;
};

// The sort a press on a column's sort control proposes: ascending for another or no sort, then
// descending, then none.
std::optional<DataTableSort> sort_next(const std::optional<DataTableSort>& current, const SharedString& key);

// What the reporting effect last raised, and what is due now.
class Reporter {
public:
    struct Due {
        std::optional<axis::Range> rows;
        std::optional<axis::Range> columns;
        bool load_more = false;
    };
    // A range is due when it differs from the last one reported (the first always is); "loadMore"
    // when more rows can be had, none are loading, the table has rows, the visible end is within the
    // threshold of the row count and none was asked for at this row count.
    Due report(axis::Range rows, axis::Range columns, uint64_t row_count, bool loading, bool has_more,
               uint32_t threshold);
    // The events of a due report, in their order, ranges narrowed to 32 bits.
    static std::vector<DataTableEvent> events(const Due& due);

private:
    std::optional<axis::Range> m_rows;
    std::optional<axis::Range> m_columns;
    std::optional<uint64_t> m_load_more;
};

}  // namespace kiv_base::data_table
