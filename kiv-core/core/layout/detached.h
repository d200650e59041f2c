#pragma once
// Roots laid out apart from their parent (screens, modals, header items, accessories, overlays and
// fixed views).

#include "kiv-layout/style/style.h"

namespace kiv_core::core {

// The style of an overlay's or fixed view's root for the room it has: exactly that size, no
// insets, limits, margins, paddings or borders, left to right.
kiv_layout::Style overlay_root_style(float width, float height);

}  // namespace kiv_core::core
