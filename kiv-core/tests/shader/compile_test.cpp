// Compiling user shaders by their text: the limits, the prelude's rules, the uniform block's layout
// and what a shader reads.

#include "kiv-core/shader/compile.h"

#include <gtest/gtest.h>

namespace kiv_core::shader_compile_test {
using namespace kiv_core::shader;
using B = UniformType::Base;

namespace {

const char* PLAIN = "fn shade(uv: vec2f) -> vec4f {\n    return vec4f(uv, 0.0, 1.0);\n}\n";

std::string error_of(std::string_view source) {
    auto compiled = compile_source(source);
    return compiled ? std::string("compiled") : compiled.error().message;
}

TEST(ShaderCompile, APlainShadeCompilesWithNothingToBind) {
    auto compiled = compile_source(PLAIN);
    ASSERT_TRUE(compiled) << compiled.error().message;
    const Shader& s = **compiled;
    EXPECT_TRUE(s.fields.empty());
    EXPECT_EQ(s.uniform_size, 0u);
    EXPECT_FALSE(s.animated);
    EXPECT_EQ(s.samplers, 0);
    EXPECT_FALSE(s.reads_pictures);
    EXPECT_EQ(s.source, PLAIN);
    EXPECT_EQ(s.hash, core::shader_hash(PLAIN));
    EXPECT_TRUE(s.wgsl.starts_with(PLAIN));
    EXPECT_NE(s.wgsl.find("@fragment fn kiv_fragment"), std::string::npos);
    EXPECT_EQ(s.wgsl.find("@binding(1)"), std::string::npos) << "no uniform block, no binding 1";
}

TEST(ShaderCompile, TimeAndPicturesAreFoundWhereTheShaderReadsThem) {
    auto timed = compile_source("fn shade(uv: vec2f) -> vec4f { return vec4f(sin(kiv.time)); }");
    ASSERT_TRUE(timed);
    EXPECT_TRUE((*timed)->animated);
    auto backdrop = compile_source("fn shade(uv: vec2f) -> vec4f { return sample_backdrop(uv); }");
    ASSERT_TRUE(backdrop);
    EXPECT_EQ((*backdrop)->samplers, SAMPLES_BACKDROP);
    EXPECT_TRUE((*backdrop)->reads_pictures);
    auto commented = compile_source("// kiv.time sample_to\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }");
    ASSERT_TRUE(commented);
    EXPECT_FALSE((*commented)->animated) << "comments read nothing";
    EXPECT_EQ((*commented)->samplers, 0);
}

TEST(ShaderCompile, TheUniformBlockIsLaidOutByTheWgslRules) {
    auto compiled = compile_source(
        "struct Uniforms {\n  a: f32,\n  b: vec3f,\n  c: array<vec4f, 2>,\n}\n"
        "fn shade(uv: vec2f) -> vec4f { return uniforms.c[0]; }");
    ASSERT_TRUE(compiled) << compiled.error().message;
    const Shader& s = **compiled;
    const std::vector<UniformField> expected{
        {"a", {B::F32, 0}, 0}, {"b", {B::Vec3f, 0}, 16}, {"c", {B::Vec4fArray, 2}, 32}};
    EXPECT_EQ(s.fields, expected);
    EXPECT_EQ(s.uniform_size, 64u);
    EXPECT_NE(s.wgsl.find("@group(0) @binding(1) var<uniform> uniforms: Uniforms;"), std::string::npos);

    // Members pack into the gaps alignment leaves; the block rounds up to 16 bytes.
    auto small = reflect_uniforms("struct Uniforms { x: u32, y: vec2<f32>, z: i32 }");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->fields, (std::vector<UniformField>{{"x", {B::U32, 0}, 0}, {"y", {B::Vec2f, 0}, 8},
                                                         {"z", {B::I32, 0}, 16}}));
    EXPECT_EQ(small->size, 32u);
}

TEST(ShaderCompile, UniformBlocksBeyondTheRulesAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"struct Uniforms {\n  m: mat4x4f,\n}\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         "1:1: uniform `m`: uniforms are `f32`, `i32`, `u32`, `vec2f`, `vec3f`, `vec4f` or `array<vec4f, N>`"},
        {"\nstruct Uniforms { big: array<vec4f, 257> }\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         "2:1: `Uniforms` takes 4112 bytes; at most 4096"},
        {"struct Uniforms { ok: array<vec4f, 256> }\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         "compiled"},
        {"struct Uniforms { flag: bool }\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         "1:1: uniform `flag`: uniforms are `f32`, `i32`, `u32`, `vec2f`, `vec3f`, `vec4f` or `array<vec4f, N>`"},
    };
    for (auto [source, expected] : cases) EXPECT_EQ(error_of(source), expected) << source;
}

TEST(ShaderCompile, OnlyTheWordsStructUniformsOutsideCommentsDeclareTheBlock) {
    EXPECT_FALSE(declares_uniforms("// struct Uniforms\n/* struct /* nested */ Uniforms */ fn shade() {}"));
    EXPECT_TRUE(declares_uniforms("struct Uniforms{ a: f32 }"));
    EXPECT_FALSE(declares_uniforms("struct UniformsX { a: f32 }"));
    EXPECT_TRUE(declares_uniforms("struct /* between */ Uniforms { a: f32 }"));
}

TEST(ShaderCompile, SourcesOverTheLimitFailBeforeParsing) {
    std::string source(PLAIN);
    source.append(SOURCE_LIMIT - source.size(), ' ');
    EXPECT_EQ(error_of(source), "compiled") << "65,536 bytes are read";
    source.push_back(' ');
    EXPECT_EQ(error_of(source), "a shader's source is at most 65536 bytes; this one has 65537");
}

TEST(ShaderCompile, TheShapeOfAShaderIsChecked) {
    const std::pair<const char*, const char*> cases[] = {
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }\n@fragment fn main() -> @location(0) vec4f { return "
         "vec4f(1.0); }",
         "2:11: a shader declares no entry points (`main`): KIV calls `fn shade(uv: vec2f) -> vec4f`"},
        {"var<workgroup> w: f32;\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         "1:1: `w`: a shader's globals are `var<private>`; its inputs are `kiv` and `uniforms`"},
        {"var<private> w: f32;\nfn shade(uv: vec2f) -> vec4f { return vec4f(w); }", "compiled"},
        {"\n  fn shade(uv: vec3f) -> vec4f { return vec4f(1.0); }",
         "2:3: `shade` takes the point's `uv: vec2f` and returns its color, a `vec4f`"},
        {"fn shade(uv: vec2f) -> vec3f { return vec3f(1.0); }",
         "1:1: `shade` takes the point's `uv: vec2f` and returns its color, a `vec4f`"},
        {"fn shade(uv: vec2<f32>) -> vec4<f32> { return vec4f(1.0); }", "compiled"},
        {"fn paint(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         "a shader defines `fn shade(uv: vec2f) -> vec4f`, the color of each point of its box"},
    };
    for (auto [source, expected] : cases) EXPECT_EQ(error_of(source), expected) << source;
}

TEST(ShaderCompile, ErrorsArePlacedByLineAndByteColumn) {
    const std::string source = "ab\ncd\nefghij";
    EXPECT_EQ(error_at("oops", source, 10).message, "3:5: oops");
    EXPECT_EQ(error_at("oops", source, 0).message, "1:1: oops");
    EXPECT_EQ(error_at("oops", source, 3).message, "2:1: oops");
}

TEST(ShaderCompile, EqualTextsMakeTheSameShader) {
    auto a = compile_source(PLAIN);
    auto b = compile_source(PLAIN);
    auto c = compile_source("fn shade(uv: vec2f) -> vec4f {\n    return vec4f(uv, 1.0, 1.0);\n}\n");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(same_shader(*a, *b));
    EXPECT_FALSE(same_shader(*a, *c));
}

TEST(ShaderCompile, TheCrossFadeIsCompiledOnceAndBlendsTheTwoPictures) {
    auto first = crossfade();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, crossfade());
    EXPECT_EQ(first->source.size(), 95u);
    EXPECT_EQ(first->samplers, SAMPLES_FROM | SAMPLES_TO);
}

}  // namespace
}  // namespace kiv_core::shader_compile_test
