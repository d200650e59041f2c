#include "kiv-core/time/time.h"
#include "kiv-core/time/current_clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::time {

struct Clock::Manual {
    std::mutex lock;
    // Earliest first; alarms due at the same instant keep the order they were added in.
    std::vector<std::pair<Instant, std::function<void()>>> alarms;
    Instant base;
    Duration elapsed;
    double unix_origin_ms = 0;
    bool moves_with_frames = false;
    Duration step;
};

namespace {
thread_local std::optional<Clock> CURRENT;

Instant add(Instant a, Duration d) { return a.saturating_add(d); }

Instant os_now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (ns < 0) ns = 0;
    return Instant{uint64_t(ns) / 1'000'000'000, uint32_t(uint64_t(ns) % 1'000'000'000)};
}

double os_unix_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0.0 : double(ms);
}
}  // namespace

Instant Instant::saturating_add(Duration d) const {
    uint64_t nanos_sum = uint64_t(nanos) + d.nanos;
    uint64_t carry = nanos_sum / 1'000'000'000;
    uint64_t s = secs;
    if (__builtin_add_overflow(s, d.secs, &s) || __builtin_add_overflow(s, carry, &s)) return Instant::max();
    return Instant{s, uint32_t(nanos_sum % 1'000'000'000)};
}

Duration Instant::saturating_since(Instant earlier) const {
    if (*this <= earlier) return {};
    uint64_t s = secs - earlier.secs;
    int64_t n = int64_t(nanos) - int64_t(earlier.nanos);
    if (n < 0) {
        n += 1'000'000'000;
        s -= 1;
    }
    return Duration{s, uint32_t(n)};
}

Clock Clock::manual(Instant base, double unix_origin_ms, bool moves_with_frames) {
    Clock c;
    c.m_manual = std::make_shared<Manual>();
    c.m_manual->base = base;
    c.m_manual->unix_origin_ms = unix_origin_ms;
    c.m_manual->moves_with_frames = moves_with_frames;
    return c;
}

Clock Clock::stepping(Duration step, Instant base, double unix_origin_ms) {
    Clock c = manual(base, unix_origin_ms);
    c.m_manual->step = step;
    return c;
}

Clock current_clock() { return CURRENT ? *CURRENT : Clock(); }

Instant Clock::now() const {
    if (!m_manual) return os_now();
    std::lock_guard guard(m_manual->lock);
    const Instant at = add(m_manual->base, m_manual->elapsed);
    if (m_manual->step != Duration{}) m_manual->elapsed = Instant{m_manual->elapsed.secs, m_manual->elapsed.nanos}.saturating_add(m_manual->step).saturating_since(Instant{});
    return at;
}

double Clock::unix_ms() const {
    if (!m_manual) return os_unix_ms();
    std::lock_guard guard(m_manual->lock);
    const Duration e = m_manual->elapsed;
    return m_manual->unix_origin_ms + (double(e.secs) + double(e.nanos) / 1e9) * 1000.0;
}

void Clock::advance_to(Instant target) const {
    if (!m_manual) return;
    std::vector<std::pair<Instant, std::function<void()>>> due;
    {
        std::lock_guard guard(m_manual->lock);
        const Duration wanted = target.saturating_since(m_manual->base);
        if (wanted > m_manual->elapsed) m_manual->elapsed = wanted;
        const Instant at = add(m_manual->base, m_manual->elapsed);
        auto& alarms = m_manual->alarms;
        const auto end = std::upper_bound(alarms.begin(), alarms.end(), at,
                                          [](Instant t, const auto& alarm) { return t < alarm.first; });
        due.assign(std::make_move_iterator(alarms.begin()), std::make_move_iterator(end));
        alarms.erase(alarms.begin(), end);
    }
    // A callback that throws drops the ones after it uncalled, with the vector.
    for (auto& [at, callback] : due) std::exchange(callback, nullptr)();
}

void Clock::add_alarm(Instant due, std::function<void()> callback) const {
    if (!m_manual || !callback) return;
    std::lock_guard guard(m_manual->lock);
    auto& alarms = m_manual->alarms;
    const auto at = std::upper_bound(alarms.begin(), alarms.end(), due,
                                     [](Instant t, const auto& alarm) { return t < alarm.first; });
    alarms.emplace(at, due, std::move(callback));
}

std::optional<Instant> Clock::next_alarm() const {
    if (!m_manual) return std::nullopt;
    std::lock_guard guard(m_manual->lock);
    if (m_manual->alarms.empty()) return std::nullopt;
    return m_manual->alarms.front().first;
}

bool Clock::moves_with_frames() const {
    if (!m_manual) return false;
    std::lock_guard guard(m_manual->lock);
    return m_manual->moves_with_frames;
}

void Clock::advance_by(Duration d) const {
    if (!m_manual) return;
    advance_to(now().saturating_add(d));
}

ClockGuard Clock::enter() const {
    const bool had = CURRENT.has_value();
    Clock previous = had ? *CURRENT : Clock();
    CURRENT = *this;
    return ClockGuard(had, std::move(previous));
}

ClockGuard::~ClockGuard() {
    if (m_had)
        CURRENT = std::move(m_previous);
    else
        CURRENT.reset();
}

Instant now() { return CURRENT ? CURRENT->now() : os_now(); }
double unix_ms() { return CURRENT ? CURRENT->unix_ms() : os_unix_ms(); }
bool manual() { return CURRENT && CURRENT->is_manual(); }

}  // namespace kiv_core::time
