#pragma once
// Work a component hands over to run later: spawned tasks that die with the owner that spawned
// them, delays and timers, timeouts, intervals, frame callbacks, after-answer callbacks and
// blocking work. Everything captures the current owner and later runs under it, so what a dead
// component's work creates is disposed at once.

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/task/future.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace kiv_core::element::ambient {

using task::Async;
using task::BoxFuture;
using task::Context;
using task::Duration;
using task::Instant;
using task::Unit;

// Takes a task's cancel-on-dispose cleanup back from its owner when the task's future is dropped,
// so long-lived owners do not collect cleanups of finished tasks.
class Release {
public:
    using Slot = std::shared_ptr<std::optional<reactive::RemovableCleanup>>;
    explicit Release(Slot slot) : m_slot(std::move(slot)) {}
    Release(Release&& o) noexcept : m_slot(std::move(o.m_slot)) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release();

private:
    Slot m_slot;
};

// The future `spawn` hands to the executor: the component's future, polled under its owner.
template <typename T>
class Owned final : public task::Future<T> {
public:
    Owned(BoxFuture<T> inner, reactive::Owner owner, Release release)
        : m_inner(std::move(inner)), m_owner(owner), m_release(std::move(release)) {}
    std::optional<T> poll(Context& cx) override {
        return m_owner.scope([&] { return m_inner->poll(cx); });
    }

private:
    BoxFuture<T> m_inner;
    reactive::Owner m_owner;
    Release m_release;
};

// The handle of a spawned task. Dropping it does not stop the task; `cancel` does.
template <typename T>
class Spawned {
public:
    explicit Spawned(task::Task<T> task) : m_task(std::move(task)) {}
    void cancel() && { m_task.handle().cancel(); }
    uint64_t id() const { return m_task.id(); }
    std::optional<T> poll(Context& cx) { return m_task.poll(cx); }

private:
    task::Task<T> m_task;
};

// Registers the task's cancel-on-dispose cleanup on the current owner (nothing when it ran at once
// or there is no owner).
std::optional<reactive::RemovableCleanup> arm_cancel(const task::TaskHandle& handle);

// Starts `future` on the executor, owned by the current owner: disposing that owner cancels it.
template <typename T>
Spawned<T> spawn(BoxFuture<T> future) {
    std::shared_ptr<task::Executor> ex = executor();
    const reactive::Owner owner = reactive::Owner::current();
    auto slot = std::make_shared<std::optional<reactive::RemovableCleanup>>();
    auto owned = std::make_unique<Owned<T>>(std::move(future), owner, Release(slot));
    task::Task<T> started = task::spawn_future<T>(ex, std::move(owned));
    *slot = arm_cancel(started.handle());
    return Spawned<T>(std::move(started));
}

template <typename T>
Spawned<T> spawn(Async<T> future) {
    return spawn<T>(std::move(future).boxed());
}

// Completes at a deadline: on the executor's timers while a runtime with an executor is current,
// otherwise on the worker runtime's sleep.
class Delay {
public:
    explicit Delay(Instant deadline) : m_deadline(deadline) {}
    std::optional<Unit> poll(Context& cx);
    Instant deadline() const { return m_deadline; }

private:
    Instant m_deadline;
    std::optional<task::TimerKey> m_key;
    std::optional<task::Delay> m_sleep;
};

// A delay of `d` from now. Needs no runtime.
Delay timer(Duration d);

// Completes on the executor's next timer pass, that is in the engine's next turn: a task that is
// due again at once lets the rest of the turn (the commit, the messages waiting behind it) go
// first. Without an executor it only lets the other ready tasks run.
class NextTurn {
public:
    std::optional<Unit> poll(Context& cx);

private:
    bool m_waited = false;
    std::optional<task::TimerKey> m_key;
};

// Calls `callback` once, `delay` after the task first runs, under the current owner.
Spawned<Unit> set_timeout(Duration delay, std::function<void()> callback);
// Calls `callback` every `period` under the current owner, without drift and without piling up
// ticks when it falls behind.
Spawned<Unit> set_interval(Duration period, std::function<void()> callback);
// Calls `callback` with the instant of the next frame the engine draws.
Spawned<Unit> request_animation_frame(std::function<void(Instant)> callback);
// Runs `callback` after the engine has handed its pending answers over, under the current owner.
void after_answer(std::function<void()> callback);

// The result of work run on the worker runtime's blocking pool; completes on the engine thread.
template <typename R>
class Blocking {
public:
    struct Shared {
        std::mutex lock;
        std::optional<R> value;
        std::exception_ptr failure;
        std::optional<task::Waker> waker;
    };
    explicit Blocking(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::optional<R> poll(Context& cx) {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->failure) std::rethrow_exception(m_shared->failure);
        if (m_shared->value) return std::exchange(m_shared->value, std::nullopt);
        m_shared->waker = cx.waker;
        return std::nullopt;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

// The worker runtime that blocking work goes to: the one the calling thread runs in, else the
// executor's.
task::WorkerRuntime& blocking_runtime();

template <typename F>
auto blocking(F f) -> Blocking<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto shared = std::make_shared<typename Blocking<R>::Shared>();
    blocking_runtime().spawn_blocking([shared, f = std::move(f)]() mutable {
        std::optional<task::Waker> waker;
        try {
            R value = f();
            std::lock_guard guard(shared->lock);
            shared->value.emplace(std::move(value));
            waker = std::exchange(shared->waker, std::nullopt);
        } catch (...) {
            std::lock_guard guard(shared->lock);
            shared->failure = std::current_exception();
            waker = std::exchange(shared->waker, std::nullopt);
        }
        if (waker) waker->wake();
    });
    return Blocking<R>(shared);
}

}  // namespace kiv_core::element::ambient
