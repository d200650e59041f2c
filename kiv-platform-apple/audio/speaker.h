#pragma once
// The audio service of one surface. Short sounds are decoded into memory once, off the main thread,
// and played any number of times, overlapping, on a pool of at most 32 voices; streamed players read
// their file a block at a time. Everything is mixed into one stereo output of the host's audio device
// on the main thread, a block each tick of the run loop, as far as the media clock has advanced; with
// a silent device (headless) the clock is the manual one, so loads, progress and ends are the file's
// own. Every outcome goes back as an `AudioEvent` for the sound's or player's id.

#include "kiv-core/audio/audio.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_host::audio {
class Device;
class Output;
class Stream;
struct Pcm;
}  // namespace kiv_host::audio
namespace kiv_host::loop {
class Background;
class MediaClock;
class RunLoop;
}  // namespace kiv_host::loop

namespace kiv_platform_apple::audio {

using kiv_core::audio::AudioCommand;
using kiv_core::audio::AudioEvent;
using kiv_core::time::Duration;

// The rate and channels of the mixed output.
inline constexpr uint32_t OUTPUT_RATE = 48'000;
inline constexpr uint16_t OUTPUT_CHANNELS = 2;
inline constexpr size_t MAX_VOICES = 32;
// The most decoded samples of one sound (frames × channels): 64 MiB of floats.
inline constexpr uint64_t MAX_SOUND_SAMPLES = 16u << 20;

// What the service works with. `report` sends an event for an id to the engine; `resolve` turns a
// player's or a sound's source ("asset:/…", a file URL or a path) into a local file, or none.
struct Services {
    kiv_host::loop::RunLoop& run_loop;
    kiv_host::loop::Background& background;
    const kiv_host::loop::MediaClock& clock;
    // None where there is no sound at all.
    kiv_host::audio::Device* device = nullptr;
    std::function<void(uint32_t id, AudioEvent event)> report;
    std::function<std::optional<std::string>(std::string_view source)> resolve;
};

// A decoded sound and the `Loaded` event that announces it, or the message of why it failed.
struct Decoded {
    std::shared_ptr<const kiv_host::audio::Pcm> pcm;
    Duration duration;
    kiv_core::audio::event::Loaded loaded;
};
tl::expected<Decoded, std::string> decode(std::span<const uint8_t> bytes, Duration max_duration);

class Speaker {
public:
    explicit Speaker(Services services);
    // Closes every player and the output.
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Main thread: runs one command.
    void command(const AudioCommand& command);

    // Mixes the next `frames` frames of every voice and playing player into `out` (interleaved
    // stereo, overwritten). Main thread.
    void mix(std::span<float> out);

    // What plays now, for the application's own checks.
    size_t voice_count() const;
    size_t busy_voices() const;
    bool has_sound(uint32_t id) const;

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

}  // namespace kiv_platform_apple::audio
