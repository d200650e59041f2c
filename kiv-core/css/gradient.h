#pragma once
// CSS gradient functions (linear, radial, conic, their repeating forms, with an optional
// interpolation space) read into gradient records, and the "at" position words.

#include "kiv-core/css/color.h"
#include "kiv-core/effects/effects.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::css {

// A comma-separated list of gradients; the empty text and "none" give an empty list.
std::optional<std::vector<effects::Gradient>> gradients(std::string_view text);
std::optional<effects::Gradient> gradient(std::string_view text);

// Position keywords and amounts as (x, y) fractions of the box.
std::optional<std::pair<float, float>> position(const std::vector<std::string_view>& words);

// Fills missing fraction positions and, for spaces other than plain sRGB, inserts stops so that sRGB
// interpolation between neighbours stays within 1/255 of the requested interpolation.
std::vector<effects::GradientStop> interpolate_stops(std::vector<effects::GradientStop> stops, MixSpace space,
                                                     uint8_t hue_method);

}  // namespace kiv_core::css
