#include "kiv-host/loop/side_by_side.h"

#include <algorithm>
#include <utility>

namespace kiv_host::loop {

SideBySide::SideBySide(unsigned most) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::max(std::min(cores, most), 1u) - 1;
    for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { work(); });
}

namespace {
// The most threads the shared workers spread a call over, the caller's included.
constexpr unsigned SHARED_THREADS_MAX = 64;
}  // namespace

SideBySide& SideBySide::shared() {
    static SideBySide workers(SHARED_THREADS_MAX);
    return workers;
}

SideBySide::~SideBySide() {
    m_closing.store(true);
    m_epoch.fetch_add(1);
    m_epoch.notify_all();
    for (auto& t : m_threads) t.join();
}

// A call's tasks are counted out in one order all threads see: none first, then the task and the
// counts from `from`, then the tasks handed out, so that a worker taking one sees the call it
// belongs to. A worker still looking at the last call finds every task of it taken (a call ends
// once all are done), and takes one of this call only once the count is this call's.
void SideBySide::hand(const std::function<void(size_t)>& task, size_t from, size_t n) {
    m_count.store(0);
    m_task.store(&task);
    m_next.store(from);
    m_done.store(from);
    m_count.store(n);
}

void SideBySide::run(size_t n, const std::function<void(size_t)>& task, bool first_here) {
    if (n == 0) return;
    // This thread's own first task counts as done once it is handed out: the others wait only
    // for the workers' share.
    hand(task, first_here ? 1 : 0, n);
    wake();
    std::exception_ptr failed;
    if (first_here) {
        try {
            task(0);
        } catch (...) {
            failed = std::current_exception();
        }
    }
    (void)take();
    wait_done();
    std::lock_guard lock(m_lock);
    m_task.store(nullptr, std::memory_order_relaxed);
    if (!failed) failed = m_failed;
    m_failed = nullptr;
    if (failed) std::rethrow_exception(failed);
}

void SideBySide::start(size_t n, const std::function<void(size_t)>& task) {
    hand(task, 0, n);
    if (n > 0) wake();
}

bool SideBySide::help() { return take(true); }

std::exception_ptr SideBySide::finish() {
    (void)take();
    wait_done();
    std::lock_guard lock(m_lock);
    m_task.store(nullptr, std::memory_order_relaxed);
    return std::exchange(m_failed, nullptr);
}

void SideBySide::add(size_t k) {
    if (k == 0) return;
    m_count.fetch_add(k, std::memory_order_seq_cst);
    wake();
}

void SideBySide::wake() {
    // A worker counts itself waiting before it looks for tasks a last time: one that is not
    // counted yet finds the tasks just handed out, and one that is sees the epoch move on.
    if (m_sleeping.load() == 0) return;
    m_epoch.fetch_add(1);
    m_epoch.notify_all();
}

void SideBySide::wait_done() {
    if (m_done.load(std::memory_order_acquire) == m_count.load(std::memory_order_acquire)) return;
    std::unique_lock lock(m_lock);
    m_finished.wait(lock, [&] {
        return m_done.load(std::memory_order_acquire) == m_count.load(std::memory_order_acquire);
    });
}

void SideBySide::work() {
    for (;;) {
        while (take()) {
        }
        // Woken without a lock to take again: tens of wakes a frame would each have every worker
        // queue on it.
        const uint32_t epoch = m_epoch.load();
        m_sleeping.fetch_add(1);
        const bool any = m_closing.load() || (m_task.load() && m_next.load() < m_count.load());
        if (!any) m_epoch.wait(epoch);
        m_sleeping.fetch_sub(1);
        if (m_closing.load()) return;
    }
}

bool SideBySide::take(bool one) {
    bool took = false;
    size_t i = m_next.load(std::memory_order_acquire);
    while (i < m_count.load(std::memory_order_acquire)) {
        if (!m_next.compare_exchange_weak(i, i + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        took = true;
        const std::function<void(size_t)>* task = m_task.load(std::memory_order_acquire);
        std::exception_ptr failed;
        try {
            (*task)(i);
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed) {
            std::lock_guard lock(m_lock);
            if (!m_failed) m_failed = failed;
        }
        // The last one done tells a caller that may be waiting, under the lock it waits with.
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == m_count.load(std::memory_order_acquire)) {
            std::lock_guard lock(m_lock);
            m_finished.notify_all();
        }
        if (one) break;
        i = m_next.load(std::memory_order_acquire);
    }
    return took;
}

}  // namespace kiv_host::loop
