#pragma once
// A frame clock for windows whose backend offers none: a run-loop timer at the display's rate (or the
// preferred rate within it). It keeps one timer pending while it runs and none while paused, so an
// idle surface costs nothing.

#include "kiv-host/loop/frame_clock.h"
#include "kiv-host/loop/media_clock.h"
#include "kiv-host/loop/run_loop.h"

#include <memory>

namespace kiv_platform_macos::surface {

class TimerFrameClock final : public kiv_host::loop::FrameClock,
                              public std::enable_shared_from_this<TimerFrameClock> {
public:
    // The loop and clock must outlive the frame clock (they are the host's). Starts running.
    static std::shared_ptr<TimerFrameClock> create(kiv_host::loop::RunLoop& loop,
                                                   const kiv_host::loop::MediaClock& clock,
                                                   double display_rate);
    ~TimerFrameClock() override;

    void set_callback(Callback callback) override { m_callback = std::move(callback); }
    void set_paused(bool paused) override;
    bool paused() const override { return m_paused; }
    void set_preferred_range(kiv_host::loop::FrameRateRange range) override { m_range = range; }
    kiv_host::loop::FrameRateRange preferred_range() const override { return m_range; }
    double display_rate() const override { return m_display_rate; }
    void invalidate() override;
    bool valid() const override { return m_valid; }

    // Seconds between two frames now.
    double interval() const;

private:
    TimerFrameClock(kiv_host::loop::RunLoop& loop, const kiv_host::loop::MediaClock& clock,
                    double display_rate);
    void arm();
    void fire();

    kiv_host::loop::RunLoop& m_loop;
    const kiv_host::loop::MediaClock& m_clock;
    Callback m_callback;
    kiv_host::loop::FrameRateRange m_range;
    double m_display_rate;
    kiv_host::loop::TimerId m_timer = 0;
    bool m_paused = false;
    bool m_valid = true;
};

}  // namespace kiv_platform_macos::surface
