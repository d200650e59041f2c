#pragma once
// Speech recognition requests, the commands that start and end a recognition, and the channel the
// engine feeds recognition events into (shared between threads).

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kiv_core::speech {

struct SpeechRequest {
    std::string language;
    bool interim_results = false;
    bool operator==(const SpeechRequest&) const = default;
};

// One report of a running recognition.
struct SpeechEvent {
    std::string text;
    bool is_final = false;
    std::optional<std::string> error;
    bool ended = false;
    bool operator==(const SpeechEvent&) const = default;
};

class SpeechCommand {
public:
    struct Start {
        uint32_t id = 0;
        SpeechRequest request;
        bool operator==(const Start&) const = default;
    };
    struct Stop {
        uint32_t id = 0;
        bool operator==(const Stop&) const = default;
    };
    struct Abort {
        uint32_t id = 0;
        bool operator==(const Abort&) const = default;
    };
    std::variant<Start, Stop, Abort> kind;
    bool operator==(const SpeechCommand&) const = default;
};

// The shared queue behind both sides of a channel.
class EventQueue {
public:
    void send(SpeechEvent event) {
        std::lock_guard guard(m_lock);
        m_events.push_back(std::move(event));
    }
    std::optional<SpeechEvent> try_receive() {
        std::lock_guard guard(m_lock);
        if (m_events.empty()) return std::nullopt;
        SpeechEvent e = std::move(m_events.front());
        m_events.pop_front();
        return e;
    }

private:
    std::mutex m_lock;
    std::deque<SpeechEvent> m_events;
};

using Sender = std::shared_ptr<EventQueue>;
using Receiver = std::shared_ptr<EventQueue>;

// A new event channel: (sending side, receiving side).
inline std::pair<Sender, Receiver> channel() {
    auto queue = std::make_shared<EventQueue>();
    return {queue, queue};
}

}  // namespace kiv_core::speech
