#pragma once
// The engine's inbox: many senders on any thread, one receiver on the engine thread. The receiver
// learns when every sender is gone (the inbox is disconnected) and a send to an inbox whose
// receiver is gone is dropped. Receiving waits without bound, until a deadline, or not at all.
//
// Pointer traffic is merged where it is posted: a mouse move for a node whose earlier move is
// still queued (with no other input event after it) replaces that move's payload, and a scroll
// report replaces the node's queued one the same way. The engine coalesces moves anyway before it
// dispatches them, so nothing observable is lost, and an engine that stalls while the pointer keeps
// moving holds at most one queued move and one scroll per node instead of a growing backlog.
//
// Deadlines are read on the inbox's clock. On a manual clock nothing moves time while the receiver
// waits, so a wait that finds the inbox empty moves the clock to the deadline and times out: what a
// real wait that received nothing would have done.

#include "kiv-core/time/time.h"
#include "kiv-engine/driver/messages.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv_engine::driver {

enum class ReceiveError : uint8_t { Empty, Timeout, Disconnected };

// What a receive gives: a message, or why there is none.
struct Received {
    std::optional<Message> message;
    ReceiveError error = ReceiveError::Empty;  // meaningful only without a message
    explicit operator bool() const { return message.has_value(); }
};

struct InboxState;

class InboxSender {
public:
    InboxSender(const InboxSender& other);
    InboxSender(InboxSender&& other) noexcept;
    InboxSender& operator=(const InboxSender& other);
    InboxSender& operator=(InboxSender&& other) noexcept;
    ~InboxSender();

    // Queues the message (merging pointer traffic as described above); false when the receiver is
    // gone and the message was dropped.
    bool send(Message message) const;
    bool receiver_alive() const;
    // How many senders share the inbox.
    size_t sender_count() const;

private:
    friend struct Inbox;
    explicit InboxSender(std::shared_ptr<InboxState> state);
    void release();
    std::shared_ptr<InboxState> m_state;
};

class InboxReceiver {
public:
    InboxReceiver(InboxReceiver&&) noexcept;
    InboxReceiver& operator=(InboxReceiver&& other) noexcept;
    InboxReceiver(const InboxReceiver&) = delete;
    InboxReceiver& operator=(const InboxReceiver&) = delete;
    ~InboxReceiver();

    // The next message when one is queued; Empty or Disconnected otherwise.
    Received try_receive();
    // Waits for a message; Disconnected once the inbox is empty and every sender is gone.
    Received receive();
    // Waits until `deadline` on the inbox's clock; Timeout when it passes first.
    Received receive_until(kiv_core::time::Instant deadline);
    // Whether a message is queued now.
    bool empty() const;
    size_t queued() const;

private:
    friend struct Inbox;
    InboxReceiver(std::shared_ptr<InboxState> state, kiv_core::time::Clock clock);
    void release();
    std::shared_ptr<InboxState> m_state;
    kiv_core::time::Clock m_clock;
};

struct Inbox {
    InboxSender sender;
    InboxReceiver receiver;

    static Inbox make(kiv_core::time::Clock clock = kiv_core::time::Clock::system());
};

}  // namespace kiv_engine::driver
