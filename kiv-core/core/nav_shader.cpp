// The transition shader of a page or dialog, and the property hooks whose services the node store
// owns itself (status bars, input accessories, navigation shaders).

#include "kiv-core/core/core.h"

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

// The layer of a navigation transition: the compiled shader with a zeroed uniform block. The
// compiled shader does not list the members of its `struct Uniforms`, so named uniforms stay at
// zero; a shader without a uniform block is told about every uniform the spec names.
std::shared_ptr<const shader::ShaderLayer> nav_layer(const std::shared_ptr<const CompiledShader>& compiled,
                                                     const shader::ShaderUniforms& uniforms,
                                                     std::vector<std::string>& warnings) {
    auto layer = std::make_shared<shader::ShaderLayer>();
    layer->shader = std::dynamic_pointer_cast<const shader::Shader>(compiled);
    layer->kind = NAV_LAYER_KIND;
    uint32_t block = layer->shader ? layer->shader->uniform_size : 0;
    layer->uniforms.assign(block / 4, 0u);
    if (block == 0)
        for (const shader::NamedUniform& u : uniforms)
            warnings.push_back(
                fmt::format("uniform `{}`: the shader declares no `struct Uniforms`", std::string_view(u.name)));
    return layer;
}

bool same_layer(const shader::ShaderLayer& a, const shader::ShaderLayer& b) {
    return a.shader == b.shader && a.slots == b.slots && a.uniforms == b.uniforms && a.overflow == b.overflow &&
           a.progress == b.progress && a.paused == b.paused && a.mode == b.mode && a.kind == b.kind;
}

// Milliseconds as whole microseconds, rounded half away from zero; negative or NaN counts as 0.
uint32_t nav_micros(float ms) {
    if (!(ms > 0.0f)) return 0;
    double micros = std::round(static_cast<double>(ms) * 1000.0);
    return micros >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(micros);
}

}  // namespace

void Core::set_nav_shader(Key key, std::optional<shader::NavShaderSpec> spec) {
    Node& n = node(key);
    if (!n.root_state) {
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
            log::warn("js", "the transitionShader of node {}: {}", n.id, compiled.error().message);
        }
    }
    std::optional<Shown>& held = n.root_state->nav_shader;
    bool same = !made && !held;
    if (made && held) same = made->second == held->second && same_layer(*made->first, *held->first);
    if (same) return;
    held = std::move(made);
    mark(key, dirty::NAV_SHADER);
}

void Core::connect_core_hooks() {
    PropHooks& hooks = prop_world.hooks;
    if (!hooks.set_nav_shader)
        hooks.set_nav_shader = [this](Key key, std::optional<shader::NavShaderSpec> spec) {
            set_nav_shader(key, std::move(spec));
        };
    if (!hooks.set_status_bar)
        hooks.set_status_bar = [this](Key key, std::optional<ops::StatusBarSetting> setting) {
            // The low byte is the style (255: none), bit 8 the hidden flag.
            uint16_t packed = 0x00FF;
            if (setting)
                packed = static_cast<uint16_t>(static_cast<uint8_t>(setting->style.value_or(ops::StatusBarStyle::Default)) |
                                               (setting->hidden.value_or(false) ? 0x100 : 0));
            set_status_bar(key, packed);
        };
    if (!hooks.accessory_attached)
        hooks.accessory_attached = [this](Key key, bool attached) { accessory_attached(key, attached); };
}

}  // namespace kiv_core::core
