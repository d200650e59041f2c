#pragma once
// The element tree of one editor, built once when its view is made: a root holding the native
// vertical scroll host with the scrolled content layer (the hit-layer gutter and the rows box that
// takes every press, hover and drag, drawing only the active-line highlight), the text overlay that
// follows the scroll offset and draws the display gutter, the rows and every other layer, the
// overview ruler and the hidden input sink.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/view/layers.h"

#include "kiv-core/element/builder/el_node.h"

#include <cstdint>
#include <optional>

namespace kiv_base::editor::view {

kiv_core::element::builder::ElNode render(Ed ed);

// The text column of a layer (0 the scrolled content, 1 the overlay, whose text lies relative to
// the overlay's origin).
kiv_core::element::builder::ElNode text_area(const Ed& ed, int layer, OriginMemo origin);
// The box that holds a layer's rows and layers.
kiv_core::element::builder::ElNode rows_box(const Ed& ed, int layer, OriginMemo origin);

// The root height of an editor that sizes itself to its text: none while neither `minRows` nor
// `maxRows` is set; otherwise the rows it shows (at least `minRows`, 0 counting as 1, growing with
// the text up to `maxRows`, never below `minRows`) times the row height, plus `beyond` (what the
// content row holds past the rows, at least 0).
std::optional<float> sized_height(uint64_t row_count, float row_height, std::optional<uint32_t> min_rows,
                                  std::optional<uint32_t> max_rows, float beyond);

}  // namespace kiv_base::editor::view
