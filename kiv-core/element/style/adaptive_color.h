#pragma once
// A colour with one value for the light and one for the dark appearance. Kept apart from the
// refinement so that the class engine's token maps can hold it without the element layer.

#include "kiv-core/color/color.h"
#include "kiv-core/style/color.h"

#include <cstdint>

namespace kiv_core::element::style {

struct AdaptiveColor {
    color::Hsla light;
    color::Hsla dark;

    // Two 0xRRGGBB colours with alpha 1 (bits above 24 ignored), light first.
    static AdaptiveColor rgb(uint32_t light, uint32_t dark);
    // One colour for both appearances.
    static AdaptiveColor from(const color::Rgba& rgba);
    static AdaptiveColor same(const color::Hsla& hsla) { return {hsla, hsla}; }
    // Both alphas multiplied by `factor` clamped to 0..1.
    AdaptiveColor opacity(float factor) const;
    // Light and dark equal bit for bit (so -0 and 0 differ): one colour serves both appearances.
    bool is_fixed() const { return light == dark; }
    // The packed colour of one appearance.
    ::kiv_core::style::Color packed(bool dark_appearance) const;
    bool operator==(const AdaptiveColor&) const = default;
};

}  // namespace kiv_core::element::style
