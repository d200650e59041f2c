#pragma once
// Draws a node's prepared text into its content layer, and tells whether a new text would draw the
// same as the one shown. Texts are laid out with the platform text engine, on the main thread, at
// the rectangle the engine's layout gave them.

#include "kiv-host/canvas/canvas.h"

#include <memory>

namespace kiv_core::text {
class AttributedText;
}

namespace kiv_platform_macos::view {

struct ViewState;
struct DrawnText;

// Draws the node's text (nothing without one) with the canvas origin at the view's top-left.
void draw_text(kiv_host::canvas::Canvas2D& canvas, const ViewState& state, float width, float height);
// Whether `next` draws exactly like `current`.
bool draws_the_same(const DrawnText& current, const DrawnText& next);

}  // namespace kiv_platform_macos::view
