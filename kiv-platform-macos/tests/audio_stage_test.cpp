// Sound on the running path: sounds and players asked for on the engine thread go through the core's
// checks, reach the shell's speaker as commands, play into the headless host's silent device, and
// their events come back through the engine to the id's channel.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/audio/audio.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/sound/sound.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace audio = kiv_core::audio;
using kiv_core::element::SharedString;
using kiv_core::element::task::Action;
using kiv_core::time::Duration;

std::filesystem::path sounds_dir() {
    const char* source = std::getenv("KIV_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "kiv-platform-apple" / "tests" / "data";
}

struct Silent {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Silent";
    static builder::ElNode view(Props&, uint32_t) { return builder::View().child(builder::Text(SharedString("quiet"))); }
};

// The events queued on a channel, by name.
std::vector<std::string> drained(const audio::AudioEvents& events) {
    std::vector<std::string> out;
    kiv_core::element::task::Context cx;
    static constexpr const char* NAMES[] = {"Loaded", "Load", "Playing", "Paused", "Progress", "Buffer", "Ended", "Failed"};
    for (auto next = events.poll_next(cx); next && next->event; next = events.poll_next(cx)) {
        std::string name = NAMES[next->event->index()];
        if (auto* failed = std::get_if<audio::event::Failed>(&*next->event)) name += ": " + failed->message;
        if (out.empty() || out.back() != name) out.push_back(std::move(name));
    }
    return out;
}

TEST(AudioOnStage, SoundsAndPlayersPlayThroughTheShellsSpeaker) {
    StageOptions options;
    options.options = [](app::AppOptions& o) { o.assets = sounds_dir(); };
    AppStage stage(component::Root::of<Silent>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.settle());

    // A streamed player of an asset, resumed at once: it loads, plays and ends on the clock.
    auto [player_sink, player_events] = audio::channel();
    const uint32_t player = audio::ids::next();
    ASSERT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) {
        core.apply_action(Action::of(audio::actions::OpenPlayer{"asset:/tone.wav", {}, player, player_sink}));
        core.apply_action(Action::of(audio::actions::Send{audio::command::Resume{player}}));
    }));
    ASSERT_TRUE(stage.settle());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(stage.advance(Duration::from_millis(100)));
    EXPECT_EQ(drained(player_events), (std::vector<std::string>{"Load", "Playing", "Progress", "Ended"}));

    // A short sound sent as bytes decodes off the main thread and answers once.
    std::ifstream in(sounds_dir() / "tone.ogg", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto [sound_sink, sound_events] = audio::channel();
    const uint32_t sound = audio::ids::next();
    ASSERT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) {
        core.apply_action(Action::of(kiv_core::element::sound::LoadSound{
            audio::command::Load{sound, kiv_core::image::ImageData::from(bytes), "tone.ogg", Duration::from_secs(5)},
            sound_sink}));
    }));
    std::vector<std::string> answered;
    for (int i = 0; i < 50 && answered.empty(); ++i) {
        stage.host().manual_background().run_all();
        ASSERT_TRUE(stage.settle());
        answered = drained(sound_events);
    }
    EXPECT_EQ(answered, std::vector<std::string>{"Loaded"});
    ASSERT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) {
        core.apply_action(Action::of(audio::actions::Send{audio::command::Play{sound, 1, 1}}));
    }));
    ASSERT_TRUE(stage.advance(Duration::from_millis(100)));
    ASSERT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) {
        core.apply_action(Action::of(audio::actions::Send{audio::command::Unload{sound}}));
    }));
    ASSERT_TRUE(stage.settle());

    // Both went to one stereo output of the silent device, and it heard the tone.
    const auto streams = stage.services().audio.streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].channels, 2);
    EXPECT_GE(streams[0].frames, 24'000u);
    EXPECT_GE(streams[0].sounding, 20'000u);
    EXPECT_NEAR(streams[0].peak, 0.5f, 0.05f);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
