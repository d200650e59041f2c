// The part names and the decoding of the `classes` and `styles` props.

#include "kiv-base/data_table/parts.h"

namespace kiv_base::data_table::parts {

namespace {

constexpr std::string_view DT_PART_NAMES[PART_COUNT] = {
    "root",          "header",        "groupCell",      "headerCell", "headerContent", "headerCellDragging",
    "headerCellSorted", "headerCellSelected", "sortIndicator", "sortAscending", "sortDescending", "resizeHandle",
    "moveIndicator", "row",           "rowOdd",         "rowHover",   "rowSelected",   "rowActive",
    "cell",          "cellSelected",  "cellActive",     "cellColumnSelected", "rowHeader", "rowHeaderCorner",
    "fixedEdge",     "empty",
};

// Reads the entries of a part record in part order.
template <class Record, class Entry>
kiv_core::element::Decoded<Record> dt_parts_decode(kiv_core::element::JsIn v) {
    if (v.kind() != kiv_core::element::JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    Record record;
    for (size_t i = 0; i < PART_COUNT; ++i) {
        auto entry = kiv_core::element::value::object_field<Entry>(v, DT_PART_NAMES[i], false);
        if (!entry) return tl::make_unexpected(std::move(entry.error()));
        record.entries[i] = std::move(*entry);
    }
    return record;
}

}  // namespace

std::string_view part_name(DataTablePart part) { return DT_PART_NAMES[static_cast<size_t>(part)]; }

}  // namespace kiv_base::data_table::parts

namespace kiv_core::element::value {

using namespace kiv_base::data_table::parts;

Decoded<DataTableClasses> JsValue<DataTableClasses>::from_js(JsIn v) {
    return dt_parts_decode<DataTableClasses, SharedString>(v);
}

Decoded<DataTableStyles> JsValue<DataTableStyles>::from_js(JsIn v) {
    return dt_parts_decode<DataTableStyles, PartStyle>(v);
}

}  // namespace kiv_core::element::value
