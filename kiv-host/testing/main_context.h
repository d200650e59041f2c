#pragma once
// Turns the GLib main context (where the web engine's pages live) for tests that run without the Qt
// loop, which otherwise dispatches it: until a condition holds or a time limit passes, never sleeping
// past an event.

#include <cstdint>
#include <functional>

namespace kiv_host::testing {

// Dispatches the context's events until `done` holds or `limit_ms` have passed; `tick` (when given)
// runs every `tick_ms` meanwhile. Answers `done()`.
bool turn_main_context_until(const std::function<bool()>& done, uint32_t limit_ms = 20'000,
                             const std::function<void()>& tick = {}, uint32_t tick_ms = 5);

}  // namespace kiv_host::testing
