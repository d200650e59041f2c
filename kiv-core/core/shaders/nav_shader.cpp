// The transition shader of a page or dialog.

#include "kiv-core/core/shaders/shader_part.h"

#include "kiv-core/log/log.h"
#include "kiv-core/shader/layer.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_core::core {

namespace {

// A navigation transition plays this long when its spec names no duration.
constexpr uint32_t NAV_DEFAULT_MICROS = 350'000;
// The layer kind the platform draws navigation transitions with.
constexpr uint8_t NAV_LAYER_KIND = 2;

// The layer of a navigation transition: the compiled shader with the spec's uniforms packed into
// its block; uniforms it cannot take are told in `warnings`.
std::shared_ptr<const shader::ShaderLayer> nav_layer(const std::shared_ptr<const CompiledShader>& compiled,
                                                     const shader::ShaderUniforms& uniforms,
                                                     std::vector<std::string>& warnings) {
    auto layer = shader::ShaderLayer::create(std::dynamic_pointer_cast<const shader::Shader>(compiled), uniforms,
                                             warnings);
    layer.kind = NAV_LAYER_KIND;
    return std::make_shared<const shader::ShaderLayer>(std::move(layer));
}

// Milliseconds as whole microseconds, rounded half away from zero; negative or NaN counts as 0.
uint32_t nav_micros(float ms) {
    if (!(ms > 0.0f)) return 0;
    double micros = std::round(static_cast<double>(ms) * 1000.0);
    return micros >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(micros);
}

}  // namespace

ShaderResult ShaderPart::compile(std::string_view source) {
    if (!compiler) return tl::unexpected(ShaderError{"shaders are not available on this platform"});
    return cache.compile(*compiler, source);
}

void ShaderPart::set_nav_shader(Key key, std::optional<shader::NavShaderSpec> spec) {
    Node& n = m_nodes.node(key);
    if (!n.root_state()) {
        log::warn("js", "`transitionShader` is a page's or a dialog's; node {} is neither", n.id);
        return;
    }
    using Shown = std::pair<std::shared_ptr<const shader::ShaderLayer>, uint32_t>;
    std::optional<Shown> made;
    if (spec) {
        ShaderResult compiled = compile(std::string_view(spec->source));
        if (compiled) {
            std::vector<std::string> warnings;
            auto layer = nav_layer(*compiled, spec->uniforms, warnings);
            for (const std::string& w : warnings) log::warn("js", "the transitionShader of node {}: {}", n.id, w);
            made = Shown{std::move(layer), spec->duration_ms ? nav_micros(*spec->duration_ms) : NAV_DEFAULT_MICROS};
        } else {
            log::warn("js", "the transitionShader of node {}: {}", n.id, compiled.error().display());
        }
    }
    std::optional<Shown>& held = n.root_state()->nav_shader;
    bool same = !made && !held;
    if (made && held) same = made->second == held->second && *made->first == *held->first;
    if (same) return;
    held = std::move(made);
    mark_node(m_nodes, m_marked, m_recull, key, dirty::NAV_SHADER);
}

}  // namespace kiv_core::core
