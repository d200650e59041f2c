#pragma once
// What the utility-class system uses of the colour, CSS-reader and effect layers of the style module:
// colours, shadow and filter layers, gradient geometry, animations, and the readers of their CSS
// text. Keeping the contact surface this narrow keeps the class system's headers light.

#include "kiv-core/classes/css_bridge.h"
#include "kiv-core/effects/effects.h"
#include "kiv-core/effects/keywords.h"
#include "kiv-core/style/color.h"
#include "kiv-core/style/font.h"

#include "kiv-layout/style/grid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::classes {

using Color = style::Color;
using TextShadow = style::TextShadow;

inline Color color_of(uint32_t rgba) { return Color(rgba); }
inline uint32_t rgba_of(Color c) { return c.value; }
// Replaces the alpha byte with clamp(a, 0, 1) × 255, rounded (shadow layers with an alpha modifier).
Color with_alpha_byte(Color c, float alpha);

// Grid placements: a line (possibly negative), a span, a named line, auto.
using Placement = kiv_layout::GridPlacement;
std::optional<Placement> grid_placement(std::string_view text);

// CSS readers.
std::optional<float> css_amount(std::string_view text);
std::optional<float> css_angle(std::string_view text);
std::optional<Color> css_color(std::string_view text);
std::optional<std::vector<effects::BoxShadow>> css_box_shadows(std::string_view text);
bool css_is_current_color(std::string_view text);
bool css_is_legacy_color(std::string_view text);
std::string css_with_current_color(std::string_view text, Color color);
bool css_is_env_length(std::string_view text);
struct FlexShorthand {
    float grow = 0;
    float shrink = 1;
    std::optional<std::string> basis;
};
std::optional<FlexShorthand> css_flex(std::string_view text);
// Empty when the text is a gradient, else the reader's message.
std::optional<std::string> css_gradient_error(std::string_view text);
std::string css_format_f32(float value);
std::string css_format_f64(double value);
std::optional<double> css_parse_f64(std::string_view text);

// Effect layers.
TextShadow text_shadow_of(const effects::BoxShadow& layer);
effects::Filter filter_of(uint8_t kind, float amount);
effects::Filter drop_shadow_of(const effects::BoxShadow& layer);
Color shadow_color(const effects::BoxShadow& layer);
void set_shadow_color(effects::BoxShadow& layer, Color color);
Color text_shadow_color(const TextShadow& layer);
void set_text_shadow_color(TextShadow& layer, Color color);
float text_shadow_blur(const TextShadow& layer);
float text_shadow_x(const TextShadow& layer);
float text_shadow_y(const TextShadow& layer);
bool is_drop_shadow(const effects::Filter& filter);
Color drop_shadow_color(const effects::Filter& filter);
void set_drop_shadow_color(effects::Filter& filter, Color color);
effects::BoxShadow ring_layer(float spread, Color color, bool inset);
effects::GradientKind linear_angle(float radians);
effects::GradientKind linear_corner(bool right, bool bottom);
effects::GradientKind radial_default();
effects::GradientKind conic_from(float radians);
effects::KeyframeAnimation builtin_animation(uint8_t name, float duration, float delay, std::array<float, 4> timing);

}  // namespace kiv_core::classes
