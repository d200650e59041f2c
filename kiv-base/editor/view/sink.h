#pragma once
// The hidden native text input that receives the editor's keyboard and input-method text, placed
// at the primary caret (clamped to the viewport) so that a candidate window opens beside it; the
// composition overlay that shows marked text inline at the caret; and the placeholder of an empty
// editor.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/view/layers.h"

#include "kiv-core/element/builder/el_node.h"

#include <utility>

namespace kiv_base::editor::view {

kiv_core::element::builder::ElNode sink(const Ed& ed);
// The text being composed over the caret's row, placed relative to the overlay's origin.
kiv_core::element::builder::ElNode composition(const Ed& ed, OriginMemo origin);
kiv_core::element::builder::ElNode placeholder(const Ed& ed);

// The sink's top-left corner in root coordinates from the caret's (clamped to the viewport w × h,
// one row H high): the minimum is taken first, so a viewport lower than a row puts it at 0.
std::pair<float, float> sink_point_in(float x, float y, float width, float height, float row_height);

}  // namespace kiv_base::editor::view
