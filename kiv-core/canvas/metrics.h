#pragma once
// Canvas text measured through a text engine: the advance width of a string (trailing spaces
// included, which a line's measured width leaves out) and the vertical metrics of a line.

#include "kiv-core/canvas/font.h"

#include <string_view>

namespace kiv_core::text {
class TextEngine;
}

namespace kiv_core::canvas {

struct LineMetrics {
    float width = 0;
    float ascent = 0;
    float descent = 0;
    float line_height = 0;
    bool operator==(const LineMetrics&) const = default;
};

float advance(text::TextEngine& engine, const CanvasFont& font, std::string_view text);
// Ascent and descent of the first laid line, or 0.8 and 0.2 of the font size for an engine that lays
// out no lines; an empty text has the metrics of a space and no width.
LineMetrics line_metrics(text::TextEngine& engine, const CanvasFont& font, std::string_view text);

}  // namespace kiv_core::canvas
