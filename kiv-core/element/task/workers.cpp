#include "kiv-core/element/task/workers.h"

#include "kiv-core/element/component/error.h"
#include "kiv-core/log/log.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kiv_core::element::task {

struct Workers::State {
    std::string name;
    kiv_core::time::Clock clock;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    std::deque<UniqueFunction<void()>> work;
    // Taken under `lock` (then its own): a key drops its sleeper with the sleepers' lock alone.
    std::shared_ptr<Timers> sleepers = std::make_shared<Timers>();
    std::vector<std::thread> threads;
};

Workers::Workers(size_t threads, std::string name, kiv_core::time::Clock clock) : m_state(std::make_shared<State>()) {
    m_state->name = std::move(name);
    m_state->clock = std::move(clock);
    if (threads == 0) threads = 1;
    for (size_t i = 0; i < threads; ++i) {
        m_state->threads.emplace_back([this, state = m_state] { run(this, state); });
    }
}

Workers::~Workers() {
    std::deque<UniqueFunction<void()>> dropped_work;
    std::map<std::pair<Instant, uint64_t>, Waker> dropped_sleepers;
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
        dropped_work.swap(m_state->work);
        std::lock_guard sleepers(m_state->sleepers->lock);
        dropped_sleepers.swap(m_state->sleepers->entries);
    }
    m_state->changed.notify_all();
    for (std::thread& t : m_state->threads) {
        // The last owner may be work running on a worker: that thread cannot join itself, so it
        // finishes on its own (it holds the state) and is let go.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void Workers::spawn_blocking(UniqueFunction<void()> work) {
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->stopping) return;
        m_state->work.push_back(std::move(work));
    }
    m_state->changed.notify_one();
}

void Workers::wake_at(Instant deadline, Waker waker) {
    // Kept until it wakes or the runtime stops.
    (void)add_sleeper(deadline, std::move(waker));
}

TimerKey Workers::sleep_until(Instant deadline, Waker waker) {
    const std::optional<uint64_t> seq = add_sleeper(deadline, std::move(waker));
    if (!seq) return TimerKey(deadline, 0, {});
    return TimerKey(deadline, *seq, m_state->sleepers);
}

std::optional<uint64_t> Workers::add_sleeper(Instant deadline, Waker waker) {
    uint64_t seq;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->stopping) return std::nullopt;
        Timers& sleepers = *m_state->sleepers;
        std::lock_guard inner(sleepers.lock);
        seq = sleepers.next_seq++;
        sleepers.entries.emplace(std::pair{deadline, seq}, std::move(waker));
    }
    // Every worker may be waiting for a later deadline: each one recomputes its wait.
    m_state->changed.notify_all();
    return seq;
}

void Workers::clock_moved() { m_state->changed.notify_all(); }

size_t Workers::thread_count() const { return m_state->threads.size(); }

size_t Workers::sleeping() const {
    std::lock_guard guard(m_state->sleepers->lock);
    return m_state->sleepers->entries.size();
}

void Workers::run(Workers* runtime, const std::shared_ptr<State>& state) {
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    const kiv_core::time::ClockGuard clock = state->clock.enter();
    const WorkerRuntime::Enter inside(runtime);
    std::unique_lock guard(state->lock);
    Timers& sleepers = *state->sleepers;
    for (;;) {
        if (state->stopping) return;
        const Instant now = kiv_core::time::now();
        std::vector<Waker> due;
        std::optional<Instant> next;
        {
            std::lock_guard inner(sleepers.lock);
            auto& entries = sleepers.entries;
            while (!entries.empty() && entries.begin()->first.first <= now) {
                due.push_back(std::move(entries.begin()->second));
                entries.erase(entries.begin());
            }
            if (!entries.empty()) next = entries.begin()->first.first;
        }
        if (!due.empty()) {
            guard.unlock();
            for (const Waker& w : due) w.wake();
            due.clear();
            guard.lock();
            continue;
        }
        if (!state->work.empty()) {
            UniqueFunction<void()> work = std::move(state->work.front());
            state->work.pop_front();
            guard.unlock();
            try {
                work();
            } catch (...) {
                log::error("kiv_core::element::task", "blocking work failed: {}",
                           component::panic_message(std::current_exception()));
            }
            work = nullptr;  // what the work captured goes before the lock is taken again
            guard.lock();
            continue;
        }
        if (!next || state->clock.is_manual()) {
            state->changed.wait(guard);
        } else {
            const kiv_core::time::Duration left = next->saturating_since(now);
            // A far deadline is waited for in steps, so that the wait never overflows.
            const uint64_t secs = std::min<uint64_t>(left.secs, 3600);
            state->changed.wait_for(guard, std::chrono::seconds(secs) + std::chrono::nanoseconds(left.nanos));
        }
    }
}

std::shared_ptr<WorkerRuntime> shared_runtime() {
    // Made on first use and never dropped: threads of a static runtime would otherwise be joined
    // during static teardown, after the objects their work may still use are gone.
    static std::shared_ptr<WorkerRuntime>* runtime = new std::shared_ptr<WorkerRuntime>(std::make_shared<Workers>());
    return *runtime;
}

}  // namespace kiv_core::element::task
