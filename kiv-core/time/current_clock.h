#pragma once
// The clock a thread runs on, for work that leaves it: a thread started from here enters the same
// clock, so its delays follow the starter's time (a manual clock included).

#include "kiv-core/time/time.h"

namespace kiv_core::time {

// The clock installed on the calling thread, else the system clock.
Clock current_clock();

}  // namespace kiv_core::time
