#pragma once
// Where mixed sound goes: a device opens output streams of interleaved 32-bit float frames. The
// desktop's device plays through PulseAudio (or PipeWire's PulseAudio service); the headless one
// plays nothing and keeps a record of what it was given, on the caller's clock.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_host::audio {

// The one answer of every open where no sound server runs.
inline constexpr std::string_view NO_SOUND = "nothing plays sound here";

class Output {
public:
    virtual ~Output() = default;
    // Plays the frames after those written before; may block until the device has room for them.
    virtual void write(std::span<const float> frames) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    // Whether an output would open now.
    virtual bool available() = 0;
    // A stream of `channels` channels at `rate` frames a second, or why none opens.
    virtual tl::expected<std::unique_ptr<Output>, std::string> open(uint32_t rate, uint16_t channels) = 0;
};

// The desktop's sound server, reached with libpulse-simple; `app` names the streams.
std::unique_ptr<Device> pulse_device(std::string app);

// The headless device: every stream it opened and what was written to it.
class RecordingDevice final : public Device {
public:
    struct Stream {
        uint32_t rate = 0;
        uint16_t channels = 0;
        uint64_t frames = 0;
        // Frames in which some sample was not silent, and the loudest sample's magnitude.
        uint64_t sounding = 0;
        float peak = 0;
        // Every sample of the first channel, kept for inspection up to `KEPT` frames.
        std::vector<float> first_channel;
    };
    static constexpr size_t KEPT = 1 << 20;

    bool available() override { return true; }
    tl::expected<std::unique_ptr<Output>, std::string> open(uint32_t rate, uint16_t channels) override;
    // A copy of the streams' records, oldest first.
    std::vector<Stream> streams() const;

private:
    class Recording;
    mutable std::mutex m_lock;
    std::vector<Stream> m_streams;
};

}  // namespace kiv_host::audio
