#pragma once
// The views of completion: the popup (the list of hits, virtualised to the rows in view, and the
// documentation panel beside it) hanging below an invisible anchor at the query's start, and the
// ghost text of inline completion at the caret. All coordinates are the rows box's.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/view/layers.h"

#include "kiv-core/element/builder/el_node.h"

#include <cstddef>
#include <string_view>

namespace kiv_base::editor::completion {

// The popup list's measures: the hits, the width, one row's height (the line height) and the
// width of the kind column (0 when no hit has a kind).
struct ListSize {
    size_t rows = 0;
    float width = 0;
    float row_height = 0;
    float kind_width = 0;
    bool operator==(const ListSize&) const = default;
};

// Read tracked (the completion version): with no menu every field but row_height is 0.
ListSize list_size(const Ed& ed);
// The short text of the kind column ("fn", "var", ...).
std::string_view kind_mark(EditorCompletionKind kind);

// The popup, shown while completion is open.
kiv_core::element::builder::ElNode menu(const Ed& ed);
// The anchor element and the ghost-text layer, placed in the rows box relative to the overlay's
// origin.
kiv_core::element::builder::ElNode marks(const Ed& ed, view::OriginMemo origin);

}  // namespace kiv_base::editor::completion
