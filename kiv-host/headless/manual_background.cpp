#include "kiv-host/headless/manual_background.h"

namespace kiv_host::headless {

void ManualBackground::spawn(loop::Task task) {
    std::lock_guard guard(m_lock);
    m_tasks.push_back(std::move(task));
}

size_t ManualBackground::run_all() {
    size_t ran = 0;
    for (;;) {
        loop::Task task;
        {
            std::lock_guard guard(m_lock);
            if (m_tasks.empty()) return ran;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

size_t ManualBackground::pending() const {
    std::lock_guard guard(m_lock);
    return m_tasks.size();
}

}  // namespace kiv_host::headless
