// The pacing arithmetic: the rate the running work asks for, the clock's range for it, when a new
// rate replaces the one in force, and when the fallback timer fires.

#include "kiv-platform-macos/surface/frame_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace kiv_platform_macos::surface {
namespace {

using kiv_host::loop::FrameRateRange;

TEST(FrameRange, TheClocksRangeFollowsTheWishWithinTheScreen) {
    struct Case {
        const char* name;
        std::optional<float> rate;
        float screen;
        FrameRateRange want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"no wish on a 60 Hz screen", std::nullopt, 60, {60, 60, 60}},
        {"no wish on a 120 Hz screen keeps the minimum at 80", std::nullopt, 120, {80, 120, 120}},
        {"the fastest of two transitions on a 120 Hz screen", 120, 120, {80, 120, 120}},
        {"a slow wish", 30, 60, {30, 30, 30}},
        {"a wish faster than the screen", 240, 120, {80, 120, 120}},
        {"a wish below one frame a second", 0.25f, 60, {1, 1, 1}},
        {"a screen that reports no rate counts as one frame a second", std::nullopt, 0, {1, 1, 1}},
        {"a wish that is not a number", nan, 60, {60, 60, 60}},
    };
    for (const auto& c : cases) EXPECT_EQ(preferred_range(c.rate, c.screen), c.want) << c.name;
}

TEST(FrameRange, AScreensFastestRateIsAtLeastOneAndSixtyWithoutAScreen) {
    EXPECT_EQ(screen_max(std::nullopt), 60.0f);
    EXPECT_EQ(screen_max(120.0), 120.0f);
    EXPECT_EQ(screen_max(0.5), 1.0f);
}

TEST(FrameRange, TheRateAskedForComesFromTheCallbacksAndTheAnimator) {
    struct Case {
        const char* name;
        RateInputs in;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"nothing runs", {}, std::nullopt},
        {"a frame the engine wants needs every refresh",
         {.frame_requested = true, .callbacks = 1, .rated_callbacks = 1, .rated_max = 30},
         std::nullopt},
        {"waiting messages need every refresh", {.deferred_waiting = true}, std::nullopt},
        {"a callback that declared nothing",
         {.callbacks = 2, .rated_callbacks = 1, .rated_max = 60},
         std::nullopt},
        {"two transitions at 60 and 120", {.callbacks = 2, .rated_callbacks = 2, .rated_max = 120}, 120},
        {"the animator alone", {.animations_running = true, .animator_rate = 90}, 90},
        {"the animator faster than the callbacks",
         {.callbacks = 1,
          .rated_callbacks = 1,
          .rated_max = 60,
          .animations_running = true,
          .animator_rate = 90},
         90},
        {"the callbacks faster than the animator",
         {.callbacks = 1,
          .rated_callbacks = 1,
          .rated_max = 120,
          .animations_running = true,
          .animator_rate = 90},
         120},
        {"an animator without a rate beside rated callbacks",
         {.callbacks = 1, .rated_callbacks = 1, .rated_max = 60, .animations_running = true},
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_rate(c.in), c.want) << c.name;
}

TEST(FrameRange, EventsOnlyRaiseTheRateAndTicksMayLowerIt) {
    struct Case {
        const char* name;
        std::optional<float> cached, next;
        bool raise_only;
        RateChange want;
    };
    const Case cases[] = {
        {"faster while reacting", 60, 120, true, {true, 120}},
        {"slower while reacting keeps the rate", 60, 30, true, {}},
        {"slower at a tick", 60, 30, false, {true, 30}},
        {"the same rate", 60, 60, false, {}},
        {"every refresh wanted again", 60, std::nullopt, true, {true, std::nullopt}},
        {"a wish while the clock runs at the screen's rate, reacting", std::nullopt, 30, true, {}},
        {"a wish while the clock runs at the screen's rate, at a tick", std::nullopt, 30, false, {true, 30}},
        {"no wish and none in force", std::nullopt, std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        const auto got = update_rate(c.cached, c.next, c.raise_only);
        EXPECT_EQ(got.apply, c.want.apply) << c.name;
        if (c.want.apply) {
            EXPECT_EQ(got.rate, c.want.rate) << c.name;
        }
    }
}

TEST(FrameRange, TheFallbackTimerFiresFiftyMillisecondsAfterTheDeadline) {
    struct Case {
        double deadline, now;
        uint64_t want;
    };
    const Case cases[] = {
        {10.0, 10.0, 50},
        {10.0101, 10.0, 61},  // rounded up to whole milliseconds
        {9.0, 10.0, 0},       // long past: at once
        {10.5, 10.0, 550},
    };
    for (const auto& c : cases) EXPECT_EQ(watchdog_delay_ms(c.deadline, c.now), c.want) << c.deadline;
}

TEST(FrameRange, TheEarliestPendingDeadlineCountsWaitingMessagesAsDueNow) {
    EXPECT_EQ(earliest_deadline(std::nullopt, std::nullopt, false, 5), std::nullopt);
    EXPECT_EQ(earliest_deadline(7.0, 6.0, false, 5), 6.0);
    EXPECT_EQ(earliest_deadline(7.0, std::nullopt, true, 5), 5.0);
    EXPECT_EQ(earliest_deadline(std::nullopt, 4.0, true, 5), 4.0);
}

}  // namespace
}  // namespace kiv_platform_macos::surface
