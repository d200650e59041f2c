#include "kiv-host/loop/background.h"

namespace kiv_host::loop {

ThreadBackground::ThreadBackground(unsigned workers) {
    if (workers == 0) workers = 1;
    for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { work(); });
}

ThreadBackground::~ThreadBackground() {
    {
        std::lock_guard guard(m_lock);
        m_closing = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

void ThreadBackground::spawn(Task task) {
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void ThreadBackground::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [&] { return m_closing || !m_tasks.empty(); });
            if (m_tasks.empty()) return;  // closing with nothing left
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

}  // namespace kiv_host::loop
