#pragma once
// A component's children prop placed in its view: the prop stands for the children the component
// was given, wherever the view puts it.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/prop.h"

namespace kiv_core::element::prop {

// The element that stands for the component's children. The prop is read untracked, so the view
// that places it does not re-run when it changes, but a dead prop still stops with its fatal error.
builder::ElNode into_element(const Prop<builder::Children>& children);

}  // namespace kiv_core::element::prop
