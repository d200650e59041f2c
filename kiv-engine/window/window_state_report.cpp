#include "kiv-engine/window/window_state_report.h"

namespace kiv_engine {

using kiv_core::desktop::window_state::WindowState;
using kiv_core::platform::Environment;

bool only_rectangles_differ(const WindowState& a, const WindowState& b) {
    WindowState same_rectangles = b;
    same_rectangles.bounds = a.bounds;
    same_rectangles.content_bounds = a.content_bounds;
    same_rectangles.placement.bounds = a.placement.bounds;
    return same_rectangles == a;
}

Environment WindowStateReport::report(Environment update, kiv_core::time::Instant now) {
    if (m_reported && update.window_state && only_rectangles_differ(*m_reported, *update.window_state)) {
        if (!m_deferred || *m_deferred != update) m_due = now.saturating_add(HOLD);
        m_deferred = update;
        update.window_state = m_reported;
        return update;
    }
    m_deferred.reset();
    m_due.reset();
    m_reported = update.window_state;
    return update;
}

std::optional<Environment> WindowStateReport::take_due(kiv_core::time::Instant now) {
    if (!m_due || now < *m_due || !m_deferred) return std::nullopt;
    std::optional<Environment> due = std::move(m_deferred);
    m_deferred.reset();
    m_due.reset();
    m_reported = due->window_state;
    return due;
}

}  // namespace kiv_engine
