#include "kiv-host/audio/output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>

namespace kiv_host::audio {

namespace {

class PulseOutput final : public Output {
public:
    explicit PulseOutput(pa_simple* stream) : m_stream(stream) {}
    ~PulseOutput() override {
        int error = 0;
        pa_simple_drain(m_stream, &error);
        pa_simple_free(m_stream);
    }
    void write(std::span<const float> frames) override {
        int error = 0;
        // A write that fails (the server went away) drops the frames; the clock goes on.
        pa_simple_write(m_stream, frames.data(), frames.size_bytes(), &error);
    }

private:
    pa_simple* m_stream;
};

class PulseDevice final : public Device {
public:
    explicit PulseDevice(std::string app) : m_app(std::move(app)) {}

    bool available() override {
        auto probe = open(48'000, 2);
        return probe.has_value();
    }

    tl::expected<std::unique_ptr<Output>, std::string> open(uint32_t rate, uint16_t channels) override {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, uint8_t(channels)};
        if (!pa_sample_spec_valid(&spec)) return tl::unexpected(std::string(NO_SOUND));
        int error = 0;
        pa_simple* stream =
            pa_simple_new(nullptr, m_app.c_str(), PA_STREAM_PLAYBACK, nullptr, "sound", &spec, nullptr, nullptr, &error);
        // No server (refused, absent, no permission): there is nothing to play on.
        if (!stream) return tl::unexpected(std::string(NO_SOUND));
        return std::make_unique<PulseOutput>(stream);
    }

private:
    std::string m_app;
};

}  // namespace

std::unique_ptr<Device> pulse_device(std::string app) { return std::make_unique<PulseDevice>(std::move(app)); }

class RecordingDevice::Recording final : public Output {
public:
    Recording(RecordingDevice& device, size_t index) : m_device(device), m_index(index) {}
    void write(std::span<const float> frames) override {
        std::lock_guard guard(m_device.m_lock);
        Stream& s = m_device.m_streams[m_index];
        for (size_t at = 0; at + s.channels <= frames.size(); at += s.channels) {
            bool sounding = false;
            for (size_t c = 0; c < s.channels; ++c) {
                const float v = std::fabs(frames[at + c]);
                sounding = sounding || v > 0;
                s.peak = std::max(s.peak, v);
            }
            if (sounding) ++s.sounding;
            if (s.first_channel.size() < KEPT) s.first_channel.push_back(frames[at]);
            ++s.frames;
        }
    }

private:
    RecordingDevice& m_device;
    size_t m_index;
};

tl::expected<std::unique_ptr<Output>, std::string> RecordingDevice::open(uint32_t rate, uint16_t channels) {
    std::lock_guard guard(m_lock);
    m_streams.push_back(Stream{rate, channels});
    return std::make_unique<Recording>(*this, m_streams.size() - 1);
}

std::vector<RecordingDevice::Stream> RecordingDevice::streams() const {
    std::lock_guard guard(m_lock);
    return m_streams;
}

}  // namespace kiv_host::audio
