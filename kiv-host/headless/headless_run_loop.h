#pragma once
// The headless backend's run loop: a queue of tasks ordered by due time on a manual clock. Nothing runs
// on its own: `drain()` runs what is due now, `advance(ms)` moves the clock and runs each timer at its own
// time. `run()` and `run_modal()` (used by code under test the way it uses the real loop) run tasks and,
// while nothing else is due, jump a manual clock to the next timer or, on the system clock, block until
// the next timer is due; with nothing queued at all they wait for another thread's post.

#include "kiv-host/loop/run_loop.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kiv_host::headless {

class HeadlessRunLoop : public loop::RunLoop {
public:
    explicit HeadlessRunLoop(kiv_core::time::Clock clock = kiv_core::time::Clock::manual());

    void post(loop::Task task) override;
    loop::TimerId post_after(kiv_core::time::Duration delay, loop::Task task) override;
    bool cancel(loop::TimerId id) override;
    void post_after_modal(loop::Task task) override;
    void run() override;
    void stop() override;
    int run_modal() override;
    void stop_modal(int response) override;
    int modal_depth() const override;
    bool is_main_thread() const override;

    // Runs every task due at the current time, including those they post for now; answers how many ran.
    size_t drain();
    // Moves the clock forward by `ms`, running each timer when the clock reaches its time, then drains.
    size_t advance(uint64_t ms);
    // Tasks waiting (due or not), without those held back for the end of a modal session.
    size_t pending() const;
    const kiv_core::time::Clock& clock() const { return m_clock; }
    // How often `run()` and `run_modal()` found nothing due and went to wait for the next timer.
    uint64_t idle_turns() const { return m_turns.load(std::memory_order_relaxed); }

private:
    struct Key {
        kiv_core::time::Instant due;
        uint64_t seq;
        auto operator<=>(const Key&) const = default;
    };
    // Takes the earliest task due by `now`, if any.
    bool take_due(loop::Task& task);
    // Runs tasks until `done()` holds, jumping time forward to timers when nothing is due.
    void spin(const std::function<bool()>& done);

    kiv_core::time::Clock m_clock;
    std::thread::id m_main;
    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    struct Queued {
        loop::Task task;
        loop::TimerId timer = 0;  // 0 for a plain post
    };
    std::map<Key, Queued> m_queue;
    std::unordered_map<loop::TimerId, Key> m_timers;
    std::vector<loop::Task> m_after_modal;
    uint64_t m_seq = 0;
    loop::TimerId m_next_id = 1;
    std::atomic<bool> m_stop = false;
    std::atomic<uint64_t> m_turns = 0;
    struct Modal {
        bool stopped = false;
        int response = 0;
    };
    std::vector<Modal*> m_modals;  // innermost last
};

}  // namespace kiv_host::headless
