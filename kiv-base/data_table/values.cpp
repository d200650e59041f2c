// Decoding and encoding of the data table's column, group and sort values.

#include "kiv-base/data_table/values.h"

#include "kiv-core/geometry/js_value.h"

#include <string_view>
#include <utility>

namespace kiv_core::element::value {

using namespace kiv_base::data_table;

namespace {

using kiv_core::element::value::put_field;

// Reads one optional field into `slot`; false (with the error kept) when it does not decode.
template <class T>
bool dt_values_read(JsIn object, std::string_view name, std::optional<T>& slot, PropError& error) {
    auto field = object_field<T>(object, name, false);
    if (!field) {
        error = std::move(field.error());
        return false;
    }
    slot = std::move(*field);
    return true;
}

constexpr std::string_view DT_ALIGN_EXPECTED = R"(one of "start" | "center" | "end")";
constexpr std::string_view DT_FIXED_EXPECTED = R"(true, false, "left" or "right")";
constexpr std::string_view DT_DIRECTION_EXPECTED = R"(one of "ascending" | "descending")";

}  // namespace

Decoded<DataTableAlign> JsValue<DataTableAlign>::from_js(JsIn v) {
    const auto text = v.as_string();
    if (text == "start") return DataTableAlign::Start;
    if (text == "center") return DataTableAlign::Center;
    if (text == "end") return DataTableAlign::End;
    return tl::make_unexpected(v.expected(DT_ALIGN_EXPECTED));
}

Decoded<ColumnFixed> JsValue<ColumnFixed>::from_js(JsIn v) {
    if (const auto flag = v.as_bool()) return *flag ? ColumnFixed::Left : ColumnFixed::None;
    const auto text = v.as_string();
    if (text == "left") return ColumnFixed::Left;
    if (text == "right") return ColumnFixed::Right;
    return tl::make_unexpected(v.expected(DT_FIXED_EXPECTED));
}

Decoded<DataTableSortDirection> JsValue<DataTableSortDirection>::from_js(JsIn v) {
    const auto text = v.as_string();
    if (text == "ascending") return DataTableSortDirection::Ascending;
    if (text == "descending") return DataTableSortDirection::Descending;
    return tl::make_unexpected(v.expected(DT_DIRECTION_EXPECTED));
}

Result<JsOwned> JsValue<DataTableSortDirection>::to_js(DataTableSortDirection v, const JsHost& host) {
    return JsValue<std::string>::to_js(direction_word(v), host);
}

Decoded<DataTableColumn> JsValue<DataTableColumn>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    DataTableColumn column;
    PropError error;
    std::optional<SharedString> key;
    std::optional<DataTableAlign> align;
    std::optional<bool> sortable;
    std::optional<ColumnFixed> fixed;
    const bool read = dt_values_read(v, "key", key, error) &&
                      (key || (error = missing_field("key"), false)) &&
                      dt_values_read(v, "title", column.title, error) &&
                      dt_values_read(v, "width", column.width, error) &&
                      dt_values_read(v, "minWidth", column.min_width, error) &&
                      dt_values_read(v, "maxWidth", column.max_width, error) &&
                      dt_values_read(v, "fitPadding", column.fit_padding, error) &&
                      dt_values_read(v, "align", align, error) &&
                      dt_values_read(v, "sortable", sortable, error) &&
                      dt_values_read(v, "fixed", fixed, error) &&
                      dt_values_read(v, "resizable", column.resizable, error) &&
                      dt_values_read(v, "movable", column.movable, error) &&
                      dt_values_read(v, "selectable", column.selectable, error) &&
                      dt_values_read(v, "cellClass", column.cell_class, error) &&
                      dt_values_read(v, "headerClass", column.header_class, error) &&
                      dt_values_read(v, "positiveClass", column.positive_class, error) &&
                      dt_values_read(v, "negativeClass", column.negative_class, error);
    if (!read) return tl::make_unexpected(std::move(error));
    column.key = std::move(*key);
    column.align = align.value_or(DataTableAlign::Start);
    column.sortable = sortable.value_or(false);
    column.fixed = fixed.value_or(ColumnFixed::None);
    return column;
}

Decoded<DataTableColumnGroup> JsValue<DataTableColumnGroup>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    PropError error;
    std::optional<SharedString> label;
    std::optional<uint32_t> span;
    if (!dt_values_read(v, "label", label, error)) return tl::make_unexpected(std::move(error));
    if (!label) return tl::make_unexpected(missing_field("label"));
    if (!dt_values_read(v, "span", span, error)) return tl::make_unexpected(std::move(error));
    return DataTableColumnGroup{std::move(*label), span.value_or(1)};
}

Decoded<DataTableSort> JsValue<DataTableSort>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    PropError error;
    std::optional<SharedString> key;
    std::optional<DataTableSortDirection> direction;
    if (!dt_values_read(v, "key", key, error)) return tl::make_unexpected(std::move(error));
    if (!key) return tl::make_unexpected(missing_field("key"));
    if (!dt_values_read(v, "direction", direction, error)) return tl::make_unexpected(std::move(error));
    return DataTableSort{std::move(*key), direction.value_or(DataTableSortDirection::Ascending)};
}

Result<JsOwned> JsValue<DataTableSort>::to_js(const DataTableSort& v, const JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    if (auto r = put_field(host, object.raw(), "key", value::to_js(v.key, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, object.raw(), "direction", value::to_js(v.direction, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

Result<JsOwned> JsValue<DataTableCell>::to_js(const DataTableCell& v, const JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    const JsRaw raw = object.raw();
    if (auto r = put_field(host, raw, "row", value::to_js(v.row, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "column", value::to_js(v.column, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "key", value::to_js(v.key, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "text", value::to_js(v.text, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "selected", value::to_js(v.selected, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

Result<JsOwned> JsValue<DataTableHeaderCell>::to_js(const DataTableHeaderCell& v, const JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    const JsRaw raw = object.raw();
    if (auto r = put_field(host, raw, "column", value::to_js(v.column, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "key", value::to_js(v.key, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "title", value::to_js(v.title, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (v.sort)
        if (auto r = put_field(host, raw, "sort", value::to_js(*v.sort, host)); !r)
            return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "selected", value::to_js(v.selected, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

namespace {

// Both forms read "row" then "column" as optional u32 fields.
Decoded<std::pair<std::optional<uint32_t>, std::optional<uint32_t>>> dt_values_target(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    PropError error;
    std::optional<uint32_t> row;
    std::optional<uint32_t> column;
    if (!dt_values_read(v, "row", row, error) || !dt_values_read(v, "column", column, error))
        return tl::make_unexpected(std::move(error));
    return std::pair(row, column);
}

Result<JsOwned> dt_values_target_js(std::optional<uint32_t> row, std::optional<uint32_t> column, const JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    if (row)
        if (auto r = put_field(host, object.raw(), "row", value::to_js(*row, host)); !r)
            return tl::make_unexpected(std::move(r.error()));
    if (column)
        if (auto r = put_field(host, object.raw(), "column", value::to_js(*column, host)); !r)
            return tl::make_unexpected(std::move(r.error()));
    return object;
}

}  // namespace

Decoded<DataTableSelection> JsValue<DataTableSelection>::from_js(JsIn v) {
    return dt_values_target(v).map([](auto pair) { return DataTableSelection{pair.first, pair.second}; });
}
Result<JsOwned> JsValue<DataTableSelection>::to_js(const DataTableSelection& v, const JsHost& host) {
    return dt_values_target_js(v.row, v.column, host);
}
Decoded<DataTableTarget> JsValue<DataTableTarget>::from_js(JsIn v) {
    return dt_values_target(v).map([](auto pair) { return DataTableTarget{pair.first, pair.second}; });
}
Result<JsOwned> JsValue<DataTableTarget>::to_js(const DataTableTarget& v, const JsHost& host) {
    return dt_values_target_js(v.row, v.column, host);
}
Result<JsOwned> JsValue<DataTableRange>::to_js(const DataTableRange& v, const JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    if (auto r = put_field(host, object.raw(), "start", value::to_js(v.start, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, object.raw(), "end", value::to_js(v.end, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

}  // namespace kiv_core::element::value

namespace kiv_base::data_table {

Selected DataTableSelection::selected() const {
    if (row && column) return Selected::of_cell(*row, *column);
    if (row) return Selected::of_row(*row);
    if (column) return Selected::of_column(*column);
    return Selected::none();
}

DataTableTarget DataTableTarget::of(const Selected& s) {
    const auto r = static_cast<uint32_t>(s.row);
    const auto c = static_cast<uint32_t>(s.column);
    switch (s.kind) {
        case Selected::Kind::Row: return {r, std::nullopt};
        case Selected::Kind::Column: return {std::nullopt, c};
        case Selected::Kind::Cell: return {r, c};
        default: return {};
    }
}

bool DataTableCell::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const DataTableCell*>(&other);
    return o && *this == *o;
}

kiv_core::element::js::Result<kiv_core::element::js::JsOwned> DataTableCell::render_js(
    const kiv_core::element::js::JsHost& host) const {
    return kiv_core::element::value::to_js(*this, host);
}

bool DataTableHeaderCell::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const DataTableHeaderCell*>(&other);
    return o && *this == *o;
}

kiv_core::element::js::Result<kiv_core::element::js::JsOwned> DataTableHeaderCell::render_js(
    const kiv_core::element::js::JsHost& host) const {
    return kiv_core::element::value::to_js(*this, host);
}

const char* direction_word(DataTableSortDirection direction) {
    return direction == DataTableSortDirection::Descending ? "descending" : "ascending";
}

}  // namespace kiv_base::data_table
