// Animated uniforms on a real surface: a shader node's layer names the animated values its slots
// take; the surface's animator writes them into the shader view after every batch and frame, and a
// view that draws no shader still hands its values to its canvas.

#include "canvas_support.h"
#include "kiv-core/animation/ops.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/shader/layers.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

namespace kiv_platform_macos::shader_uniforms_test {
namespace {
using namespace kiv_platform_macos::surface;

namespace item = kiv_core::mount::item;
namespace si = kiv_core::shader;
namespace aop = kiv_core::animation::ops;
using kiv_core::mount::MountBatch;

item::Animation op(aop::AnimationOp o) {
    auto a = std::make_shared<kiv_core::animation::AnimationOp>();
    a->op = std::move(o);
    return item::Animation{a};
}

// A layer with two uniform words, the first driven by node 50 and the second a colour slot (three
// words from index 1) driven by node 51.
std::shared_ptr<const si::ShaderLayer> driven_layer() {
    auto shader = std::make_shared<si::Shader>();
    shader->source = "fn shade(uv: vec2f) -> vec4f { return vec4f(uniforms.a); }";
    shader->hash = 7;
    shader->uniform_size = 16;
    auto layer = std::make_shared<si::ShaderLayer>();
    layer->shader = shader;
    layer->uniforms.assign(4, 0u);
    layer->slots = {{0, si::Slot::F32}, {1, si::Slot::Rgb}};
    layer->nodes = {50, 51};
    return layer;
}

kiv_core::style::LiveBinding uniform(uint16_t slot, uint32_t node) {
    return {uint32_t(aop::prop_kind::UNIFORM) | uint32_t(slot) << 16, node};
}

class ShaderUniforms : public ::testing::Test {
protected:
    void SetUp() override {
        window = host.create_window({.content_rect = {0, 0, 200, 100}});
        window->order_front(true);
        surface = Surface::create(host);
        surface->attach(*window);
        sink = surface->open_inbox();
        surface->adopt_control(
            kiv_engine::driver::EngineControl(engine.sender, std::make_shared<std::atomic<uint8_t>>(0)));
    }
    void frame_after(uint64_t ms) {
        host.loop().advance(ms);
        host.tick(host.media_clock().now());
    }
    std::vector<float> words() {
        auto* state = shader::state_of(*surface->mount().get(2));
        std::vector<float> out;
        if (!state) return out;
        for (uint32_t w : state->view.uniforms()) out.push_back(std::bit_cast<float>(w));
        return out;
    }

    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<Sink> sink;
    kiv_engine::driver::Inbox engine = kiv_engine::driver::Inbox::make();
};

TEST_F(ShaderUniforms, AnimatedValuesAreWrittenIntoTheShaderView) {
    sink->submit(MountBatch{{op(aop::op::CreateValue{50, 0.25f}), op(aop::op::CreateValue{51, float(0xff800000u)}),
                             item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 80, 40, 2},
                             item::ShaderLayer{driven_layer(), 2},
                             item::AnimatedBindings{{uniform(0, 50), uniform(1, 51)}, 2}}});
    host.loop().drain();
    EXPECT_EQ(words(), (std::vector<float>{0.25f, 1.0f, 128.0f / 255.0f, 0.0f}))
        << "the values' start is written with the batch; a number in a colour slot is a packed colour";

    sink->submit(MountBatch{{op(aop::op::SetValue{50, 0.75f})}});
    host.loop().drain();
    EXPECT_EQ(words().at(0), 0.75f) << "a value set later reaches the shader";

    sink->submit(MountBatch{{item::AnimatedBindings{{uniform(1, 51)}, 2}, op(aop::op::SetValue{50, 0.5f})}});
    host.loop().drain();
    EXPECT_EQ(words().at(0), 0.75f) << "a slot no longer bound keeps its last value";
}

// Two canvases under one view that an animated shift moves out of the window, written in one
// frame: whichever was written before the shift, both are out of sight once the frame's values are
// written, and both wait to be shown, however much was looked at before the shift.
TEST_F(ShaderUniforms, CanvasesWhoseParentMovesAwayInTheirFrameWaitToBeShown) {
    using kiv_platform_macos::view::ViewKind;
    namespace co = kiv_test::canvas_ops;
    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    kiv_core::transform::Transform shift;
    shift.push({0, kiv_core::transform::TransformKind::TranslateX});
    style->transform = shift;
    const auto canvas = [](uint32_t id) {
        return std::vector<kiv_core::mount::MountItem>{
            item::Create{id, uint8_t(ViewKind::Canvas), kiv_core::ops::Tag::Canvas}, item::Insert{std::nullopt, 3, id},
            item::Frame{0, float(id) * 10, 40, 10, id},
            item::Drawing{co::drawing({co::fill_rect(co::slot(0), co::n(0), co::n(10), co::n(10))}), id},
            item::AnimatedBindings{{uniform(0, 61)}, id}};
    };
    MountBatch batch{{op(aop::op::CreateValue{60, 0}), op(aop::op::CreateValue{61, 0}), item::Create{3},
                      item::Insert{std::nullopt, 1, 3}, item::Frame{0, 0, 200, 100, 3}, item::ViewStyle{style, 3},
                      item::AnimatedBindings{{{aop::prop_kind::TRANSFORM, 60}}, 3}}};
    for (uint32_t id : {2u, 4u})
        for (auto& it : canvas(id)) batch.items.push_back(std::move(it));
    sink->submit(std::move(batch));
    host.loop().drain();
    const auto waiting = [&](uint32_t id) {
        const auto& pending = surface->mount().pending_draws();
        return std::any_of(pending.begin(), pending.end(), [&](const auto& v) { return v->id() == id; });
    };
    ASSERT_FALSE(waiting(2));
    ASSERT_FALSE(waiting(4)) << "both canvases are in sight at first";

    // The canvases' argument and the shift move in the same batch; the written values go out by
    // view id: canvas 2, then view 3 (which leaves the window), then canvas 4.
    sink->submit(MountBatch{{op(aop::op::SetValue{61, 5}), op(aop::op::SetValue{60, 1000})}});
    host.loop().drain();
    EXPECT_TRUE(waiting(2)) << "canvas 2 was written before its parent left the window, in the same frame";
    EXPECT_TRUE(waiting(4)) << "canvas 4 was written after its parent had left the window";
}

// A frame that moves the arguments of many canvases at once (enough that the areas they touch are
// found side by side) shows each where its value now puts it: the window then shows, bit for bit,
// what it shows once every canvas is drawn again whole.
TEST_F(ShaderUniforms, ManyCanvasesMovedInOneFrameShowWhatTheirWholeRedrawShows) {
    using kiv_platform_macos::view::ViewKind;
    namespace co = kiv_test::canvas_ops;
    constexpr uint32_t COUNT = 160, FIRST = 10;
    const auto drawing = [] {
        return co::drawing({co::fill_rect(co::slot(0), co::n(1), co::n(3), co::n(8))});
    };
    MountBatch batch{{op(aop::op::CreateValue{61, 0})}};
    for (uint32_t i = 0; i < COUNT; ++i) {
        const uint32_t id = FIRST + i;
        batch.items.push_back(item::Create{id, uint8_t(ViewKind::Canvas), kiv_core::ops::Tag::Canvas});
        batch.items.push_back(item::Insert{std::nullopt, 1, id});
        batch.items.push_back(item::Frame{float(i % 20) * 10, float(i / 20) * 12, 10, 12, id});
        batch.items.push_back(item::Drawing{drawing(), id});
        batch.items.push_back(item::AnimatedBindings{{uniform(0, 61)}, id});
    }
    sink->submit(std::move(batch));
    host.loop().drain();
    const auto at_rest = host.window_image(*window);
    ASSERT_TRUE(at_rest);

    // Every mark moves at once, each canvas taking the value on its own.
    sink->submit(MountBatch{{op(aop::op::SetValue{61, 6})}});
    host.loop().drain();
    const auto moved = host.window_image(*window);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(kiv_host::testing::images_match(*moved, *at_rest, {.channel = 0})) << "the marks moved";

    MountBatch again;
    for (uint32_t i = 0; i < COUNT; ++i) again.items.push_back(item::Drawing{drawing(), FIRST + i});
    sink->submit(std::move(again));
    host.loop().drain();
    const auto whole = host.window_image(*window);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(kiv_host::testing::compare_images(*moved, *whole, "many_canvases_moved", {.channel = 0}));
}

}  // namespace
}  // namespace kiv_platform_macos::shader_uniforms_test
