#pragma once
// The character-cell layout: the layout tree laid out on a grid of whole character cells instead
// of continuous points, so that the element trees a desktop window shows can be shown on a
// terminal-like surface.
//
// It is not a scaled copy of the point layout. From styles and cell roles it decides what a cell
// grid can show: decorations smaller than a cell disappear or become one-cell marks, paddings and
// borders become whole columns and rows or frame lines, text is measured in cells, containers share
// out whole cells, and pieces that would cover text are dropped. Everything is computed in integer
// cells and turned back into points only when a result is stored, so frames, culling and mounting
// work unchanged.
//
// The tree view reaches `compute` for every node while the tree holds a `CellGrid`; `compute`
// reaches children only through `View::compute_child_layout`, so every child goes through the
// node cache.

#include "kiv-core/core/cells/cell_arrange.h"
#include "kiv-core/core/cells/cell_frames.h"
#include "kiv-core/core/layout/layout_tree.h"

#include "kiv-layout/tree/layout_tree.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace kiv_core::core::terminal_layout {

// Lays the node out in whole cells: its size in points, and in perform mode its children laid out
// and placed. `input` is in points, as the layout engine hands it.
kiv_layout::LayoutOutput compute(View& view, uint32_t node, const kiv_layout::LayoutInput& input,
                                 const CellGrid& grid);

// The node's (main, cross) size in cells when laid out to size only. For a vertical main axis the
// extents are given (main, cross) as well and swapped on the way in and out.
std::pair<int32_t, int32_t> measure(View& view, const CellGrid& grid, uint32_t node, bool horizontal,
                                    CellExtents known, CellExtents available, CellExtents parent);

// Lays the node out at exactly `columns` × `rows`, moves it by its relative offsets and stores its
// layout at cell (x, y) of its parent.
void place(View& view, const CellGrid& grid, uint32_t order, uint32_t node, int32_t x, int32_t y, int32_t columns,
           int32_t rows, CellExtents parent);

// A layout input in points for a request in cells: absent available extents are max-content (or
// min-content when asked).
kiv_layout::LayoutInput input(kiv_layout::RunMode run_mode, CellExtents known, CellExtents available,
                              CellExtents parent, const CellGrid& grid, bool min_content = false);

// The narrowest width in columns the node's words need.
int32_t min_content_cols(View& view, const CellGrid& grid, uint32_t node);
// The same for a container's in-flow children: summed along a flex row, the widest otherwise.
int32_t children_words(View& view, const CellGrid& grid, uint32_t node);

}  // namespace kiv_core::core::terminal_layout
