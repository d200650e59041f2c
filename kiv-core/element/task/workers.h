#pragma once
// The worker runtime ("kiv-tasks"): a small pool of named threads that runs blocking work off the
// engine thread and wakes futures that sleep where no executor is reachable. Every worker thread
// runs inside the runtime's context, so blocking work may itself hand work to the pool.

#include "kiv-core/element/task/executor.h"
#include "kiv-core/time/time.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv_core::element::task {

class Workers final : public WorkerRuntime {
public:
    // Starts `threads` worker threads named `name` that read time from `clock`. A manual clock only
    // moves when its owner advances it: whoever does so calls `clock_moved` so that sleepers due
    // by then are woken.
    explicit Workers(size_t threads = 2, std::string name = "kiv-tasks",
                     kiv_core::time::Clock clock = kiv_core::time::Clock::system());
    // Stops the workers: work still queued is dropped without running, sleepers are dropped
    // without being woken; the threads are joined (work running now finishes first).
    ~Workers() override;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Queues `work` for the next free worker. A failure inside it is logged and ends only that work.
    void spawn_blocking(UniqueFunction<void()> work) override;
    // Wakes `waker` once the runtime's clock reaches `deadline` (at once when it already has).
    void wake_at(Instant deadline, Waker waker) override;
    // Its key takes the sleeper off also after the runtime has gone.
    [[nodiscard]] TimerKey sleep_until(Instant deadline, Waker waker) override;
    // Asks the workers to read the clock again.
    void clock_moved();

    size_t thread_count() const;
    // Sleepers registered and neither woken nor dropped yet.
    size_t sleeping() const;

private:
    struct State;
    // Adds a sleeper; its number, none once the runtime stops.
    std::optional<uint64_t> add_sleeper(Instant deadline, Waker waker);
    // One worker: wakes due sleepers first, then runs queued work, else waits for either.
    static void run(Workers* runtime, const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state;
};

// The process-wide worker runtime: created on first use with two "kiv-tasks" workers on the system
// clock, and shared by every later caller for the rest of the process.
std::shared_ptr<WorkerRuntime> shared_runtime();

}  // namespace kiv_core::element::task
