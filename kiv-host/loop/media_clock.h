#pragma once
// Media time: monotonic seconds as a double, the clock frame timestamps and animation deadlines are
// given in. It reads the injected clock, so on a manual clock it stands still until the clock moves.

#include "kiv-core/time/time.h"

namespace kiv_host::loop {

class MediaClock {
public:
    explicit MediaClock(kiv_core::time::Clock clock = kiv_core::time::Clock::system())
        : m_clock(std::move(clock)) {}

    double now() const;
    const kiv_core::time::Clock& clock() const { return m_clock; }

    static double seconds(kiv_core::time::Instant instant);
    // The instant of a media time (negative times clamp to zero).
    static kiv_core::time::Instant instant(double seconds);

private:
    kiv_core::time::Clock m_clock;
};

}  // namespace kiv_host::loop
