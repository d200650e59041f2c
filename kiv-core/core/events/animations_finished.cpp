// Animations the platform's animator reports ended, and value reads it answered: the core settles
// the waiters its own animated values registered when they started or asked; of the rest, the
// engine's own (odd numbers) are dropped, and a script's go to the script, or without one wait
// (within a bound) for a waiter that comes later.

#include "kiv-core/core/events/finished_animations.h"

#include <algorithm>

namespace kiv_core::core {

void FinishedAnimations::hand(const Waiter& waiter, const Record& record) {
    if (waiter.done) waiter.done->deliver(record.finished);
    if (waiter.value) waiter.value->deliver(record.finished ? record.value.value_or(0.0f) : 0.0f);
}

void FinishedAnimations::end_unanswered(const Waiter& waiter) {
    if (waiter.done) waiter.done->deliver(false);
    if (waiter.value) waiter.value->deliver(0.0f);
}

bool FinishedAnimations::take_kept(uint32_t id, const Waiter& waiter) {
    auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const Record& r) { return r.id == id; });
    if (kept == m_kept.end()) return false;
    const Record record = *kept;
    m_kept.erase(kept);
    hand(waiter, record);
    return true;
}

void FinishedAnimations::wait_done(uint32_t id, DoneCell cell) {
    if (auto old = m_waiters.find(id); old != m_waiters.end()) {
        if (old->second.done == cell) return;
        // A newer run under the same number ends the earlier wait: it will never be answered.
        Waiter ended = std::move(old->second);
        m_waiters.erase(old);
        end_unanswered(ended);
    }
    Waiter waiter{std::move(cell), nullptr};
    if (!take_kept(id, waiter)) m_waiters.emplace(id, std::move(waiter));
}

void FinishedAnimations::wait_value(uint32_t id, ValueCell cell) {
    if (auto old = m_waiters.find(id); old != m_waiters.end()) {
        if (old->second.value == cell) return;
        Waiter ended = std::move(old->second);
        m_waiters.erase(old);
        end_unanswered(ended);
    }
    Waiter waiter{nullptr, std::move(cell)};
    if (!take_kept(id, waiter)) m_waiters.emplace(id, std::move(waiter));
}

std::vector<FinishedAnimations::Record> FinishedAnimations::deliver(std::vector<Record> records) {
    std::vector<Record> rest;
    for (const Record& record : records) {
        if (auto it = m_waiters.find(record.id); it != m_waiters.end()) {
            Waiter waiter = std::move(it->second);
            m_waiters.erase(it);
            hand(waiter, record);
            continue;
        }
        if (record.id % 2 == 0) rest.push_back(record);
    }
    return rest;
}

void FinishedAnimations::keep(std::vector<Record> records) {
    for (Record& record : records) {
        if (m_kept.size() >= KEPT_LIMIT) m_kept.pop_front();
        m_kept.push_back(record);
    }
}

}  // namespace kiv_core::core
