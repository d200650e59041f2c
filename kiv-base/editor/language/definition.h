#pragma once
// Definition links: whether a range names a symbol (holds a word character), and the underline the
// rows box draws under the range an application answered a hover's definition request with.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/view/layers.h"

#include "kiv-core/element/builder/el_node.h"

#include <cstdint>
#include <utility>

namespace kiv_base::editor::definition {

// True when the text of the range holds a word character of the language (letters, digits, "_"
// and the language's extra word characters); an empty range is no symbol.
bool is_symbol(const State& st, std::pair<uint64_t, uint64_t> range);

// The region of link underlines in the rows box: while the controller's link holds a range, one
// 1-point line per visible row of it, a little below the text's middle, in the theme's primary
// colour (part `definitionLink`), never taking pointer events. Placed relative to the overlay's
// origin.
kiv_core::element::builder::ElNode link_marks(const Ed& ed, view::OriginMemo origin);

}  // namespace kiv_base::editor::definition
