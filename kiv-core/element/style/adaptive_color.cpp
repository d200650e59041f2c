#include "kiv-core/element/style/adaptive_color.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::element::style {

namespace {

color::Hsla from_rgb24(uint32_t rgb) {
    const float r = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    const float g = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>(rgb & 0xFF) / 255.0f;
    return color::Hsla::from(color::Rgba{r, g, b, 1.0f});
}

}  // namespace

AdaptiveColor AdaptiveColor::rgb(uint32_t light, uint32_t dark) {
    return {from_rgb24(light), from_rgb24(dark)};
}

AdaptiveColor AdaptiveColor::from(const color::Rgba& rgba) {
    const color::Hsla c = color::Hsla::from(rgba);
    return {c, c};
}

AdaptiveColor AdaptiveColor::opacity(float factor) const {
    const float f = std::isnan(factor) ? 0.0f : std::clamp(factor, 0.0f, 1.0f);
    AdaptiveColor out = *this;
    out.light.a *= f;
    out.dark.a *= f;
    return out;
}

::kiv_core::style::Color AdaptiveColor::packed(bool dark_appearance) const {
    return ::kiv_core::style::Color::from(dark_appearance ? dark : light);
}

}  // namespace kiv_core::element::style
