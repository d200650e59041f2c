#include "kiv-core/js/host/values.h"

#include "kiv-core/css/color.h"
#include "kiv-core/js/host/script_input.h"

#include <fmt/format.h>
#include "kiv-core/element/json.h"

#include <cmath>

namespace kiv_core::js::host_values {

namespace {

template <host::HostInput In>
kiv_core::element::Json json_at(const In& in, size_t depth, size_t& budget) {
    if (auto b = in.as_bool()) return *b;
    if (auto n = in.as_number()) return std::isfinite(*n) ? kiv_core::element::Json(*n) : kiv_core::element::Json(nullptr);
    if (auto s = in.as_string()) return std::string(*s);
    if (!in.is_list() && !in.is_object()) return nullptr;
    if (depth >= JSON_DEPTH) return nullptr;
    if (in.is_list()) {
        auto out = kiv_core::element::Json::array();
        for (const In& item : in.items()) {
            if (budget == 0) break;
            --budget;
            out.push_back(json_at(item, depth + 1, budget));
        }
        return out;
    }
    auto out = kiv_core::element::Json::object();
    for (const auto& [name, item] : in.entries()) {
        if (budget == 0) break;
        --budget;
        out[name] = json_at(item, depth + 1, budget);
    }
    return out;
}

}  // namespace

kiv_core::element::Json json_of(const host::JsonInput& in) {
    size_t budget = JSON_ENTRIES;
    return json_at(in, 0, budget);
}

template <host::HostInput In>
std::optional<shader::UniformValue> uniform_value(const In& in, int depth) {
    using shader::UniformValue;
    if (auto n = in.as_number()) return UniformValue::of_number(static_cast<float>(*n));
    if (auto s = in.as_string()) {
        if (auto c = css::color(*s)) return UniformValue::of_color(c->value);
        return std::nullopt;
    }
    if (auto node = in.animated_node()) return UniformValue::of_animated(*node);
    if (!in.is_list() || depth >= 2) return std::nullopt;
    std::vector<UniformValue> items;
    for (const In& item : in.items()) {
        auto value = uniform_value(item, depth + 1);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
    }
    return UniformValue::of_list(std::move(items));
}

template <host::HostInput In>
shader::ShaderUniforms uniforms(const In& in, std::vector<std::string>& warnings) {
    shader::ShaderUniforms out;
    if (!in.is_object()) return out;
    for (const auto& [name, value] : in.entries()) {
        if (auto decoded = uniform_value(value, 0))
            out.push_back({element::SharedString(name), std::move(*decoded)});
        else
            warnings.push_back(fmt::format("uniform `{}`: a number, a color, an animated value or a list of them", name));
    }
    return out;
}

template <host::HostInput In>
std::optional<shader::NavShaderSpec> nav_shader(const In& in, std::vector<std::string>& warnings) {
    if (!in.is_object()) return std::nullopt;
    const auto source = in.field("source");
    const auto text = source ? source->as_string() : std::nullopt;
    if (!text) return std::nullopt;
    shader::NavShaderSpec spec{element::SharedString(*text), {}, std::nullopt};
    if (auto given = in.field("uniforms")) spec.uniforms = uniforms(*given, warnings);
    if (auto duration = in.field("duration"))
        if (auto ms = duration->as_number()) spec.duration_ms = static_cast<float>(*ms);
    return spec;
}

template <host::HostInput In>
std::optional<shader::ShaderProgress> progress(const In& in) {
    if (auto n = in.as_number()) return shader::ShaderProgress::constant(static_cast<float>(*n));
    if (auto node = in.animated_node()) return shader::ShaderProgress::animated(*node);
    return std::nullopt;
}

template <host::HostInput In>
std::optional<shader::TransitionKey> transition_key(const In& in) {
    if (auto b = in.as_bool()) return shader::TransitionKey::of_bool(*b);
    if (auto n = in.as_number()) return shader::TransitionKey::of_number(*n);
    if (auto s = in.as_string()) return shader::TransitionKey::of_text(std::string(*s));
    return std::nullopt;
}

#define KIV_HOST_VALUE_DECODERS(In)                                                                              \
    template std::optional<shader::UniformValue> uniform_value<In>(const In&, int);                              \
    template shader::ShaderUniforms uniforms<In>(const In&, std::vector<std::string>&);                          \
    template std::optional<shader::NavShaderSpec> nav_shader<In>(const In&, std::vector<std::string>&);          \
    template std::optional<shader::ShaderProgress> progress<In>(const In&);                                      \
    template std::optional<shader::TransitionKey> transition_key<In>(const In&);
KIV_HOST_VALUE_DECODERS(host::JsonInput)
KIV_HOST_VALUE_DECODERS(host::ScriptInput)
#undef KIV_HOST_VALUE_DECODERS

}  // namespace kiv_core::js::host_values
