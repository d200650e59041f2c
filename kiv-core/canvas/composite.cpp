#include "kiv-core/canvas/composite.h"

namespace kiv_core::canvas {

const std::string_view COMPOSITE_KEYWORDS[COMPOSITE_COUNT] = {
    "source-over", "source-in",   "source-out", "source-atop", "destination-over", "destination-in",
    "destination-out", "destination-atop", "lighter", "copy", "xor", "multiply", "screen", "overlay",
    "darken", "lighten", "color-dodge", "color-burn", "hard-light", "soft-light", "difference",
    "exclusion", "hue", "saturation", "color", "luminosity",
};

std::optional<Composite> parse_composite(std::string_view keyword) {
    for (int i = 0; i < COMPOSITE_COUNT; ++i)
        if (COMPOSITE_KEYWORDS[i] == keyword) return static_cast<Composite>(i);
    return std::nullopt;
}

}  // namespace kiv_core::canvas
