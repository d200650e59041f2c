// Navigation drawn by shaders: a screen or modal whose node carries a navigation shader is pushed,
// popped, presented or dismissed by an overlay that plays the shader over its host while the views
// stay at rest; without a renderer, or with reduced motion, the plain motion runs instead. The
// renderer draws through the recording fake GPU.

#include "kiv-core/mount/records.h"
#include "kiv-engine/tests/fake_gpu.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/shader/layers.h"
#include "kiv-platform-macos/shader/nav_overlay.h"
#include "surface_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::navigation_shader_test {
namespace {

namespace item = kiv_core::mount::item;
namespace si = kiv_core::shader;
using kiv_core::mount::MountBatch;
using kiv_core::ops::EventKind;
using navigation::Motion;
using view::ViewKind;

uint8_t kind(ViewKind k) { return uint8_t(k); }

std::shared_ptr<const si::ShaderLayer> wipe() {
    auto shader = std::make_shared<si::Shader>();
    shader->source = "fn shade(uv: vec2f) -> vec4f { return mix(sample_from(uv), sample_to(uv), kiv.progress); }";
    shader->hash = 11;
    shader->samplers = si::SAMPLES_FROM | si::SAMPLES_TO;
    shader->reads_pictures = true;
    auto layer = std::make_shared<si::ShaderLayer>();
    layer->shader = shader;
    layer->kind = 2;
    return layer;
}

size_t overlays_on(view::KivView& host) {
    size_t n = 0;
    for (const auto& l : host.layer()->sublayers())
        if (l->name() == "navigation shader") ++n;
    return n;
}

// A stack 2 of 400×300 with screens 3 and 4 in it, screen 5 made but not inserted, and a surface
// whose shaders draw through the fake GPU (or find none).
struct ShaderNavScene {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard guard = clock.enter();
    kiv_engine::shader::testing::FakeInstance instance;
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make();

    explicit ShaderNavScene(bool gpu = true) {
        s->shader_part = gpu ? shader::Shaders::create(
                                   s, [this] { return kiv_engine::shader::Renderer::create(instance, false); })
                             : shader::Shaders::create(s, [] { return std::shared_ptr<kiv_engine::shader::Renderer>(); });
        MountBatch b;
        b.items = {item::Create{2, kind(ViewKind::Stack)}, item::Insert{std::nullopt, 1, 2},
                   item::Frame{0, 0, 400, 300, 2}};
        for (uint32_t id = 3; id <= 5; ++id) {
            b.items.push_back(item::Create{id, kind(ViewKind::Screen)});
            b.items.push_back(item::Frame{0, 0, 400, 300, id});
        }
        s->apply(b);
        s->apply({{item::Insert{std::nullopt, 2, 3}, item::Insert{std::nullopt, 2, 4}}});
        finish();
        s->events.clear();
    }
    navigation::Nav& nav() { return s->navigation; }
    void frame_after(uint64_t ms) {
        s->advance(ms);
        clock.advance_by(kiv_core::time::Duration::from_millis(ms));
        s->tick();
    }
    // Runs the motions to their end: their first frame starts them.
    void finish() {
        s->tick();
        frame_after(400);
    }
};

TEST(NavigationShaders, APushWithAShaderIsDrawnByAnOverlayOverTheStack) {
    ShaderNavScene scene;
    scene.s->apply({{item::NavShader{std::pair{wipe(), 120u}, 5}, item::Insert{std::nullopt, 2, 5}}});
    const auto& running = scene.nav().transitions();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].kind, Motion::Kind::Push);
    ASSERT_TRUE(running[0].overlay) << "the shader draws the push";
    EXPECT_EQ(running[0].duration_ms, 170) << "the shader's time and 50 ms to show its last frame";
    EXPECT_EQ(overlays_on(*scene.s->view(2)), 1u);
    EXPECT_EQ(scene.s->view(5)->state().placement.dx, 0) << "the entering screen stays at rest under it";

    scene.frame_after(16);
    scene.frame_after(16);
    EXPECT_EQ(scene.nav().transitions().at(0).overlay->frames(), 3u)
        << "the overlay draws when the motion starts and on every frame";
    EXPECT_EQ(scene.s->view(5)->state().placement.dx, 0);

    scene.finish();
    EXPECT_TRUE(scene.nav().transitions().empty());
    EXPECT_EQ(overlays_on(*scene.s->view(2)), 0u) << "the overlay goes with its motion";
    EXPECT_FALSE(scene.s->view(5)->hidden());
    EXPECT_TRUE(scene.s->view(4)->hidden()) << "the stack settles on the new top";
}

TEST(NavigationShaders, APopPlaysTheLeavingScreensShaderBackwards) {
    ShaderNavScene scene;
    scene.s->apply({{item::NavShader{std::pair{wipe(), 120u}, 5}, item::Insert{std::nullopt, 2, 5}}});
    scene.finish();
    ASSERT_EQ(scene.nav().shaders().count(5), 1u);
    scene.s->apply({{item::Remove{5}}});
    ASSERT_EQ(scene.nav().transitions().size(), 1u);
    EXPECT_EQ(scene.nav().transitions()[0].kind, Motion::Kind::Pop);
    EXPECT_TRUE(scene.nav().transitions()[0].overlay);
    EXPECT_EQ(scene.nav().shaders().count(5), 0u) << "the shader goes with its screen";
    scene.finish();
    EXPECT_TRUE(scene.nav().transitions().empty());
    EXPECT_EQ(overlays_on(*scene.s->view(2)), 0u);
}

TEST(NavigationShaders, WithoutARendererOrWithReducedMotionThePlainMotionRuns) {
    struct Case {
        const char* name;
        bool gpu;
        bool reduce_motion;
        double duration;
    };
    const Case cases[] = {{"no renderer", false, false, 300}, {"reduced motion", true, true, 200}};
    for (const auto& c : cases) {
        ShaderNavScene scene(c.gpu);
        scene.s->reduced_motion = c.reduce_motion;
        scene.s->apply({{item::NavShader{std::pair{wipe(), 120u}, 5}, item::Insert{std::nullopt, 2, 5}}});
        ASSERT_EQ(scene.nav().transitions().size(), 1u) << c.name;
        EXPECT_FALSE(scene.nav().transitions()[0].overlay) << c.name;
        EXPECT_EQ(scene.nav().transitions()[0].duration_ms, c.duration) << c.name;
        EXPECT_EQ(overlays_on(*scene.s->view(2)), 0u) << c.name;
    }
}

TEST(NavigationShaders, AModalWithAShaderButNoAnimationIsStillDrawnAndShowsAtItsEnd) {
    ShaderNavScene scene;
    kiv_core::mount::ModalConfig still;
    still.animation = 2;  // no plain animation
    scene.s->apply({{item::Create{10, kind(ViewKind::Modal)}, item::NavShader{std::pair{wipe(), 80u}, 10},
                     item::ModalConfig{10, 1, std::make_shared<const kiv_core::mount::ModalConfig>(still)},
                     item::Insert{std::nullopt, 1, 10}}});
    ASSERT_EQ(scene.nav().transitions().size(), 1u);
    const Motion& present = scene.nav().transitions()[0];
    EXPECT_EQ(present.kind, Motion::Kind::Present);
    EXPECT_TRUE(present.overlay);
    EXPECT_FALSE(present.fade) << "only the shader drives it";
    EXPECT_EQ(present.duration_ms, 130);
    for (const auto& e : scene.s->events) EXPECT_NE(e.second, EventKind::Show) << "shown at the end";
    scene.finish();
    EXPECT_EQ(scene.s->events.back(), (std::pair<uint32_t, EventKind>{10, EventKind::Show}));

    // Clearing the shader leaves a modal without animation that shows in its batch again.
    scene.s->apply({{item::NavShader{std::nullopt, 10}}});
    EXPECT_EQ(scene.nav().shaders().count(10), 0u);
}

}  // namespace
}  // namespace kiv_platform_macos::navigation_shader_test
