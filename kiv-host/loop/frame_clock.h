#pragma once
// The display-paced frame clock: calls its callback on the main thread once per display refresh with the
// frame's timestamp and the timestamp of the next refresh it targets (media seconds). It runs until
// paused; a paused clock calls nothing. The preferred rate range is a wish the backend honours as far as
// the display allows. A clock that is invalidated never calls again.

#include <functional>

namespace kiv_host::loop {

struct FrameRateRange {
    float minimum = 0;
    float maximum = 0;
    float preferred = 0;
    bool operator==(const FrameRateRange&) const = default;
};

class FrameClock {
public:
    using Callback = std::function<void(double timestamp, double target_timestamp)>;

    virtual ~FrameClock() = default;
    virtual void set_callback(Callback callback) = 0;
    virtual void set_paused(bool paused) = 0;
    virtual bool paused() const = 0;
    virtual void set_preferred_range(FrameRateRange range) = 0;
    virtual FrameRateRange preferred_range() const = 0;
    // The refresh rate the clock follows now (the screen's, 60 when the screen reports none).
    virtual double display_rate() const = 0;
    virtual void invalidate() = 0;
    virtual bool valid() const = 0;
};

// The display rate a clock follows: the screen's, 60 when the screen reports none.
double usable_display_rate(double reported);
// Seconds between frames of a clock: its preferred rate when it has one, kept within 1 and the display's.
double frame_interval(const FrameRateRange& range, double display_rate);

}  // namespace kiv_host::loop
