// Starting the application's quit listeners: each gets a task that counts as pending quit work
// until its future completes.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/dispatch.h"
#include "kiv-core/core/events/events_view.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"

namespace kiv_core::core::actions {

bool start_quit(const EventsView& core) {
    namespace task = element::task;
    components::Components& c = core.comps();
    auto entered = c.runtime.enter();
    auto registries = c.executor->registry<element::Registries>();
    std::vector<element::quit::Listener> listeners;
    {
        auto quit = registries->quit->borrow();
        listeners = quit->all();
    }
    for (const auto& listener : listeners) {
        if (!listener || !*listener) continue;
        task::BoxFuture<task::Unit> work;
        auto done = element::reactive::shield([&] { work = (*listener)(); });
        if (!done) {
            log::error("js", "a quit listener failed: {}", dispatch::failure_text(done.error()));
            continue;
        }
        if (!work) continue;
        // The guard counts the work as pending until the future completes or the task is dropped.
        auto guard = std::make_shared<std::optional<element::quit::Pending>>(std::in_place, registries->pending_quits);
        task::spawn_future<task::Unit>(
            c.executor, task::poll_fn<task::Unit>([work = std::move(work), guard](task::Context& cx) mutable
                                                      -> std::optional<task::Unit> {
                auto result = work->poll(cx);
                if (result) {
                    work.reset();
                    guard->reset();
                }
                return result;
            }));
    }
    core.apply_actions();
    return *registries->pending_quits > 0;
}

}  // namespace kiv_core::core::actions
