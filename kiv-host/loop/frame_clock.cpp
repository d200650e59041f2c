#include "kiv-host/loop/frame_clock.h"

#include <algorithm>

namespace kiv_host::loop {

double usable_display_rate(double reported) { return reported > 0 ? reported : 60.0; }

double frame_interval(const FrameRateRange& range, double display_rate) {
    const double display = usable_display_rate(display_rate);
    const double rate = range.preferred > 0 ? double(range.preferred) : display;
    return 1.0 / std::clamp(rate, 1.0, display);
}

}  // namespace kiv_host::loop
