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
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

void SideBySide::run(size_t n, const std::function<void(size_t)>& task, bool first_here) {
    if (n == 0) return;
    std::unique_lock lock(m_lock);
    m_task = &task;
    m_count = n;
    // This thread's own first task counts as done once it is handed out: the others wait only
    // for the workers' share.
    m_next = m_done = first_here ? 1 : 0;
    m_wake.notify_all();
    std::exception_ptr failed;
    if (first_here) {
        lock.unlock();
        try {
            task(0);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
    }
    take(lock);
    m_finished.wait(lock, [&] { return m_done == m_count; });
    m_task = nullptr;
    if (!failed) failed = m_failed;
    m_failed = nullptr;
    lock.unlock();
    if (failed) std::rethrow_exception(failed);
}

void SideBySide::start(size_t n, const std::function<void(size_t)>& task) {
    std::unique_lock lock(m_lock);
    m_task = &task;
    m_count = n;
    m_next = m_done = 0;
    if (n > 0) m_wake.notify_all();
}

bool SideBySide::help() {
    std::unique_lock lock(m_lock);
    if (m_next >= m_count) return false;
    take(lock, true);
    return true;
}

std::exception_ptr SideBySide::finish() {
    std::unique_lock lock(m_lock);
    take(lock);
    m_finished.wait(lock, [&] { return m_done == m_count; });
    m_task = nullptr;
    return std::exchange(m_failed, nullptr);
}

void SideBySide::add(size_t k) {
    if (k == 0) return;
    std::unique_lock lock(m_lock);
    m_count += k;
    m_wake.notify_all();
}

void SideBySide::work() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_closing || (m_task && m_next < m_count); });
        if (m_closing) return;
        take(lock);
    }
}

void SideBySide::take(std::unique_lock<std::mutex>& lock, bool one) {
    for (bool first = true; m_next < m_count && (first || !one); first = false) {
        const size_t i = m_next++;
        const std::function<void(size_t)>* task = m_task;
        lock.unlock();
        std::exception_ptr failed;
        try {
            (*task)(i);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !m_failed) m_failed = failed;
        if (++m_done == m_count) m_finished.notify_all();
    }
}

}  // namespace kiv_host::loop
