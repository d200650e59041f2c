#pragma once
// The script classes of sound in "kiv". `AudioPlayer` streams one source of any length: a task
// started with the object opens the platform's player and turns its events into state, settled
// `play` promises and listener calls. `Sound` is a short clip decoded once into memory by the
// platform and played any number of times, overlapping; loads of one source share one decoded
// sound while any `Sound` holds it, within the runtime's limits on count and memory.

#include "kiv-core/element/class.h"
#include "kiv-core/element/later.h"
#include "kiv-core/element/sound/sound.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::runtime::audio {

using element::system::JsError;
using element::system::Later;
using element::system::System;
using kiv_core::audio::AudioError;
using kiv_core::time::Duration;

// What a listener of a player receives.
namespace payload {
struct Load {
    double duration;  // seconds; Infinity for an endless source
};
struct Progress {
    double current_time;
    double duration;  // NaN while unknown, Infinity for an endless source
};
struct Buffering {
    bool buffering;
};
struct End {};
struct Error {
    std::string code;
    std::string message;
};
}  // namespace payload
using Payload = std::variant<payload::Load, payload::Progress, payload::Buffering, payload::End, payload::Error>;

}  // namespace kiv_core::runtime::audio

// A listener's payload becomes its one argument ("end" has none).
namespace kiv_core::element::callback {
template <>
struct CallbackArgs<runtime::audio::Payload> {
    static js::Result<std::vector<js::JsOwned>> into_js_args(const runtime::audio::Payload& payload,
                                                             const js::JsHost& host);
};
}  // namespace kiv_core::element::callback

namespace kiv_core::runtime::audio {

// The optional second argument of `new AudioPlayer`.
struct AudioPlayerOptions {
    std::optional<double> volume;
    std::optional<double> rate;
    std::optional<bool> loop;
    static element::value::Decoded<AudioPlayerOptions> from_js(element::js::JsIn value);
};

// The optional argument of `Sound.play`.
struct PlayOptions {
    std::optional<double> volume;
    std::optional<double> rate;
    static element::value::Decoded<PlayOptions> from_js(element::js::JsIn value);
};

// The capability check of a source: audio must be granted, and a web URL by the network rules.
tl::expected<void, JsError> granted(const access::Access& access, std::string_view src);
// A failure of the platform or of the limits as the script error it becomes for `src`.
JsError thrown(const element::sound::AudioFailure& failure, std::string_view src);
// The script name of a platform error kind ("not-allowed", "network", ...).
std::string_view error_code(AudioError error);
// The volume or rate as sent, or the RangeError naming the value it was converted to.
tl::expected<float, JsError> checked_volume(double value);
tl::expected<float, JsError> checked_rate(double value);

namespace player {

enum class Request : uint8_t { Resume, Preload, Pause, Seek };

// One unsettled `play` call.
struct Slot {
    std::optional<tl::expected<void, JsError>> result;
    std::optional<element::task::Waker> waker;
};

// The record behind one `AudioPlayer`, shared by the script object and its run loop.
struct State {
    static constexpr uint8_t UNSET = 255;
    static constexpr uint8_t IDLE = 0, LOADING = 1, PLAYING = 2, PAUSED = 3, ENDED = 4;
    static constexpr size_t MAX_LISTENERS = 64;

    std::string src;
    std::array<std::vector<std::pair<uint32_t, element::callback::Callback<Payload>>>, 5> listeners;
    std::unique_ptr<element::sound::AudioPlayer> player;
    // The settings the player last sent, with the open command or a `Set`.
    kiv_core::audio::PlayerSettings sent;
    std::vector<std::pair<Request, Duration>> queue;
    double volume = 1;
    double rate = 1;
    Duration position;
    // Not loaded yet; loaded but endless (an empty inner value); loaded with a length.
    std::optional<std::optional<Duration>> duration;
    std::vector<std::shared_ptr<Slot>> pending;
    uint32_t next_listener = 0;
    float volume32 = 1;
    float rate32 = 1;
    bool looped = false;
    uint8_t state = UNSET;
    bool playing = false;
    bool closed = false;

    void act(Request request, Duration position = {});
    void post(size_t event, const Payload& payload) const;
    void settle(const tl::expected<void, JsError>& result);
    void close();
    // Sends `Set` when the clamped settings differ from the ones the player last sent.
    void resend();
    std::string_view state_name() const;
};

}  // namespace player

class AudioPlayer {
public:
    static const element::class_::ClassDef DEF;

    explicit AudioPlayer(std::shared_ptr<player::State> state) : m_state(std::move(state)) {}
    AudioPlayer(AudioPlayer&& other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}
    AudioPlayer& operator=(AudioPlayer&&) = delete;
    // A dropped object closes its player.
    ~AudioPlayer();

    static tl::expected<AudioPlayer, JsError> make(std::string src, std::optional<AudioPlayerOptions> options,
                                                   const System& system, const element::js::JsHost& host);
    static Later<bool> available();
    tl::expected<element::system::Stop, JsError> on(size_t event, element::callback::Callback<Payload> listener);
    Later<element::task::Unit> play();
    void preload();
    void pause();
    tl::expected<void, JsError> seek(double seconds);
    tl::expected<void, JsError> set_volume(double value);
    tl::expected<void, JsError> set_rate(double value);
    void set_loop(bool value);

    const player::State& state() const { return *m_state; }

private:
    std::shared_ptr<player::State> m_state;
};

namespace sound {

// The fixed limits of loaded sounds.
inline constexpr size_t MAX_SOUNDS = 64;
inline constexpr uint64_t MAX_DECODED_BYTES = 16'777'216;
inline constexpr Duration MAX_LENGTH = Duration::from_secs(5);

// The slot a `Sound` reads its decoded sound from; emptied when the script host cleans up.
struct Slot {
    std::shared_ptr<element::sound::Buffer> buffer;
};

}  // namespace sound

class Sound {
public:
    static const element::class_::ClassDef DEF;

    explicit Sound(std::shared_ptr<sound::Slot> slot) : m_slot(std::move(slot)) {}

    static Later<Sound> load(element::sound::SoundSource source, const System& system,
                             const element::js::JsHost& host);
    static Later<bool> available();
    tl::expected<void, JsError> play(std::optional<PlayOptions> options) const;
    void stop() const;
    double duration() const;

private:
    std::shared_ptr<sound::Slot> m_slot;
};

}  // namespace kiv_core::runtime::audio

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::audio::Sound> {
    static Result<JsOwned> to_js(const runtime::audio::Sound& sound, const JsHost& host);
};
}  // namespace kiv_core::element::value
