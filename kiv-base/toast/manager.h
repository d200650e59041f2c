#pragma once
// The queue behind the toast widgets. It keeps toasts in the order they were pushed and moves each
// one through its three phases: starting (its enter transition runs), present (shown, counting down
// its timeout if it has one) and ending (its exit transition runs), after which it is removed. It
// never reads a clock and never schedules anything: every call that depends on time takes the
// current instant from its caller, and `advance` reports what changed so that the caller can update
// its view and choose when to call again.
//
// Keys are indexed, so a push, a dismissal or a lookup costs the same with a hundred thousand toasts
// queued as with three; the queue itself is a list, so a toast leaves the middle without moving the
// others.
//
// The file also holds the two values the toast widgets share: the phase of a toast and the motion
// (timing and stacking settings).

#include "kiv-core/element/js.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/value.h"
#include "kiv-core/fatal.h"
#include "kiv-core/time/time.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_base::toast {

using kiv_core::time::Duration;
using kiv_core::time::Instant;

enum class ToastTransitionStatus : uint8_t { Starting = 0, Present = 1, Ending = 2 };

// "starting", "present" or "ending".
std::string_view status_text(ToastTransitionStatus status);

// The toasts' timing (how long they enter and leave) and the stack's settings.
struct ToastMotion {
    Duration duration = Duration::from_millis(400);
    Duration exit_duration = Duration::from_millis(200);
    float collapsed_peek = 14;
    float expanded_gap = 14;
    float collapsed_scale_step = 0.05f;
    size_t collapsed_visible = 3;

    bool operator==(const ToastMotion&) const = default;

    // Null or undefined: the defaults; otherwise an object whose keys are read in field order.
    static kiv_core::element::Decoded<ToastMotion> from_js(kiv_core::element::JsIn value);
};

// The message of a number of milliseconds whose seconds do not fit in 64 bits.
inline constexpr std::string_view DURATION_TOO_LONG = "a duration too long to represent";

// Milliseconds as a duration, rounded to the nearest nanosecond (ties to even) from the number's
// exact binary value: NaN, an infinity or a negative number give none (zero and negative zero give
// zero); a finite number of 2^64 seconds or more is the error `DURATION_TOO_LONG`.
tl::expected<std::optional<Duration>, kiv_core::element::PropError> ms(double milliseconds);

// The arithmetic of the queue, exact to the nanosecond. A sum past 2^64 seconds is a broken
// invariant (it needs that much time to elapse); a difference stops at zero.
Duration add_durations(Duration a, Duration b);
Duration saturating_sub(Duration a, Duration b);

template <class K, class V>
struct ManagedToast {
    K key;
    V value;
    ToastTransitionStatus status = ToastTransitionStatus::Starting;
    // Time spent in the current starting or ending phase; zero whenever the phase changes.
    Duration elapsed;
    Instant last_advanced;
    // While present: the time left before the toast ends by itself; none: it stays until dismissed.
    std::optional<Duration> remaining;
};

template <class K, class V>
struct AdvanceOutcome {
    std::vector<K> presented;
    std::vector<K> ending;
    std::vector<std::pair<K, V>> removed;
    bool changed = false;
};

// The queue. K needs equality, copying and `std::hash`; V is moved in and out.
template <class K, class V, class Hash = std::hash<K>>
class ToastManager {
public:
    using Toast = ManagedToast<K, V>;
    // A toast as callers see it: its key, its payload and its phase.
    using Entry = std::tuple<const K&, const V&, ToastTransitionStatus>;

    explicit ToastManager(const ToastMotion& motion = ToastMotion{})
        : m_duration(motion.duration), m_exit_duration(motion.exit_duration) {}
    // The manager's list iterators live in its index: a copy would point into the original.
    ToastManager(const ToastManager&) = delete;
    ToastManager& operator=(const ToastManager&) = delete;
    ToastManager(ToastManager&&) = default;
    ToastManager& operator=(ToastManager&&) = default;

    Duration duration() const { return m_duration; }
    Duration exit_duration() const { return m_exit_duration; }
    size_t size() const { return m_toasts.size(); }
    bool empty() const { return m_toasts.empty(); }

    // The payload of the toast with this key, whatever its phase.
    const V* get(const K& key) const {
        auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : &found->second->value;
    }

    // Queues a toast at the back, starting; a toast with the same key leaves the queue and its
    // payload is the result.
    std::optional<V> push(K key, V value, std::optional<Duration> timeout, Instant now) {
        std::optional<V> replaced;
        if (auto found = m_index.find(key); found != m_index.end()) {
            replaced.emplace(std::move(found->second->value));
            if (found->second->status != ToastTransitionStatus::Ending) --m_live;
            m_toasts.erase(found->second);
            m_index.erase(found);
        }
        m_toasts.push_back(Toast{key, std::move(value), ToastTransitionStatus::Starting, Duration{}, now, timeout});
        m_index.emplace(std::move(key), std::prev(m_toasts.end()));
        ++m_live;
        return replaced;
    }

    // Moves every toast on to `now`: a first pass changes phases, a second removes the toasts whose
    // exit is over. While `paused`, present toasts do not count down.
    AdvanceOutcome<K, V> advance(Instant now, bool paused) {
        AdvanceOutcome<K, V> out;
        for (Toast& t : m_toasts) {
            const Duration step = now.saturating_since(t.last_advanced);
            t.last_advanced = now;
            switch (t.status) {
            case ToastTransitionStatus::Starting:
                t.elapsed = add_durations(t.elapsed, step);
                if (t.elapsed >= m_duration) {
                    // What went past the enter transition is not carried into the present phase.
                    t.status = ToastTransitionStatus::Present;
                    t.elapsed = Duration{};
                    out.presented.push_back(t.key);
                    out.changed = true;
                }
                break;
            case ToastTransitionStatus::Present:
                if (paused || !t.remaining) break;
                t.remaining = saturating_sub(*t.remaining, step);
                if (*t.remaining == Duration{}) {
                    t.status = ToastTransitionStatus::Ending;
                    t.elapsed = Duration{};
                    --m_live;
                    out.ending.push_back(t.key);
                    out.changed = true;
                }
                break;
            case ToastTransitionStatus::Ending: t.elapsed = add_durations(t.elapsed, step); break;
            }
        }
        for (auto it = m_toasts.begin(); it != m_toasts.end();) {
            if (it->status != ToastTransitionStatus::Ending || it->elapsed < m_exit_duration) {
                ++it;
                continue;
            }
            m_index.erase(it->key);
            out.removed.emplace_back(std::move(it->key), std::move(it->value));
            out.changed = true;
            it = m_toasts.erase(it);
        }
        return out;
    }

    // Starts the exit of the toast with this key; false when there is none or it already leaves.
    bool dismiss(const K& key, Instant now) {
        auto found = m_index.find(key);
        if (found == m_index.end()) return false;
        return end(*found->second, now);
    }

    // Starts the exit of every toast that does not already leave; their keys in queue order.
    std::vector<K> dismiss_all(Instant now) {
        std::vector<K> keys;
        for (Toast& t : m_toasts)
            if (end(t, now)) keys.push_back(t.key);
        return keys;
    }

    // Every toast, front to back.
    template <class F>
    void each(F&& f) const {
        for (const Toast& t : m_toasts) f(Entry(t.key, t.value, t.status));
    }
    std::vector<Entry> iter() const {
        std::vector<Entry> out;
        out.reserve(m_toasts.size());
        each([&](Entry e) { out.push_back(e); });
        return out;
    }

    // The toasts to show when at most `limit` live ones may be: the newest `limit` that do not
    // leave, and every one that leaves, in queue order.
    std::vector<Entry> visible(size_t limit) const {
        std::vector<Entry> out;
        size_t skip = m_live > limit ? m_live - limit : 0;
        for (const Toast& t : m_toasts) {
            if (t.status != ToastTransitionStatus::Ending) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
            }
            out.emplace_back(t.key, t.value, t.status);
        }
        return out;
    }

    // The toasts themselves, for a caller that shows more than `Entry` holds.
    const std::list<Toast>& toasts() const { return m_toasts; }

private:
    bool end(Toast& t, Instant now) {
        if (t.status == ToastTransitionStatus::Ending) return false;
        // A starting toast goes straight to its exit; its timeout is not used again.
        t.status = ToastTransitionStatus::Ending;
        t.elapsed = Duration{};
        t.last_advanced = now;
        --m_live;
        return true;
    }

    std::list<Toast> m_toasts;
    std::unordered_map<K, typename std::list<Toast>::iterator, Hash> m_index;
    // How many toasts do not leave, so that `visible` knows what to skip without a count first.
    size_t m_live = 0;
    Duration m_duration;
    Duration m_exit_duration;
};

}  // namespace kiv_base::toast

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::toast::ToastTransitionStatus> {
    // Exactly "starting", "present" or "ending".
    static Decoded<kiv_base::toast::ToastTransitionStatus> from_js(JsIn v);
    static Result<JsOwned> to_js(kiv_base::toast::ToastTransitionStatus v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::toast::ToastMotion> {
    static Decoded<kiv_base::toast::ToastMotion> from_js(JsIn v) { return kiv_base::toast::ToastMotion::from_js(v); }
};
}  // namespace kiv_core::element::value
