#pragma once
// The style value grammar: from a key and a raw value to a parsed property value, with the shared
// pieces many keys use (lengths, percentages, environment lengths) and the special readers.

#include "kiv-core/style/value.h"

#include "kiv-core/geometry/units.h"

namespace kiv_core::style {

// The normal entry: null, currentColor, then the key's own reader.
StyleResult<PropertyValue> parse_value(StyleKey key, const StyleValue& value);
// The key's own reader; null gives the key's reset value.
StyleResult<PropertyValue> parse_inner(StyleKey key, const StyleValue& value);
StyleResult<PropertyValue> number_value(StyleKey key, float n);
// A definite length (or auto, when `length` is absent) as the key takes it.
StyleResult<PropertyValue> length_value(StyleKey key, std::optional<geometry::DefiniteLength> length);

// A length for the logical keys.
struct Len {
    enum class Kind : uint8_t { Points, Percent, Auto };
    Kind kind = Kind::Auto;
    float value = 0.0f;
    static StyleResult<Len> parse(const StyleValue& value);
    bool operator==(const Len&) const = default;
};

struct EnvLength {
    enum class Kind : uint8_t { Plain, Variable, None, Invalid };
    Kind kind = Kind::None;
    float points = 0.0f;
    EnvVar var = EnvVar::SafeAreaInsetTop;
    bool operator==(const EnvLength&) const = default;
};
// env() with one of five variables, optionally in calc() with one top-level " + ".
EnvLength env_length(std::string_view text);
float env_points(const StyleValue& value);

// The special readers.
StyleResult<std::optional<uint16_t>> font_weight(const StyleValue& value);
StyleResult<LineHeight> line_height(const StyleValue& value);
StyleResult<std::optional<float>> aspect_ratio(std::string_view text);
StyleResult<std::array<float, 4>> timing_function(const StyleValue& value);
std::optional<uint8_t> transition_properties(std::string_view text);
StyleResult<std::optional<Shared<std::vector<float>>>> dasharray(const StyleValue& value);
StyleResult<SvgPaint> svg_paint(const StyleValue& value);
std::optional<float> frame_rate(std::optional<float> rate);
// The one shadow a text keeps: the largest blur, the last of equals.
std::optional<TextShadow> choose_text_shadow(const std::vector<TextShadow>& shadows);

}  // namespace kiv_core::style
