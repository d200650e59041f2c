// Transitions on a real surface: batches from the sink start them, the surface's frame clock steps
// them on the manual clock, and a looping animation that asks for a lower frame rate paces the display.

#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::surface {
namespace {

namespace item = kiv_core::mount::item;
using kiv_core::mount::MountBatch;

class TransitionSurface : public ::testing::Test {
protected:
    void SetUp() override {
        window = host.create_window({.content_rect = {0, 0, 300, 200}});
        window->order_front(true);
        surface = Surface::create(host);
        surface->attach(*window);
        sink = surface->open_inbox();
        surface->adopt_control(
            kiv_engine::driver::EngineControl(engine.sender, std::make_shared<std::atomic<uint8_t>>(0)));
    }
    // Moves the manual clock by `ms` and shows one display frame then.
    void frame_after(uint64_t ms) {
        host.loop().advance(ms);
        host.tick(host.media_clock().now());
    }
    double opacity(uint32_t id) { return surface->mount().get(id)->layer()->opacity(); }

    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<Sink> sink;
    kiv_engine::driver::Inbox engine = kiv_engine::driver::Inbox::make();
};

TEST_F(TransitionSurface, AFadeInRunsOnTheFrameClockAndLetsItRestWhenDone) {
    kiv_core::ops::LayoutTransition fade;
    fade.curve.kind = kiv_core::ops::LayoutCurve::Kind::Linear;
    fade.duration_ms = 100;
    sink->submit(MountBatch{{item::LayoutAnimation{kiv_core::ops::LayoutAnimation{fade, std::nullopt, std::nullopt}},
                             item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 40, 40, 2}}});
    host.loop().drain();
    ASSERT_EQ(surface->frame_callbacks().size(), 1u);
    EXPECT_EQ(opacity(2), 0);
    frame_after(0);
    frame_after(50);
    EXPECT_NEAR(opacity(2), 0.5, 0.02);
    frame_after(60);
    EXPECT_EQ(opacity(2), 1);
    EXPECT_TRUE(surface->frame_callbacks().empty());
    EXPECT_FALSE(surface->needs_ticking());
}

TEST_F(TransitionSurface, ASpinThatAsksForThirtyFramesASecondPacesTheDisplay) {
    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    kiv_core::effects::KeyframeAnimation spin;
    spin.duration = 1000;
    spin.frame_rate = 30;
    style->animation = spin;
    sink->submit(MountBatch{{item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 40, 40, 2},
                             item::ViewStyle{style, 2}}});
    host.loop().drain();
    ASSERT_EQ(surface->frame_callbacks().size(), 1u);
    frame_after(0);
    frame_after(250);
    EXPECT_EQ(surface->cached_rate(), 30.0f);
    EXPECT_NE(surface->mount().get(2)->layer()->transform().m[0][1], 0) << "the view is turned";
    EXPECT_EQ(surface->frame_callbacks().size(), 1u) << "an endless spin keeps running";
}

}  // namespace
}  // namespace kiv_platform_macos::surface
