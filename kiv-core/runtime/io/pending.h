#pragma once
// The meeting point of one operation: the thread that finishes it delivers the result here and
// wakes the future that the engine thread polls. A future dropped before the result came marks
// the operation abandoned, and a later delivery is then refused, so the finisher can keep what it
// would have handed over.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kiv-core/element/task/future.h"

namespace kiv_core::runtime::io::detail {

template <class T>
class Pending {
public:
    // Hands `value` over unless the operation was abandoned; then it stays with the caller.
    bool deliver(T& value) {
        std::optional<element::task::Waker> waker;
        {
            std::lock_guard guard(m_lock);
            if (m_abandoned) return false;
            m_value.emplace(std::move(value));
            waker = std::exchange(m_waker, std::nullopt);
        }
        if (waker) waker->wake();
        return true;
    }
    bool deliver(T&& value) { return deliver(value); }

    std::optional<T> poll(element::task::Context& cx) {
        std::lock_guard guard(m_lock);
        if (m_value) return std::exchange(m_value, std::nullopt);
        m_waker = cx.waker;
        return std::nullopt;
    }
    // The result delivered and not yet polled, taken out.
    std::optional<T> take() {
        std::lock_guard guard(m_lock);
        return std::exchange(m_value, std::nullopt);
    }
    void abandon() {
        std::lock_guard guard(m_lock);
        m_abandoned = true;
        m_waker.reset();
    }
    bool abandoned() {
        std::lock_guard guard(m_lock);
        return m_abandoned;
    }

private:
    std::mutex m_lock;
    std::optional<T> m_value;
    std::optional<element::task::Waker> m_waker;
    bool m_abandoned = false;
};

// The future of one operation: `start` runs at the first poll; dropping the future unfinished
// abandons the operation and runs `on_abandon` (when given).
template <class T>
class Awaiting final : public element::task::Future<T> {
public:
    Awaiting(std::shared_ptr<Pending<T>> pending, std::function<void()> start,
             std::function<void()> on_abandon = nullptr)
        : m_pending(std::move(pending)), m_start(std::move(start)), m_on_abandon(std::move(on_abandon)) {}
    ~Awaiting() override {
        if (m_done) return;
        m_pending->abandon();
        if (m_started && m_on_abandon) m_on_abandon();
    }
    Awaiting(const Awaiting&) = delete;
    Awaiting& operator=(const Awaiting&) = delete;

    std::optional<T> poll(element::task::Context& cx) override {
        std::optional<T> ready = m_pending->poll(cx);
        if (ready) {
            m_done = true;
            return ready;
        }
        if (!m_started) {
            m_started = true;
            m_start();
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<Pending<T>> m_pending;
    std::function<void()> m_start;
    std::function<void()> m_on_abandon;
    bool m_started = false;
    bool m_done = false;
};

}  // namespace kiv_core::runtime::io::detail
