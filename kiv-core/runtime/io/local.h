#pragma once
// Waiting between futures of the engine thread: a lock that grants turns in the order they were
// asked for, a notice that wakes every waiter once, a one-shot reply and a bounded queue. None of
// them takes a lock: every side lives on the engine thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-core/element/task/future.h"

namespace kiv_core::runtime::io {

using element::task::Context;
using element::task::Waker;

// A lock whose turns go in request order: a request takes its place when it is made, and a request
// given up before its turn is skipped.
class TurnLock {
    struct State {
        uint64_t next = 0;
        uint64_t serving = 0;
        bool held = false;
        std::map<uint64_t, Waker> waiting;
        std::set<uint64_t> given_up;

        void advance() {
            ++serving;
            while (given_up.erase(serving)) ++serving;
            auto found = waiting.find(serving);
            if (found != waiting.end()) {
                Waker waker = std::move(found->second);
                waiting.erase(found);
                waker.wake();
            }
        }
    };

public:
    // The lock while it is held; dropping it passes the turn on.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Turn(Turn&& other) noexcept : m_state(std::move(other.m_state)) {}
        Turn& operator=(Turn&& other) noexcept {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Turn() { release(); }

    private:
        void release() {
            if (!m_state) return;
            auto state = std::move(m_state);
            state->held = false;
            state->advance();
        }
        std::shared_ptr<State> m_state;
    };

    // One request for the lock, placed now.
    class Request {
    public:
        explicit Request(std::shared_ptr<State> state) : m_state(std::move(state)), m_ticket(m_state->next++) {}
        Request(Request&& other) noexcept
            : m_state(std::move(other.m_state)), m_ticket(other.m_ticket), m_done(std::exchange(other.m_done, true)) {}
        Request& operator=(Request&&) = delete;
        ~Request() {
            if (m_done || !m_state) return;
            m_state->waiting.erase(m_ticket);
            if (m_state->serving == m_ticket && !m_state->held)
                m_state->advance();
            else
                m_state->given_up.insert(m_ticket);
        }
        std::optional<Turn> poll(Context& cx) {
            if (m_state->serving == m_ticket && !m_state->held) {
                m_state->held = true;
                m_done = true;
                m_state->waiting.erase(m_ticket);
                return Turn(m_state);
            }
            m_state->waiting[m_ticket] = cx.waker;
            return std::nullopt;
        }

    private:
        std::shared_ptr<State> m_state;
        uint64_t m_ticket;
        bool m_done = false;
    };

    TurnLock() : m_state(std::make_shared<State>()) {}
    Request request() const { return Request(m_state); }

private:
    std::shared_ptr<State> m_state;
};

// A notice that is given once and wakes everyone waiting on it.
class Notice {
    struct State {
        bool given = false;
        std::vector<Waker> waiting;
    };

public:
    Notice() : m_state(std::make_shared<State>()) {}
    void give() const {
        if (m_state->given) return;
        m_state->given = true;
        for (Waker& w : std::exchange(m_state->waiting, {})) w.wake();
    }
    bool given() const { return m_state->given; }
    // Ready once the notice is given.
    bool poll(Context& cx) const {
        if (m_state->given) return true;
        for (const Waker& w : m_state->waiting)
            if (w.will_wake(cx.waker)) return false;
        m_state->waiting.push_back(cx.waker);
        return false;
    }

private:
    std::shared_ptr<State> m_state;
};

// One reply: the sender answers at most once; a sender dropped unanswered is seen as such.
template <class T>
struct Oneshot {
    struct State {
        std::optional<T> value;
        bool sender_gone = false;
        bool receiver_gone = false;
        std::optional<Waker> waker;
    };

    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Sender(Sender&& other) noexcept : m_state(std::move(other.m_state)) {}
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                gone();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Sender() { gone(); }
        void send(T value) && {
            auto state = std::move(m_state);
            state->value.emplace(std::move(value));
            state->sender_gone = true;
            if (auto waker = std::exchange(state->waker, std::nullopt)) waker->wake();
        }
        bool receiver_gone() const { return m_state && m_state->receiver_gone; }

    private:
        void gone() {
            if (!m_state) return;
            auto state = std::move(m_state);
            state->sender_gone = true;
            if (auto waker = std::exchange(state->waker, std::nullopt)) waker->wake();
        }
        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Receiver(Receiver&&) noexcept = default;
        ~Receiver() {
            if (m_state) m_state->receiver_gone = true;
        }
        // The reply, or an empty one when the sender went without answering.
        std::optional<std::optional<T>> poll(Context& cx) {
            if (m_state->value) return std::optional<T>(std::exchange(m_state->value, std::nullopt));
            if (m_state->sender_gone) return std::optional<T>();
            m_state->waker = cx.waker;
            return std::nullopt;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

// A queue with room for a fixed number of entries, one sending end and one receiving end.
template <class T>
class Bounded {
    struct State {
        std::deque<T> entries;
        size_t capacity = 0;
        bool sender_gone = false;
        bool receiver_gone = false;
        std::optional<Waker> waker;
    };

public:
    enum class Sent : uint8_t { Queued, Full, Closed };

    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        ~Sender() {
            if (!m_state) return;
            m_state->sender_gone = true;
            if (auto waker = std::exchange(m_state->waker, std::nullopt)) waker->wake();
        }
        // Queues `value` without waiting; a full or closed queue leaves it with the caller.
        Sent try_send(T& value) const {
            if (m_state->receiver_gone) return Sent::Closed;
            if (m_state->entries.size() >= m_state->capacity) return Sent::Full;
            m_state->entries.push_back(std::move(value));
            if (auto waker = std::exchange(m_state->waker, std::nullopt)) waker->wake();
            return Sent::Queued;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver() {
            if (!m_state) return;
            m_state->receiver_gone = true;
            m_state->entries.clear();
        }
        // The next entry; an empty one once the sender is gone and nothing is left.
        std::optional<std::optional<T>> poll(Context& cx) {
            if (!m_state->entries.empty()) {
                T value = std::move(m_state->entries.front());
                m_state->entries.pop_front();
                return std::optional<T>(std::move(value));
            }
            if (m_state->sender_gone) return std::optional<T>();
            m_state->waker = cx.waker;
            return std::nullopt;
        }
        // The next entry if there is one and `wanted` accepts it; otherwise it stays first.
        template <class F>
        std::optional<T> take_if(F wanted) {
            if (m_state->entries.empty() || !wanted(m_state->entries.front())) return std::nullopt;
            T value = std::move(m_state->entries.front());
            m_state->entries.pop_front();
            return value;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    static std::pair<Sender, Receiver> make(size_t capacity) {
        auto state = std::make_shared<State>();
        state->capacity = capacity;
        return {Sender(state), Receiver(state)};
    }
};

// Ready once the notice is given: a future over a notice.
class NoticeWait {
public:
    explicit NoticeWait(Notice notice) : m_notice(std::move(notice)) {}
    std::optional<element::task::Unit> poll(Context& cx) {
        if (m_notice.poll(cx)) return element::task::Unit{};
        return std::nullopt;
    }

private:
    Notice m_notice;
};

// The first of several waits to finish, by position; on each poll they are asked in the order
// given, so an earlier one wins when several are ready together. The waits stay with the caller.
template <class... P>
class First {
    template <class Q>
    using Out = std::decay_t<decltype(*element::task::poll_of(std::declval<Q&>(), std::declval<Context&>()))>;

public:
    using Result = std::variant<Out<P>...>;
    explicit First(P&... waits) : m_waits(waits...) {}
    std::optional<Result> poll(Context& cx) { return poll_from<0>(cx); }

private:
    template <size_t I>
    std::optional<Result> poll_from(Context& cx) {
        if constexpr (I == sizeof...(P)) {
            return std::nullopt;
        } else {
            if (auto ready = element::task::poll_of(std::get<I>(m_waits), cx))
                return Result(std::in_place_index<I>, std::move(*ready));
            return poll_from<I + 1>(cx);
        }
    }
    std::tuple<P&...> m_waits;
};

template <class... P>
First<P...> first(P&... waits) {
    return First<P...>(waits...);
}

}  // namespace kiv_core::runtime::io
