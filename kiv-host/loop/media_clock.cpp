#include "kiv-host/loop/media_clock.h"

#include <cmath>

namespace kiv_host::loop {

double MediaClock::now() const { return seconds(m_clock.now()); }

double MediaClock::seconds(kiv_core::time::Instant instant) {
    return double(instant.secs) + double(instant.nanos) / 1e9;
}

kiv_core::time::Instant MediaClock::instant(double seconds) {
    if (!(seconds > 0)) return {};
    if (seconds >= 1.8e19) return kiv_core::time::Instant::max();
    const double whole = std::floor(seconds);
    auto nanos = uint64_t(std::llround((seconds - whole) * 1e9));
    auto secs = uint64_t(whole);
    if (nanos >= 1'000'000'000) {
        secs += 1;
        nanos -= 1'000'000'000;
    }
    return {secs, uint32_t(nanos)};
}

}  // namespace kiv_host::loop
