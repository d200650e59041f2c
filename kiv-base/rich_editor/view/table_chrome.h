#pragma once
// The table chrome drawn over an editable editor's tables: a resize band on the border after each
// column (the last one only when the table says so) and each row, its 2-point line showing while
// the band is hovered or its track is resized, the line where a moved column or row would land, and while the selection is in a table, a grip centred on each column's top
// and each row's left edge.

#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-core/element/builder/el_node.h"

#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::view::table {

using kiv_core::element::builder::ElNode;

// The bands of one table; the band of a column or row being resized shows its line.
std::vector<ElNode> resize_handles(const controller::Rv& rv, const TableLayout& layout, const std::optional<TablePreview>& preview);
ElNode band(const controller::Rv& rv, geometry::Rect outer, geometry::Rect inner, std::string_view cursor, bool active);
std::vector<ElNode> grips(const controller::Rv& rv, const TableLayout& layout);
// The layer: empty while the editor is not editable.
ElNode controls(const controller::Rv& rv);

}  // namespace kiv_base::rich_editor::view::table
