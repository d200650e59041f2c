#include "kiv-host/testing/main_context.h"

#include <glib.h>

namespace kiv_host::testing {

namespace {

gboolean main_context_deadline_passed(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

gboolean main_context_tick(gpointer tick) {
    (*static_cast<const std::function<void()>*>(tick))();
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool turn_main_context_until(const std::function<bool()>& done, uint32_t limit_ms, const std::function<void()>& tick,
                             uint32_t tick_ms) {
    bool expired = false;
    const guint deadline = g_timeout_add(limit_ms, &main_context_deadline_passed, &expired);
    const guint ticking = tick ? g_timeout_add(tick_ms, &main_context_tick, const_cast<std::function<void()>*>(&tick)) : 0;
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (ticking) g_source_remove(ticking);
    if (!expired) g_source_remove(deadline);
    return done();
}

}  // namespace kiv_host::testing
