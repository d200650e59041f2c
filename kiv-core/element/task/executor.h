#pragma once
// The engine-thread executor: the futures components and the engine spawn, the timers they wait
// on, the requests they queue for the engine (actions), the failures of tasks, and callbacks that
// run only after the engine has handed its pending events over. Futures are polled only on the
// engine thread; wakers and timer keys may be used from any thread.

#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/reactive/function.h"
#include "kiv-core/reactive/graph.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::element::task {

using kiv_core::reactive::UniqueFunction;
using kiv_core::time::Duration;
using kiv_core::time::Instant;

// A request of a component or service to the engine. Its kinds are defined by whoever makes them
// (fetches, host calls, clipboard, dialogs, ...); the executor only queues them and the engine
// asks each for its kind with `as`.
class Action {
public:
    Action() = default;
    template <typename T>
    static Action of(T body) {
        Action a;
        a.m_body = std::make_unique<Body<T>>(std::move(body));
        return a;
    }
    explicit operator bool() const { return m_body != nullptr; }
    template <typename T>
    T* as() const {
        if (!m_body || !(m_body->type == kiv_core::reactive::type_key<T>())) return nullptr;
        return &static_cast<Body<T>*>(m_body.get())->value;
    }

private:
    struct Base {
        explicit Base(kiv_core::reactive::TypeKey t) : type(t) {}
        virtual ~Base() = default;
        kiv_core::reactive::TypeKey type;
    };
    template <typename T>
    struct Body final : Base {
        explicit Body(T v) : Base(kiv_core::reactive::type_key<T>()), value(std::move(v)) {}
        T value;
    };
    std::unique_ptr<Base> m_body;
};

class TimerKey;

// The worker runtime the engine driver provides ("kiv-tasks"): blocking work, and sleeping for
// futures that run where no executor is reachable.
class WorkerRuntime {
public:
    virtual ~WorkerRuntime() = default;
    virtual void spawn_blocking(UniqueFunction<void()> work) = 0;
    // Wakes `waker` once the monotonic clock reaches `deadline`.
    virtual void wake_at(Instant deadline, Waker waker) = 0;
    // The same, unless the key is dropped first: a wait that ends another way (its socket closed
    // before the deadline) takes its sleeper off. A runtime that cannot take sleepers off keeps
    // this default, whose key holds nothing.
    [[nodiscard]] virtual TimerKey sleep_until(Instant deadline, Waker waker);
    // The runtime whose context the calling thread is in, if any.
    static WorkerRuntime* current();

    class Enter {
    public:
        explicit Enter(WorkerRuntime* runtime);
        ~Enter();
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;

    private:
        WorkerRuntime* m_previous;
    };
};

// The shared cell a request's answer is delivered into and a task awaits.
template <typename T>
class Output {
public:
    // Stores the value (replacing one not yet taken) and wakes the awaiting task.
    void deliver(T value) {
        m_value.emplace(std::move(value));
        std::optional<Waker> waker = std::exchange(m_waker, std::nullopt);
        if (waker) waker->wake();
    }
    std::optional<T> poll(Context& cx) {
        if (m_value) return std::exchange(m_value, std::nullopt);
        m_waker = cx.waker;
        return std::nullopt;
    }
    bool has_value() const { return m_value.has_value(); }

private:
    std::optional<T> m_value;
    std::optional<Waker> m_waker;
};

// A shared handle to an `Output` cell; awaiting it gives the delivered value.
template <typename T>
class Answer {
public:
    Answer() : m_cell(std::make_shared<Output<T>>()) {}
    explicit Answer(std::shared_ptr<Output<T>> cell) : m_cell(std::move(cell)) {}
    void deliver(T value) const { m_cell->deliver(std::move(value)); }
    std::optional<T> poll(Context& cx) const { return m_cell->poll(cx); }
    const std::shared_ptr<Output<T>>& cell() const { return m_cell; }
    // How many handles share the cell (the engine drops requests nobody waits for).
    long holders() const { return m_cell.use_count(); }

private:
    std::shared_ptr<Output<T>> m_cell;
};

class Executor;
struct Timers;
struct Ready;

// Names one pending timer; dropping it removes the timer.
class TimerKey {
public:
    TimerKey(Instant deadline, uint64_t seq, std::weak_ptr<Timers> timers)
        : m_deadline(deadline), m_seq(seq), m_timers(std::move(timers)) {}
    TimerKey(TimerKey&&) noexcept = default;
    TimerKey& operator=(TimerKey&& other) noexcept;
    TimerKey(const TimerKey&) = delete;
    TimerKey& operator=(const TimerKey&) = delete;
    ~TimerKey();

    Instant deadline() const { return m_deadline; }
    // Points the timer at another waker, unless it already wakes the same task.
    void set_waker(const Waker& waker) const;

private:
    void remove();
    Instant m_deadline;
    uint64_t m_seq;
    std::weak_ptr<Timers> m_timers;
};

// Cancels a task later; does nothing once the executor is gone.
class TaskHandle {
public:
    TaskHandle() = default;
    TaskHandle(std::weak_ptr<Executor> executor, uint64_t id) : m_executor(std::move(executor)), m_id(id) {}
    uint64_t id() const { return m_id; }
    void cancel() const;

private:
    std::weak_ptr<Executor> m_executor;
    uint64_t m_id = 0;
};

// A spawned task with a result. Dropping it cancels the task unless it is detached.
template <typename T>
class Task {
public:
    Task(std::weak_ptr<Executor> executor, Answer<T> output, uint64_t id, bool detached)
        : m_executor(std::move(executor)), m_output(std::move(output)), m_id(id), m_detached(detached) {}
    Task(Task&& other) noexcept
        : m_executor(std::move(other.m_executor)), m_output(other.m_output), m_id(other.m_id),
          m_detached(std::exchange(other.m_detached, true)) {}
    Task& operator=(Task&&) = delete;
    Task(const Task&) = delete;
    ~Task() {
        if (!m_detached) TaskHandle(m_executor, m_id).cancel();
    }

    uint64_t id() const { return m_id; }
    bool detached() const { return m_detached; }
    TaskHandle handle() const { return TaskHandle(m_executor, m_id); }
    std::optional<T> poll(Context& cx) { return m_output.poll(cx); }

private:
    std::weak_ptr<Executor> m_executor;
    Answer<T> m_output;
    uint64_t m_id;
    bool m_detached;
};

// A callback to run once the engine has handed its pending events over, under the owner that
// was current when it was registered.
struct AfterAnswer {
    UniqueFunction<void()> run;
    reactive::Owner owner;
};

struct Ready {
    std::mutex notify_lock;
    std::shared_ptr<std::function<void()>> notify;
    std::mutex ready_lock;
    std::vector<uint64_t> ready;

    void push(uint64_t id);
    void ring();
};

struct Timers {
    std::mutex lock;
    uint64_t next_seq = 0;
    std::map<std::pair<Instant, uint64_t>, Waker> entries;
};

class Executor : public std::enable_shared_from_this<Executor> {
public:
    static std::shared_ptr<Executor> create();
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    uint64_t spawn(uint32_t node, BoxFuture<Unit> future);
    void cancel(uint64_t id);
    bool poll_ready();
    void act(Action action);
    // The body of the action queued last, while it still waits to be taken and is a `T`: what may
    // still be added to, as nothing was queued after it.
    template <typename T>
    T* last_action() const {
        return m_actions.empty() ? nullptr : m_actions.back().as<T>();
    }
    std::deque<Action> take_actions();
    std::vector<std::pair<uint32_t, std::string>> take_failures();

    TimerKey add_timer(Instant deadline, Waker waker);
    void fire_timers(Instant now);
    std::optional<Instant> next_timer() const;

    void set_notify(std::function<void()> notify);
    void set_runtime(std::shared_ptr<WorkerRuntime> runtime);
    std::shared_ptr<WorkerRuntime> runtime() const { return m_runtime; }

    void after_answer(AfterAnswer answer);
    void hand_answers();
    bool has_due_answers() const { return !m_due.empty(); }
    std::vector<AfterAnswer> take_due_answers() { return std::exchange(m_due, {}); }

    size_t task_count() const { return m_tasks.size(); }

    // Registries of the component layer that the executor carries for it, type-keyed.
    template <typename T>
    std::shared_ptr<T> registry() {
        auto& slot = m_registries[kiv_core::reactive::type_key<T>().id];
        if (!slot) slot = std::make_shared<T>();
        return std::static_pointer_cast<T>(slot);
    }

private:
    Executor();
    struct Entry {
        BoxFuture<Unit> future;
        uint32_t node = 0;
    };

    std::shared_ptr<Ready> m_ready;
    std::shared_ptr<Timers> m_timers;
    std::deque<Action> m_actions;
    std::vector<std::pair<uint32_t, std::string>> m_failures;
    std::unordered_map<uint64_t, Entry> m_tasks;
    uint64_t m_next_id = 0;
    std::shared_ptr<WorkerRuntime> m_runtime;
    std::vector<AfterAnswer> m_after;
    std::vector<AfterAnswer> m_due;
    std::unordered_map<const void*, std::shared_ptr<void>> m_registries;
};

// Waits until a deadline: on the executor's timers when one is reachable, else on the worker
// runtime's sleep. A deadline of `Instant::max()` never comes.
class Delay {
public:
    Delay(Instant deadline, std::weak_ptr<Executor> executor)
        : m_deadline(deadline), m_executor(std::move(executor)) {}
    std::optional<Unit> poll(Context& cx);

private:
    Instant m_deadline;
    std::weak_ptr<Executor> m_executor;
    std::optional<TimerKey> m_key;
    bool m_sleeping = false;
};

// Spawns a future with a result; the task is detached: dropping the `Task` does not stop it.
template <typename T>
Task<T> spawn_future(const std::shared_ptr<Executor>& executor, BoxFuture<T> future) {
    Answer<T> output;
    struct Body final : Future<Unit> {
        BoxFuture<T> inner;
        Answer<T> output;
        std::optional<Unit> poll(Context& cx) override {
            std::optional<T> value = inner->poll(cx);
            if (!value) return std::nullopt;
            inner.reset();
            output.deliver(std::move(*value));
            return Unit{};
        }
    };
    auto body = std::make_unique<Body>();
    body->inner = std::move(future);
    body->output = output;
    const uint64_t id = executor->spawn(0, std::move(body));
    return Task<T>(executor, std::move(output), id, true);
}

inline uint64_t spawn_raw(const std::shared_ptr<Executor>& executor, uint32_t node, BoxFuture<Unit> future) {
    return executor->spawn(node, std::move(future));
}

// Queues `action` once `delay` has passed, unless the returned task is dropped first.
Task<Unit> act_after(const std::shared_ptr<Executor>& executor, uint32_t node, Duration delay, Action action);

// A file request's pending answer, by what the request delivers.
struct FileAnswer {
    using Paths = std::vector<std::string>;
    using ManyResult = tl::expected<std::optional<Paths>, std::string>;
    using OneResult = tl::expected<std::optional<std::string>, std::string>;

    enum class Kind : uint8_t { Many = 0, One = 1, Text = 2, Save = 3 };
    Kind kind;
    std::shared_ptr<Output<ManyResult>> many;
    std::shared_ptr<Output<OneResult>> one;
    std::shared_ptr<Output<std::optional<std::string>>> text;

    void deliver(Paths paths, std::optional<std::string> error) &&;
};

// The pixel size of an image.
struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

}  // namespace kiv_core::element::task
