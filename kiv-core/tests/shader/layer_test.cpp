// Shader layers: uniforms packed into the block by the members' types, animated values as slots,
// the progress, and writing animated values later.

#include "kiv-core/shader/compile.h"
#include "kiv-core/shader/layer.h"

#include <gtest/gtest.h>

#include <bit>

namespace kiv_core::shader_layer_test {
using namespace kiv_core::shader;
using element::SharedString;
using V = UniformValue;

namespace {

std::shared_ptr<const Shader> with_block(const char* block) {
    auto compiled = compile_source(std::string(block) + "\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }");
    EXPECT_TRUE(compiled) << compiled.error().message;
    return compiled ? *compiled : nullptr;
}

float f(uint32_t word) { return std::bit_cast<float>(word); }

struct Made {
    ShaderLayer layer;
    std::vector<std::string> errors;
};

Made make(const std::shared_ptr<const Shader>& shader, ShaderUniforms uniforms) {
    Made m;
    m.layer = ShaderLayer::create(shader, uniforms, m.errors);
    return m;
}

ShaderUniforms one(const char* name, V value) { return {{SharedString(name), std::move(value)}}; }

TEST(ShaderLayerPacking, ScalarsAndColoursGoInByTheMembersTypes) {
    auto shader = with_block("struct Uniforms { tint: vec4f, whole: i32, count: u32, rgb: vec3f }");
    auto m = make(shader, {{SharedString("tint"), V::of_color(0xff000080)},
                           {SharedString("whole"), V::of_number(3.9f)},
                           {SharedString("count"), V::of_number(-1)},
                           {SharedString("rgb"), V::of_color(0x00ff00ff)}});
    EXPECT_TRUE(m.errors.empty());
    ASSERT_EQ(m.layer.uniforms.size(), 12u);
    EXPECT_EQ(f(m.layer.uniforms[0]), 1.0f);
    EXPECT_EQ(f(m.layer.uniforms[1]), 0.0f);
    EXPECT_EQ(f(m.layer.uniforms[2]), 0.0f);
    EXPECT_NEAR(f(m.layer.uniforms[3]), 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(int32_t(m.layer.uniforms[4]), 3);
    EXPECT_EQ(m.layer.uniforms[5], 0u) << "a negative count is 0";
    EXPECT_EQ(f(m.layer.uniforms[8]), 0.0f);
    EXPECT_EQ(f(m.layer.uniforms[9]), 1.0f);
    EXPECT_EQ(f(m.layer.uniforms[10]), 0.0f);
    EXPECT_TRUE(m.layer.slots.empty());
}

TEST(ShaderLayerPacking, ValuesATypeCannotTakeAreToldAndWriteNothing) {
    auto shader = with_block("struct Uniforms { tint: vec2f, n: f32, v3: vec3f, v4: vec4f }");
    const std::pair<ShaderUniforms, std::string> cases[] = {
        {one("tint", V::of_color(0xff000080)), "uniform `tint` is a `vec2f`: it takes 2 numbers"},
        {one("tint", V::of_number(1)), "uniform `tint` is a `vec2f`: it takes 2 numbers"},
        {one("tint", V::of_list({V::of_number(1)})), "uniform `tint` is a `vec2f`: it takes 2 numbers"},
        {one("n", V::of_list({V::of_number(1)})), "uniform `n` is a `f32`: it takes a number or an animated value"},
        {one("n", V::of_color(1)), "uniform `n` is a `f32`: it takes a number or an animated value"},
        {one("v3", V::of_number(1)), "uniform `v3` is a `vec3f`: it takes 3 numbers or a color"},
        {one("v4", V::of_list({V::of_number(1), V::of_number(2), V::of_color(3), V::of_number(4)})),
         "uniform `v4` is a `vec4f`: it takes 4 numbers or a color"},
        {one("foo", V::of_number(1)), "uniform `foo`: `struct Uniforms` has no such member"},
    };
    for (const auto& [uniforms, error] : cases) {
        auto m = make(shader, uniforms);
        EXPECT_EQ(m.errors, std::vector<std::string>{error}) << error;
        EXPECT_EQ(f(m.layer.uniforms[0]), 0.0f) << error;
        EXPECT_EQ(f(m.layer.uniforms[1]), 0.0f) << error;
    }
    auto none = make(with_block(""), one("foo", V::of_number(1)));
    EXPECT_EQ(none.errors, std::vector<std::string>{"uniform `foo`: the shader declares no `struct Uniforms`"});
}

TEST(ShaderLayerPacking, ArraysOfVec4fTakeColoursAndListsUpToTheirLength) {
    auto shader = with_block("struct Uniforms { palette: array<vec4f, 4> }");
    auto m = make(shader, one("palette", V::of_list({V::of_color(0xff0000ff),
                                                     V::of_list({V::of_number(0), V::of_number(1), V::of_number(0),
                                                                 V::of_number(1)})})));
    EXPECT_TRUE(m.errors.empty());
    const std::vector<float> expected{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(m.layer.uniforms.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(f(m.layer.uniforms[i]), expected[i]) << i;

    std::vector<V> five(5, V::of_color(0xffffffff));
    auto longer = make(shader, one("palette", V::of_list(five)));
    EXPECT_EQ(longer.errors, std::vector<std::string>{
                                 "uniform `palette` is a `array<vec4f, 4>`: it takes at most as many items as "
                                 "the array has"});
    auto partly = make(shader, one("palette", V::of_list({V::of_color(0xff0000ff), V::of_number(2)})));
    EXPECT_EQ(partly.errors, std::vector<std::string>{"uniform `palette` is a `array<vec4f, 4>`: it takes a list "
                                                      "of colors or of 4 numbers"});
    EXPECT_EQ(f(partly.layer.uniforms[0]), 1.0f) << "items before the refused one stay written";
    auto empty = make(shader, one("palette", V::of_list({})));
    EXPECT_TRUE(empty.errors.empty());
}

TEST(ShaderLayerPacking, AnimatedValuesBecomeSlotsAndWriteLater) {
    auto shader = with_block("struct Uniforms { a: f32, tint: vec4f, at: vec2f }");
    auto m = make(shader, {{SharedString("a"), V::of_animated(40)},
                           {SharedString("tint"), V::of_animated(41)},
                           {SharedString("at"), V::of_list({V::of_number(2), V::of_animated(42)})}});
    EXPECT_TRUE(m.errors.empty());
    EXPECT_EQ(m.layer.slots, (std::vector<Slot>{{0, Slot::F32}, {4, Slot::Rgba}, {9, Slot::F32}}));
    EXPECT_EQ(m.layer.nodes, (std::vector<uint32_t>{40, 41, 42}));
    EXPECT_EQ(f(m.layer.uniforms[8]), 2.0f);

    std::vector<uint32_t> words = m.layer.uniforms;
    ShaderLayer::write_slot(m.layer.slots, words, 0, SlotValue::of_number(0.5f));
    EXPECT_EQ(f(words[0]), 0.5f);
    ShaderLayer::write_slot(m.layer.slots, words, 1, SlotValue::of_color(0x00ff00ff));
    EXPECT_EQ(f(words[5]), 1.0f);
    ShaderLayer::write_slot(m.layer.slots, words, 1, SlotValue::of_number(float(0xff000000u)));
    EXPECT_EQ(f(words[4]), 1.0f) << "a number in a colour slot is a packed colour";
    EXPECT_EQ(f(words[5]), 0.0f);
    ShaderLayer::write_slot(m.layer.slots, words, 0, SlotValue::of_color(0xffffffff));
    EXPECT_EQ(f(words[0]), 0.0f) << "a colour in a number slot writes 0";
    const auto before = words;
    ShaderLayer::write_slot(m.layer.slots, words, 7, SlotValue::of_number(1));
    EXPECT_EQ(words, before) << "a slot beyond the list writes nothing";
}

TEST(ShaderLayerPacking, AnimatedProgressAddsTheProgressSlot) {
    auto shader = with_block("");
    std::vector<std::string> errors;
    auto constant = ShaderLayer::create(shader, {}, errors).with_progress(ShaderProgress::constant(0.25f));
    EXPECT_EQ(constant.progress, 0.25f);
    EXPECT_TRUE(constant.slots.empty());
    auto animated = ShaderLayer::create(shader, {}, errors).with_progress(ShaderProgress::animated(9));
    EXPECT_EQ(animated.progress, 0.0f);
    EXPECT_EQ(animated.slots, (std::vector<Slot>{{PROGRESS_SLOT, Slot::F32}}));
    EXPECT_EQ(animated.nodes, (std::vector<uint32_t>{9}));
    EXPECT_NE(constant, animated);
    EXPECT_EQ(ShaderLayer::create(shader, {}, errors).with_progress(ShaderProgress::constant(0.25f)), constant);
}

}  // namespace
}  // namespace kiv_core::shader_layer_test
