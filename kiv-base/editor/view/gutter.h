#pragma once
// The gutter at the editor's left edge: for every visible row the marks of decorations, the line
// number and the fold marker. Built twice from one controller: in display mode it draws the rows;
// in hit-layer mode its rows draw nothing, it takes line-number presses by position and holds the
// transparent fold hit areas, writing the hovered and pressed fold rows the display gutter reads.

#include "kiv-base/editor/controller.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstddef>
#include <optional>

namespace kiv_base::editor::view {

// The hovered and the pressed fold row, shared by both gutters.
struct FoldRows {
    kiv_core::element::reactive::Signal<std::optional<size_t>> hovered;
    kiv_core::element::reactive::Signal<std::optional<size_t>> pressed;
};

kiv_core::element::builder::ElNode gutter(const Ed& ed, bool display, FoldRows fold_rows);

// The chevron of a fold marker F points wide: pointing down while open, right while folded.
kiv_core::element::builder::ElNode chevron(bool folded, float size);

}  // namespace kiv_base::editor::view
