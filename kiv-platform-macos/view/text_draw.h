#pragma once
// The content layer's text drawing: a node view hands its state to the text module, which draws the
// laid-out lines the engine measured.

#include "kiv-host/canvas/canvas.h"

namespace kiv_platform_macos::view {

struct ViewState;

// Draws the node's text (nothing without one) with the canvas origin at the view's top-left.
void draw_text(kiv_host::canvas::Canvas2D& canvas, ViewState& state, float width, float height);

}  // namespace kiv_platform_macos::view
