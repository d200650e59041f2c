#pragma once
// What the graphical and the character-cell slider share: the thumb's pointer, focus,
// accessibility and action wiring, the pointer surface's listeners and the key bindings.

#include "kiv-base/slider/controller.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/shared_string.h"

#include <optional>

namespace kiv_base::slider {

struct SliderProps;

// Gives `view` the thumb's role, label, value, actions, focus, press and pointer listeners.
kiv_core::element::builder::View wire_thumb(kiv_core::element::builder::View view, const Ctl& ctl, Thumb thumb,
                                            SliderProps& props, Memo<bool> dragging);
// Makes `view` the pressable surface whose grants press the track.
kiv_core::element::builder::View wire_track(kiv_core::element::builder::View view, const Ctl& ctl);
// The signed movement along the axis of a responder translation.
double delta_of(const Ctl& ctl, float dx, float dy);

}  // namespace kiv_base::slider
