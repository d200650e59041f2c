#pragma once
// A few worker threads that share one caller's tasks: task(i) for each i below n, each run once on
// whichever thread is free first, the caller's included. Started when made, idle between calls,
// joined when it goes. One call at a time: `turn` hands the workers to one caller, and a caller
// that finds them taken does its work on its own thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv_host::loop {

class SideBySide {
public:
    // Threads for at most `most` tasks at once, the caller's included, and no more than the
    // machine has cores.
    explicit SideBySide(unsigned most);
    ~SideBySide();
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    // The workers the process's frames share (the redraws of a frame's views, the areas its
    // animated drawings touch): as many threads as the machine has cores, up to 64. Made at first
    // use, joined when the process ends.
    static SideBySide& shared();

    // The workers for one call, or nothing while another caller has them.
    std::unique_lock<std::mutex> turn() { return std::unique_lock(m_turn, std::try_to_lock); }
    // The threads a call spreads its tasks over: the caller's and one for each worker.
    unsigned threads() const { return unsigned(m_threads.size()) + 1; }

    // Runs task(i) for each i below n, task(0) on this thread before any other when `first_here`;
    // returns once all are done, rethrowing the first failure (this thread's own task(0) first).
    void run(size_t n, const std::function<void(size_t)>& task, bool first_here = false);

    // The same call in parts, for a caller with work of its own meanwhile: `start` hands task(i) for
    // each i below n to the workers and returns at once (the task must live until `finish`);
    // `help` runs one task no thread has taken yet on this thread, false when none is left;
    // `finish` runs here whatever is left, waits for the rest, and answers the first failure.
    void start(size_t n, const std::function<void(size_t)>& task);
    // Hands the started call's tasks n to n + k - 1 as well, n being the count handed so far: a
    // caller that finds its tasks as it goes hands them out in runs.
    void add(size_t k);
    bool help();
    std::exception_ptr finish();

private:
    void work();
    // Runs the tasks no thread has taken yet, one at a time; `one`: no more than one. False when
    // there was none.
    bool take(bool one = false);
    // Starts a call of tasks [from, n), those below `from` counted done.
    void hand(const std::function<void(size_t)>& task, size_t from, size_t n);
    // Wakes the workers waiting for tasks, if any is.
    void wake();
    // Waits until every task handed out is done.
    void wait_done();

    std::mutex m_turn;
    // Held only for the first failure and for the caller to wait on: the tasks are taken and
    // counted done without it, so that tens of thousands of small tasks a call do not queue on
    // it, nor wait for a thread holding it that a busy machine left without a core.
    std::mutex m_lock;
    // The first failure of a task the call's threads took.
    std::exception_ptr m_failed;
    std::condition_variable m_finished;
    // Moves on whenever tasks are handed to workers waiting for some (they wait on it).
    std::atomic<uint32_t> m_epoch = 0;
    std::atomic<const std::function<void(size_t)>*> m_task = nullptr;
    std::atomic<size_t> m_count = 0, m_next = 0, m_done = 0;
    // The workers waiting on `m_epoch`.
    std::atomic<unsigned> m_sleeping = 0;
    std::atomic<bool> m_closing = false;
    std::vector<std::thread> m_threads;
};

}  // namespace kiv_host::loop
