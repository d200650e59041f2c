#include "kiv-core/log/log.h"
#include "kiv-core/shader/compile.h"
#include "kiv-core/shader/wgsl/wgsl.h"
#include "kiv-engine/shader/view.h"
#include "kiv-engine/tests/shader_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <span>

namespace kiv_engine::shader {
namespace {

using kiv_core::log::Capture;
using testing::FakeInstance;
using testing::GpuFixture;
using testing::make_layer;
using testing::make_shader;

TEST(ShaderRendererTest, WithoutAdapterOrDeviceThereIsNoRendererAndShadersAreOff) {
    struct Case {
        std::optional<std::string> adapter_error, device_error;
        std::string warning;
    };
    const Case cases[] = {
        {"none found", std::nullopt, "shaders: no GPU adapter (none found); shader views draw nothing"},
        {std::nullopt, "out of memory",
         "shaders: no GPU device on Fake (out of memory); shader views draw nothing"},
    };
    for (const Case& c : cases) {
        Capture log;
        FakeInstance instance;
        instance.adapter_error = c.adapter_error;
        instance.adapter->device_error = c.device_error;
        EXPECT_EQ(Renderer::create(instance, false), nullptr);
        EXPECT_EQ(log.messages(LOG_TARGET), std::vector<std::string>{c.warning});
        EXPECT_TRUE(NO_GPU.load());
    }
}

// This build draws with OpenGL ES through EGL; without a GPU Mesa's software rasteriser does.
TEST(ShaderRendererTest, ThisBuildDrawsShadersWithOpenGlEs) {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    auto renderer = Renderer::create(false);
    ASSERT_NE(renderer, nullptr);
    struct Case {
        const char* source;
        // Straight colours of the top-left and bottom-right pixels of a 4 × 2 frame.
        std::array<uint8_t, 4> top_left, bottom_right;
    };
    const Case cases[] = {
        // uv runs down the box: the first row is the top.
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(uv.x, 0.0, 1.0 - uv.y, 1.0); }", {32, 0, 191, 255},
         {223, 0, 64, 255}},
        // A loop that never ends stops at the iteration budget; the colour is what it reached.
        {"fn shade(uv: vec2f) -> vec4f { var n = 0.0; loop { n += 1.0; } return vec4f(0.0, 1.0, 0.0, 1.0); }",
         {0, 255, 0, 255}, {0, 255, 0, 255}},
        {"fn shade(uv: vec2f) -> vec4f { var n = 0u; while (n >= 0u) { n++; } return vec4f(f32(n) / 65536.0, 0.0, 0.0, 1.0); }",
         {255, 0, 0, 255}, {255, 0, 0, 255}},
        // Premultiplied output: half-transparent white.
        {"fn shade(uv: vec2f) -> vec4f { return vec4f(1.0, 1.0, 1.0, 0.5); }", {128, 128, 128, 128},
         {128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        auto compiled = kiv_core::shader::compile_source(c.source);
        ASSERT_TRUE(compiled) << compiled.error().display();
        ShaderView view;
        view.set_layer(make_layer(*compiled), clock.now());
        view.set_size(4, 2, 1);
        ASSERT_TRUE(view.render(*renderer, clock.now())) << c.source;
        const auto pixels = view.frame().packed();
        ASSERT_EQ(pixels.size(), 4u * 2 * 4);
        auto near = [](std::span<const uint8_t> got, const std::array<uint8_t, 4>& want) {
            for (int i = 0; i < 4; ++i)
                if (std::abs(int(got[size_t(i)]) - int(want[size_t(i)])) > 2) return false;
            return true;
        };
        EXPECT_TRUE(near(std::span(pixels).subspan(0, 4), c.top_left)) << c.source;
        EXPECT_TRUE(near(std::span(pixels).subspan(pixels.size() - 4, 4), c.bottom_right)) << c.source;
    }
}

// Two windows each draw with a renderer of their own; one closing leaves the other drawing.
TEST(ShaderRendererTest, ARendererEndingLeavesAnotherDrawing) {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    auto compiled = kiv_core::shader::compile_source("fn shade(uv: vec2f) -> vec4f { return vec4f(0.0, 1.0, 0.0, 1.0); }");
    ASSERT_TRUE(compiled) << compiled.error().display();
    auto draws_green = [&](Renderer& renderer) {
        ShaderView view;
        view.set_layer(make_layer(*compiled), clock.now());
        view.set_size(2, 2, 1);
        if (!view.render(renderer, clock.now())) return false;
        const auto pixels = view.frame().packed();
        return pixels.size() == 2u * 2 * 4 && pixels[0] == 0 && pixels[1] == 255 && pixels[2] == 0;
    };
    auto first = Renderer::create(false);
    auto second = Renderer::create(false);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(draws_green(*first));
    EXPECT_TRUE(draws_green(*second));
    first.reset();
    EXPECT_TRUE(draws_green(*second));
    // And a renderer made afterwards draws too.
    auto third = Renderer::create(false);
    ASSERT_TRUE(third);
    EXPECT_TRUE(draws_green(*third));
}

// Pointers, `bitcast` and matrices as Mesa draws them: each shader paints one colour that only the
// language's own meaning gives.
TEST(ShaderRendererTest, PointersBitcastAndMatricesAreDrawnAsTheLanguageMeans) {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    auto renderer = Renderer::create(false);
    ASSERT_NE(renderer, nullptr);
    struct Case {
        const char* what;
        const char* source;
        std::array<uint8_t, 4> colour;  // premultiplied, as drawn
    };
    const Case cases[] = {
        {"a pointer parameter writes the caller's variable",
         "fn bump(p: ptr<function, f32>, by: f32) { *p = *p + by; }\n"
         "fn shade(uv: vec2f) -> vec4f { var r = 0.25; bump(&r, 0.5); return vec4f(r, 0.0, 0.0, 1.0); }",
         {191, 0, 0, 255}},
        {"a pointer keeps the element it was made for; members and indices go through pointers",
         "struct Pair { a: f32, b: vec3f }\n"
         "fn shade(uv: vec2f) -> vec4f {\n"
         "  var xs = array<f32, 3>(0.0, 0.0, 0.0);\n  var i = 1;\n  let p = &xs[i];\n  i = 2;\n  *p = 1.0;\n"
         "  var s = Pair(0.0, vec3f(0.0));\n  let q = &s;\n  q.b = vec3f(0.0, 0.5, 0.0);\n  (*q).a = xs[2];\n"
         "  return vec4f(xs[1], q.b.y + s.a, xs[2], 1.0);\n}",
         {255, 128, 0, 255}},
        {"a pointer to a private global, passed down two calls",
         "var<private> total: vec4f;\n"
         "fn add(p: ptr<private, vec4f>, c: vec4f) { *p += c; }\n"
         "fn add_twice(p: ptr<private, vec4f>, c: vec4f) { add(p, c); add(p, c); }\n"
         "fn shade(uv: vec2f) -> vec4f { add_twice(&total, vec4f(0.0, 0.0, 0.5, 0.5)); return total; }",
         {0, 0, 255, 255}},
        {"a pointer to a matrix column",
         "fn shade(uv: vec2f) -> vec4f {\n  var m = mat2x2f(1.0, 0.0, 0.0, 1.0);\n  let c = &m[1];\n  c.x = 0.5;\n"
         "  return vec4f(m[1].x, m[0].x, m[1].y * 0.25, 1.0);\n}",
         {128, 255, 64, 255}},
        {"bitcast between floats and integers, and across vectors",
         "fn shade(uv: vec2f) -> vec4f {\n"
         "  let half = bitcast<f32>(0x3f000000u);\n"
         "  let exponent = f32(bitcast<u32>(uv.x * 0.0 + 1.0) >> 23u) / 255.0;\n"
         "  let negative = select(0.0, 1.0, bitcast<i32>(uv.x * 0.0 - 2.0) < 0);\n"
         "  let v = bitcast<vec2u>(vec2i(-1, 2) + vec2i(i32(uv.x * 0.0)));\n"
         "  return vec4f(half, exponent, negative, select(0.5, 1.0, v.x == 0xffffffffu && v.y == 2u));\n}",
         {128, 127, 255, 255}},
        {"column-major products, transposes and determinants",
         "fn shade(uv: vec2f) -> vec4f {\n"
         "  let m = mat2x2f(vec2f(0.0, 1.0), vec2f(1.0, 0.0));\n  let v = m * vec2f(0.25, 0.75);\n"
         "  let d = determinant(mat3x3f(2.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.5));\n"
         "  let t = transpose(mat2x3f(1.0, 2.0, 3.0, 4.0, 5.0, 6.0));\n"
         "  return vec4f(v.x, v.y, t[2][1] / 6.0 * d, 1.0);\n}",
         {191, 64, 255, 255}},
        {"matrix variables: columns, elements, sums, products and a row vector",
         "const I = mat2x2f(1.0, 0.0, 0.0, 1.0);\n"
         "fn times(a: mat2x2f, b: mat2x2f) -> mat2x2f { return a * b; }\n"
         "fn shade(uv: vec2f) -> vec4f {\n  var m = mat2x2f();\n  m[0] = vec2f(0.5, 0.0);\n  m[1][1] = 1.0;\n"
         "  m += mat2x2f(0.0, 0.0, 0.25, 0.0);\n  let n = times(m, I);\n  let r = vec2f(1.0, 1.0) * n;\n"
         "  return vec4f(n[0][0], n[1][0], r.y - 0.25, 1.0);\n}",
         {128, 64, 255, 255}},
        {"a compound assignment evaluates its target once: the index's call runs once",
         "var<private> calls: f32;\n"
         "fn next(i: i32) -> i32 { calls += 0.125; return i; }\n"
         "fn shade(uv: vec2f) -> vec4f {\n  var xs = array<f32, 3>(0.0, 0.0, 0.0);\n"
         "  var v = vec4f(0.0);\n  xs[next(1)] += 0.5;\n  v[next(2)] *= 2.0;\n  v[next(2)] -= -0.75;\n"
         "  var bits = array<u32, 2>(1u, 0u);\n  bits[next(0)] <<= 3u;\n"
         "  return vec4f(calls, xs[1], v.z, f32(bits[0]) / 8.0);\n}",
         {128, 128, 191, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto compiled = kiv_core::shader::compile_source(c.source);
        ASSERT_TRUE(compiled) << compiled.error().display();
        ShaderView view;
        view.set_layer(make_layer(*compiled), clock.now());
        view.set_size(4, 2, 1);
        ASSERT_TRUE(view.render(*renderer, clock.now())) << (*compiled)->glsl->fragment;
        const auto pixels = view.frame().packed();
        ASSERT_EQ(pixels.size(), 4u * 2 * 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(int(pixels[size_t(i)]), int(c.colour[size_t(i)]), 2) << "channel " << i << "\n"
                                                                              << (*compiled)->glsl->fragment;
    }
}

// The longest run of operators the translator takes (255 terms) is one Mesa compiles and draws.
TEST(ShaderRendererTest, TheLongestExpressionTheTranslatorTakesIsDrawn) {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    auto guard = clock.enter();
    auto renderer = Renderer::create(false);
    ASSERT_NE(renderer, nullptr);
    std::string sum = "0.002";
    for (int i = 1; i < 255; ++i) sum += " + 0.002";
    auto compiled = kiv_core::shader::compile_source("fn shade(uv: vec2f) -> vec4f { return vec4f(" + sum + ", 0.0, 0.0, 1.0); }");
    ASSERT_TRUE(compiled) << compiled.error().display();
    auto longer = kiv_core::shader::compile_source("fn shade(uv: vec2f) -> vec4f { return vec4f(" + sum + " + 0.002, 0.0, 0.0, 1.0); }");
    ASSERT_FALSE(longer);
    EXPECT_EQ(longer.error().message, "expressions nest deeper than 256 levels");
    ShaderView view;
    view.set_layer(make_layer(*compiled), clock.now());
    view.set_size(4, 2, 1);
    ASSERT_TRUE(view.render(*renderer, clock.now()));
    const auto pixels = view.frame().packed();
    ASSERT_EQ(pixels.size(), 4u * 2 * 4);
    EXPECT_NEAR(int(pixels[0]), 130, 2);
    EXPECT_EQ(int(pixels[3]), 255);
}

TEST(ShaderRendererTest, MakesTheSharedObjectsOnceWithTheAdaptersTextureLimits) {
    FakeInstance instance;
    instance.adapter->own.max_texture_dimension_1d = 16384;
    instance.adapter->own.max_texture_dimension_2d = 16384;
    instance.adapter->own.max_texture_dimension_3d = 2048;
    instance.adapter->own.max_uniform_buffer_binding_size = 65536;
    instance.adapter->own.max_storage_buffers_per_shader_stage = 8;
    auto r = Renderer::create(instance, false);
    ASSERT_NE(r, nullptr);
    const auto& asked = *instance.adapter->asked;
    EXPECT_EQ(asked.label, "kiv shaders");
    EXPECT_EQ(asked.limits.max_texture_dimension_2d, 16384u);
    EXPECT_EQ(asked.limits.max_texture_dimension_3d, 2048u);
    EXPECT_EQ(asked.limits.max_uniform_buffer_binding_size,
              16384u);  // the downlevel default, not the adapter's
    EXPECT_EQ(asked.limits.max_storage_buffers_per_shader_stage, 0u);
    const std::vector<std::string> expected = {
        "bind group layout kiv shader [0]",
        "bind group layout kiv shader [0,1]",
        "bind group layout kiv shader [0,2,3,4,5,6]",
        "bind group layout kiv shader [0,1,2,3,4,5,6]",
        "texture kiv shader picture 1x1 rgba",
        "sampler kiv pictures",
        "pipeline layout",
        "pipeline layout",
        "pipeline layout",
        "pipeline layout",
    };
    EXPECT_EQ(instance.adapter->device->calls, expected);
}

TEST(ShaderRendererTest, LayoutVariantsFollowPicturesAndUniforms) {
    EXPECT_EQ(layout_variant(*make_shader("a", false, 0)), 0);
    EXPECT_EQ(layout_variant(*make_shader("a", false, 16)), 1);
    EXPECT_EQ(layout_variant(*make_shader("a", true, 0)), 2);
    EXPECT_EQ(layout_variant(*make_shader("a", true, 16)), 3);
}

TEST(ShaderRendererTest, PipelinesAreSharedBySourceAndFormat) {
    GpuFixture f;
    auto a = make_shader("fn a");
    auto same = make_shader("fn a");
    auto p1 = f.renderer->pipeline(*a, gpu::TextureFormat::Rgba8Unorm);
    auto p2 = f.renderer->pipeline(*same, gpu::TextureFormat::Rgba8Unorm);
    auto p3 = f.renderer->pipeline(*a, gpu::TextureFormat::Bgra8Unorm);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    EXPECT_NE(p1, p3);
    EXPECT_EQ(f.device.count("render pipeline kiv shader"), 2u);
    EXPECT_EQ(f.renderer->cached_pipelines(), 2u);
    auto* desc = &static_cast<testing::FakePipeline&>(*p1).desc;
    EXPECT_EQ(desc->vertex_entry, "kiv_vertex");
    EXPECT_EQ(desc->fragment_entry, "kiv_fragment");
}

// The refusal is the view's to tell, with its node: the renderer keeps the GPU's message for every
// view that asks again.
TEST(ShaderRendererTest, ARefusedShaderIsTriedOnceAndKeepsTheGpusMessage) {
    GpuFixture f;
    Capture log;
    auto bad = make_shader("refused");
    const std::string message = "shader validation failed: entry point kiv_fragment is invalid";
    std::string first, again;
    EXPECT_EQ(f.renderer->pipeline(*bad, gpu::TextureFormat::Rgba8Unorm, &first), nullptr);
    EXPECT_EQ(f.renderer->pipeline(*bad, gpu::TextureFormat::Rgba8Unorm, &again), nullptr);
    EXPECT_EQ(f.device.count("render pipeline"), 1u);
    EXPECT_EQ(first, message);
    EXPECT_EQ(again, message);
    EXPECT_TRUE(log.messages("js").empty());
}

TEST(ShaderRendererTest, APictureSlotKeepsItsTextureWhileSizeAndFormatStay) {
    GpuFixture f;
    std::optional<Picture> slot;
    EXPECT_TRUE(f.renderer->picture_slot(slot, 10, 20, gpu::TextureFormat::Rgba8Unorm));
    auto first = slot->texture;
    EXPECT_FALSE(f.renderer->picture_slot(slot, 10, 20, gpu::TextureFormat::Rgba8Unorm));
    EXPECT_EQ(slot->texture, first);
    EXPECT_TRUE(f.renderer->picture_slot(slot, 10, 21, gpu::TextureFormat::Rgba8Unorm));
    EXPECT_TRUE(f.renderer->picture_slot(slot, 10, 21, gpu::TextureFormat::Bgra8Unorm));
    EXPECT_EQ(f.device.count("texture kiv shader picture 10x2"), 3u);
}

}  // namespace
}  // namespace kiv_engine::shader
