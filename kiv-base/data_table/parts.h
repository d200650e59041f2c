#pragma once
// The table's 26 styled parts and the two props that restyle them: `classes` (a class string per
// part) and `styles` (a style object per part). Both read the part names in part order; keys that
// are no part name are ignored. A part's entry is found by its position in a fixed record.

#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_base::data_table::parts {

using kiv_core::element::SharedString;
// The per-part style value the library's components share: a style object decoded into ordered
// declarations.
using PartStyle = kiv_core::element::builder::Style;

enum class DataTablePart : uint8_t {
    Root,
    Header,
    GroupCell,
    HeaderCell,
    HeaderContent,
    HeaderCellDragging,
    HeaderCellSorted,
    HeaderCellSelected,
    SortIndicator,
    SortAscending,
    SortDescending,
    ResizeHandle,
    MoveIndicator,
    Row,
    RowOdd,
    RowHover,
    RowSelected,
    RowActive,
    Cell,
    CellSelected,
    CellActive,
    CellColumnSelected,
    RowHeader,
    RowHeaderCorner,
    FixedEdge,
    Empty,
};
inline constexpr size_t PART_COUNT = 26;

// The script name of a part ("root", "headerCellSorted", …).
std::string_view part_name(DataTablePart part);

struct DataTableClasses {
    std::array<std::optional<SharedString>, PART_COUNT> entries;
    const std::optional<SharedString>& get(DataTablePart part) const { return entries[static_cast<size_t>(part)]; }
    bool operator==(const DataTableClasses&) const = default;
};

struct DataTableStyles {
    std::array<std::optional<PartStyle>, PART_COUNT> entries;
    const std::optional<PartStyle>& get(DataTablePart part) const { return entries[static_cast<size_t>(part)]; }
    bool operator==(const DataTableStyles&) const = default;
};

}  // namespace kiv_base::data_table::parts

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::data_table::parts::DataTableClasses> {
    static Decoded<kiv_base::data_table::parts::DataTableClasses> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::data_table::parts::DataTableStyles> {
    static Decoded<kiv_base::data_table::parts::DataTableStyles> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
