#include "kiv-host/headless/headless_run_loop.h"

#include "kiv-core/fatal.h"

#include <chrono>

namespace kiv_host::headless {

using kiv_core::time::Duration;
using kiv_core::time::Instant;

HeadlessRunLoop::HeadlessRunLoop(kiv_core::time::Clock clock)
    : m_clock(std::move(clock)), m_main(std::this_thread::get_id()) {}

void HeadlessRunLoop::post(loop::Task task) {
    {
        std::lock_guard guard(m_lock);
        m_queue.emplace(Key{m_clock.now(), m_seq++}, Queued{std::move(task)});
    }
    m_posted.notify_all();
}

loop::TimerId HeadlessRunLoop::post_after(Duration delay, loop::Task task) {
    loop::TimerId id;
    {
        std::lock_guard guard(m_lock);
        id = m_next_id++;
        Key key{m_clock.now().saturating_add(delay), m_seq++};
        m_queue.emplace(key, Queued{std::move(task), id});
        m_timers.emplace(id, key);
    }
    m_posted.notify_all();
    return id;
}

bool HeadlessRunLoop::cancel(loop::TimerId id) {
    loop::Task dropped;  // destroyed outside the lock: it may own things that post
    std::lock_guard guard(m_lock);
    auto found = m_timers.find(id);
    if (found == m_timers.end()) return false;
    auto entry = m_queue.find(found->second);
    m_timers.erase(found);
    if (entry == m_queue.end()) return false;
    dropped = std::move(entry->second.task);
    m_queue.erase(entry);
    return true;
}

void HeadlessRunLoop::post_after_modal(loop::Task task) {
    {
        std::lock_guard guard(m_lock);
        if (!m_modals.empty()) {
            m_after_modal.push_back(std::move(task));
            return;
        }
    }
    post(std::move(task));
}

bool HeadlessRunLoop::take_due(loop::Task& task) {
    std::lock_guard guard(m_lock);
    if (m_queue.empty()) return false;
    auto first = m_queue.begin();
    if (first->first.due > m_clock.now()) return false;
    task = std::move(first->second.task);
    // A timer that ran can no longer be cancelled; its id is forgotten.
    if (first->second.timer != 0) m_timers.erase(first->second.timer);
    m_queue.erase(first);
    return true;
}

size_t HeadlessRunLoop::drain() {
    size_t ran = 0;
    loop::Task task;
    while (take_due(task)) {
        auto run = std::move(task);
        task = nullptr;
        run();
        ++ran;
    }
    return ran;
}

size_t HeadlessRunLoop::advance(uint64_t ms) {
    const Instant target = m_clock.now().saturating_add(Duration::from_millis(ms));
    size_t ran = drain();
    for (;;) {
        Instant next;
        {
            std::lock_guard guard(m_lock);
            if (m_queue.empty() || m_queue.begin()->first.due > target) break;
            next = m_queue.begin()->first.due;
        }
        m_clock.advance_to(next);
        ran += drain();
    }
    m_clock.advance_to(target);
    return ran + drain();
}

size_t HeadlessRunLoop::pending() const {
    std::lock_guard guard(m_lock);
    return m_queue.size();
}

void HeadlessRunLoop::spin(const std::function<bool()>& done) {
    for (;;) {
        drain();
        if (done()) return;
        std::unique_lock guard(m_lock);
        if (m_queue.empty()) {
            // Only another thread can bring work now.
            m_posted.wait(guard, [&] { return !m_queue.empty(); });
            continue;
        }
        const Instant next = m_queue.begin()->first.due;
        m_turns.fetch_add(1, std::memory_order_relaxed);
        if (m_clock.is_manual()) {
            // Time is ours to move: jump straight to the next timer.
            guard.unlock();
            m_clock.advance_to(next);
            continue;
        }
        // The system clock moves by itself: sleep until the timer is due or another thread posts
        // (a post notifies), instead of polling the clock.
        const auto due = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::seconds(next.secs) + std::chrono::nanoseconds(next.nanos)));
        m_posted.wait_until(guard, due, [&] {
            return m_clock.now() >= next || m_queue.empty() || m_queue.begin()->first.due < next;
        });
    }
}

void HeadlessRunLoop::run() {
    if (!is_main_thread()) kiv_core::fatal("The run loop runs on its main thread only.");
    m_stop = false;
    spin([&] { return m_stop && m_modals.empty(); });
    m_stop = false;
}

void HeadlessRunLoop::stop() {
    m_stop = true;
    post([] {});  // wakes a loop waiting for work, so it sees the stop
}

int HeadlessRunLoop::run_modal() {
    if (!is_main_thread()) kiv_core::fatal("A modal loop runs on the main thread only.");
    Modal modal;
    {
        std::lock_guard guard(m_lock);
        m_modals.push_back(&modal);
    }
    spin([&] { return modal.stopped; });
    std::vector<loop::Task> released;
    {
        std::lock_guard guard(m_lock);
        m_modals.pop_back();
        if (m_modals.empty()) released.swap(m_after_modal);
    }
    for (auto& task : released) post(std::move(task));
    return modal.response;
}

void HeadlessRunLoop::stop_modal(int response) {
    std::lock_guard guard(m_lock);
    if (m_modals.empty()) return;
    Modal* innermost = m_modals.back();
    if (innermost->stopped) return;
    innermost->stopped = true;
    innermost->response = response;
}

int HeadlessRunLoop::modal_depth() const {
    std::lock_guard guard(m_lock);
    return int(m_modals.size());
}

bool HeadlessRunLoop::is_main_thread() const { return std::this_thread::get_id() == m_main; }

}  // namespace kiv_host::headless
