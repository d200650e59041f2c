#pragma once
// The shader element: a native node painted by a user shader. Its tag says which of the shader
// nodes it is (a shader, an effect over its children, a transition between them, or the screen's
// effect or transition); its source is compiled by the engine, which keeps compiled shaders by their
// text, and its uniforms, pause and progress are node properties like every other setting.

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/ops/tag.h"

#include <utility>

namespace kiv_core::element::host {

class ShaderView : public builder::Builder<ShaderView>,
                   public builder::Element<ShaderView>,
                   public builder::Interactive<ShaderView>,
                   public builder::OnEvents<ShaderView>,
                   public builder::Accessible<ShaderView>,
                   public builder::ParentElement<ShaderView>,
                   public style::Styled<ShaderView> {
public:
    // A node of one of the five shader tags; any other tag makes a plain shader node.
    explicit ShaderView(ops::Tag tag = ops::Tag::Shader) {
        const bool shader_tag = tag == ops::Tag::Shader || tag == ops::Tag::ShaderEffect ||
                                tag == ops::Tag::ShaderTransition || tag == ops::Tag::ScreenEffect ||
                                tag == ops::Tag::ScreenTransition;
        node().tag = shader_tag ? tag : ops::Tag::Shader;
    }

    // The WGSL source of the node's `fn shade`.
    template <builder::IntoReactive<SharedString> A>
    ShaderView&& source(A&& text) && {
        set_reactive(node(), builder::reactive_of<SharedString>(std::forward<A>(text)),
                     [](SharedString t) { return Prop(ops::prop::Source{std::move(t)}); });
        return std::move(*this);
    }
    // A shader compiled beforehand (`shader::compile_source`), given whole in place of a source.
    ShaderView&& program(std::shared_ptr<const shader::Program> compiled) && {
        set(node(), Prop(ops::prop::Program{std::move(compiled)}));
        return std::move(*this);
    }
    // The values of the shader's `struct Uniforms` members, by name.
    template <builder::IntoReactive<shader::ShaderUniforms> A>
    ShaderView&& uniforms(A&& values) && {
        set_reactive(node(), builder::reactive_of<shader::ShaderUniforms>(std::forward<A>(values)),
                     [](shader::ShaderUniforms u) { return Prop(ops::prop::Uniforms{std::move(u)}); });
        return std::move(*this);
    }
    // A paused shader stops following the clock.
    template <builder::IntoReactive<bool> A>
    ShaderView&& paused(A&& on) && {
        set_reactive(node(), builder::reactive_of<bool>(std::forward<A>(on)),
                     [](bool p) { return Prop(ops::prop::Paused{p}); });
        return std::move(*this);
    }
    // The progress a transition's shader reads as `kiv.progress`: a number or an animated value.
    template <builder::IntoReactive<shader::ShaderProgress> A>
    ShaderView&& progress(A&& value) && {
        set_reactive(node(), builder::reactive_of<shader::ShaderProgress>(std::forward<A>(value)),
                     [](shader::ShaderProgress p) { return Prop(ops::prop::Progress{p}); });
        return std::move(*this);
    }
};

}  // namespace kiv_core::element::host
