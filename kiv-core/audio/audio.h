#pragma once
// The protocol between everything on the engine thread that makes sound and the platform's audio
// service: the commands, each addressed to one player or sound by a 32-bit id; the events the
// platform sends back for an id through a per-id channel; the process-wide id counter; the executor
// actions that carry commands to the engine; and format sniffing.

#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/image/data.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv_core::audio {

using time::Duration;

// Volume 0 to 1, rate 0.5 to 2 (the senders clamp before sending), and whether to loop.
struct PlayerSettings {
    float volume = 1;
    float rate = 1;
    bool looped = false;
    bool operator==(const PlayerSettings&) const = default;
};

namespace command {
struct Load {
    uint32_t id;
    image::ImageData bytes;
    std::string hint;
    Duration max_duration;
};
struct LoadUrl {
    uint32_t id;
    std::string url;
    size_t max_bytes;
    Duration max_duration;
};
struct Play {
    uint32_t id;
    float volume;
    float rate;
};
struct Stop {
    uint32_t id;
};
struct Unload {
    uint32_t id;
};
struct Open {
    uint32_t id;
    std::string src;
    PlayerSettings settings;
};
struct Preload {
    uint32_t id;
};
struct Resume {
    uint32_t id;
};
struct Pause {
    uint32_t id;
};
struct Seek {
    uint32_t id;
    Duration position;
};
struct Set {
    uint32_t id;
    PlayerSettings settings;
};
struct Close {
    uint32_t id;
};
}  // namespace command

// A command to the platform's audio service, in its fixed variant order.
class AudioCommand {
public:
    using Variant = std::variant<command::Load, command::LoadUrl, command::Play, command::Stop,
                                 command::Unload, command::Open, command::Preload, command::Resume,
                                 command::Pause, command::Seek, command::Set, command::Close>;
    template <typename C>
    requires(!std::is_same_v<std::decay_t<C>, AudioCommand>) AudioCommand(C c) : m_command(std::move(c)) {}

    uint32_t id() const;
    const Variant& get() const { return m_command; }
    template <typename C>
    const C* get_if() const {
        return std::get_if<C>(&m_command);
    }

private:
    Variant m_command;
};

enum class AudioError : uint8_t { NotAllowed, Network, Decode, NotSupported, QuotaExceeded, Unavailable };

namespace event {
struct Loaded {
    Duration duration;
    uint64_t bytes;
    bool truncated;
    bool operator==(const Loaded&) const = default;
};
struct Load {
    std::optional<Duration> duration;
    bool operator==(const Load&) const = default;
};
struct Playing {
    bool operator==(const Playing&) const = default;
};
struct Paused {
    bool operator==(const Paused&) const = default;
};
struct Progress {
    Duration position;
    std::optional<Duration> duration;
    bool operator==(const Progress&) const = default;
};
struct Buffer {
    bool buffering;
    bool operator==(const Buffer&) const = default;
};
struct Ended {
    bool operator==(const Ended&) const = default;
};
struct Failed {
    AudioError error;
    std::string message;
    bool operator==(const Failed&) const = default;
};
}  // namespace event

using AudioEvent = std::variant<event::Loaded, event::Load, event::Playing, event::Paused, event::Progress,
                                event::Buffer, event::Ended, event::Failed>;

// The events of one id, shared by its writing and reading ends.
struct Channel {
    std::mutex lock;
    std::deque<AudioEvent> events;
    std::optional<element::task::Waker> waker;
    bool closed = false;
};

// The writing end: kept by whoever receives the commands; usable from any thread.
class AudioSink {
public:
    explicit AudioSink(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    // Appends the event and wakes the reader; false (the event dropped) once the channel is closed.
    bool send(AudioEvent event) const;
    // Marks the channel closed and wakes the reader; closing twice is harmless.
    void close() const;

private:
    std::shared_ptr<Channel> m_channel;
};

// The reading end, polled by the engine-thread task that owns the player or sound.
class AudioEvents {
public:
    explicit AudioEvents(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    // Nothing while pending (the task is woken by the next send or close); otherwise the next event,
    // or no event once the channel is closed and drained (the end of the stream).
    struct Next {
        std::optional<AudioEvent> event;  // none: the stream has ended
    };
    std::optional<Next> poll_next(element::task::Context& cx) const;

private:
    std::shared_ptr<Channel> m_channel;
};

std::pair<AudioSink, AudioEvents> channel();

namespace ids {
// The next process-wide audio id: 1 first, never reused.
uint32_t next();
}  // namespace ids

// The MIME type the first bytes of a file name.
std::string_view sniff(std::span<const uint8_t> bytes);

// The executor actions that reach the engine's audio handling.
namespace actions {
// Opens a streamed player whose events go to `sink`.
struct OpenPlayer {
    std::string uri;
    PlayerSettings settings;
    uint32_t id;
    AudioSink sink;
};
// Sends one command.
struct Send {
    AudioCommand command;
};
// Asks whether sound can be played on this host.
struct Available {
    std::shared_ptr<element::task::Output<bool>> answer;
};
}  // namespace actions

}  // namespace kiv_core::audio
