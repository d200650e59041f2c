#include "kiv-core/shader/values.h"

#include <bit>
#include <cmath>
#include <limits>

namespace kiv_core::shader {

UniformValue UniformValue::of_number(float n) { return UniformValue{Kind::Number, n, 0, {}}; }
UniformValue UniformValue::of_color(uint32_t rgba) { return UniformValue{Kind::Color, 0, rgba, {}}; }
UniformValue UniformValue::of_animated(uint32_t node) { return UniformValue{Kind::Animated, 0, node, {}}; }
UniformValue UniformValue::of_list(std::vector<UniformValue> items) {
    return UniformValue{Kind::List, 0, 0, std::move(items)};
}

bool operator==(const UniformValue& a, const UniformValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case UniformValue::Kind::Number: return a.number == b.number;
    case UniformValue::Kind::Color:
    case UniformValue::Kind::Animated: return a.bits == b.bits;
    case UniformValue::Kind::List: return a.list == b.list;
    }
    return false;
}

bool operator==(const ShaderProgress& a, const ShaderProgress& b) {
    if (a.kind != b.kind) return false;
    return a.kind == ShaderProgress::Kind::Constant ? a.value == b.value : a.node == b.node;
}

TransitionKey TransitionKey::of_text(std::string text) {
    return TransitionKey{Kind::Text, std::move(text), 0, false};
}

TransitionKey TransitionKey::of_number(double number) {
    if (std::isnan(number)) number = std::numeric_limits<double>::quiet_NaN();
    if (number == 0) number = 0;  // -0 too
    return TransitionKey{Kind::Number, {}, number, false};
}

TransitionKey TransitionKey::of_bool(bool value) { return TransitionKey{Kind::Bool, {}, 0, value}; }

bool operator==(const TransitionKey& a, const TransitionKey& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case TransitionKey::Kind::Text: return a.text == b.text;
    case TransitionKey::Kind::Number:
        return std::bit_cast<uint64_t>(a.number) == std::bit_cast<uint64_t>(b.number);
    case TransitionKey::Kind::Bool: return a.boolean == b.boolean;
    }
    return false;
}

}  // namespace kiv_core::shader
