#include "kiv-platform-macos/view/text_draw.h"

#include "kiv-platform-macos/text/draw.h"

namespace kiv_platform_macos::view {

void draw_text(kiv_host::canvas::Canvas2D& canvas, ViewState& state, float width, float height) {
    text::draw(canvas, state, width, height);
}

}  // namespace kiv_platform_macos::view
