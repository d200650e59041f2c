#pragma once
// The Qt backend's frame clock: a precise timer on the main thread at the window's screen rate (60 when
// the screen reports none), or at the clock's preferred rate within it. Timestamps are media seconds.

#include "kiv-host/loop/frame_clock.h"

#include <functional>
#include <memory>

namespace kiv_host::loop {
class MediaClock;
}

namespace kiv_host::qt {

class QtFrameClock final : public loop::FrameClock {
public:
    // `screen_rate` answers the refresh rate of the screen the window is on now (0 when unknown). The
    // clock runs from the start, as a display link does when made.
    QtFrameClock(const loop::MediaClock& media, std::function<double()> screen_rate);
    ~QtFrameClock() override;
    QtFrameClock(const QtFrameClock&) = delete;
    QtFrameClock& operator=(const QtFrameClock&) = delete;

    void set_callback(Callback callback) override;
    void set_paused(bool paused) override;
    bool paused() const override;
    void set_preferred_range(loop::FrameRateRange range) override;
    loop::FrameRateRange preferred_range() const override;
    double display_rate() const override;
    void invalidate() override;
    bool valid() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::qt
