#pragma once
// The arithmetic of frame pacing, kept apart from the surface so each rule can be checked on its own:
// which frame rate the running work asks for, the range the frame clock is given for it, when a
// newly computed rate replaces the one in force, and when the fallback timer fires.

#include "kiv-host/loop/frame_clock.h"

#include <cstdint>
#include <optional>

namespace kiv_platform_macos::surface {

// The clock's range for a wished rate on a screen whose fastest rate is `screen_rate`: without a wish
// the screen's fastest; the minimum never above 80, so a slow wish still lets the clock speed up when
// the display does.
kiv_host::loop::FrameRateRange preferred_range(std::optional<float> rate, float screen_rate);

// The fastest rate of a screen as the pacing uses it: at least 1, and 60 without a screen.
float screen_max(std::optional<double> screen_rate);

// What decides the rate the surface asks its clock for.
struct RateInputs {
    bool frame_requested = false;
    bool deferred_waiting = false;
    uint64_t callbacks = 0;
    // How many of the callbacks declared a rate during the last tick, and the highest declared.
    uint64_t rated_callbacks = 0;
    float rated_max = 0;
    bool animations_running = false;
    std::optional<float> animator_rate;
};

// None asks for the screen's fastest rate: a frame the engine wants, waiting messages, or a callback
// that declared nothing all need every refresh.
std::optional<float> frame_rate(const RateInputs& in);

// Whether a newly computed rate replaces the cached one. While reacting to events (`raise_only`) the
// rate only goes up; ticks may lower it too.
struct RateChange {
    bool apply = false;
    std::optional<float> rate;  // the rate to apply when `apply`
};
RateChange update_rate(std::optional<float> cached, std::optional<float> next, bool raise_only);

// The fallback timer: how long after `now` (media seconds) it fires for `deadline`: 50 ms after the
// deadline, in whole milliseconds rounded up, never negative.
uint64_t watchdog_delay_ms(double deadline, double now);

// The earliest of the pending deadlines; waiting messages are due now.
std::optional<double> earliest_deadline(std::optional<double> animator, std::optional<double> callbacks,
                                        bool deferred_waiting, double now);

}  // namespace kiv_platform_macos::surface
