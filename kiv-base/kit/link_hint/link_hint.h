#pragma once
// The hint that tells where a link leads: a small bubble below the link, shown while the pointer or
// keyboard focus rests on it, with the link's title (when it has one) over its address. The address
// shows who it leads to (scheme and host) in full and the rest shortened in the middle. Links and
// the views that show links in text place it as a child of the element it describes.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/shared_string.h"

#include <functional>
#include <optional>

namespace kiv_base::link_hint {

using kiv_core::element::SharedString;

// A reactive getter: what it reads is tracked wherever the hint uses it.
using TextGetter = std::function<std::optional<SharedString>()>;

// The overlay holding the hint, for the annotated element's children. `target` gives none while
// there is nothing to show (no target, or the link is disabled): the hint then stays closed. `far`
// puts the bubble further from its anchor.
kiv_core::element::builder::ElNode link_hint(TextGetter target, TextGetter title, bool far = false);

// The limit in characters of the address line.
inline constexpr size_t ADDRESS_BUDGET = 64;

}  // namespace kiv_base::link_hint
