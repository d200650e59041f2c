#pragma once
// The protocol between a speech recognition session and whatever recognises: the request, the
// commands the engine sends the platform, the events that come back, and the one-way channel the
// events travel through (its sending end usable from any thread).

#include "kiv-core/element/task/future.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv_core::speech {

struct SpeechRequest {
    // A language tag such as "en-US"; none: the platform's default language.
    std::optional<std::string> lang;
    // Whether partial results are delivered, not only final ones.
    bool interim = false;
    bool operator==(const SpeechRequest&) const = default;
};

class SpeechCommand {
public:
    struct Start {
        SpeechRequest request;
        uint32_t id = 0;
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

// Why a session ended, as the end event's code.
enum class SpeechError : uint8_t {
    NotAllowed = 0,
    NoSpeech = 1,
    AudioCapture = 2,
    Network = 3,
    LanguageNotSupported = 4,
    Unavailable = 5,
    Failed = 6,
};
// The end code of a session that ended without error.
inline constexpr uint8_t ENDED_CLEANLY = 255;
constexpr uint8_t code(SpeechError error) { return uint8_t(error); }

// The text scripts see as an end's "error"; none for `ENDED_CLEANLY` (and codes nobody defined).
std::optional<std::string_view> error_name(uint8_t code);

namespace event {
// The recogniser is listening.
struct Start {
    bool operator==(const Start&) const = default;
};
// The whole transcript so far.
struct Result {
    std::string text;
    bool is_final = false;
    bool operator==(const Result&) const = default;
};
// The session is over: a `SpeechError` code, or `ENDED_CLEANLY`.
struct End {
    uint8_t code = ENDED_CLEANLY;
    bool operator==(const End&) const = default;
};
}  // namespace event

// One event of a session; made from any of the three.
struct SpeechEvent {
    using Kind = std::variant<event::Start, event::Result, event::End>;
    Kind kind;

    template <class E, class = std::enable_if_t<std::is_constructible_v<Kind, E&&>>>
    SpeechEvent(E&& e) : kind(std::forward<E>(e)) {}
    bool is_end() const { return std::holds_alternative<event::End>(kind); }
    bool operator==(const SpeechEvent&) const = default;
};

// The record both ends of a channel share.
struct Channel {
    std::mutex lock;
    std::deque<SpeechEvent> queue;
    std::optional<element::task::Waker> waker;
    bool ended = false;
};

// The producing end; any thread may use it.
class SpeechSink {
public:
    explicit SpeechSink(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    // Queues the event and wakes the consumer; false (the event dropped) once an end was accepted.
    bool send(SpeechEvent event) const;
    // Sends the end with `code`.
    bool end(uint8_t code) const { return send(event::End{code}); }
    bool is_ended() const;
    bool operator==(const SpeechSink& o) const { return m_channel == o.m_channel; }

private:
    std::shared_ptr<Channel> m_channel;
};

// The consuming end, polled on the engine thread.
class SpeechEvents {
public:
    explicit SpeechEvents(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    struct Next {
        std::optional<SpeechEvent> event;  // none: the stream is finished
    };
    // Nothing while pending (the waker is kept for the next send); else the next event, or the
    // finished stream once the channel has ended and is drained.
    std::optional<Next> poll_next(element::task::Context& cx) const;

private:
    std::shared_ptr<Channel> m_channel;
};

std::pair<SpeechSink, SpeechEvents> channel();

}  // namespace kiv_core::speech
