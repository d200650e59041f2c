#pragma once
// The plain values a data table is configured with and hands back: column definitions, column-group
// cells, alignment, fixed sides, the host's sort state, and the descriptions of a body cell and a
// header cell given to the render functions. Each crosses the script boundary through `JsValue`:
// decoders read fields in their fixed order and stop at the first bad one, with its location
// prefixed ("`width`: …", "[1]: …"); encoders set properties in their fixed order.

#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/units.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_base::data_table {

using kiv_core::element::SharedString;
using kiv_core::geometry::Points;

enum class DataTableAlign : uint8_t { Start, Center, End };
enum class ColumnFixed : uint8_t { None, Left, Right };
enum class DataTableSortDirection : uint8_t { Ascending, Descending };

// The word a direction travels as in scripts: "ascending" or "descending".
const char* direction_word(DataTableSortDirection direction);

// One column definition, fields in the order they are read.
struct DataTableColumn {
    SharedString key;
    std::optional<SharedString> title;
    std::optional<Points> width;
    std::optional<Points> min_width;
    std::optional<Points> max_width;
    std::optional<Points> fit_padding;
    DataTableAlign align = DataTableAlign::Start;
    bool sortable = false;
    ColumnFixed fixed = ColumnFixed::None;
    std::optional<bool> resizable;
    std::optional<bool> movable;
    std::optional<bool> selectable;
    std::optional<SharedString> cell_class;
    std::optional<SharedString> header_class;
    std::optional<SharedString> positive_class;
    std::optional<SharedString> negative_class;

    // The header's text: the title, or the key for a column without one.
    const SharedString& shown_title() const { return title ? *title : key; }
    // Numbers compare as numbers: a NaN width never equals itself.
    bool operator==(const DataTableColumn&) const = default;
};
using DataTableColumns = std::vector<DataTableColumn>;

// One labelled band of a column-group row, covering `span` columns.
struct DataTableColumnGroup {
    SharedString label;
    uint32_t span = 1;
    bool operator==(const DataTableColumnGroup&) const = default;
};
using DataTableGroups = std::vector<std::vector<DataTableColumnGroup>>;

// The sort state the host owns; the table shows it and proposes the next one.
struct DataTableSort {
    SharedString key;
    DataTableSortDirection direction = DataTableSortDirection::Ascending;
    bool operator==(const DataTableSort&) const = default;
};

// A body cell as the `renderCell` function sees it; `row` is absolute.
struct DataTableCell final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    uint32_t row = 0;
    uint32_t column = 0;
    SharedString key;
    SharedString text;
    bool selected = false;

    DataTableCell() = default;
    DataTableCell(uint32_t r, uint32_t c, SharedString k, SharedString t, bool s)
        : row(r), column(c), key(std::move(k)), text(std::move(t)), selected(s) {}
    DataTableCell(const DataTableCell&) = default;
    DataTableCell& operator=(const DataTableCell&) = default;
    bool operator==(const DataTableCell& o) const {
        return row == o.row && column == o.column && selected == o.selected && key == o.key && text == o.text;
    }
    // Another body cell with every field equal.
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override;
};

// A header cell as the `renderHeaderCell` function sees it.
struct DataTableHeaderCell final : kiv_core::element::renderer::RenderValue,
                                   kiv_core::element::renderer::ScriptRenderValue {
    uint32_t column = 0;
    SharedString key;
    SharedString title;
    std::optional<DataTableSortDirection> sort;
    bool selected = false;

    DataTableHeaderCell() = default;
    DataTableHeaderCell(uint32_t c, SharedString k, SharedString t, std::optional<DataTableSortDirection> d, bool s)
        : column(c), key(std::move(k)), title(std::move(t)), sort(d), selected(s) {}
    DataTableHeaderCell(const DataTableHeaderCell&) = default;
    DataTableHeaderCell& operator=(const DataTableHeaderCell&) = default;
    bool operator==(const DataTableHeaderCell& o) const {
        return column == o.column && selected == o.selected && key == o.key && title == o.title && sort == o.sort;
    }
    // Another header cell with every field equal.
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override;
};

// The stored selection: nothing, one row, one column or one cell. Rows are absolute, columns are
// column indices.
struct Selected {
    enum class Kind : uint8_t { None, Row, Column, Cell };
    Kind kind = Kind::None;
    size_t row = 0;
    size_t column = 0;

    static Selected none() { return {}; }
    static Selected of_row(size_t r) { return {Kind::Row, r, 0}; }
    static Selected of_column(size_t c) { return {Kind::Column, 0, c}; }
    static Selected of_cell(size_t r, size_t c) { return {Kind::Cell, r, c}; }
    // The same member with equal data.
    bool operator==(const Selected& o) const {
        if (kind != o.kind) return false;
        switch (kind) {
            case Kind::Row: return row == o.row;
            case Kind::Column: return column == o.column;
            case Kind::Cell: return row == o.row && column == o.column;
            default: return true;
        }
    }
};

// The `selection` prop and the `select` method's argument: both fields a cell, only `row` a row,
// only `column` a column, neither nothing.
struct DataTableSelection {
    std::optional<uint32_t> row;
    std::optional<uint32_t> column;
    Selected selected() const;
    bool operator==(const DataTableSelection&) const = default;
};

// A reported target: the same two fields and script form.
struct DataTableTarget {
    std::optional<uint32_t> row;
    std::optional<uint32_t> column;
    static DataTableTarget of(const Selected& selected);
    bool operator==(const DataTableTarget&) const = default;
};

// A reported half-open range.
struct DataTableRange {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const DataTableRange&) const = default;
};

}  // namespace kiv_base::data_table

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::data_table::DataTableSelection> {
    static Decoded<kiv_base::data_table::DataTableSelection> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::data_table::DataTableSelection& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::data_table::DataTableTarget> {
    static Decoded<kiv_base::data_table::DataTableTarget> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::data_table::DataTableTarget& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::data_table::DataTableRange> {
    static Result<JsOwned> to_js(const kiv_base::data_table::DataTableRange& v, const JsHost& host);
};

template <>
struct JsValue<kiv_base::data_table::DataTableAlign> {
    static Decoded<kiv_base::data_table::DataTableAlign> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::data_table::ColumnFixed> {
    static Decoded<kiv_base::data_table::ColumnFixed> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::data_table::DataTableSortDirection> {
    static Decoded<kiv_base::data_table::DataTableSortDirection> from_js(JsIn v);
    static Result<JsOwned> to_js(kiv_base::data_table::DataTableSortDirection v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::data_table::DataTableColumn> {
    static Decoded<kiv_base::data_table::DataTableColumn> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::data_table::DataTableColumnGroup> {
    static Decoded<kiv_base::data_table::DataTableColumnGroup> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::data_table::DataTableSort> {
    static Decoded<kiv_base::data_table::DataTableSort> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::data_table::DataTableSort& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::data_table::DataTableCell> {
    static Result<JsOwned> to_js(const kiv_base::data_table::DataTableCell& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::data_table::DataTableHeaderCell> {
    static Result<JsOwned> to_js(const kiv_base::data_table::DataTableHeaderCell& v, const JsHost& host);
};

}  // namespace kiv_core::element::value
