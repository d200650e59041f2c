#pragma once
// Work off the main thread: a queue of tasks run by worker threads, in the order queued per worker. The
// headless backend has a variant that runs its tasks only when told, so tests stay deterministic.

#include "kiv-host/loop/run_loop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv_host::loop {

class Background {
public:
    virtual ~Background() = default;
    // Any thread. Queues a task for a worker.
    virtual void spawn(Task task) = 0;
};

// Worker threads that take tasks from one shared queue. Destruction runs what is queued, then joins.
class ThreadBackground : public Background {
public:
    explicit ThreadBackground(unsigned workers = 2);
    ~ThreadBackground() override;
    ThreadBackground(const ThreadBackground&) = delete;
    ThreadBackground& operator=(const ThreadBackground&) = delete;

    void spawn(Task task) override;

private:
    void work();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

}  // namespace kiv_host::loop
