// The class system's contact with the CSS readers and the effect records.

#include "kiv-core/classes/effect_types.h"

#include "kiv-core/css/color.h"
#include "kiv-core/css/gradient.h"
#include "kiv-core/css/number.h"
#include "kiv-core/css/shadow.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/grid/grid.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::classes {

Color with_alpha_byte(Color c, float alpha) {
    float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    return Color((c.value & 0xFFFFFF00u) | uint32_t(std::lround(a * 255.0f)));
}

std::optional<float> css_amount(std::string_view text) { return css::amount(text); }
std::optional<float> css_angle(std::string_view text) { return css::angle(text); }
std::optional<Color> css_color(std::string_view text) { return css::color(text); }
std::optional<std::vector<effects::BoxShadow>> css_box_shadows(std::string_view text) { return css::box_shadows(text); }
bool css_is_current_color(std::string_view text) { return css::is_current_color(text); }
bool css_is_legacy_color(std::string_view text) { return css::is_legacy_color(text); }
std::string css_with_current_color(std::string_view text, Color color) { return css::with_current_color(text, color); }

std::optional<FlexShorthand> css_flex(std::string_view text) {
    auto flex = css::flex(text);
    if (!flex) return std::nullopt;
    return FlexShorthand{flex->grow, flex->shrink, flex->basis};
}

std::optional<std::string> css_gradient_error(std::string_view text) {
    if (css::gradient(text)) return std::nullopt;
    return std::string("not a CSS gradient");
}

std::string css_format_f32(float value) { return css::format_f32(value); }
std::string css_format_f64(double value) { return css::format_f64(value); }
std::optional<double> css_parse_f64(std::string_view text) { return css::parse_f64(text); }

std::optional<Placement> grid_placement(std::string_view text) { return grid::placement(text); }

TextShadow text_shadow_of(const effects::BoxShadow& layer) {
    return TextShadow{layer.color, layer.x, layer.y, layer.blur, true};
}

effects::Filter filter_of(uint8_t kind, float amount) {
    effects::Filter f;
    f.kind = effects::FilterKind(kind);
    f.amount = amount;
    return f;
}

effects::Filter drop_shadow_of(const effects::BoxShadow& layer) {
    effects::Filter f;
    f.kind = effects::FilterKind::DropShadow;
    f.x = layer.x;
    f.y = layer.y;
    f.blur = layer.blur;
    f.color = layer.color;
    return f;
}

Color shadow_color(const effects::BoxShadow& layer) { return layer.color; }
void set_shadow_color(effects::BoxShadow& layer, Color color) { layer.color = color; }
Color text_shadow_color(const TextShadow& layer) { return layer.color; }
void set_text_shadow_color(TextShadow& layer, Color color) { layer.color = color; }
float text_shadow_blur(const TextShadow& layer) { return layer.blur; }
float text_shadow_x(const TextShadow& layer) { return layer.offset_x; }
float text_shadow_y(const TextShadow& layer) { return layer.offset_y; }
bool is_drop_shadow(const effects::Filter& filter) { return filter.kind == effects::FilterKind::DropShadow; }
Color drop_shadow_color(const effects::Filter& filter) { return filter.color; }
void set_drop_shadow_color(effects::Filter& filter, Color color) { filter.color = color; }

effects::BoxShadow ring_layer(float spread, Color color, bool inset) {
    effects::BoxShadow layer;
    layer.spread = spread;
    layer.color = color;
    layer.inset = inset;
    return layer;
}

effects::GradientKind linear_angle(float radians) { return effects::GradientKind::linear(radians); }
effects::GradientKind linear_corner(bool right, bool bottom) { return effects::GradientKind::corner(right, bottom); }
effects::GradientKind radial_default() {
    return effects::GradientKind::radial(effects::RadialSize::FarthestCorner, false, 0.5f, 0.5f);
}
effects::GradientKind conic_from(float radians) { return effects::GradientKind::conic(radians, 0.5f, 0.5f); }

effects::KeyframeAnimation builtin_animation(uint8_t name, float duration, float delay, std::array<float, 4> timing) {
    effects::KeyframeAnimation a;
    a.name = effects::BuiltInAnimation(name);
    a.duration = duration;
    a.delay = delay;
    a.timing = timing;
    return a;
}

}  // namespace kiv_core::classes
