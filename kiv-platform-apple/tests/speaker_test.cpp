// The audio service of a surface on the headless host: committed WAV, FLAC, Ogg and MP3 files
// decoded off the main thread, sounds played on the voice pool, players streamed and mixed into the
// silent recording device, everything on the manual clock.

#include "kiv-platform-apple/audio/speaker.h"

#include "kiv-host/audio/decoder.h"
#include "kiv-host/audio/output.h"
#include "kiv-host/headless/headless_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kiv_platform_apple::audio {
namespace {

namespace cmd = kiv_core::audio::command;
namespace ev = kiv_core::audio::event;
using kiv_core::audio::AudioError;
using kiv_core::image::ImageData;

std::filesystem::path data_dir() {
    const char* source = std::getenv("KIV_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "kiv-platform-apple" / "tests" / "data";
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 16-bit PCM WAV file of `frames` silent frames whose header may claim other figures.
std::vector<uint8_t> wav(uint32_t rate, uint16_t channels, uint32_t frames, std::optional<uint32_t> claimed_bytes = {}) {
    const uint32_t data = frames * channels * 2;
    std::vector<uint8_t> out;
    auto text = [&](const char* s) { out.insert(out.end(), s, s + 4); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    text("RIFF");
    u32(36 + data);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(uint16_t(channels * 2));
    u16(16);
    text("data");
    u32(claimed_bytes.value_or(data));
    out.resize(out.size() + data, 0);
    return out;
}

std::string event_text(const kiv_core::audio::AudioEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            auto d = [](kiv_core::time::Duration x) { return fmt::format("{}.{:03}s", x.secs, x.nanos / 1'000'000); };
            if constexpr (std::is_same_v<E, ev::Loaded>)
                return fmt::format("Loaded {} {} bytes{}", d(e.duration), e.bytes, e.truncated ? " truncated" : "");
            else if constexpr (std::is_same_v<E, ev::Load>)
                return e.duration ? "Load " + d(*e.duration) : "Load endless";
            else if constexpr (std::is_same_v<E, ev::Playing>)
                return "Playing";
            else if constexpr (std::is_same_v<E, ev::Paused>)
                return "Paused";
            else if constexpr (std::is_same_v<E, ev::Progress>)
                return fmt::format("Progress {}{}", d(e.position), e.duration ? "/" + d(*e.duration) : "");
            else if constexpr (std::is_same_v<E, ev::Buffer>)
                return fmt::format("Buffer {}", e.buffering);
            else if constexpr (std::is_same_v<E, ev::Ended>)
                return "Ended";
            else
                return fmt::format("Failed {} {}", int(e.error), e.message);
        },
        event);
}

class SpeakerStage : public ::testing::Test {
public:
    kiv_host::headless::HeadlessHost host;
    kiv_host::audio::RecordingDevice device;
    std::vector<std::string> events;
    std::unique_ptr<Speaker> speaker = make(&device);

    std::unique_ptr<Speaker> make(kiv_host::audio::Device* on) {
        return std::make_unique<Speaker>(Services{
            host.run_loop(), host.background(), host.media_clock(), on,
            [this](uint32_t id, kiv_core::audio::AudioEvent e) { events.push_back(fmt::format("{} {}", id, event_text(e))); },
            [](std::string_view source) -> std::optional<std::string> {
                if (!source.starts_with("asset:/")) return std::nullopt;
                return (data_dir() / std::string(source.substr(7))).string();
            }});
    }
    // Lets the decoding workers and then the main thread run.
    void settle() {
        host.manual_background().run_all();
        host.loop().drain();
    }
    std::vector<std::string> taken() { return std::exchange(events, {}); }
    void load(uint32_t id, const std::string& file, kiv_core::time::Duration max = kiv_core::time::Duration::from_secs(5)) {
        speaker->command(cmd::Load{id, ImageData::from(file_bytes(data_dir() / file)), file, max});
        settle();
    }
};

TEST_F(SpeakerStage, EveryCommittedFormatDecodesToItsOwnLength) {
    struct Format {
        const char* file;
        std::string loaded;
    };
    // 22050 Hz mono: 4 bytes a decoded frame.
    const Format formats[] = {
        {"tone.wav", "Loaded 0.500s 44100 bytes"},
        {"tone.flac", "Loaded 1.000s 88200 bytes"},
        {"tone.ogg", "Loaded 1.000s 88200 bytes"},
        {"tone.mp3", "Loaded 1.000s 88200 bytes"},
    };
    uint32_t id = 1;
    for (const Format& f : formats) {
        load(id, f.file);
        EXPECT_EQ(taken(), std::vector<std::string>{fmt::format("{} {}", id, f.loaded)}) << f.file;
        EXPECT_TRUE(speaker->has_sound(id));
        ++id;
    }
    speaker->command(cmd::Load{9, ImageData::from(std::vector<uint8_t>{'n', 'o', 'p', 'e'}), "x.wav",
                               kiv_core::time::Duration::from_secs(5)});
    settle();
    const auto refused = taken();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].starts_with("9 Failed 2 the sound cannot be decoded")) << refused[0];
}

TEST_F(SpeakerStage, DecodingStopsAtTheLongestAllowedAndRefusesHostileHeaders) {
    // A 10-second stereo file at 44100 Hz with a 2-second cap.
    auto ten = decode(wav(44100, 2, 441000), kiv_core::time::Duration::from_secs(2));
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->pcm->frames(), 88200u);
    EXPECT_TRUE(ten->loaded.truncated);
    EXPECT_EQ(ten->loaded.bytes, 705600u);
    EXPECT_EQ(ten->loaded.duration, kiv_core::time::Duration::from_secs(2));

    // A header claiming 4 GiB of data over a few real frames decodes only what is there.
    auto claims = decode(wav(8000, 1, 100, 0xFFFFFFF0u), kiv_core::time::Duration::from_secs(5));
    ASSERT_TRUE(claims) << claims.error();
    EXPECT_EQ(claims->pcm->frames(), 100u);

    // The samples are counted before the buffer is made: 1000 stereo frames are 2000 samples.
    auto wide = kiv_host::audio::decode(wav(8000, 2, 1000), {5, 1000});
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error(), "the sound would take 2000 samples decoded; at most 1000 are kept");
    auto too_many = kiv_host::audio::decode(wav(8000, 33, 10), {5, MAX_SOUND_SAMPLES});
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), "the sound has 33 channels; at most 32 are played");
    auto empty = kiv_host::audio::decode(wav(8000, 1, 0), {5, MAX_SOUND_SAMPLES});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "the sound is empty");
}

TEST_F(SpeakerStage, MorePlaysThanVoicesTakeOverTheOldest) {
    load(1, "tone.flac");
    taken();
    for (int i = 0; i < 40; ++i) {
        speaker->command(cmd::Play{1, 1, 1});
        host.loop().advance(1);
    }
    EXPECT_EQ(speaker->voice_count(), MAX_VOICES);
    EXPECT_EQ(speaker->busy_voices(), MAX_VOICES);
    // Stop silences every overlapping play of the sound at once.
    speaker->command(cmd::Stop{1});
    EXPECT_EQ(speaker->busy_voices(), 0u);
    // Playing sounds were mixed into the one silent output at the output's rate.
    const auto streams = device.streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].rate, OUTPUT_RATE);
    EXPECT_EQ(streams[0].channels, OUTPUT_CHANNELS);
    EXPECT_GT(streams[0].sounding, 0u);
}

TEST_F(SpeakerStage, AVoiceIsBusyForTheSoundsLengthScaledByItsRate) {
    load(1, "tone.flac");
    struct Case {
        float rate;
        uint64_t busy_ms;
    };
    // 1 s of sound: half as long at rate 2; a rate of 0 counts as 0.01.
    for (const Case c : {Case{2, 500}, Case{1, 1000}, Case{0, 100'000}}) {
        SCOPED_TRACE(c.rate);
        speaker->command(cmd::Play{1, 1, c.rate});
        host.loop().advance(c.busy_ms - 1);
        EXPECT_EQ(speaker->busy_voices(), 1u);
        host.loop().advance(1);
        EXPECT_EQ(speaker->busy_voices(), 0u);
    }
}

TEST_F(SpeakerStage, LoadsThatNoLongerMatterAnswerNothing) {
    // Unloaded while decoding: no event.
    speaker->command(cmd::Load{1, ImageData::from(file_bytes(data_dir() / "tone.wav")), "tone.wav",
                               kiv_core::time::Duration::from_secs(5)});
    speaker->command(cmd::Unload{1});
    settle();
    EXPECT_TRUE(taken().empty());
    EXPECT_FALSE(speaker->has_sound(1));
    // Two loads of one id in flight: the first to finish is kept and reported.
    for (const char* file : {"tone.wav", "tone.flac"})
        speaker->command(cmd::Load{2, ImageData::from(file_bytes(data_dir() / file)), file,
                                   kiv_core::time::Duration::from_secs(5)});
    settle();
    EXPECT_EQ(taken(), std::vector<std::string>{"2 Loaded 0.500s 44100 bytes"});
}

TEST_F(SpeakerStage, SoundsFromFilesAreReadWithinTheLimit) {
    speaker->command(cmd::LoadUrl{1, "asset:/tone.ogg", 8'388'608, kiv_core::time::Duration::from_secs(5)});
    speaker->command(cmd::LoadUrl{2, "asset:/tone.wav", 1000, kiv_core::time::Duration::from_secs(5)});
    speaker->command(cmd::LoadUrl{3, "https://example.com/a.wav", 1000, kiv_core::time::Duration::from_secs(5)});
    settle();
    EXPECT_EQ(taken(), (std::vector<std::string>{"3 Failed 3 no sound at `https://example.com/a.wav`",
                                                 "1 Loaded 1.000s 88200 bytes",
                                                 "2 Failed 2 the sound is 22094 bytes: a sound is at most 1000"}));
}

TEST_F(SpeakerStage, APlayerStreamsItsFileToTheEndOnTheClock) {
    speaker->command(cmd::Open{5, "asset:/tone.wav", {1, 1, false}});
    EXPECT_TRUE(taken().empty());
    speaker->command(cmd::Resume{5});
    EXPECT_EQ(taken(), (std::vector<std::string>{"5 Load 0.500s", "5 Playing"}));
    host.loop().advance(260);
    const auto progress = taken();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_TRUE(progress[0].starts_with("5 Progress 0.2") && progress[0].ends_with("/0.500s")) << progress[0];
    speaker->command(cmd::Pause{5});
    speaker->command(cmd::Pause{5});
    EXPECT_EQ(taken(), std::vector<std::string>{"5 Paused"});
    speaker->command(cmd::Seek{5, kiv_core::time::Duration::from_secs(90)});
    EXPECT_EQ(taken(), std::vector<std::string>{"5 Progress 0.500s/0.500s"});
    speaker->command(cmd::Seek{5, kiv_core::time::Duration::from_millis(400)});
    speaker->command(cmd::Resume{5});
    host.loop().advance(200);
    EXPECT_EQ(taken(), (std::vector<std::string>{"5 Progress 0.400s/0.500s", "5 Playing",
                                                 "5 Progress 0.500s/0.500s", "5 Ended"}));
    // Resuming after the end starts again at the beginning; a looping player never ends.
    speaker->command(cmd::Set{5, {1, 1, true}});
    speaker->command(cmd::Resume{5});
    host.loop().advance(1100);
    const auto looped = taken();
    EXPECT_EQ(std::count(looped.begin(), looped.end(), "5 Playing"), 3) << fmt::format("{}", fmt::join(looped, "; "));
    EXPECT_EQ(std::count(looped.begin(), looped.end(), "5 Ended"), 0);
    speaker->command(cmd::Close{5});
    speaker->command(cmd::Resume{5});
    host.loop().advance(500);
    EXPECT_TRUE(taken().empty());
}

TEST_F(SpeakerStage, PlayersThatCannotPlayFailOnce) {
    speaker->command(cmd::Open{2, "settings.json", {}});
    speaker->command(cmd::Open{3, "https://example.com/stream.mp3", {}});
    speaker->command(cmd::Resume{3});
    speaker->command(cmd::Resume{2});
    EXPECT_EQ(taken(), (std::vector<std::string>{
                           "2 Failed 3 settings.json: cannot resolve the source",
                           "3 Failed 1 the audio failed to load: streams from the network are not played here"}));
}

TEST(SpeakerWithoutSound, EveryOpenIsRefusedAsUnavailable) {
    kiv_host::headless::HeadlessHost host;
    std::vector<std::string> events;
    Speaker speaker(Services{host.run_loop(), host.background(), host.media_clock(), nullptr,
                             [&](uint32_t id, kiv_core::audio::AudioEvent e) {
                                 events.push_back(fmt::format("{} {}", id, event_text(e)));
                             },
                             nullptr});
    speaker.command(cmd::Load{1, ImageData::from(std::vector<uint8_t>(10)), "a", kiv_core::time::Duration::from_secs(1)});
    speaker.command(cmd::Open{2, "a.mp3", {}});
    speaker.command(cmd::Play{1, 1, 1});
    EXPECT_EQ(events, (std::vector<std::string>{"1 Failed 5 nothing plays sound here", "2 Failed 5 nothing plays sound here"}));
}

// The desktop's sound server: where none runs (as under CI), opening fails with the one message and
// nothing is reported as playing.
TEST(PulseDevice, WithoutASoundServerNothingOpens) {
    auto device = kiv_host::audio::pulse_device("kiv tests");
    auto opened = device->open(OUTPUT_RATE, OUTPUT_CHANNELS);
    if (opened) GTEST_SKIP() << "a sound server runs here";
    EXPECT_EQ(opened.error(), "nothing plays sound here");
    EXPECT_FALSE(device->available());
}

}  // namespace
}  // namespace kiv_platform_apple::audio
