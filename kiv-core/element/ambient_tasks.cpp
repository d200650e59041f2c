#include "kiv-core/element/ambient_tasks.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/workers.h"
#include "kiv-core/time/time.h"

namespace kiv_core::element::ambient {

Release::~Release() {
    if (!m_slot) return;
    std::optional<reactive::RemovableCleanup> cleanup = std::exchange(*m_slot, std::nullopt);
    if (cleanup) reactive::take_back(*cleanup);
}

std::optional<reactive::RemovableCleanup> arm_cancel(const task::TaskHandle& handle) {
    return reactive::removable_cleanup([handle] { handle.cancel(); });
}

std::optional<Unit> Delay::poll(Context& cx) {
    if (m_sleep) return m_sleep->poll(cx);
    if (kiv_core::time::now() >= m_deadline) {
        m_key.reset();
        return Unit{};
    }
    if (m_key) {
        m_key->set_waker(cx.waker);
        return std::nullopt;
    }
    if (reactive::NativeHost::try_graph() && state().executor) {
        m_key.emplace(state().executor->add_timer(m_deadline, cx.waker));
        return std::nullopt;
    }
    // No runtime with an executor here: sleep on the worker runtime instead.
    m_sleep.emplace(m_deadline, std::weak_ptr<task::Executor>());
    return m_sleep->poll(cx);
}

Delay timer(Duration d) { return Delay(kiv_core::time::now().saturating_add(d)); }

std::optional<Unit> NextTurn::poll(Context& cx) {
    if (m_waited) {
        m_key.reset();
        return Unit{};
    }
    m_waited = true;
    // A timer that is due already: the executor fires it when the next turn fires its timers, and
    // the engine, which sleeps until its earliest timer, starts that turn without waiting.
    if (reactive::NativeHost::try_graph() && state().executor)
        m_key.emplace(state().executor->add_timer(kiv_core::time::now(), cx.waker));
    else
        cx.waker.wake();
    return std::nullopt;
}

namespace {
// Runs a callback under the owner captured when it was handed over; a failure comes back out.
template <typename F>
void run_under(const reactive::Owner& owner, F&& f) {
    reactive::with_owner(owner.graph_id(), std::forward<F>(f));
}
}  // namespace

Spawned<Unit> set_timeout(Duration delay, std::function<void()> callback) {
    const reactive::Owner owner = reactive::Owner::current();
    return spawn<Unit>([](Duration delay, reactive::Owner owner, std::function<void()> callback) -> Async<Unit> {
        co_await timer(delay);
        run_under(owner, callback);
    }(delay, owner, std::move(callback)));
}

Spawned<Unit> set_interval(Duration period, std::function<void()> callback) {
    const reactive::Owner owner = reactive::Owner::current();
    return spawn<Unit>([](Duration period, reactive::Owner owner, std::function<void()> callback) -> Async<Unit> {
        Instant next = kiv_core::time::now().saturating_add(period);
        for (;;) {
            // A tick that is already due waits for the engine's next turn: a callback slower than
            // its period would otherwise run again and again inside one turn, while input and
            // the engine's stop wait behind it.
            if (kiv_core::time::now() >= next) co_await NextTurn();
            co_await Delay(next);
            // No drift with the callback's running time. A tick that comes more than a period late
            // is followed at once by exactly one more, and the schedule counts from that tick, so
            // ticks never pile up at one instant.
            const Instant tick = kiv_core::time::now();
            next = next.saturating_add(period);
            if (next <= tick) next = tick.saturating_add(period);
            run_under(owner, callback);
        }
    }(period, owner, std::move(callback)));
}

Spawned<Unit> request_animation_frame(std::function<void(Instant)> callback) {
    const reactive::Owner owner = reactive::Owner::current();
    return spawn<Unit>([](reactive::Owner owner, std::function<void(Instant)> callback) -> Async<Unit> {
        const Instant at = co_await next_frame();
        run_under(owner, [&] { callback(at); });
    }(owner, std::move(callback)));
}

void after_answer(std::function<void()> callback) {
    std::shared_ptr<task::Executor> ex = executor();
    ex->after_answer(task::AfterAnswer{std::move(callback), reactive::Owner::current()});
}

task::WorkerRuntime& blocking_runtime() {
    if (task::WorkerRuntime* current = task::WorkerRuntime::current()) return *current;
    std::shared_ptr<task::WorkerRuntime> runtime = executor()->runtime();
    if (runtime) return *runtime;  // the executor keeps it alive
    // No runtime was given to the executor: the process-wide one, which lives for ever.
    return *task::shared_runtime();
}

}  // namespace kiv_core::element::ambient
