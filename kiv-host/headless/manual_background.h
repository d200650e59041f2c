#pragma once
// Background work for tests: tasks wait in a queue until the owner runs them on its own thread.

#include "kiv-host/loop/background.h"

#include <deque>
#include <mutex>

namespace kiv_host::headless {

class ManualBackground : public loop::Background {
public:
    void spawn(loop::Task task) override;
    // Runs queued tasks (and those they queue) in order until none is left; answers how many ran.
    size_t run_all();
    size_t pending() const;

private:
    mutable std::mutex m_lock;
    std::deque<loop::Task> m_tasks;
};

}  // namespace kiv_host::headless
