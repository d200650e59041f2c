#pragma once
// A small poll-based futures core. A future is polled with a context carrying a waker; when it
// cannot finish yet it keeps a copy of the waker and answers "pending", and whoever can make
// progress later wakes it. Dropping a future cancels whatever it was doing.
//
// `Async<T>` lets such futures be written as C++20 coroutines: `co_await` on any pollable (a
// future, an answer, a task, another `Async`) polls it and suspends while it is pending.

#include "kiv-core/fatal.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kiv_core::element::task {

// The result of work that produces nothing.
struct Unit {
    bool operator==(const Unit&) const = default;
};

// Something that can be woken from any thread; copies share one target.
class Waker {
public:
    struct Target {
        virtual ~Target() = default;
        virtual void wake() = 0;
    };

    Waker() = default;
    explicit Waker(std::shared_ptr<Target> target) : m_target(std::move(target)) {}

    void wake() const {
        if (m_target) m_target->wake();
    }
    // Whether waking this and `other` reaches the same target.
    bool will_wake(const Waker& other) const { return m_target == other.m_target; }
    explicit operator bool() const { return m_target != nullptr; }

private:
    std::shared_ptr<Target> m_target;
};

// What a poll is given.
struct Context {
    Waker waker;
};

template <typename T>
class Future {
public:
    using Output = T;
    virtual ~Future() = default;
    // The result when done; nothing while pending (after arranging to be woken).
    virtual std::optional<T> poll(Context& cx) = 0;
};

template <typename T>
using BoxFuture = std::unique_ptr<Future<T>>;

namespace detail {
template <typename T, typename F>
class PollFn final : public Future<T> {
public:
    explicit PollFn(F f) : m_f(std::move(f)) {}
    std::optional<T> poll(Context& cx) override { return m_f(cx); }

private:
    F m_f;
};
}  // namespace detail

// A future from a poll function `std::optional<T>(Context&)`.
template <typename T, typename F>
BoxFuture<T> poll_fn(F f) {
    return std::make_unique<detail::PollFn<T, F>>(std::move(f));
}

// Polls anything pollable: a future, a boxed future, or a type with a `poll(Context&)` member.
template <typename P>
auto poll_of(P& p, Context& cx) {
    if constexpr (requires { p->poll(cx); })
        return p->poll(cx);
    else
        return p.poll(cx);
}

template <typename T = Unit>
class Async;

namespace detail {
template <typename T>
struct AsyncPromiseBase {
    Context* cx = nullptr;
    void* awaiter = nullptr;
    bool (*repoll)(void*) = nullptr;
    std::optional<T> result;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }

    template <typename P>
    struct Awaiter {
        P pollable;
        AsyncPromiseBase* promise;
        std::optional<std::decay_t<decltype(*poll_of(std::declval<std::remove_reference_t<P>&>(),
                                                     std::declval<Context&>()))>>
            out;

        bool await_ready() {
            out = poll_of(pollable, *promise->cx);
            return out.has_value();
        }
        void await_suspend(std::coroutine_handle<>) {
            promise->awaiter = this;
            promise->repoll = [](void* raw) {
                auto* self = static_cast<Awaiter*>(raw);
                self->out = poll_of(self->pollable, *self->promise->cx);
                return self->out.has_value();
            };
        }
        auto await_resume() { return std::move(*out); }
    };

    template <typename P>
    Awaiter<P> await_transform(P&& p) {
        return Awaiter<P>{std::forward<P>(p), this, std::nullopt};
    }
};

template <typename T>
struct AsyncPromise : AsyncPromiseBase<T> {
    Async<T> get_return_object();
    template <typename U>
    void return_value(U&& v) {
        this->result.emplace(std::forward<U>(v));
    }
};

template <>
struct AsyncPromise<Unit> : AsyncPromiseBase<Unit> {
    Async<Unit> get_return_object();
    void return_void() { result.emplace(); }
};
}  // namespace detail

// A coroutine that is a future: nothing runs until the first poll; destroying it cancels it.
template <typename T>
class [[nodiscard]] Async final : public Future<T> {
public:
    using promise_type = detail::AsyncPromise<T>;

    explicit Async(std::coroutine_handle<promise_type> h) : m_handle(h) {}
    Async(Async&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Async& operator=(Async&& other) noexcept {
        if (this != &other) {
            if (m_handle) m_handle.destroy();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    ~Async() override {
        if (m_handle) m_handle.destroy();
    }

    std::optional<T> poll(Context& cx) override {
        if (!m_handle || m_handle.done()) fatal("a finished task was polled again");
        promise_type& p = m_handle.promise();
        p.cx = &cx;
        if (p.repoll) {
            if (!p.repoll(p.awaiter)) return std::nullopt;
            p.repoll = nullptr;
            p.awaiter = nullptr;
        }
        m_handle.resume();
        if (!m_handle.done()) return std::nullopt;
        if (p.error) std::rethrow_exception(p.error);
        return std::move(p.result);
    }

    // The coroutine as a boxed future.
    BoxFuture<T> boxed() && { return std::make_unique<Async>(std::move(*this)); }

private:
    std::coroutine_handle<promise_type> m_handle;
};

template <typename T>
Async<T> detail::AsyncPromise<T>::get_return_object() {
    return Async<T>(std::coroutine_handle<AsyncPromise<T>>::from_promise(*this));
}
inline Async<Unit> detail::AsyncPromise<Unit>::get_return_object() {
    return Async<Unit>(std::coroutine_handle<AsyncPromise<Unit>>::from_promise(*this));
}

// Pending once (waking itself at once), then done: lets other ready tasks run in between.
class YieldNow {
public:
    std::optional<Unit> poll(Context& cx) {
        if (m_yielded) return Unit{};
        m_yielded = true;
        cx.waker.wake();
        return std::nullopt;
    }

private:
    bool m_yielded = false;
};

}  // namespace kiv_core::element::task
