#include "kiv-platform-macos/surface/timer_clock.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::surface {

std::shared_ptr<TimerFrameClock> TimerFrameClock::create(kiv_host::loop::RunLoop& loop,
                                                         const kiv_host::loop::MediaClock& clock,
                                                         double display_rate) {
    std::shared_ptr<TimerFrameClock> made(new TimerFrameClock(loop, clock, display_rate));
    made->arm();
    return made;
}

TimerFrameClock::TimerFrameClock(kiv_host::loop::RunLoop& loop, const kiv_host::loop::MediaClock& clock,
                                 double display_rate)
    : m_loop(loop), m_clock(clock), m_display_rate(display_rate > 0 ? display_rate : 60.0) {}

TimerFrameClock::~TimerFrameClock() {
    if (m_timer) m_loop.cancel(m_timer);
}

double TimerFrameClock::interval() const {
    const double rate = m_range.preferred > 0 ? double(m_range.preferred) : m_display_rate;
    return 1.0 / std::clamp(rate, 1.0, m_display_rate);
}

void TimerFrameClock::set_paused(bool paused) {
    if (m_paused == paused) return;
    m_paused = paused;
    if (paused) {
        if (m_timer) m_loop.cancel(m_timer);
        m_timer = 0;
    } else {
        arm();
    }
}

void TimerFrameClock::invalidate() {
    m_valid = false;
    m_callback = nullptr;
    if (m_timer) m_loop.cancel(m_timer);
    m_timer = 0;
}

void TimerFrameClock::arm() {
    if (!m_valid || m_paused || m_timer) return;
    const auto ms = uint64_t(std::max(1.0, std::round(interval() * 1000.0)));
    std::weak_ptr<TimerFrameClock> weak = weak_from_this();
    m_timer = m_loop.post_after(kiv_core::time::Duration::from_millis(ms), [weak] {
        if (auto clock = weak.lock()) clock->fire();
    });
}

void TimerFrameClock::fire() {
    m_timer = 0;
    if (!m_valid || m_paused) return;
    const double now = m_clock.now();
    // Armed first: the callback may pause or invalidate the clock, which cancels the next timer.
    arm();
    if (auto callback = m_callback) callback(now, now + interval());
}

}  // namespace kiv_platform_macos::surface
