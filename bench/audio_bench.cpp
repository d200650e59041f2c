// Mixing sound effects: 32 voices of a 5-second stereo sound mixed into 60 s of 48 kHz stereo
// output, a 10 ms block at a time, as the speaker mixes on every tick; every 5 s of output the 32
// plays start again. Goal: 100 times faster than real time, so under 600 ms.
#include <benchmark/benchmark.h>

#include "kiv-host/audio/output.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-apple/audio/speaker.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace kiv_platform_apple::audio;
namespace cmd = kiv_core::audio::command;

// A 16-bit stereo WAV file of a 440 Hz tone.
std::vector<uint8_t> tone_wav(uint32_t rate, uint32_t frames) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t data = frames * 4;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(2, 2), put(rate, 4), put(rate * 4, 4), put(4, 2), put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = uint16_t(int16_t(12000 * std::sin(2 * 3.14159265 * 440 * i / rate)));
        put(v, 2), put(v, 2);
    }
    return out;
}

void BM_MixThirtyTwoVoicesForAMinute(benchmark::State& state) {
    kiv_host::headless::HeadlessHost host;
    kiv_host::audio::RecordingDevice device;
    Speaker speaker(Services{host.run_loop(), host.background(), host.media_clock(), &device, nullptr, nullptr});
    speaker.command(cmd::Load{1, kiv_core::image::ImageData::from(tone_wav(44'100, 5 * 44'100)), "tone.wav",
                              kiv_core::time::Duration::from_secs(5)});
    host.manual_background().run_all();
    host.loop().drain();
    const uint32_t block = OUTPUT_RATE / 100;
    std::vector<float> out(size_t(block) * OUTPUT_CHANNELS);
    for (auto _ : state) {
        for (uint32_t at = 0; at < 6000; ++at) {
            if (at % 500 == 0)
                for (int v = 0; v < 32; ++v) speaker.command(cmd::Play{1, 0.25f, 0.5f + float(v) / 21});
            speaker.mix(out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["voices"] = double(speaker.voice_count());
}
BENCHMARK(BM_MixThirtyTwoVoicesForAMinute)->Unit(benchmark::kMillisecond);

}  // namespace
