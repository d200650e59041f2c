// Properties of natively drawn content: native components on Native nodes, web views and video
// players, and shader nodes.

#include "kiv-core/core/props/props_dispatch.h"

#include "kiv-core/log/log.h"
#include "kiv-core/shader/layer.h"
#include "kiv-core/time/time.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

namespace {

namespace p = ops::prop;
namespace np = ops::native_prop;

template <class List, class Name>
auto find_name(List& list, const Name& name) {
    return std::find_if(list.begin(), list.end(), [&](const auto& entry) {
        if constexpr (requires { entry.first; })
            return entry.first == name;
        else
            return entry == name;
    });
}

void list_changed(ComponentState& state, const element::SharedString& name) {
    if (std::find(state.changed.begin(), state.changed.end(), name) == state.changed.end())
        state.changed.push_back(name);
}

using ShaderInputs = ShaderLayerInputs;

// The slots of a layer that an animator drives: its animated uniforms and an animated progress.
std::vector<uint32_t> input_slots(const ShaderInputs& inputs) {
    std::vector<uint32_t> slots;
    auto walk = [&](auto& self, const shader::UniformValue& value) -> void {
        if (value.kind == shader::UniformValue::Kind::Animated) slots.push_back(value.bits);
        for (const auto& item : value.list) self(self, item);
    };
    for (const auto& uniform : inputs.uniforms) walk(walk, uniform.value);
    if (inputs.progress.kind == shader::ShaderProgress::Kind::Animated) slots.push_back(inputs.progress.node);
    return slots;
}

// The layer option byte that tells the platform when the children are replaced by the shader's
// drawing: 0 never (a shader painting its own box under them), 1 and 3 always (effects), 2 while a
// transition runs.
uint8_t layer_mode(uint8_t sub_kind) {
    switch (sub_kind) {
    case 1: return 1;
    case 2:
    case 4: return 2;
    case 3: return 3;
    default: return 0;
    }
}

// The program a shader node draws: the one native code gave whole, else the one compiled from its
// source.
std::shared_ptr<const CompiledShader> drawn_program(const ShaderNode& s) {
    if (s.program) return s.program;
    return s.compiled;
}

// The layer a shader node draws with: its compiled shader (or the cross-fade) with the uniforms
// packed, the progress and the node's options. Uniforms the shader cannot take are logged.
std::shared_ptr<const shader::ShaderLayer> build_layer(const ShaderNode& s, const ShaderInputs& inputs,
                                                       uint32_t id) {
    std::shared_ptr<const shader::Shader> compiled =
        inputs.crossfade ? shader::crossfade() : std::dynamic_pointer_cast<const shader::Shader>(drawn_program(s));
    if (!compiled) return nullptr;
    std::vector<std::string> errors;
    auto layer = shader::ShaderLayer::create(std::move(compiled), inputs.uniforms, errors)
                     .with_progress(inputs.progress);
    for (const std::string& e : errors) log::warn("js", "the shader of node {}: {}", id, e);
    layer.paused = inputs.paused;
    layer.overflow = inputs.max_sample_offset;
    layer.kind = s.sub_kind;
    layer.mode = layer_mode(s.sub_kind);
    return std::make_shared<const shader::ShaderLayer>(std::move(layer));
}

}  // namespace

bool PropDispatch::native_components(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);
    if (auto* component = prop.get_if<p::Component>()) {
        if (!n.component()) return true;
        ComponentState& state = *n.component();
        if (state.name) {
            if (*state.name != component->value)
                log::warn("js", "a native component cannot change from `{}` to `{}`; render a new element",
                          std::string_view(*state.name), std::string_view(component->value));
            return true;
        }
        state.name = component->value;
        if (!n.created) return true;
        state.changed.clear();
        for (const auto& entry : state.props) state.changed.push_back(entry.first);
        core.mount.push_back(mount::item::NativeComponent{component->value, n.id});
        if (!state.number_names.empty()) {
            state.numbers_changed = true;
            core.mark(key, dirty::COMPONENT_PROPS | dirty::CONTENT);
        } else {
            core.mark(key, dirty::COMPONENT_PROPS);
        }
        return true;
    }
    if (auto* named = prop.get_if<p::ComponentProp>()) {
        if (!n.component()) return true;
        ComponentState& state = *n.component();
        const ops::NamedValue& v = named->value;
        auto at = find_name(state.props, v.name);
        // A hosted view takes JSON only: a script function counts as given, as null.
        const bool given = v.value || v.function;
        if (at == state.props.end()) {
            if (given) state.props.emplace_back(v.name, v.value ? v.value->json : element::Json());
        } else if (!given) {
            // Removal swaps the last entry in; the order of the rest is not kept.
            *at = std::move(state.props.back());
            state.props.pop_back();
        } else {
            at->second = v.value ? v.value->json : element::Json();
        }
        list_changed(state, v.name);
        core.mark(key, dirty::COMPONENT_PROPS);
        return true;
    }
    if (auto* number = prop.get_if<p::ComponentNumber>()) {
        if (!n.component()) return true;
        ComponentState& state = *n.component();
        const ops::NamedAnimated& v = number->value;
        auto name_at = find_name(state.number_names, v.name);
        if (name_at == state.number_names.end()) {
            if (!v.value) return true;
            state.number_names.push_back(v.name);
            state.numbers_changed = true;
            name_at = state.number_names.end() - 1;
        }
        auto index = static_cast<uint16_t>(name_at - state.number_names.begin());
        auto value_at = find_name(state.number_values, index);
        uint32_t bits = dirty::CONTENT;
        if (value_at != state.number_values.end()) {
            if (v.value) {
                value_at->second = *v.value;
            } else {
                state.number_values.erase(value_at);
                // The prop is no longer driven: its plain value, or its removal, goes out again.
                std::erase(state.bound, v.name);
                list_changed(state, v.name);
                bits |= dirty::COMPONENT_PROPS;
            }
        } else if (v.value) {
            state.number_values.emplace_back(index, *v.value);
            // From now on the animator drives the prop; its plain value is not sent beside it.
            if (!state.is_bound(v.name.view())) state.bound.push_back(v.name);
        }
        state.pack_numbers();
        core.mark(key, bits);
        return true;
    }
    return false;
}

bool PropDispatch::web_and_video(Core& core, Key key, const ops::Prop& prop) {
    auto* native = prop.get_if<p::Native>();
    if (!native) return false;
    const ops::NativeProp& setting = native->value;
    Node& n = core.node(key);

    if (auto* scrollable = setting.get_if<np::Scrollable>(); scrollable && n.scroll()) {
        mount::ScrollSettings settings =
            n.scroll()->settings ? *n.scroll()->settings : mount::ScrollSettings{};
        settings.scrollable = scrollable->value;
        n.scroll()->settings = std::make_shared<const mount::ScrollSettings>(std::move(settings));
        core.mark(key, dirty::SCROLL_SETTINGS);
        return true;
    }
    if (auto* disabled = setting.get_if<np::Disabled>()) set_disabled(core, key, disabled->value);
    if (!n.native()) return true;

    if (n.created && !n.native()->video) {
        // Read when the web view is made: a later change needs a new element.
        const mount::WebViewProps& web = n.native()->web;
        auto refuse_change = [&](std::string_view what) {
            log::warn("js", "a web view's {} read when it is made; render a new element to change it", what);
        };
        if (auto* incognito = setting.get_if<np::Incognito>()) {
            if (incognito->value != web.incognito) refuse_change("`incognito` is");
            return true;
        }
        if (auto* schemes = setting.get_if<np::UrlSchemes>()) {
            if (schemes->value != web.url_schemes) refuse_change("URL schemes are");
            return true;
        }
    }
    apply_native(*n.native(), setting);
    if (n.created) core.mark(key, dirty::NATIVE_PROPS);
    return true;
}

bool PropDispatch::shader(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);
    ShaderNode& s = *n.extras_mut().shader;
    if (auto* source = prop.get_if<p::Source>()) {
        if (source->value == s.source) return true;
        s.source = source->value;
        s.compiled.reset();
        s.program.reset();
        if (s.source) {
            ShaderResult result = core.compile(std::string_view(*s.source));
            if (result)
                s.compiled = *result;
            else
                log::warn("js", "the shader of node {}: {}", n.id, result.error().display());
        }
    } else if (auto* program = prop.get_if<p::Program>()) {
        s.source.reset();
        s.compiled.reset();
        s.program = program->value;
    } else if (auto* uniforms = prop.get_if<p::Uniforms>()) {
        s.uniforms = uniforms->value;
    } else if (auto* paused = prop.get_if<p::Paused>()) {
        s.paused = paused->value;
    } else if (auto* fallback = prop.get_if<p::Fallback>()) {
        s.fallback = static_cast<uint8_t>(fallback->value);
    } else if (auto* progress = prop.get_if<p::Progress>()) {
        s.progress = progress->value;
    } else if (auto* duration = prop.get_if<p::Duration>()) {
        s.duration = duration->value;
    } else if (auto* offset = prop.get_if<p::MaxSampleOffset>()) {
        s.max_sample_offset = std::isnan(offset->value) || offset->value < 0 ? 0.0f : offset->value;
    } else if (auto* transition_key = prop.get_if<p::TransitionKey>()) {
        s.key = transition_key->value;
    }

    // What the layer is made from: the program, or the built-in crossfade of a fading transition.
    ShaderInputs inputs;
    const std::shared_ptr<const CompiledShader> drawn = drawn_program(s);
    inputs.program = drawn.get();
    inputs.crossfade = !inputs.program && s.is_transition() && s.fallback == 0;
    bool has_layer = inputs.program || inputs.crossfade;
    if (has_layer) {
        inputs.uniforms = s.uniforms;
        inputs.progress = s.progress;
        inputs.paused = s.paused;
        inputs.max_sample_offset = s.max_sample_offset;
    }

    if (s.is_transition() && s.key != s.shown_key) {
        bool had_shown = s.shown_key.has_value();
        s.shown_key = s.key;
        // The very first key only records itself.
        float length_ms = s.duration ? std::max(*s.duration, 0.0f) : 300.0f;
        if (std::isnan(length_ms)) length_ms = 0.0f;
        if (had_shown && length_ms > 0 && has_layer) {
            auto nanos = static_cast<uint64_t>(std::llround(double(length_ms) * 1e6));
            core.mount.push_back(mount::item::ShaderTransition{time::Duration::from_nanos(nanos), n.id});
        }
    }

    auto* own = dynamic_cast<const shader::Shader*>(drawn.get());
    bool animates = has_layer && (inputs.progress.kind == shader::ShaderProgress::Kind::Animated ||
                                  !input_slots(inputs).empty() || (own && own->animated && !inputs.crossfade));
    if (animates)
        core.prop_world.animated_shaders.insert(key);
    else
        core.prop_world.animated_shaders.erase(key);

    // The node keeps the inputs its layer was last made from, to mark it only when they change.
    std::optional<ShaderInputs> made =
        has_layer ? std::optional<ShaderInputs>(std::move(inputs)) : std::nullopt;
    if (made == s.made_from) return true;
    uint32_t bits = dirty::SHADER;
    std::vector<uint32_t> slots_before = s.made_from ? input_slots(*s.made_from) : std::vector<uint32_t>{};
    std::vector<uint32_t> slots_after = made ? input_slots(*made) : std::vector<uint32_t>{};
    if (slots_before != slots_after) bits |= dirty::CONTENT;
    s.layer = made ? build_layer(s, *made, n.id) : nullptr;
    s.made_from = std::move(made);
    s.has_inputs = !slots_after.empty();
    core.mark(key, bits);
    return true;
}

}  // namespace kiv_core::core
