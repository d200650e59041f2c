#pragma once
// The one way host code enters the script runtime. Every host operation runs as a closure of
// `Context::with`, which holds the runtime's lock for the closure's length and refuses a second
// entry while one runs; `Scheduler::poll_job` runs the runtime's pending work one piece at a time;
// `EngineWake` brings the engine loop back when work for the script arrives from another thread.
// Everything here lives on the engine thread except `EngineWake`, which any thread may call.

#include "kiv-core/cell/borrow_cell.h"
#include "kiv-core/element/task/future.h"

#include <tl/expected.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern "C" {
typedef struct JSRuntime JSRuntime;
typedef struct JSContext JSContext;
}

namespace kiv_js::scheduler {

using kiv_core::element::task::BoxFuture;
using kiv_core::element::task::Unit;
using kiv_core::element::task::Waker;

// The engine's wake callback, reachable from any thread. The callback runs outside the lock, on
// the waking thread, so it may itself replace or remove the callback.
class EngineWake final : public Waker::Target {
public:
    void set(std::function<void()> callback);
    void clear();
    void wake() override;

private:
    std::mutex m_mutex;
    std::shared_ptr<const std::function<void()>> m_callback;
};

// Breaks the engine thread with `message`: an entry the host's structure rules out happened.
[[noreturn]] void broken(const char* message);
// Measures the runtime's stack limit from here: entries may come from any depth of the caller's
// stack, or another thread than the one that made the runtime.
void mark_stack_top(JSRuntime* runtime);

// What one poll of the runtime's pending work found.
struct Poll {
    enum Kind : uint8_t { NotNow, Ran, Idle, Failed };
    Kind kind = Idle;
    // The context the failed job threw in; its exception is pending there.
    JSContext* failed = nullptr;
};

class Scheduler {
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Installs the engine's wake callback, replacing a previous one.
    void set_wake(std::function<void()> callback);
    // Removes the wake callback and stops running jobs and futures for good; the futures are dropped.
    void disable();
    bool disabled() const { return m_disabled; }

    // Makes sure the script input/output thread "kiv-js-io" runs; native sockets and timers made
    // during script calls register with it. A second call does nothing.
    tl::expected<void, std::string> start_io();
    bool io_started() const { return m_io; }

    // Runs `operation(runtime)` under the runtime lock (the runtime-level set-up, collection and
    // memory figures); an entry while the lock is held breaks the engine thread.
    template <typename F>
    auto ready(JSRuntime* runtime, F&& operation) {
        Held held(*this);
        mark_stack_top(runtime);
        return std::forward<F>(operation)(runtime);
    }

    // Runs at most one job of the runtime's promise-job queue, or else one pass over the native
    // futures spawned by script calls. Never breaks on a held lock: that is `NotNow`.
    Poll poll_job(JSRuntime* runtime);

    // Keeps a native future that script work started; `poll_job` polls it with the engine's waker
    // until it finishes.
    void spawn(BoxFuture<Unit> future);
    bool has_futures() const { return !m_futures.empty(); }

    // The waker every entry polls with: it calls the engine's wake callback.
    Waker waker() const { return Waker(m_wake); }

    // The runtime lock, held for one entry.
    class Held {
    public:
        explicit Held(Scheduler& s);
        ~Held() { m_scheduler.m_locked.store(false, std::memory_order_release); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        Scheduler& m_scheduler;
    };
    bool try_lock() {
        bool expected = false;
        return m_locked.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::shared_ptr<EngineWake> m_wake = std::make_shared<EngineWake>();
    std::atomic<bool> m_locked{false};
    bool m_disabled = false;
    bool m_io = false;
    std::vector<BoxFuture<Unit>> m_futures;
};

// The one live script context of a host.
class Context {
public:
    // Creates the script context on `runtime` with every standard intrinsic.
    static tl::expected<std::unique_ptr<Context>, std::string> full(JSRuntime* runtime,
                                                                    std::shared_ptr<Scheduler> scheduler);
    ~Context() { retire(); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Runs `closure(context)` under the runtime lock. A retired context breaks the engine thread
    // with "live JS context", a nested entry with "nested asynchronous JS runtime entry".
    template <typename F>
    auto with(F&& closure) {
        if (!m_context) broken("live JS context");
        kiv_core::cell::Borrows::Read borrow(m_borrows,
                                             "already mutably borrowed: the JS context is being retired");
        Scheduler::Held held(*m_scheduler);
        mark_stack_top(m_runtime);
        return std::forward<F>(closure)(m_context);
    }

    bool live() const { return m_context != nullptr; }
    // The raw context for code already inside an entry (script calling back into native code).
    JSContext* raw() const { return m_context; }
    // Frees the script context; a second call does nothing.
    void retire();

private:
    Context(JSContext* context, JSRuntime* runtime, std::shared_ptr<Scheduler> scheduler)
        : m_context(context), m_runtime(runtime), m_scheduler(std::move(scheduler)) {}
    JSContext* m_context = nullptr;
    JSRuntime* m_runtime = nullptr;
    std::shared_ptr<Scheduler> m_scheduler;
    // Entries share the context; retiring it takes it alone, for the whole of its freeing.
    kiv_core::cell::Borrows m_borrows;
};

}  // namespace kiv_js::scheduler
