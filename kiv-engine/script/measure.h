#pragma once
// The advance width of a text drawn in a canvas font, as scripts measure canvas text.

#include "kiv-core/canvas/font.h"
#include "kiv-core/text/text_engine.h"

#include <string_view>

namespace kiv_engine::script {

// The width of `text` on one line in `font`; an empty text is 0 without asking the text engine.
double canvas_advance(kiv_core::text::TextEngine& engine, const kiv_core::canvas::CanvasFont& font,
                      std::string_view text);

}  // namespace kiv_engine::script
