#pragma once
// Sounds and audio players on the component side of the engine thread. A sound is a short clip
// loaded and decoded once, kept by the platform and played many times; the runtime-wide registry
// shares one load per source and forgets a source when its last buffer goes. A player streams one
// source and is controlled while it lives. Both reach the platform only through audio commands
// queued as executor actions, so a handle that outlives the engine simply sends nothing.

#include "kiv-core/audio/audio.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/element/value.h"
#include "kiv-core/image/data.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kiv_core::element::sound {

using audio::AudioCommand;
using audio::PlayerSettings;
using image::ImageData;
using task::Waker;

// How a sound is given: a path or URI, or the sound file's bytes.
struct SoundSource {
    std::variant<std::string, ImageData> form;
    static value::Decoded<SoundSource> from_js(js::JsIn value);
};

// A failed sound operation: the text shown to the caller, the missing capability when one is
// missing, and the kind.
struct AudioFailure {
    static constexpr uint8_t NOT_GRANTED = 0;
    static constexpr uint8_t TOO_BIG = 4;
    static constexpr uint8_t CANCELLED = 6;

    std::string message;
    std::optional<std::string> capability;
    uint8_t kind = 0;

    static AudioFailure make(uint8_t kind, std::string message) {
        return {std::move(message), std::nullopt, kind};
    }
    bool operator==(const AudioFailure&) const = default;
};

// The largest sound in bytes.
inline constexpr uint64_t MAX_SOUND_BYTES = 8'388'608;

// The URI to open for a sound path: a URI with a scheme and an absolute path unchanged, anything
// else an asset of the application ("asset:/" and the path without leading "./").
std::string asset_uri(std::string_view path);

// Where a sound's bytes come from: a data: URI used whole, or whatever the image loader's location
// rules make of the source (none when they cannot resolve it).
template <typename Location>
using Located = std::variant<std::string, Location>;
template <typename Resolve>
auto locate(std::string_view source, Resolve&& resolve)
    -> std::optional<Located<typename std::decay_t<decltype(*resolve(source))>>> {
    using Location = std::decay_t<decltype(*resolve(source))>;
    if (source.size() > 4 && source.substr(0, 5) == "data:") return Located<Location>(std::string(source));
    auto location = resolve(source);
    if (!location) return std::nullopt;
    return Located<Location>(std::move(*location));
}

// A refusal of a media URI by the capability rules: the capability that would grant it and the
// advice how to grant it.
struct MediaRefusal {
    std::string capability;
    std::string advice;
};

// The capability rules a sound is checked against.
class MediaRules {
public:
    virtual ~MediaRules() = default;
    virtual bool allows_audio() const = 0;
    // The URI to load (the URI itself or what the rules resolve it to), or the refusal.
    virtual tl::expected<std::string, MediaRefusal> media_url(std::string_view uri) const = 0;
};

// The URI allowed to play, or why not. `name` is the source as the caller shows it.
tl::expected<std::string, AudioFailure> granted_uri(const MediaRules& rules, std::string_view name,
                                                    std::string_view uri);
// Nothing for a sound of at most `MAX_SOUND_BYTES` bytes, else the failure naming the source.
std::optional<AudioFailure> too_big(uint64_t size, std::string_view name);

// A decoded sound held by the platform. When the last handle goes, the platform is told to unload
// it and the registry forgets its source.
class Buffer {
public:
    Buffer(std::string key, uint32_t id, uint64_t size, std::weak_ptr<task::Executor> executor,
           audio::Duration length = {})
        : m_key(std::move(key)), m_executor(std::move(executor)), m_size(size), m_length(length), m_id(id) {}
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const std::string& key() const { return m_key; }
    uint32_t id() const { return m_id; }
    uint64_t size() const { return m_size; }
    // The decoded sound's length.
    audio::Duration length() const { return m_length; }
    // Queues a command while the executor lives; drops it silently afterwards.
    void act(AudioCommand command) const;

private:
    std::string m_key;
    std::weak_ptr<task::Executor> m_executor;
    uint64_t m_size;
    audio::Duration m_length;
    uint32_t m_id;
};

using LoadResult = tl::expected<std::shared_ptr<Buffer>, AudioFailure>;

// The shared slot of one load: the tasks waiting for it and its state, which goes from loading to
// loaded or failed exactly once.
class Pending {
public:
    struct Loading {};
    using State = std::variant<Loading, std::shared_ptr<Buffer>, AudioFailure>;

    // Replaces the state with the result and wakes every waiter in order.
    void finish(LoadResult result);
    // The result once there is one; otherwise the waker is kept until `finish`.
    std::optional<LoadResult> poll(const Waker& waker);
    bool loading() const { return std::holds_alternative<Loading>(m_state); }
    size_t waiters() const { return m_waiters.size(); }

private:
    std::vector<Waker> m_waiters;
    State m_state = Loading{};
    bool m_borrowed = false;
};

// The runtime-wide sound registry, kept by the engine executor.
struct Sounds {
    using Source = std::variant<std::shared_ptr<Pending>, std::weak_ptr<Buffer>>;
    std::unordered_map<std::string, Source> sources;
    uint64_t decoded_bytes = 0;

    // The loading entries and the loaded ones whose buffer still lives.
    size_t len() const;
};

// Held by a load while it runs; a load dropped before it completes is cancelled: its registry
// entry is removed and every waiter is woken with "the load was cancelled".
class LoadGuard {
public:
    LoadGuard(std::string key, std::shared_ptr<Pending> pending, std::weak_ptr<task::Executor> executor)
        : m_key(std::move(key)), m_pending(std::move(pending)), m_executor(std::move(executor)) {}
    ~LoadGuard();
    LoadGuard(const LoadGuard&) = delete;
    LoadGuard& operator=(const LoadGuard&) = delete;
    void complete() { m_completed = true; }

private:
    std::string m_key;
    std::shared_ptr<Pending> m_pending;
    std::weak_ptr<task::Executor> m_executor;
    bool m_completed = false;
};

// Waits for a load: the buffer, or a copy of the failure.
task::BoxFuture<LoadResult> wait(std::shared_ptr<Pending> pending);

// Reads a sound's bytes: `start` hands the completion callback to the loader, which may call it
// on a loader thread with the bytes or an error text.
using ReadResult = tl::expected<ImageData, std::string>;
using ReadCompletion = std::function<void(ReadResult)>;
task::BoxFuture<ReadResult> read(const std::function<void(ReadCompletion)>& start);

// A streamed player. Dropping it closes the player on the platform.
class AudioPlayer {
public:
    AudioPlayer(audio::AudioEvents events, std::weak_ptr<task::Executor> executor, uint32_t id,
                PlayerSettings settings)
        : m_events(std::move(events)), m_executor(std::move(executor)), m_settings(settings), m_id(id) {}
    AudioPlayer(AudioPlayer&& o) noexcept;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    AudioPlayer& operator=(AudioPlayer&&) = delete;
    ~AudioPlayer();

    uint32_t id() const { return m_id; }
    const PlayerSettings& settings() const { return m_settings; }
    const audio::AudioEvents& events() const { return m_events; }
    // Queues a command while the executor lives; drops it silently afterwards.
    void act(AudioCommand command) const;

private:
    audio::AudioEvents m_events;
    std::weak_ptr<task::Executor> m_executor;
    PlayerSettings m_settings;
    uint32_t m_id;
    bool m_moved = false;
};

// The executor action that loads a sound (a `Load` or `LoadUrl` command) whose one answer goes to
// `sink`; the engine checks it like a player's opening.
struct LoadSound {
    AudioCommand command;
    audio::AudioSink sink;
};

// Opens a player for the source on the platform (the engine's executor is required).
AudioPlayer audio_player(std::string_view source, PlayerSettings settings);
// Whether sound can be played on this host, as the platform answers.
task::Answer<bool> audio_available();
// Queues an audio command on the executor while it lives.
void act(const std::weak_ptr<task::Executor>& executor, AudioCommand command);

}  // namespace kiv_core::element::sound
