#pragma once
// The element tree of a data table, built once from its controller: the root and the frame that
// measures the viewport; the body, whose regions (row numbers, left-fixed, scrolling, right-fixed
// columns) each mount the rows of the row window into a fixed pool of slots and, per row, the cells
// of the region's columns; the hit layer, a scroll view over the body whose content is the native
// extent of the rows, taking wheel scrolling and presses; the header row with its titles and sort
// marks; and the empty and loading views.

#include "kiv-base/data_table/controller.h"

#include "kiv-core/element/builder/el_node.h"

namespace kiv_base::data_table::view {

kiv_core::element::builder::ElNode render(const controller::Dt& dt);

}  // namespace kiv_base::data_table::view
