#include "kiv-js/timers/timers.h"

namespace kiv_js::timers {

using kiv_core::time::Duration;
using kiv_core::time::Instant;

uint32_t Timers::add(std::shared_ptr<Timer> timer, Duration delay, bool repeat) {
    m_next_id = next_id(m_next_id);
    const uint32_t id = m_next_id;
    // Only after the ids wrapped can the id still be taken: the old timer gives way.
    m_timers.insert_or_assign(id, Entry{std::move(timer), repeat ? std::optional(delay) : std::nullopt});
    m_queue.emplace(kiv_core::time::now().saturating_add(delay), id);
    return id;
}

std::shared_ptr<Timer> Timers::pop_due(Instant now) {
    while (!m_queue.empty()) {
        const auto [due, id] = m_queue.top();
        if (due > now) return nullptr;
        m_queue.pop();
        auto found = m_timers.find(id);
        if (found == m_timers.end()) continue;
        std::shared_ptr<Timer> timer = found->second.timer;
        if (!found->second.repeat) {
            m_timers.erase(found);
            return timer;
        }
        const Duration every = std::max(*found->second.repeat, Duration::from_millis(1));
        m_queue.emplace(now.saturating_add(every), id);
        return timer;
    }
    return nullptr;
}

std::optional<Instant> Timers::next() {
    while (!m_queue.empty()) {
        if (m_timers.contains(m_queue.top().second)) return m_queue.top().first;
        m_queue.pop();
    }
    return std::nullopt;
}

void Timers::clear() {
    // The functions are released before the table's storage goes; the heap's pairs are stale.
    m_timers.clear();
    m_queue = {};
}

}  // namespace kiv_js::timers
