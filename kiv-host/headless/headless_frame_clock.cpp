#include "kiv-host/headless/headless_frame_clock.h"

#include <algorithm>

namespace kiv_host::headless {

std::shared_ptr<HeadlessFrameClock> HeadlessFrameClocks::create(double display_rate) {
    auto clock = std::make_shared<HeadlessFrameClock>(display_rate);
    m_clocks.push_back(clock);
    return clock;
}

size_t HeadlessFrameClocks::tick(double timestamp) {
    std::erase_if(m_clocks, [](const auto& weak) {
        auto clock = weak.lock();
        return !clock || !clock->valid();
    });
    // A snapshot: callbacks may create, pause or drop clocks while they run.
    std::vector<std::shared_ptr<HeadlessFrameClock>> now;
    for (auto& weak : m_clocks) {
        if (auto clock = weak.lock(); clock && !clock->paused()) now.push_back(std::move(clock));
    }
    size_t called = 0;
    for (auto& clock : now) {
        if (!clock->valid() || clock->paused()) continue;  // stopped by an earlier callback of this tick
        clock->fire(timestamp);
        ++called;
    }
    return called;
}

size_t HeadlessFrameClocks::running() const {
    return size_t(std::count_if(m_clocks.begin(), m_clocks.end(), [](const auto& weak) {
        auto clock = weak.lock();
        return clock && clock->valid() && !clock->paused();
    }));
}

HeadlessFrameClock::HeadlessFrameClock(double display_rate) : m_display_rate(loop::usable_display_rate(display_rate)) {}

void HeadlessFrameClock::invalidate() {
    m_valid = false;
    m_callback = nullptr;
}

void HeadlessFrameClock::set_display_rate(double rate) { m_display_rate = loop::usable_display_rate(rate); }

double HeadlessFrameClock::interval() const { return loop::frame_interval(m_range, m_display_rate); }

void HeadlessFrameClock::fire(double timestamp) {
    ++m_ticks;
    if (m_callback) {
        auto callback = m_callback;  // the callback may replace itself
        callback(timestamp, timestamp + interval());
    }
}

}  // namespace kiv_host::headless
