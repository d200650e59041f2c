// The pool hold of the plot tests: it parks every worker of the stage engine's blocking pool from
// inside the engine, so it reads the core, which the rest of the plot support does not.

#include "kiv-base/tests/plot_support.h"

#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/task/workers.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace kiv_base::plot::testing {
struct PoolHold::State {
    std::mutex lock;
    std::condition_variable changed;
    size_t count = 0, parked = 0;
    bool released = false;
};

PoolHold::PoolHold(kiv_base::testing::WidgetStage& stage) : m_state(std::make_shared<State>()) {
    // The pool is the one blocking work started on the engine thread goes to.
    // The state, not the hold: a call the engine runs after the wait ran out still finds it.
    const bool ran = stage.app().on_engine([state = m_state](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto& pool = kiv_core::element::ambient::blocking_runtime();
        const auto* workers = dynamic_cast<const kiv_core::element::task::Workers*>(&pool);
        size_t count = 0;
        {
            std::lock_guard guard(state->lock);
            if (!workers || state->released) return;
            count = state->count = workers->thread_count();
        }
        for (size_t i = 0; i < count; ++i)
            pool.spawn_blocking([state] {
                std::unique_lock guard(state->lock);
                ++state->parked;
                state->changed.notify_all();
                state->changed.wait(guard, [&] { return state->released; });
            });
    });
    std::unique_lock guard(m_state->lock);
    if (!ran) {
        // Given up: a call still to come holds nothing.
        m_state->released = true;
        m_state->count = 0;
        return;
    }
    m_state->changed.wait(guard, [&] { return m_state->parked == m_state->count; });
}

PoolHold::~PoolHold() { release(); }

bool PoolHold::holds() const { return m_state->count > 0; }

void PoolHold::release() {
    std::lock_guard guard(m_state->lock);
    m_state->released = true;
    m_state->changed.notify_all();
}

}  // namespace kiv_base::plot::testing
