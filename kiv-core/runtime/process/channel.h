#pragma once
// An unbounded many-to-one channel between threads. Senders may be copied freely and live on any
// thread; the one receiver either blocks for a bounded time (a worker thread) or is polled as a
// future on the engine thread, which a send then wakes. The channel closes for the receiver once
// every sender is gone and the queue is empty, and for senders once the receiver is gone.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kiv-core/element/task/future.h"

namespace kiv_core::runtime::process {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<T> queue;
    size_t senders = 1;
    bool receiver = true;
    std::optional<element::task::Waker> waker;
};
}  // namespace detail

template <class T>
class Sender {
public:
    // A sender of no channel: every send fails.
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    Sender(const Sender& other) : m_state(other.m_state) {
        if (m_state) {
            std::lock_guard guard(m_state->lock);
            ++m_state->senders;
        }
    }
    Sender(Sender&& other) noexcept : m_state(std::move(other.m_state)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues the value; false (and the value dropped) when the receiver is gone or this sender
    // was given up.
    bool send(T value) const {
        if (!m_state) return false;
        std::optional<element::task::Waker> waker;
        {
            std::lock_guard guard(m_state->lock);
            if (!m_state->receiver) return false;
            m_state->queue.push_back(std::move(value));
            waker = std::exchange(m_state->waker, std::nullopt);
        }
        m_state->changed.notify_one();
        if (waker) waker->wake();
        return true;
    }

    // Gives this sending end up; the last one closes the channel.
    void reset() {
        if (!m_state) return;
        std::optional<element::task::Waker> waker;
        {
            std::lock_guard guard(m_state->lock);
            if (--m_state->senders == 0) waker = std::exchange(m_state->waker, std::nullopt);
        }
        m_state->changed.notify_one();
        if (waker) waker->wake();
        m_state.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// What a receive gives: a value, nothing yet, or the end of the channel.
template <class T>
struct Received {
    enum class Kind : uint8_t { Value, Empty, Closed };
    Kind kind = Kind::Empty;
    std::optional<T> value;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits at most `wait` for a value.
    Received<T> receive_for(std::chrono::nanoseconds wait) {
        std::unique_lock guard(m_state->lock);
        m_state->changed.wait_for(guard, wait, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return take_locked();
    }
    // Waits without limit for a value or the end.
    Received<T> receive() {
        std::unique_lock guard(m_state->lock);
        m_state->changed.wait(guard, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return take_locked();
    }
    // The next value, or the end, or pending (the waker is woken by the next send or the end).
    Received<T> poll(element::task::Context& cx) {
        std::lock_guard guard(m_state->lock);
        Received<T> got = take_locked();
        if (got.kind == Received<T>::Kind::Empty) m_state->waker = cx.waker;
        return got;
    }

private:
    Received<T> take_locked() {
        if (!m_state->queue.empty()) {
            Received<T> got{Received<T>::Kind::Value, std::move(m_state->queue.front())};
            m_state->queue.pop_front();
            return got;
        }
        return {m_state->senders == 0 ? Received<T>::Kind::Closed : Received<T>::Kind::Empty, std::nullopt};
    }
    void close() {
        if (!m_state) return;
        std::deque<T> dropped;
        {
            std::lock_guard guard(m_state->lock);
            m_state->receiver = false;
            dropped = std::move(m_state->queue);
            m_state->waker.reset();
        }
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kiv_core::runtime::process
