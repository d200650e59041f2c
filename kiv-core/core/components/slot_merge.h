#pragma once
// What a slot passes to the node its content renders. A slot element carries accessibility,
// interaction and host attributes that belong on its target rather than on a node of its own; these
// pure operations split an attribute set into the half that stays and the half that passes, lay the
// slot's half over the target's own, and fold one property change into a passed half.

#include "kiv-core/element/builder/el_node.h"

#include <utility>

namespace kiv_core::core::components::slots {

using element::builder::Attrs;

// (kept, passed): the kept half holds the style, image, drawing, window, render place, class string,
// extra edges and the view settings that stay with the element; the passed half holds everything a
// slot shares with its target. Each half has the other's fields empty.
std::pair<Attrs, Attrs> split(const Attrs& attrs);

// The pass-through attributes a slot target shows: the slot's where it sets them, else the target's
// own; flags and state flags are joined, name lists united, and the slot's properties hide the
// target's properties of the same kind. Kept fields of the result are empty.
Attrs merged(const Attrs& own, const Attrs& slot);

// Folds one property change into a pass-through set; false (and the set unchanged) when the property
// is not one a slot passes, so that the caller applies it to the node in the ordinary way.
bool absorb(Attrs& passed, const ops::Prop& prop);

}  // namespace kiv_core::core::components::slots
