#pragma once
// The ten events the table raises, in their declaration order, with their script payloads; the
// reporting record that decides when the visible ranges and "loadMore" are due; and the next sort
// a sort control proposes. The table never acts on the host's data: it reports and proposes.

#include "kiv-base/data_table/axis.h"
#include "kiv-base/data_table/values.h"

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

struct DataTableEvent : kiv_core::element::builder::AnyEvent {
    enum class Kind : uint8_t {
        SelectionChange,
        RowPress,
        DoublePress,
        ContextMenu,
        SortChange,
        ColumnResize,
        ColumnMove,
        VisibleRowsChange,
        VisibleColumnsChange,
        LoadMore,
    };
    Kind kind = Kind::LoadMore;
    std::optional<DataTableTarget> target;  // selectionChange (none: nothing), doublePress
    DataTablePress press;
    DataTableContextMenu menu;
    std::optional<DataTableSort> sort;
    SharedString key;  // columnResize
    Points width;
    DataTableColumnMove move;
    DataTableRange range;

    static DataTableEvent selection_change(std::optional<DataTableTarget> target);
    static DataTableEvent row_press(DataTablePress press);
    static DataTableEvent double_press(DataTableTarget target);
    static DataTableEvent context_menu(DataTableContextMenu menu);
    static DataTableEvent sort_change(std::optional<DataTableSort> sort);
    static DataTableEvent column_resize(SharedString key, Points width);
    static DataTableEvent column_move(DataTableColumnMove move);
    static DataTableEvent visible_rows_change(DataTableRange range);
    static DataTableEvent visible_columns_change(DataTableRange range);
    static DataTableEvent load_more();

    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override;
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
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
