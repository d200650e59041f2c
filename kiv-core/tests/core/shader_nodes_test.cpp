// Shader nodes through the core with the source compiler: the layer they send carries the packed
// uniforms, the animated slots with their nodes, the progress and the node's options; uniforms the
// shader cannot take are logged; transitions without a program draw the cross-fade.

#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/shader/compile.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <bit>

namespace kiv_core::core_shader_nodes_test {
namespace kt = kiv_core::testing;
namespace p = ops::prop;
using element::SharedString;
using ops::Tag;
using shader::UniformValue;

namespace {

const char* TINTED =
    "struct Uniforms { tint: vec4f, speed: f32 }\n"
    "fn shade(uv: vec2f) -> vec4f { return uniforms.tint * kiv.progress; }\n";

struct ShaderNodes : ::testing::Test {
    kt::CoreHarness h;
    ShaderNodes() { h.core.shader_compiler = std::make_shared<shader::SourceCompiler>(); }

    void set(uint32_t id, ops::Prop prop) { h.prop(id, std::move(prop)); }
    const mount::item::ShaderLayer* sent(uint32_t id) {
        for (const auto& item : h.sink.last().items)
            if (auto* s = std::get_if<mount::item::ShaderLayer>(&item); s && s->id == id) return s;
        return nullptr;
    }
};

float word(const shader::ShaderLayer& layer, size_t i) { return std::bit_cast<float>(layer.uniforms.at(i)); }

TEST_F(ShaderNodes, AShaderSendsItsLayerWithTheUniformsPacked) {
    h.view(2, 1, 40, 40, Tag::ShaderEffect);
    set(2, p::Source{SharedString(TINTED)});
    set(2, p::Uniforms{{{SharedString("tint"), UniformValue::of_color(0x00ff00ff)},
                        {SharedString("speed"), UniformValue::of_animated(77)}}});
    set(2, p::Progress{shader::ShaderProgress::constant(0.5f)});
    set(2, p::MaxSampleOffset{6});
    set(2, p::Paused{true});
    EXPECT_EQ(h.commit({"ShaderLayer"}), "ShaderLayer #2\n");
    const auto* item = sent(2);
    ASSERT_TRUE(item && item->layer);
    const shader::ShaderLayer& layer = *item->layer;
    ASSERT_TRUE(layer.shader);
    EXPECT_EQ(layer.shader->source, TINTED);
    ASSERT_EQ(layer.uniforms.size(), 8u);
    EXPECT_EQ(word(layer, 0), 0.0f);
    EXPECT_EQ(word(layer, 1), 1.0f);
    EXPECT_EQ(word(layer, 3), 1.0f);
    EXPECT_EQ(layer.slots, (std::vector<shader::Slot>{{4, shader::Slot::F32}}));
    EXPECT_EQ(layer.nodes, std::vector<uint32_t>{77});
    EXPECT_EQ(layer.progress, 0.5f);
    EXPECT_EQ(layer.overflow, 6.0f);
    EXPECT_TRUE(layer.paused);
    EXPECT_EQ(layer.kind, 1);
    EXPECT_EQ(layer.mode, 1) << "an effect replaces its children";
    EXPECT_EQ(h.core.prop_world.animated_shaders.count(h.key(2)), 1u) << "an animated uniform drives it";
    const mount::item::AnimatedBindings* bindings = nullptr;
    for (const auto& item : h.sink.last().items)
        if (auto* b = std::get_if<mount::item::AnimatedBindings>(&item); b && b->id == 2) bindings = b;
    ASSERT_TRUE(bindings) << "the animated slot is bound for the animator";
    EXPECT_EQ(bindings->bindings, (std::vector<style::LiveBinding>{{5u, 77u}}))
        << "a uniform binding (kind 5) of slot 0 to node 77";

    set(2, p::Uniforms{{{SharedString("tint"), UniformValue::of_color(0xff0000ff)}}});
    h.commit();
    ASSERT_TRUE(sent(2) && sent(2)->layer);
    EXPECT_EQ(word(*sent(2)->layer, 0), 1.0f) << "new uniforms send a new layer";
    EXPECT_TRUE(sent(2)->layer->slots.empty());
}

TEST_F(ShaderNodes, UniformsTheShaderCannotTakeAreLoggedAndTheRestKept) {
    h.view(2, 1, 40, 40, Tag::Shader);
    log::Capture capture;
    set(2, p::Source{SharedString(TINTED)});
    set(2, p::Uniforms{{{SharedString("nope"), UniformValue::of_number(1)},
                        {SharedString("speed"), UniformValue::of_number(2)}}});
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"the shader of node 2: uniform `nope`: `struct Uniforms` has no such member"});
    h.commit();
    ASSERT_TRUE(sent(2) && sent(2)->layer);
    EXPECT_EQ(word(*sent(2)->layer, 4), 2.0f);
    EXPECT_EQ(sent(2)->layer->mode, 0) << "a plain shader draws under its children";
}

TEST_F(ShaderNodes, AShaderReadingTimeAnimatesByItself) {
    h.view(2, 1, 40, 40, Tag::Shader);
    set(2, p::Source{SharedString("fn shade(uv: vec2f) -> vec4f { return vec4f(fract(kiv.time)); }")});
    EXPECT_EQ(h.core.prop_world.animated_shaders.count(h.key(2)), 1u);
    set(2, p::Source{SharedString("fn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }")});
    EXPECT_EQ(h.core.prop_world.animated_shaders.count(h.key(2)), 0u);
}

TEST_F(ShaderNodes, ATransitionWithoutAProgramDrawsTheCrossFade) {
    h.view(2, 1, 40, 40, Tag::ShaderTransition);
    set(2, p::TransitionKey{shader::TransitionKey::of_text("a")});
    set(2, p::Progress{shader::ShaderProgress::animated(5)});
    h.commit();
    ASSERT_TRUE(sent(2) && sent(2)->layer);
    EXPECT_EQ(sent(2)->layer->shader, shader::crossfade());
    EXPECT_EQ(sent(2)->layer->mode, 2) << "children are replaced while the transition runs";
    EXPECT_EQ(sent(2)->layer->slots, (std::vector<shader::Slot>{{shader::PROGRESS_SLOT, shader::Slot::F32}}));
    EXPECT_EQ(sent(2)->layer->nodes, std::vector<uint32_t>{5});
}

TEST_F(ShaderNodes, ANavigationShaderKeepsItsUniforms) {
    h.create(2, Tag::Screen);
    h.prop(2, p::TransitionShader{shader::NavShaderSpec{SharedString(TINTED),
                                                        {{SharedString("speed"), UniformValue::of_number(3)}},
                                                        std::nullopt}});
    ASSERT_TRUE(h.node(2).root_state()->nav_shader);
    const auto& layer = *h.node(2).root_state()->nav_shader->first;
    EXPECT_EQ(word(layer, 4), 3.0f);
    EXPECT_EQ(layer.kind, 2);
}

}  // namespace
}  // namespace kiv_core::core_shader_nodes_test
