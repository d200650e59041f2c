#pragma once
// Frame clocks of the headless backend: they run only when the owner calls `tick(t)`, which calls every
// clock that is running, in creation order, with timestamp t and the next refresh at its display rate.

#include "kiv-host/loop/frame_clock.h"

#include <memory>
#include <vector>

namespace kiv_host::headless {

class HeadlessFrameClock;

class HeadlessFrameClocks {
public:
    // A clock following a display of `display_rate` frames per second (60 when 0 or less). New clocks
    // run, as a display link does when created.
    std::shared_ptr<HeadlessFrameClock> create(double display_rate = 60);
    // Ticks every running clock; clocks created or paused during the tick take effect from the next one.
    // Answers how many clocks were called.
    size_t tick(double timestamp);
    // Clocks that are valid and not paused.
    size_t running() const;

private:
    std::vector<std::weak_ptr<HeadlessFrameClock>> m_clocks;
};

class HeadlessFrameClock : public loop::FrameClock {
public:
    explicit HeadlessFrameClock(double display_rate);

    void set_callback(Callback callback) override { m_callback = std::move(callback); }
    void set_paused(bool paused) override { m_paused = paused; }
    bool paused() const override { return m_paused; }
    void set_preferred_range(loop::FrameRateRange range) override { m_range = range; }
    loop::FrameRateRange preferred_range() const override { return m_range; }
    double display_rate() const override { return m_display_rate; }
    void invalidate() override;
    bool valid() const override { return m_valid; }

    // Follows another display (a window moved between screens).
    void set_display_rate(double rate);
    // The interval between frames this clock runs at: the preferred rate within the display's.
    double interval() const;
    // How often the callback ran.
    uint64_t ticks() const { return m_ticks; }

private:
    friend class HeadlessFrameClocks;
    void fire(double timestamp);

    Callback m_callback;
    loop::FrameRateRange m_range;
    double m_display_rate = 60;
    bool m_paused = false;
    bool m_valid = true;
    uint64_t m_ticks = 0;
};

}  // namespace kiv_host::headless
