// The frame clock made of run-loop timers, for windows whose backend paces no frames.

#include "kiv-platform-macos/surface/timer_clock.h"
#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-host/loop/media_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_platform_macos::surface {
namespace {

TEST(TimerFrameClock, TicksAtThePreferredRateWithinTheDisplaysAndCostsNothingWhilePaused) {
    auto time = kiv_core::time::Clock::manual();
    kiv_host::headless::HeadlessRunLoop loop(time);
    kiv_host::loop::MediaClock media(time);
    std::vector<double> stamps;
    auto clock = TimerFrameClock::create(loop, media, 60);
    clock->set_callback([&](double t, double target) {
        stamps.push_back(t);
        EXPECT_NEAR(target - t, clock->interval(), 1e-9);
    });
    const double start = media.now();
    loop.advance(17);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_NEAR(stamps[0], start + 0.017, 1e-9);

    // Half the display's rate: a frame every 33 ms.
    clock->set_preferred_range({30, 30, 30});
    loop.advance(17);  // the timer armed before the change still runs at the old pace
    loop.advance(33);
    EXPECT_EQ(stamps.size(), 3u);
    // Faster than the display is not possible.
    clock->set_preferred_range({80, 240, 240});
    EXPECT_NEAR(clock->interval(), 1.0 / 60, 1e-12);

    clock->set_paused(true);
    EXPECT_EQ(loop.pending(), 0u);
    loop.advance(100);
    EXPECT_EQ(stamps.size(), 3u);
    clock->set_paused(false);
    loop.advance(17);
    EXPECT_EQ(stamps.size(), 4u);

    clock->invalidate();
    EXPECT_FALSE(clock->valid());
    EXPECT_EQ(loop.pending(), 0u);
    loop.advance(100);
    EXPECT_EQ(stamps.size(), 4u);
}

TEST(TimerFrameClock, ADisplayWithoutARateIsPacedAtSixty) {
    auto time = kiv_core::time::Clock::manual();
    kiv_host::headless::HeadlessRunLoop loop(time);
    kiv_host::loop::MediaClock media(time);
    auto clock = TimerFrameClock::create(loop, media, 0);
    EXPECT_EQ(clock->display_rate(), 60);
}

}  // namespace
}  // namespace kiv_platform_macos::surface
