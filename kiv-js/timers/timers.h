#pragma once
// The script timers of one runtime: `setTimeout` and `setInterval` add to it, the host's timer
// entry takes the due ones one at a time. Ids run 1 … 4294967295 and wrap to 1; due timers come
// in due order, ties by id. Clearing only removes the table entry; the heap drops stale pairs
// when they reach its top.

#include "kiv-core/time/time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::timers {

// The script function a timer calls, held until the timer goes.
class Timer {
public:
    Timer(JSContext* context, JSValueConst function) : m_context(context), m_function(JS_DupValue(context, function)) {}
    ~Timer() { JS_FreeValue(m_context, m_function); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    JSContext* context() const { return m_context; }
    JSValueConst function() const { return m_function; }

private:
    JSContext* m_context;
    JSValue m_function;
};

// The id after `last` for timers and animation frames: 1, 2, … 4294967295, then 1 again; never 0.
constexpr uint32_t next_id(uint32_t last) { return last == UINT32_MAX ? 1 : last + 1; }

class Timers {
public:
    // Adds a timer due `delay` from now; with `repeat`, due again every `delay` (at least 1 ms).
    uint32_t add(std::shared_ptr<Timer> timer, kiv_core::time::Duration delay, bool repeat);
    // The next timer due at `now`; a repeating one is re-armed from `now`.
    std::shared_ptr<Timer> pop_due(kiv_core::time::Instant now);
    // The due instant of the first live timer; cleared ones at the top are dropped on the way.
    std::optional<kiv_core::time::Instant> next();
    void remove(uint32_t id) { m_timers.erase(id); }
    void clear();
    bool empty() const { return m_timers.empty(); }

private:
    struct Entry {
        std::shared_ptr<Timer> timer;
        std::optional<kiv_core::time::Duration> repeat;
    };
    using Due = std::pair<kiv_core::time::Instant, uint32_t>;

    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> m_queue;
    std::unordered_map<uint32_t, Entry> m_timers;
    uint32_t m_next_id = 0;
};

}  // namespace kiv_js::timers
