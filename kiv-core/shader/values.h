#pragma once
// The values of a shader node's props as the engine keeps them: the uniforms a script gives by name,
// the progress of a shader, the shader of a navigation transition and the key a transition node
// animates between. All compare by value, floats as floats.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/element/shared_string.h"

namespace kiv_core::shader {

// One uniform value: a number, a colour (packed RGBA, red in the top byte), an animated value (its
// node id) or a list of uniform values (lists nest at most two deep).
struct UniformValue {
    enum class Kind : uint8_t { Number, Color, Animated, List };
    Kind kind = Kind::Number;
    float number = 0;
    uint32_t bits = 0;  // the colour or the animated node id
    std::vector<UniformValue> list;

    static UniformValue of_number(float n);
    static UniformValue of_color(uint32_t rgba);
    static UniformValue of_animated(uint32_t node);
    static UniformValue of_list(std::vector<UniformValue> items);

    // Same kind and value: numbers as floats (NaN equals nothing), colours and animated values by
    // their 32 bits, lists item by item.
    friend bool operator==(const UniformValue& a, const UniformValue& b);
};

struct NamedUniform {
    element::SharedString name;
    UniformValue value;
    bool operator==(const NamedUniform&) const = default;
};

// The uniforms of a shader node, in the order the script object listed them.
using ShaderUniforms = std::vector<NamedUniform>;

// How far a shader has run: a constant, or the value of an animated node.
struct ShaderProgress {
    enum class Kind : uint8_t { Constant, Animated };
    Kind kind = Kind::Constant;
    float value = 0;    // Constant
    uint32_t node = 0;  // Animated

    static ShaderProgress constant(float value) { return {Kind::Constant, value, 0}; }
    static ShaderProgress animated(uint32_t node) { return {Kind::Animated, 0, node}; }
    friend bool operator==(const ShaderProgress& a, const ShaderProgress& b);
};

// The shader of a navigation transition: its source, uniforms and, when given, its length.
struct NavShaderSpec {
    element::SharedString source;
    ShaderUniforms uniforms;
    std::optional<float> duration_ms;
    bool operator==(const NavShaderSpec&) const = default;
};

// The key a transition node animates between: a text, a number or a boolean. Numbers are kept with
// -0 as 0 and every NaN as one NaN, and compare bit for bit, so a key of NaN equals itself and a
// re-render with the same key is never a change.
struct TransitionKey {
    enum class Kind : uint8_t { Text, Number, Bool };
    Kind kind = Kind::Text;
    std::string text;
    double number = 0;
    bool boolean = false;

    static TransitionKey of_text(std::string text);
    static TransitionKey of_number(double number);
    static TransitionKey of_bool(bool value);
    friend bool operator==(const TransitionKey& a, const TransitionKey& b);
};

}  // namespace kiv_core::shader
