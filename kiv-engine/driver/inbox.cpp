#include "kiv-engine/driver/inbox.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kiv_engine::driver {

struct InboxState {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Message> items;
    size_t senders = 0;
    bool receiver = true;
};

namespace {

using kiv_core::ops::EventKind;

// Folds a newer mouse move or scroll report into the queued one it supersedes. Walks back from the
// newest message and stops at the first input event (other than a move) that the merged report
// must stay behind.
bool merge_pointer(std::deque<Message>& items, Message& incoming) {
    if (auto* move = std::get_if<message::DispatchEvent>(&incoming)) {
        if (move->kind != EventKind::MouseMove) return false;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            auto* queued = std::get_if<message::DispatchEvent>(&*it);
            if (!queued) continue;
            if (queued->kind != EventKind::MouseMove) return false;
            if (queued->node == move->node) {
                queued->payload = std::move(move->payload);
                return true;
            }
        }
        return false;
    }
    if (auto* scroll = std::get_if<message::Scroll>(&incoming)) {
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            // Moves are dispatched by the turn after the burst, so only other input orders scrolls.
            if (auto* event = std::get_if<message::DispatchEvent>(&*it);
                event && event->kind != EventKind::MouseMove)
                return false;
            auto* queued = std::get_if<message::Scroll>(&*it);
            if (queued && queued->node == scroll->node) {
                *queued = *scroll;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

InboxSender::InboxSender(std::shared_ptr<InboxState> state) : m_state(std::move(state)) {
    std::lock_guard guard(m_state->lock);
    ++m_state->senders;
}
InboxSender::InboxSender(const InboxSender& other) : InboxSender(other.m_state) {}
InboxSender::InboxSender(InboxSender&& other) noexcept : m_state(std::move(other.m_state)) {}
InboxSender& InboxSender::operator=(const InboxSender& other) {
    if (this != &other) {
        release();
        m_state = other.m_state;
        std::lock_guard guard(m_state->lock);
        ++m_state->senders;
    }
    return *this;
}
InboxSender& InboxSender::operator=(InboxSender&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}
InboxSender::~InboxSender() { release(); }

void InboxSender::release() {
    if (!m_state) return;
    bool last;
    {
        std::lock_guard guard(m_state->lock);
        last = --m_state->senders == 0;
    }
    if (last) m_state->ready.notify_all();
    m_state.reset();
}

bool InboxSender::send(Message message) const {
    if (!m_state) return false;
    {
        std::unique_lock guard(m_state->lock);
        if (!m_state->receiver) {
            guard.unlock();  // the message is destroyed outside the lock
            return false;
        }
        if (merge_pointer(m_state->items, message)) return true;
        m_state->items.push_back(std::move(message));
    }
    m_state->ready.notify_one();
    return true;
}

bool InboxSender::receiver_alive() const {
    if (!m_state) return false;
    std::lock_guard guard(m_state->lock);
    return m_state->receiver;
}

size_t InboxSender::sender_count() const {
    if (!m_state) return 0;
    std::lock_guard guard(m_state->lock);
    return m_state->senders;
}

namespace {
Received take_front(InboxState& state) {
    if (!state.items.empty()) {
        Received got{std::move(state.items.front())};
        state.items.pop_front();
        return got;
    }
    return Received{std::nullopt, state.senders == 0 ? ReceiveError::Disconnected : ReceiveError::Empty};
}
}  // namespace

InboxReceiver::InboxReceiver(std::shared_ptr<InboxState> state, kiv_core::time::Clock clock)
    : m_state(std::move(state)), m_clock(std::move(clock)) {}
InboxReceiver::InboxReceiver(InboxReceiver&& other) noexcept
    : m_state(std::move(other.m_state)), m_clock(std::move(other.m_clock)) {}
InboxReceiver& InboxReceiver::operator=(InboxReceiver&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
        m_clock = std::move(other.m_clock);
    }
    return *this;
}
InboxReceiver::~InboxReceiver() { release(); }

void InboxReceiver::release() {
    if (!m_state) return;
    std::deque<Message> dropped;  // destroyed outside the lock: payloads may run callbacks
    {
        std::lock_guard guard(m_state->lock);
        m_state->receiver = false;
        dropped.swap(m_state->items);
    }
    m_state.reset();
}

Received InboxReceiver::try_receive() {
    std::lock_guard guard(m_state->lock);
    return take_front(*m_state);
}

Received InboxReceiver::receive() {
    std::unique_lock guard(m_state->lock);
    m_state->ready.wait(guard, [&] { return !m_state->items.empty() || m_state->senders == 0; });
    return take_front(*m_state);
}

Received InboxReceiver::receive_until(kiv_core::time::Instant deadline) {
    std::unique_lock guard(m_state->lock);
    if (m_clock.is_manual()) {
        Received got = take_front(*m_state);
        if (got || got.error == ReceiveError::Disconnected) return got;
        m_clock.advance_to(deadline);
        return Received{std::nullopt, ReceiveError::Timeout};
    }
    for (;;) {
        Received got = take_front(*m_state);
        if (got || got.error == ReceiveError::Disconnected) return got;
        const auto now = m_clock.now();
        if (now >= deadline) return Received{std::nullopt, ReceiveError::Timeout};
        const auto left = deadline.saturating_since(now);
        const auto span =
            std::chrono::seconds(std::min<uint64_t>(left.secs, 86400)) + std::chrono::nanoseconds(left.nanos);
        m_state->ready.wait_for(guard, span);
    }
}

bool InboxReceiver::empty() const {
    std::lock_guard guard(m_state->lock);
    return m_state->items.empty();
}

size_t InboxReceiver::queued() const {
    std::lock_guard guard(m_state->lock);
    return m_state->items.size();
}

Inbox Inbox::make(kiv_core::time::Clock clock) {
    auto state = std::make_shared<InboxState>();
    return Inbox{InboxSender(state), InboxReceiver(state, std::move(clock))};
}

}  // namespace kiv_engine::driver
