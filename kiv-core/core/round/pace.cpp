#include "kiv-core/core/round/pace.h"

namespace kiv_core::core::pace {

bool Pace::left() const {
    if (done >= MAX_UNITS) return false;
    return !started || time::now().saturating_since(*started) < BUDGET;
}

void Pace::start_clock() {
    if (!started) started = time::now();
}

bool Pace::take() {
    start_clock();
    if (!left()) {
        work_left = true;
        return false;
    }
    ++done;
    return true;
}

bool Pace::prepare() {
    const bool left_over = work_left;
    threshold = pending() ? PACED_FROM : 0;
    done = 0;
    created = threshold;
    started.reset();
    work_left = false;
    return left_over;
}

}  // namespace kiv_core::core::pace
