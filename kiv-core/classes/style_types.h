#pragma once
// Everything the utility-class system uses of the style module, in one place: the value types it
// stores (colours, shadow and filter layers, gradient geometry, animations, style keys and values)
// and the handful of readers, builders and setters it calls. Keeping the contact surface this
// narrow keeps the class system's headers light and its coupling to the style record visible.

#include "kiv-core/classes/effect_types.h"
#include "kiv-core/classes/style_deps.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::classes {

// A length as the utility grammars read it.
struct Length {
    enum class Kind : uint8_t { Px, Percent, Auto };
    Kind kind = Kind::Px;
    float value = 0;  // pixels, or a fraction (1.0 = 100 %)
    static Length px(float v) { return {Kind::Px, v}; }
    static Length percent(float v) { return {Kind::Percent, v}; }
    static Length automatic() { return {Kind::Auto, 0}; }
    friend bool operator==(const Length&, const Length&) = default;
};

// Style keys by their property name; an unknown name is a broken invariant of the class tables.
style::StyleKey key_of(std::string_view name);
std::string_view key_name(style::StyleKey key);

// Building property values through the key grammars.
std::optional<style::PropertyValue> parse_value(style::StyleKey key, std::string_view text);
std::optional<style::PropertyValue> parse_number_value(style::StyleKey key, float number);
std::optional<style::PropertyValue> parse_inner(style::StyleKey key, float number);
std::optional<style::PropertyValue> parse_inner(style::StyleKey key, std::string_view text);
std::optional<style::PropertyValue> length_value(style::StyleKey key, Length length);
style::PropertyValue null_value(style::StyleKey key);
style::PropertyValue initial_value(style::StyleKey key);
style::PropertyValue color_value(Color color);
// A paint for fill and stroke: kind 0 none, 1 the current colour, 2 a colour, -1 unset.
style::PropertyValue paint_value(int kind, Color color);
style::PropertyValue grid_equal_tracks(uint16_t n);
std::optional<style::PropertyValue> grid_template(std::string_view text);
style::PropertyValue placement_value(const Placement& placement);
style::PropertyValue placement_pair_value(const Placement& start, const Placement& end);
std::optional<style::PropertyValue> cursor_value(std::string_view text);
std::optional<style::PropertyValue> blend_mode_value(std::string_view text);
std::optional<style::PropertyValue> object_position_value(std::string_view text);
// A line height as a multiple of the font size.
style::PropertyValue line_height_multiple(float multiple);
// Letter spacing in em (a length relative to the font size).
style::PropertyValue em_spacing_value(float em);

// Inspecting property values and style declarations.
std::optional<Color> plain_color(const style::PropertyValue& value);
bool is_negative(const style::PropertyValue& value);
bool reads_current_color(const style::PropertyValue& value);
enum class StyleDeclForm : uint8_t { Value, Default, CurrentDefault };
StyleDeclForm style_decl_form(const style::StyleDecl& decl);
style::StyleKey style_decl_key(const style::StyleDecl& decl);
// The value a declaration carries (null for the current-colour default).
const style::PropertyValue* style_decl_value(const style::StyleDecl& decl);
// The value of a plain key-and-value declaration of `key`, else null.
const style::PropertyValue* plain_decl_value(const style::StyleDecl& decl, style::StyleKey key);
bool style_decl_reads_current_color(const style::StyleDecl& decl);
style::StyleDecl style_decl_of(style::StyleKey key, style::PropertyValue value);
size_t hash_property(const style::PropertyValue& value);
size_t hash_style_decl(const style::StyleDecl& decl);

// Writing the style record.
void apply_value(style::Style& style, style::StyleKey key, const style::PropertyValue& value);
void apply_style_decl(style::Style& style, const style::StyleDecl& decl);
void set_color(style::Style& style, style::StyleKey key, Color color);

// The composite fields of the style record that finishing the parts writes.
enum class TransformKind : uint8_t {
    TranslateXPx,
    TranslateXPercent,
    TranslateYPx,
    TranslateYPercent,
    Scale,
    ScaleX,
    ScaleY,
    Rotate,
    RotateX,
    RotateY,
    SkewX,
    SkewY,
};
struct TransformOp {
    TransformKind kind;
    float value;
};
struct GradientStop {
    float position;  // fraction of the gradient line
    Color color;
};
struct Transition {
    uint8_t properties = 31;
    float duration = 0;
    float delay = 0;
    std::array<float, 4> timing{};
};
void set_perspective(style::Style& style, std::optional<float> distance);
void set_transform(style::Style& style, uint8_t slot, const std::vector<TransformOp>& ops);
void set_box_shadows(style::Style& style, std::vector<effects::BoxShadow> layers);
void clear_background_images(style::Style& style);
// Interpolates the stops (mode 0 as given, 2 perceptually) and sets the gradient as the only image.
void set_background_gradient(style::Style& style, const std::vector<GradientStop>& stops,
                             const effects::GradientKind& kind, uint8_t mode);
void set_filters(style::Style& style, std::vector<effects::Filter> filters, bool backdrop);
void set_font_variant(style::Style& style, uint8_t bits);
void set_transition(style::Style& style, std::optional<Transition> transition);
// Absent: the explicit "no animation" value.
void set_animation(style::Style& style, const std::optional<effects::KeyframeAnimation>& animation);
void set_text_shadow(style::Style& style, std::optional<Color> color, std::optional<std::pair<float, float>> offset,
                     std::optional<float> radius);

}  // namespace kiv_core::classes
