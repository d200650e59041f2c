// Compiling user shaders: the limits, the prelude's rules, the front end's parse and validation
// errors with their places in the author's text, the uniform block's layout and what a shader reads.

#include "kiv-core/shader/compile.h"
#include "kiv-core/shader/wgsl/wgsl.h"

#include <gtest/gtest.h>

namespace kiv_core::shader_compile_test {
using namespace kiv_core::shader;
using B = UniformType::Base;

namespace {

const char* PLAIN = "fn shade(uv: vec2f) -> vec4f {\n    return vec4f(uv, 0.0, 1.0);\n}\n";
const char* WHITE = "\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }";

std::string error_of(std::string_view source) {
    auto compiled = compile_source(source);
    return compiled ? std::string("compiled") : compiled.error().display();
}

TEST(ShaderCompile, APlainShadeCompilesWithNothingToBind) {
    auto compiled = compile_source(PLAIN);
    ASSERT_TRUE(compiled) << compiled.error().display();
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
    ASSERT_TRUE(s.glsl);
    EXPECT_TRUE(s.glsl->fragment.starts_with("#version 300 es\n"));
    EXPECT_EQ(s.glsl->textures.size(), 0u) << "a shader that samples nothing binds no picture";
}

TEST(ShaderCompile, TimeAndPicturesAreFoundAlongTheCallGraph) {
    struct Case {
        const char* source;
        bool animated;
        uint8_t samplers;
    };
    const Case cases[] = {
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(sin(kiv.time)); }", true, 0},
        {"fn shade(uv: vec2f) -> vec4f { return sample_backdrop(uv); }", false, SAMPLES_BACKDROP},
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(kiv.scale); }", false, 0},
        // A comment reads nothing, and neither does a function no stage calls.
        {"// kiv.time sample_to\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }", false, 0},
        {"fn unused() -> vec4f { return sample_to(vec2f(0.0)); }\nfn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         false, 0},
        // Through two calls, and straight from the texture.
        {"fn a(uv: vec2f) -> vec4f { return sample_content(uv); }\nfn b(uv: vec2f) -> vec4f { return a(uv); }\n"
         "fn shade(uv: vec2f) -> vec4f { return b(uv) + textureSampleLevel(kiv_to, kiv_sampler, uv, 0.0); }",
         false, SAMPLES_CONTENT | SAMPLES_TO},
        // A member named time on another value is not the clock.
        {"struct T { time: f32 }\nfn shade(uv: vec2f) -> vec4f { let t = T(1.0); return vec4f(t.time); }", false, 0},
    };
    for (const auto& c : cases) {
        auto compiled = compile_source(c.source);
        ASSERT_TRUE(compiled) << c.source << "\n" << compiled.error().display();
        EXPECT_EQ((*compiled)->animated, c.animated) << c.source;
        EXPECT_EQ((*compiled)->samplers, c.samplers) << c.source;
        EXPECT_EQ((*compiled)->reads_pictures, c.samplers != 0) << c.source;
    }
}

TEST(ShaderCompile, TheUniformBlockIsLaidOutByTheWgslRules) {
    struct Case {
        const char* block;
        std::vector<UniformField> fields;
        uint32_t size;
    };
    const Case cases[] = {
        {"struct Uniforms {\n  a: f32,\n  b: vec3f,\n  c: array<vec4f, 2>,\n}",
         {{"a", {B::F32, 0}, 0}, {"b", {B::Vec3f, 0}, 16}, {"c", {B::Vec4fArray, 2}, 32}},
         64},
        // Members pack into the gaps alignment leaves; the block rounds up to 16 bytes.
        {"struct Uniforms { x: u32, y: vec2<f32>, z: i32 }",
         {{"x", {B::U32, 0}, 0}, {"y", {B::Vec2f, 0}, 8}, {"z", {B::I32, 0}, 16}},
         32},
        {"struct Uniforms { v: vec3f, after: f32 }", {{"v", {B::Vec3f, 0}, 0}, {"after", {B::F32, 0}, 12}}, 16},
        {"struct Uniforms { @align(16) a: f32, @size(20) b: f32, c: f32 }",
         {{"a", {B::F32, 0}, 0}, {"b", {B::F32, 0}, 4}, {"c", {B::F32, 0}, 24}},
         32},
        // A named count and an alias.
        {"const N = 3u;\nalias Colors = array<vec4<f32>, N>;\nstruct Uniforms { colors: Colors }",
         {{"colors", {B::Vec4fArray, 3}, 0}},
         48},
    };
    for (const auto& c : cases) {
        auto compiled = compile_source(std::string(c.block) + WHITE);
        ASSERT_TRUE(compiled) << c.block << "\n" << compiled.error().display();
        EXPECT_EQ((*compiled)->fields, c.fields) << c.block;
        EXPECT_EQ((*compiled)->uniform_size, c.size) << c.block;
        EXPECT_NE((*compiled)->wgsl.find("@group(0) @binding(1) var<uniform> uniforms: Uniforms;"), std::string::npos);
    }
}

// Every refusal as its display form: the message with the line and byte column in the author's
// source, or the message alone when it has no place there.
TEST(ShaderCompile, RefusalsCarryTheirMessagesAndPlaces) {
    const std::pair<std::string, const char*> cases[] = {
        // The shape of a shader.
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
        {"fn shade(uv: vec2f, more: f32) -> vec4f { return vec4f(1.0); }",
         "1:1: `shade` takes the point's `uv: vec2f` and returns its color, a `vec4f`"},
        {"fn shade(uv: vec2<f32>) -> vec4<f32> { return vec4f(1.0); }", "compiled"},
        {"fn paint(uv: vec2f) -> vec4f { return vec4f(1.0); }",
         "a shader defines `fn shade(uv: vec2f) -> vec4f`, the color of each point of its box"},
        {"alias Uniforms = f32;\nconst struct_Uniforms = 1;" + std::string(WHITE), "compiled"},
        {"// struct Uniforms\n" + std::string(WHITE), "compiled"},
        {"var<private> struct_ = 1; /* */ alias Uniforms = f32;\nstruct\nUniforms2 { a: f32 }" + std::string(WHITE),
         "compiled"},
        // The uniform block.
        {"struct Uniforms {\n  m: mat4x4f,\n}" + std::string(WHITE),
         "1:1: uniform `m`: uniforms are `f32`, `i32`, `u32`, `vec2f`, `vec3f`, `vec4f` or `array<vec4f, N>`"},
        {"\nstruct Uniforms { big: array<vec4f, 257> }" + std::string(WHITE),
         "2:1: `Uniforms` takes 4112 bytes; at most 4096"},
        {"struct Uniforms { ok: array<vec4f, 256> }" + std::string(WHITE), "compiled"},
        {"struct Uniforms { flag: u32, i: vec2i }" + std::string(WHITE),
         "1:1: uniform `i`: uniforms are `f32`, `i32`, `u32`, `vec2f`, `vec3f`, `vec4f` or `array<vec4f, N>`"},
        // Validation of the uniform address space comes first.
        {"struct Uniforms { flag: bool }" + std::string(WHITE), "`bool` cannot be in a uniform buffer"},
        {"struct Uniforms { a: array<f32, 4> }" + std::string(WHITE),
         "in a uniform buffer an array's stride is a multiple of 16; `array<f32, 4>` has 4"},
        // Syntax: the translator's message at the offending token.
        {"fn shade(uv: vec2f) -> vec4f {\n  let a = 1.0;\n  retur vec4f(a);\n}", "3:9: expected an assignment, found `vec4f`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(1.0)\n}", "3:1: expected `;`, found `}`"},
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }\n$", "2:1: unexpected character `$`"},
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }\n/* never closed", "2:1: unterminated block comment"},
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(1.5x); }", "1:45: invalid numeric literal `1.5x`"},
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(a < b || c & d); }",
         "1:56: mixing `||` and `&` needs parentheses"},
        // A missing brace runs into the prelude: no place in the author's text.
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(1.0);", "expected an expression, found `struct`"},
        // Validation: names, types, statements.
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(missing);\n}", "2:16: no definition in scope for `missing`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let a = 1.0;\n  a = 2.0;\n  return vec4f(a);\n}",
         "3:3: this is not a `var`: it cannot be assigned"},
        {"fn shade(uv: vec2f) -> vec4f {\n  var a: f32 = 1u;\n  return vec4f(a);\n}", "2:16: `a` is a `f32`, not `u32`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec3f(uv, 1.0);\n}",
         "2:10: the returned value is a `vec4<f32>`, not `vec3<f32>`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  if (uv.x > 0.5) { return vec4f(1.0); }\n}",
         "1:1: `shade` does not return a value on every path"},
        {"fn shade(uv: vec2f) -> vec4f {\n  if (uv.x) { return vec4f(1.0); }\n  return vec4f(0.0);\n}",
         "2:6: an `if` condition is a `bool`, not `f32`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(uv.xq, 0.0, 1.0);\n}", "2:16: `vec2<f32>` has no component `xq`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(uv, 1.0);\n}", "2:10: `vec4<f32>` takes 4 components, not 3"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(kiv.colour);\n}", "2:16: `Kiv` has no member `colour`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  break;\n}", "2:3: `break` is inside a loop or a switch"},
        {"fn f(x: f32) -> f32 { return g(x); }\nfn g(x: f32) -> f32 { return f(x); }" + std::string(WHITE),
         "1:1: `f` calls itself: functions may not recurse"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let c = array<f32, 2>(1.0, 2.0);\n  return vec4f(c[2]);\n}",
         "3:18: index 2 is past the end of `array<f32, 2>`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(f16(1.0));\n}",
         "2:16: `f16` needs the `f16` extension, which shaders do not enable"},
        {"struct S { a: f32 }\nstruct S { b: f32 }" + std::string(WHITE), "2:1: redefinition of `S`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(dot(uv, 1.0));\n}",
         "2:16: the arguments of `dot` differ in type"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let k = kiv;\n  kiv.time = 1.0;\n  return vec4f(1.0);\n}",
         "3:3: this is not a `var`: it cannot be assigned"},
        // Derivatives belong to the fragment stage, which is the one that calls `shade`.
        {"fn wobble() -> f32 { return dpdx(kiv.time); }\nfn shade(uv: vec2f) -> vec4f { return vec4f(wobble()); }",
         "compiled"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(error_of(source), expected) << source;
}

TEST(ShaderCompile, NestingIsCappedWithAPlacedError) {
    std::string deep = "fn shade(uv: vec2f) -> vec4f {\n  return vec4f(";
    for (int i = 0; i < 100; ++i) deep += "(";
    deep += "1.0";
    for (int i = 0; i < 100; ++i) deep += ")";
    deep += ");\n}";
    EXPECT_EQ(error_of(deep), "2:78: nesting deeper than 64 levels");

    std::string blocks = "fn shade(uv: vec2f) -> vec4f {\n";
    for (int i = 0; i < 70; ++i) blocks += "{";
    for (int i = 0; i < 70; ++i) blocks += "}";
    blocks += "\nreturn vec4f(1.0); }";
    EXPECT_EQ(error_of(blocks), "2:64: nesting deeper than 64 levels");

    std::string shallow = "fn shade(uv: vec2f) -> vec4f {\n  return vec4f(";
    for (int i = 0; i < 20; ++i) shallow += "(";
    shallow += "1.0";
    for (int i = 0; i < 20; ++i) shallow += ")";
    shallow += ");\n}";
    EXPECT_EQ(error_of(shallow), "compiled");
}

TEST(ShaderCompile, OnlyTheWordsStructUniformsOutsideCommentsDeclareTheBlock) {
    EXPECT_FALSE(declares_uniforms("// struct Uniforms\n/* struct /* nested */ Uniforms */ fn shade() {}"));
    EXPECT_TRUE(declares_uniforms("struct Uniforms{ a: f32 }"));
    EXPECT_FALSE(declares_uniforms("struct UniformsX { a: f32 }"));
    EXPECT_TRUE(declares_uniforms("struct /* between */ Uniforms { a: f32 }"));
    EXPECT_FALSE(declares_uniforms("struct/**/_Uniforms { a: f32 }"));
    EXPECT_FALSE(declares_uniforms("structé Uniforms"));
}

TEST(ShaderCompile, SourcesOverTheLimitFailBeforeParsing) {
    std::string source(PLAIN);
    source.append(SOURCE_LIMIT - source.size(), ' ');
    EXPECT_EQ(error_of(source), "compiled") << "65,536 bytes are read";
    source.push_back(' ');
    auto compiled = compile_source(source);
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error().message, "a shader's source is at most 65536 bytes; this one has 65537");
    EXPECT_EQ(compiled.error().line, 0u);
}

TEST(ShaderCompile, ErrorsArePlacedByLineAndByteColumn) {
    const std::string source = "ab\ncd\nefghij";
    struct Case {
        size_t offset;
        uint32_t line, column;
    };
    for (const Case c : {Case{10, 3, 5}, Case{0, 1, 1}, Case{3, 2, 1}, Case{2, 1, 3}}) {
        const auto e = error_at("oops", source, true, c.offset);
        EXPECT_EQ(e.line, c.line) << c.offset;
        EXPECT_EQ(e.column, c.column) << c.offset;
    }
    EXPECT_EQ(error_at("oops", source, true, 10).display(), "3:5: oops");
    EXPECT_EQ(error_at("oops", source, false, 10).display(), "oops");
    // A syntax error at the fifth byte of the third line.
    auto compiled = compile_source("fn shade(uv: vec2f) -> vec4f {\n  let a = 1.0;\nlet ;\n  return vec4f(a);\n}");
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error().line, 3u);
    EXPECT_EQ(compiled.error().column, 5u);
    EXPECT_EQ(compiled.error().display(), "3:5: " + compiled.error().message);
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
    EXPECT_EQ(first->glsl->textures.size(), 2u);
}

// The emitted GLSL: every loop draws on the invocation's iteration budget, dynamic indices stay
// inside their arrays, and the blocks and textures are named for binding.
TEST(ShaderGlsl, LoopsAreCappedAndIndicesClamped) {
    auto compiled = compile_source(
        "struct Uniforms { colors: array<vec4f, 4>, n: i32 }\n"
        "fn shade(uv: vec2f) -> vec4f {\n"
        "  var c = vec4f(0.0);\n"
        "  loop { c.r += 0.1; continuing { break if c.r > 100.0; } }\n"
        "  for (var i = 0; i < 10; i++) { if (i == 3) { continue; } c += uniforms.colors[uniforms.n]; }\n"
        "  while (true) { }\n"
        "  return c + sample_content(uv);\n"
        "}");
    ASSERT_TRUE(compiled) << compiled.error().display();
    const std::string& fragment = (*compiled)->glsl->fragment;
    size_t loops = 0;
    for (size_t at = fragment.find("for (;;) {"); at != std::string::npos; at = fragment.find("for (;;) {", at + 1)) {
        ++loops;
        const size_t next = fragment.find('\n', at) + 1;
        EXPECT_NE(fragment.substr(next, fragment.find('\n', next) - next).find("if (--kiv_loop_budget < 0) break;"),
                  std::string::npos)
            << fragment;
    }
    EXPECT_EQ(loops, 3u) << fragment;
    EXPECT_NE(fragment.find(fmt::format("kiv_loop_budget = {};", wgsl::LOOP_BUDGET)), std::string::npos);
    EXPECT_NE(fragment.find("clamp(kuniforms.kn, 0, 3)"), std::string::npos) << fragment;
    const auto& glsl = *(*compiled)->glsl;
    ASSERT_EQ(glsl.blocks.size(), 2u);
    EXPECT_EQ(glsl.blocks[0].binding, 0u);
    EXPECT_EQ(glsl.blocks[1].binding, 1u);
    ASSERT_EQ(glsl.textures.size(), 1u);
    EXPECT_EQ(glsl.textures[0].binding, 3u);
}

}  // namespace
}  // namespace kiv_core::shader_compile_test
