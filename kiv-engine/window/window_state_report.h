#pragma once
// Holds back the bursts of window moves and resizes the platform reports, so that a window dragged
// for a second reaches the application as one update with its final rectangle, 150 ms after the last
// move, while changes of focus, visibility or mode go through at once.

#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"

#include <optional>

namespace kiv_engine {

class WindowStateReport {
public:
    static constexpr kiv_core::time::Duration HOLD = kiv_core::time::Duration::from_millis(150);

    // The environment update to apply now for `update`, which arrived at `now`.
    kiv_core::platform::Environment report(kiv_core::platform::Environment update,
                                           kiv_core::time::Instant now);

    // When the held-back update is due, if one is held.
    std::optional<kiv_core::time::Instant> due() const { return m_due; }
    // The held-back update when it is due at `now` (it then becomes the reported state); none before.
    std::optional<kiv_core::platform::Environment> take_due(kiv_core::time::Instant now);

private:
    std::optional<kiv_core::desktop::window_state::WindowState> m_reported;
    std::optional<kiv_core::platform::Environment> m_deferred;
    std::optional<kiv_core::time::Instant> m_due;
};

// Whether two window states differ in nothing but their rectangles.
bool only_rectangles_differ(const kiv_core::desktop::window_state::WindowState& a,
                            const kiv_core::desktop::window_state::WindowState& b);

}  // namespace kiv_engine
