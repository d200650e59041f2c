// Animated values on the screen, on the media clock of a headless window: a tile whose background
// colour an interpolation drives, looked at on two frames of its timing, and a tile entering with a
// motion preset, looked at half way through.

#include "kiv-core/animation/driver.h"
#include "kiv-core/animation/motion.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/style/style.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/window/windows.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::surface {
namespace {

namespace item = kiv_core::mount::item;
namespace op = kiv_core::animation::ops::op;
namespace prop_kind = kiv_core::animation::ops::prop_kind;
using kiv_core::animation::AnimationOp;
using kiv_core::animation::ops::Rgba8;
using kiv_core::mount::MountItem;
using kiv_core::style::Color;

MountItem graph(kiv_core::animation::ops::AnimationOp o) {
    return item::Animation{std::make_shared<const AnimationOp>(AnimationOp{std::move(o)})};
}

MountItem style(uint32_t id, Color background, std::optional<kiv_core::transform::TransformOp> transform = {}) {
    auto s = std::make_shared<kiv_core::style::ViewStyle>();
    s->background_color = background;
    if (transform) s->transform.push(*transform);
    return item::ViewStyle{s, id};
}

// A window of 200×100 with a light board as its root view.
struct Screen {
    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window = host.create_window({.content_rect = {0, 0, 200, 100}});
    std::shared_ptr<Surface> surface = Surface::create(host);
    decltype(surface->open_inbox()) sink;

    Screen() {
        window->order_front(true);
        surface->attach(*window);
        sink = surface->open_inbox();
    }
    void submit(std::vector<MountItem> items) {
        sink->submit(kiv_core::mount::MountBatch{std::move(items)});
        host.loop().drain();
    }
    // Moves the media clock by `ms` and shows one frame.
    void frame_after(uint64_t ms) {
        host.loop().advance(ms);
        host.tick(host.media_clock().now());
    }
    void looks_like(const std::string& reference) {
        auto match = kiv_host::testing::compare_to_reference(*host.window_image(*window),
                                                             "kiv-platform-macos/tests/reference/" + reference);
        EXPECT_TRUE(match) << match.message;
    }
};

TEST(MotionScreens, AnInterpolatedColourOnTwoFramesOfItsTiming) {
    Screen screen;
    // Node 70 runs 0 → 1 in 200 ms; node 71 maps it from red to blue and paints tile 2.
    screen.submit({
        style(1, Color::rgba(232, 232, 238, 255)),
        graph(op::CreateValue{70, 0}),
        graph(op::CreateInterpolate{std::vector<Rgba8>{{220, 60, 40, 255}, {40, 92, 200, 255}}, {0, 1},
                                    kiv_core::animation::ops::easing::Linear{}, 70, 71,
                                    kiv_core::animation::ops::Extrapolate::Clamp,
                                    kiv_core::animation::ops::Extrapolate::Clamp}),
        item::Create{2},
        item::Insert{std::nullopt, 1, 2},
        item::Frame{40, 20, 120, 60, 2},
        style(2, Color::rgba(0, 0, 0, 255)),
        item::AnimatedBindings{{{prop_kind::BACKGROUND, 71}}, 2},
        graph(op::StartAnimation{kiv_core::animation::ops::driver::Timing{1, 200, {}, 0, std::nullopt}, 70, 5}),
    });
    auto tile = screen.surface->mount().get(2);
    ASSERT_TRUE(tile);
    screen.frame_after(0);
    screen.frame_after(50);
    // A quarter of the way: each channel a quarter of its way, halves rounded away from zero.
    EXPECT_EQ(tile->state().extras().animated->background, Color::rgba(175, 68, 80, 255));
    screen.looks_like("motion_colour_quarter.png");
    screen.frame_after(100);
    EXPECT_EQ(tile->state().extras().animated->background, Color::rgba(85, 84, 160, 255));
    screen.looks_like("motion_colour_three_quarters.png");
    screen.frame_after(50);
    EXPECT_FALSE(screen.surface->animator().running());
}

TEST(MotionScreens, ATileHalfWayThroughAnEnteringPreset) {
    Screen screen;
    // "fadeInUp" over nodes 80..88 by channel: opacity is node 80, the vertical shift node 82.
    const kiv_core::animation::motion::ChannelNodes nodes{80, 81, 82, 83, 84, 85, 86, 87, 88};
    const auto preset = kiv_core::animation::motion::MotionPreset::parse("fadeInUp");
    ASSERT_TRUE(preset);
    const uint32_t shift_slot = prop_kind::TRANSFORM;  // the first operation of the tile's transform
    screen.submit({
        style(1, Color::rgba(232, 232, 238, 255)),
        graph(op::CreateValue{80, 1}),
        graph(op::CreateValue{82, 0}),
        item::Create{2},
        item::Insert{std::nullopt, 1, 2},
        item::Frame{70, 20, 60, 60, 2},
        style(2, Color::rgba(40, 90, 200, 255),
              kiv_core::transform::TransformOp{0, kiv_core::transform::TransformKind::TranslateY}),
        item::AnimatedBindings{{{prop_kind::OPACITY, 80}, {shift_slot, 82}}, 2},
        graph(op::StartComposite{preset->spec().composite(nodes, false), 9, 1}),
    });
    auto tile = screen.surface->mount().get(2);
    ASSERT_TRUE(tile);
    screen.frame_after(0);
    EXPECT_EQ(tile->state().extras().animated->opacity, 0.0f) << "the preset jumps to its first keyframe";
    screen.frame_after(90);
    // One fifth of 450 ms on the Bézier (0.16, 1, 0.3, 1).
    const float p = kiv_core::animation::driver::cubic_bezier(0.16f, 1, 0.3f, 1, 0.2f);
    EXPECT_NEAR(*tile->state().extras().animated->opacity, p, 1e-5);
    EXPECT_NEAR(tile->layer()->transform().m[1][3], 24 * (1 - p), 1e-3);
    screen.looks_like("motion_preset_fade_in_up.png");
}

}  // namespace
}  // namespace kiv_platform_macos::surface
