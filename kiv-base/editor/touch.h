#pragma once
// Touch selection on touch screens: the selection's bounding box that places the edit menu, the
// handles' boxes, and the two draggable handles the scrolled layer draws while a touch selection
// is the editor's only selection. The touch record itself (`Touch`) lives with the controller.

#include "kiv-base/editor/controller.h"

#include "kiv-core/element/builder/builders.h"

#include <cstdint>
#include <optional>

namespace kiv_base::editor::touch {

using events::EditorRect;

// The box of bytes start..end in text-area coordinates: from the top of the start's row to the
// bottom of the end's, and across the two ends' x and, over several rows, every rectangle of the
// range on the rows first..last (inclusive).
EditorRect selection_bounds(const State& state, uint64_t start, uint64_t end, uint64_t first,
                            uint64_t last);

// The handle's box while the touch selection is current: 32 points wide, centred on the end's x,
// its row and 16 points more, above the row for the start handle and below it for the end handle.
std::optional<EditorRect> handle_box(const Ed& ed, Side side);

// The two handles, shown while the editor has focus and the touch selection is not empty.
kiv_core::element::builder::ElNode handles(const Ed& ed);

}  // namespace kiv_base::editor::touch
