#pragma once
// A channel from many senders to one receiver. The receiver learns when every sender is gone
// (disconnected) and senders learn when the receiver is gone (a send fails and hands the value back
// unused). Receiving can wait without bound, until a deadline, or not at all.
//
// Deadlines are read on an injected clock. On a manual clock nothing moves time while the receiver
// waits, so a wait that finds the channel empty with senders alive counts as having waited the whole
// span: the clock is moved to the deadline and the receive times out. Tests thereby see exactly what a
// real wait that received nothing would have done, without sleeping.

#include "kiv-core/time/time.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv_host::loop {

enum class ReceiveError : uint8_t { Empty, Timeout, Disconnected };

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {
template <class T>
struct ChannelState {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> items;
    size_t senders = 0;
    bool receiver = true;
};
}  // namespace detail

template <class T>
struct ChannelPair;

template <class T>
ChannelPair<T> channel(kiv_core::time::Clock clock = kiv_core::time::Clock::system());

template <class T>
class Sender {
public:
    Sender(const Sender& other) : m_state(other.m_state) { add(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            release();
            m_state = other.m_state;
            add();
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value; when the receiver is gone the value comes back instead.
    std::optional<T> send(T value) {
        {
            std::lock_guard guard(m_state->lock);
            if (!m_state->receiver) return std::optional<T>(std::move(value));
            m_state->items.push_back(std::move(value));
        }
        m_state->ready.notify_one();
        return std::nullopt;
    }
    bool receiver_alive() const {
        std::lock_guard guard(m_state->lock);
        return m_state->receiver;
    }

private:
    friend ChannelPair<T> channel<T>(kiv_core::time::Clock);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) { add(); }
    void add() {
        std::lock_guard guard(m_state->lock);
        ++m_state->senders;
    }
    void release() {
        if (!m_state) return;
        bool last;
        {
            std::lock_guard guard(m_state->lock);
            last = --m_state->senders == 0;
        }
        if (last) m_state->ready.notify_all();
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// What a receive gives: the value, or why there is none.
template <class T>
struct Received {
    std::optional<T> value;
    ReceiveError error = ReceiveError::Empty;  // meaningful only without a value
    explicit operator bool() const { return value.has_value(); }
};

template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
            m_clock = std::move(other.m_clock);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // The next value if one is queued; Empty or Disconnected otherwise.
    Received<T> try_receive() {
        std::lock_guard guard(m_state->lock);
        return take(guard);
    }

    // Waits for a value; Disconnected once the queue is empty and every sender is gone.
    Received<T> receive() {
        std::unique_lock guard(m_state->lock);
        m_state->ready.wait(guard, [&] { return !m_state->items.empty() || m_state->senders == 0; });
        return take(guard);
    }

    // Waits for a value until `deadline` on the channel's clock; Timeout when it passes first.
    Received<T> receive_until(kiv_core::time::Instant deadline) {
        std::unique_lock guard(m_state->lock);
        if (m_clock.is_manual()) {
            auto got = take(guard);
            if (got || got.error == ReceiveError::Disconnected) return got;
            m_clock.advance_to(deadline);
            return Received<T>{std::nullopt, ReceiveError::Timeout};
        }
        for (;;) {
            auto got = take(guard);
            if (got || got.error == ReceiveError::Disconnected) return got;
            const auto now = m_clock.now();
            if (now >= deadline) return Received<T>{std::nullopt, ReceiveError::Timeout};
            const auto left = deadline.saturating_since(now);
            const auto span = std::chrono::seconds(std::min<uint64_t>(left.secs, 86400)) +
                              std::chrono::nanoseconds(left.nanos);
            m_state->ready.wait_for(guard, span);
        }
    }

    bool senders_alive() const {
        std::lock_guard guard(m_state->lock);
        return m_state->senders > 0;
    }

private:
    friend ChannelPair<T> channel<T>(kiv_core::time::Clock);
    Receiver(std::shared_ptr<detail::ChannelState<T>> state, kiv_core::time::Clock clock)
        : m_state(std::move(state)), m_clock(std::move(clock)) {}

    template <class Guard>
    Received<T> take(Guard&) {
        if (!m_state->items.empty()) {
            Received<T> got{std::move(m_state->items.front())};
            m_state->items.pop_front();
            return got;
        }
        return Received<T>{std::nullopt,
                           m_state->senders == 0 ? ReceiveError::Disconnected : ReceiveError::Empty};
    }
    void release() {
        if (!m_state) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard guard(m_state->lock);
            m_state->receiver = false;
            dropped.swap(m_state->items);
        }
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
    kiv_core::time::Clock m_clock;
};

template <class T>
struct ChannelPair {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
ChannelPair<T> channel(kiv_core::time::Clock clock) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return ChannelPair<T>{Sender<T>(state), Receiver<T>(state, std::move(clock))};
}

}  // namespace kiv_host::loop
