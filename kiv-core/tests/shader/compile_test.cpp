// Compiling user shaders: the limits, the prelude's rules, the front end's parse and validation
// errors with their places in the author's text, the uniform block's layout and what a shader reads.

#include "kiv-core/shader/compile.h"
#include "kiv-core/shader/wgsl/wgsl.h"

#include <fmt/format.h>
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
        // A local, like a global, takes its type from its declaration or from its value.
        {"fn shade(uv: vec2f) -> vec4f {\n  var v;\n  return vec4f(1.0);\n}", "2:3: `v` needs a type or a value"},
        {"fn shade(uv: vec2f) -> vec4f {\n  var v: f32;\n  return vec4f(v);\n}", "compiled"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(error_of(source), expected) << source;
}

// Pointers, `bitcast` and matrices: what the language allows compiles, and every misuse is refused
// with its message at its place.
TEST(ShaderCompile, PointersBitcastAndMatricesFollowTheLanguagesRules) {
    const char* BOTH = "fn both(a: ptr<function, f32>, b: ptr<function, f32>) { *a = *b + 1.0; }\n";
    const char* READS = "fn sum(a: ptr<function, f32>, b: ptr<function, f32>) -> f32 { return *a + *b; }\n";
    const std::pair<std::string, const char*> cases[] = {
        // Pointers as parameters, names for places, and through members and indices.
        {"fn bump(p: ptr<function, f32>) { *p += 1.0; }\n"
         "fn shade(uv: vec2f) -> vec4f { var r = 0.0; bump(&r); return vec4f(r); }",
         "compiled"},
        {"struct P { a: f32, b: vec3f }\nfn shade(uv: vec2f) -> vec4f {\n"
         "  var s = P(1.0, vec3f(0.0));\n  let q = &s;\n  q.b = vec3f(1.0);\n  (*q).a = q.b.x;\n"
         "  var xs = array<f32, 3>();\n  let x = &xs[1];\n  *x = 2.0;\n  return vec4f(s.a, xs[1], 0.0, 1.0);\n}",
         "compiled"},
        {"var<private> g: vec4f;\nfn add(p: ptr<private, vec4f>) { *p += vec4f(0.5); }\n"
         "fn shade(uv: vec2f) -> vec4f { add(&g); return g; }",
         "compiled"},
        {"fn shade(uv: vec2f) -> vec4f { let k = &kiv; return vec4f(k.scale); }", "compiled"},
        {"fn shade(uv: vec2f) -> vec4f { var m = mat2x2f(); let c = &m[1]; c.x = 1.0; return vec4f(m[1], 0.0, 1.0); }",
         "compiled"},
        // Two pointers to one variable are fine while neither is written.
        {std::string(READS) + "fn shade(uv: vec2f) -> vec4f { var v = 1.0; return vec4f(sum(&v, &v)); }", "compiled"},
        {"fn shade(uv: vec2f) -> vec4f {\n  var v = 1.0;\n  var p = &v;\n  return vec4f(v);\n}",
         "3:3: `p`: a pointer is named by `let`; no variable holds one"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let v = 1.0;\n  let p = &v;\n  return vec4f(v);\n}",
         "3:11: `&` takes the address of a variable or of a part of one"},
        {"fn shade(uv: vec2f) -> vec4f {\n  var v = vec2f(0.0);\n  let p = &v.x;\n  return vec4f(v, 0.0, 1.0);\n}",
         "3:11: `&` cannot take the address of a vector's component"},
        {"fn shade(uv: vec2f) -> vec4f {\n  var v = vec2f(0.0);\n  let p = &v[1];\n  return vec4f(v, 0.0, 1.0);\n}",
         "3:11: `&` cannot take the address of a vector's component"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let v = 1.0;\n  return vec4f(*v);\n}", "3:16: `*` follows a pointer, not a `f32`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let k = &kiv;\n  k.time = 1.0;\n  return vec4f(1.0);\n}",
         "3:3: this is not a `var`: it cannot be assigned"},
        {"var<private> p: ptr<private, f32>;" + std::string(WHITE),
         "1:1: `p`: pointers live in functions, not at module scope"},
        {"fn f(k: ptr<uniform, Kiv>) -> f32 { return k.time; }" + std::string(WHITE),
         "1:6: a pointer parameter points into `function` or `private` memory, not `uniform`"},
        {"fn f(p: ptr<function, f32>) -> ptr<function, f32> { return p; }" + std::string(WHITE),
         "1:1: a function cannot return a `ptr<function, f32>`"},
        {"struct S { p: ptr<function, f32> }" + std::string(WHITE), "1:12: a struct member cannot be a `ptr<function, f32>`"},
        {"fn f(p: ptr<handle, f32>) {}" + std::string(WHITE), "1:13: unknown address space `handle`"},
        {"fn f(p: ptr<function, f32, read>) {}" + std::string(WHITE),
         "1:28: only pointers into `storage` take an access mode, not `function`"},
        {"fn f(p: ptr<function, ptr<function, f32>>) {}" + std::string(WHITE),
         "1:23: a pointer cannot point at a `ptr<function, f32>`"},
        // Overlapping pointers where one is written, directly or further down the calls.
        {std::string(BOTH) + "fn shade(uv: vec2f) -> vec4f {\n  var v = 1.0;\n  both(&v, &v);\n  return vec4f(v);\n}",
         "4:3: `both` gets two pointers to `v` and writes through one of them"},
        {std::string(BOTH) + "fn twice(x: ptr<function, f32>, y: ptr<function, f32>) { both(x, y); }\n"
         "fn shade(uv: vec2f) -> vec4f {\n  var v = 1.0;\n  twice(&v, &v);\n  return vec4f(v);\n}",
         "5:3: `twice` gets two pointers to `v` and writes through one of them"},
        {"var<private> g: f32;\nfn set(p: ptr<private, f32>) { *p = g + 1.0; }\n"
         "fn shade(uv: vec2f) -> vec4f {\n  set(&g);\n  return vec4f(g);\n}",
         "4:3: `set` uses `g` while it gets a pointer to it, and one of them writes"},
        {"var<private> g: f32;\nfn get(p: ptr<private, f32>) -> f32 { g = 2.0; return *p; }\n"
         "fn shade(uv: vec2f) -> vec4f {\n  return vec4f(get(&g));\n}",
         "4:16: `get` uses `g` while it gets a pointer to it, and one of them writes"},
        {"var<private> g: f32;\nfn read(p: ptr<private, f32>) -> f32 { return *p + g; }\n"
         "fn shade(uv: vec2f) -> vec4f { return vec4f(read(&g)); }",
         "compiled"},
        // bitcast.
        {"fn shade(uv: vec2f) -> vec4f {\n  let a = bitcast<f32>(0x3f000000u);\n  let b = bitcast<vec2u>(vec2i(-1, 2));\n"
         "  let c = bitcast<i32>(1);\n  let d = bitcast<u32>(2.0);\n  return vec4f(a, f32(b.y), f32(c), f32(d));\n}",
         "compiled"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(bitcast<vec3f>(1u), 1.0);\n}",
         "2:16: `bitcast` keeps the shape: a `u32` is not a `vec3<f32>`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(f32(bitcast<bool>(1u)));\n}",
         "2:20: `bitcast` gives an `i32`, `u32` or `f32` or a vector of them, not `bool`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(bitcast<f32>(true));\n}",
         "2:29: `bitcast` takes an `i32`, `u32` or `f32` or a vector of them, not `bool`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(bitcast(1u));\n}", "2:16: `bitcast` takes the type it gives: `bitcast<T>(e)`"},
        // Matrices: construction, products, columns, functions, constants and globals.
        {"const M = mat2x2f(2.0, 0.0, 0.0, 2.0);\nvar<private> n: mat3x2f;\n"
         "fn apply(m: mat2x2f, v: vec2f) -> vec2f { return m * v; }\n"
         "fn shade(uv: vec2f) -> vec4f {\n  var m = M * mat2x2<f32>(vec2f(1.0, 0.0), vec2f(0.0, 1.0));\n"
         "  m[1] = vec2f(0.5);\n  m += M;\n  let t = transpose(n) * 0.5;\n  let d = determinant(m);\n"
         "  return vec4f(apply(m, uv) * vec2f(1.0, 0.0) * m, t[1].y, d);\n}",
         "compiled"},
        {"struct material { shine: f32 }\nfn shade(uv: vec2f) -> vec4f { let m = material(0.5); return vec4f(m.shine); }",
         "compiled"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let m = mat2x2f(1.0, 0.0, 0.0, 1.0);\n  return vec4f(m * vec3f(1.0), 1.0);\n}",
         "3:16: `*` does not apply to `mat2x2<f32>` and `vec3<f32>`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let m = mat2x2f(1.0, 0.0, 0.0, 1.0);\n  return vec4f(f32(m == m));\n}",
         "3:20: `==` does not apply to `mat2x2<f32>` and `mat2x2<f32>`"},
        {"fn shade(uv: vec2f) -> vec4f {\n  return vec4f(determinant(mat2x3f()));\n}",
         "2:16: `determinant` takes a square matrix"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let m = mat2x2f(1.0);\n  return vec4f(1.0);\n}",
         "2:11: `mat2x2<f32>` takes 2 columns or 4 components"},
        {"fn shade(uv: vec2f) -> vec4f {\n  let m = mat2x2i();\n  return vec4f(1.0);\n}", "2:11: no type named `mat2x2i`"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(error_of(source), expected) << source;
}

// The time flag follows `kiv.time` through a pointer to `kiv`, not through a copy of it.
TEST(ShaderCompile, TimeReadThroughAPointerToKivAnimates) {
    const std::pair<const char*, bool> cases[] = {
        {"fn shade(uv: vec2f) -> vec4f { let k = &kiv; return vec4f(k.time); }", true},
        {"fn at(k: ptr<private, f32>) -> f32 { return *k; }\nfn shade(uv: vec2f) -> vec4f { let k = &kiv; return vec4f((*k).time); }", true},
        {"fn shade(uv: vec2f) -> vec4f { let k = &kiv; return vec4f(k.scale); }", false},
    };
    for (const auto& [source, animated] : cases) {
        auto compiled = compile_source(source);
        ASSERT_TRUE(compiled) << source << "\n" << compiled.error().display();
        EXPECT_EQ((*compiled)->animated, animated) << source;
    }
}

// A pointer names its place when it is made: an index changed afterwards does not move it.
TEST(ShaderGlsl, APointersIndexIsTakenWhenThePointerIsMade) {
    auto compiled = compile_source(
        "fn shade(uv: vec2f) -> vec4f {\n"
        "  var xs = array<f32, 3>();\n  var i = 1;\n  let p = &xs[i];\n  i = 2;\n  *p = 1.0;\n"
        "  return vec4f(xs[1]);\n}");
    ASSERT_TRUE(compiled) << compiled.error().display();
    const std::string& fragment = (*compiled)->glsl->fragment;
    const size_t taken = fragment.find("int kiv_at");
    ASSERT_NE(taken, std::string::npos) << fragment;
    EXPECT_LT(taken, fragment.find(" = 2;")) << fragment;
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

// Hostile depths: ten thousand levels of every kind of nesting, and runs of ten thousand operators,
// stop with a placed error rather than exhausting the stack. Each source stays under the size limit.
TEST(ShaderCompile, TenThousandLevelsStopWithAnError) {
    constexpr int N = 10'000;
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    auto shade_returning = [](const std::string& value) {
        return "fn shade(uv: vec2f) -> vec4f {\n  return vec4f(" + value + ");\n}";
    };
    auto in_body = [](const std::string& body) {
        return "fn shade(uv: vec2f) -> vec4f {\n  var a = array<f32, 2>();\n" + body + "\n  return vec4f(1.0);\n}";
    };
    struct Case {
        const char* what;
        std::string source;
        const char* message;
    };
    const Case cases[] = {
        {"parentheses", shade_returning(repeat("(", N) + "1.0" + repeat(")", N)), "nesting deeper than 64 levels"},
        {"negations", shade_returning(repeat("- ", N) + "1.0"), "nesting deeper than 64 levels"},
        {"calls", shade_returning(repeat("abs(", N) + "1.0" + repeat(")", N)), "nesting deeper than 64 levels"},
        {"indices", in_body("  a[" + repeat("i32(a[", N / 2) + "0" + repeat("])", N / 2) + "] = 1.0;"),
         "nesting deeper than 64 levels"},
        {"blocks", in_body(repeat("{", N) + repeat("}", N)), "nesting deeper than 64 levels"},
        {"loops", in_body(repeat("loop {", N / 2) + repeat("}", N / 2)), "nesting deeper than 64 levels"},
        {"else-if chain", in_body("  if (a[0] > 0.0) {}" + repeat(" else if (a[0] > 0.0) {}", N / 4)),
         "nesting deeper than 64 levels"},
        {"types", "alias T = " + repeat("array<", N / 4) + "f32" + repeat(", 1>", N / 4) + ";" + WHITE,
         "nesting deeper than 64 levels"},
        {"sums", shade_returning(repeat("1.0 + ", N) + "1.0"), "more than 256 operations in a row"},
        {"products", shade_returning(repeat("1.0 * ", N) + "1.0"), "more than 256 operations in a row"},
        {"members", "fn shade(uv: vec2f) -> vec4f {\n  return vec4f(uv" + repeat(".xy", N) + ", 0.0, 1.0);\n}",
         "more than 256 operations in a row"},
        {"bitwise", shade_returning("f32(1u" + repeat(" | 1u", N) + ")"), "more than 256 operations in a row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.source.size(), SOURCE_LIMIT);
        auto compiled = compile_source(c.source);
        ASSERT_FALSE(compiled);
        EXPECT_EQ(compiled.error().message, c.message);
        EXPECT_NE(compiled.error().line, 0u) << "the error is placed in the author's text";
    }

    // Constants and structs defined by each other, and a long chain of calls: within the size limit,
    // and refused or compiled without exhausting the stack.
    std::string constants;
    for (int i = 2'000; i > 0; --i) constants += fmt::format("const c{} = c{} + 1;\n", i, i - 1);
    constants += "const c0 = 1;";
    EXPECT_EQ(error_of(constants + WHITE), "129:15: expressions nest deeper than 256 levels");
    std::string calls = "fn g0() -> f32 { return 1.0; }\n";
    for (int i = 1; i < 1'500; ++i) calls += fmt::format("fn g{}() -> f32 {{ return g{}(); }}\n", i, i - 1);
    calls += "fn shade(uv: vec2f) -> vec4f { return vec4f(g1499()); }";
    ASSERT_LE(calls.size(), SOURCE_LIMIT);
    EXPECT_EQ(error_of(calls), "compiled");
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
