#pragma once
// The data table's 35 props in their fixed order: the columns and rows, paging, sizes, groups, the
// host's sort, the selection and its kinds, header and look switches, fonts, scroll bars, the two
// render functions, the empty and loading slots, and the per-part classes and styles. Each is a
// reactive prop cell whose signal compares by the value type's equality, so re-sending an equal
// value notifies nobody. No prop is checked beyond its type here: the limits on sizes belong to
// the geometry that uses them.

#include "kiv-base/data_table/data.h"
#include "kiv-base/data_table/parts.h"
#include "kiv-base/data_table/values.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/lib/renderer.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_base::data_table {

using CellRenderer = kiv_base::render::Renderer<DataTableCell>;
using HeaderCellRenderer = kiv_base::render::Renderer<DataTableHeaderCell>;
using RowClasses = std::vector<SharedString>;

#define KIV_DATA_TABLE_PROPS(X)                                                                           \
    X(value, columns, "columns", DataTableColumns, DataTableColumns(), "")                                \
    X(value, data, "data", data::DataTableRows, data::DataTableRows(), "")                                \
    X(value, row_count, "rowCount", std::optional<uint32_t>, std::nullopt, "")                           \
    X(value, data_start, "dataStart", uint32_t, 0u, "")                                                   \
    X(value, row_classes, "rowClasses", RowClasses, RowClasses(), "")                                     \
    X(value, row_height, "rowHeight", Points, 32.0f, "")                                                  \
    X(value, header_height, "headerHeight", std::optional<Points>, std::nullopt, "")                     \
    X(value, groups, "groups", DataTableGroups, DataTableGroups(), "")                                    \
    X(value, sort, "sort", std::optional<DataTableSort>, std::nullopt, "")                                \
    X(value, row_selectable, "rowSelectable", bool, true, "")                                             \
    X(value, column_selectable, "columnSelectable", bool, true, "")                                       \
    X(value, cell_selectable, "cellSelectable", bool, false, "")                                          \
    X(value, select_on_modifier_press, "selectOnModifierPress", bool, true, "")                           \
    X(value, selection, "selection", std::optional<DataTableSelection>, std::nullopt, "")                 \
    X(value, loop_selection, "loopSelection", bool, true, "")                                             \
    X(value, row_header, "rowHeader", std::optional<bool>, std::nullopt, "")                              \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "")    \
    X(value, stripe, "stripe", bool, false, "")                                                           \
    X(value, resizable_columns, "resizableColumns", bool, true, "")                                       \
    X(value, movable_columns, "movableColumns", bool, true, "")                                           \
    X(value, loading, "loading", bool, false, "")                                                         \
    X(value, has_more, "hasMore", bool, false, "")                                                        \
    X(value, load_more_threshold, "loadMoreThreshold", uint32_t, 20u, "")                                 \
    X(value, font_family, "fontFamily", std::optional<SharedString>, std::nullopt, "")                    \
    X(value, font_size, "fontSize", Points, 14.0f, "")                                                    \
    X(value, scrollbar, "scrollbar", bool, true, "")                                                      \
    X(value, vertical_scrollbar, "verticalScrollbar", std::optional<bool>, std::nullopt, "")              \
    X(value, horizontal_scrollbar, "horizontalScrollbar", std::optional<bool>, std::nullopt, "")          \
    X(value, bounces, "bounces", bool, true, "")                                                          \
    X(custom, render_cell, "renderCell", std::optional<CellRenderer>, std::nullopt,                       \
      ::kiv_base::render::renderer_row<::kiv_base::data_table::DataTableCell>)                            \
    X(custom, render_header_cell, "renderHeaderCell", std::optional<HeaderCellRenderer>, std::nullopt,    \
      ::kiv_base::render::renderer_row<::kiv_base::data_table::DataTableHeaderCell>)                      \
    X(slot, empty, "empty")                                                                               \
    X(slot, loading_view, "loadingView")                                                                  \
    X(value, classes, "classes", parts::DataTableClasses, parts::DataTableClasses(), "")                  \
    X(value, styles, "styles", parts::DataTableStyles, parts::DataTableStyles(), "")

struct DataTableProps {
    KIV_PROPS_RECORD(DataTableProps, KIV_DATA_TABLE_PROPS)
};

}  // namespace kiv_base::data_table
