// The `AudioPlayer` and `Sound` classes of "kiv" through the engine, where no instance is made: the
// constructor's and the loads' refusals, called as a script calls them over the JSON value host, with
// nothing reaching the platform. What the instances do is played
// by bundles on the application stage.

#include "kiv-core/audio/payload.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/runtime/audio/audio.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_core::runtime::audio {
namespace {

using element::Json;
using element::class_::MemberKind;
using testing::Call;
using testing::ModuleStage;
namespace ev = kiv_core::audio::event;

class AudioStage : public ModuleStage {
public:
    AudioStage() {
        ev.features.audio = true;
        rules = with_audio();
    }

    static std::shared_ptr<const access::Access> with_audio() {
        access::Capabilities caps{};
        caps.audio = true;
        return std::make_shared<const access::Access>(caps, std::nullopt);
    }

    Call make_player(std::vector<Json> args) {
        return member(AudioPlayer::DEF, "new", MemberKind::Constructor, std::move(args));
    }
    Call load(Json src) { return member(Sound::DEF, "load", MemberKind::Static, {std::move(src)}); }

    // The audio commands the core asked of the platform.
    size_t audio_requests() const {
        size_t count = 0;
        for (const auto& [node, command] : h.core.commands)
            if (std::holds_alternative<ops::command::Audio>(command)) ++count;
        return count;
    }
};

TEST_F(AudioStage, ConstructionChecksOptionsBeforeCapabilities) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    struct Case {
        std::vector<Json> args;
        std::string expected;
    };
    const Case cases[] = {
        {{Json("a.mp3"), Json{{"volume", 2}}}, "thrown RangeError: `volume` must be from 0 to 1, not 2"},
        {{Json("a.mp3"), Json{{"rate", 0.25}}}, "thrown RangeError: `rate` must be from 0.5 to 2, not 0.25"},
        {{Json("a.mp3"), Json{{"volume", 2}, {"rate", 9}}}, "thrown RangeError: `volume` must be from 0 to 1, not 2"},
        {{Json("a.mp3"), Json{{"muted", true}}},
         "thrown TypeError: new AudioPlayer: `options`: unknown field `muted`"},
        {{Json("a.mp3"), Json{{"loop", 1}}},
         "thrown TypeError: new AudioPlayer: `options`: `loop`: expected a boolean, got 1"},
        {{Json(3)}, "thrown TypeError: new AudioPlayer: `src`: expected a string, got 3"},
        {{Json("a.mp3")},
         "thrown Error: sound is not granted: add `\"audio\": true` to capabilities in kiv.json "
         "[code=ERR_ACCESS_DENIED] [permission=audio] [resource=a.mp3]"},
    };
    for (const Case& c : cases) EXPECT_EQ(make_player(c.args).state(), c.expected);
    rules = with_audio();
    EXPECT_EQ(make_player({Json("https://cdn.example/a.mp3")}).state(),
              "thrown Error: `https://cdn.example/a.mp3` is not granted by capabilities.network in kiv.json "
              "[code=ERR_ACCESS_DENIED] [permission=network] [resource=https://cdn.example/a.mp3]");
    EXPECT_EQ(audio_requests(), 0u);
}

TEST_F(AudioStage, SoundsWithoutAGrantOrAPlatformAreRefused) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    EXPECT_EQ(load(Json("a.wav")).state(),
              "! Error: sound is not granted: add `\"audio\": true` to capabilities in kiv.json "
              "[code=ERR_ACCESS_DENIED] [permission=audio] [resource=a.wav]");
    rules = with_audio();
    ev.features.audio = false;
    EXPECT_EQ(load(Json("a.wav")).state(),
              "! Error: nothing plays sound here [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
    EXPECT_EQ(member(Sound::DEF, "available", MemberKind::Static, {}).state(), "= false");
    EXPECT_EQ(load(Json(5)).state(), "thrown TypeError: Sound.load: `src`: expected a string or a Uint8Array, got 5");
}

// --- events as the platform reports them ---

TEST(AudioEventPayload, EveryEventCrossesToTheEngineUnchanged) {
    const kiv_core::audio::AudioEvent events[] = {
        ev::Loaded{Duration{4, 999'999'999}, 705'600, true},
        ev::Load{std::nullopt},
        ev::Load{Duration{3600, 5}},
        ev::Playing{},
        ev::Paused{},
        ev::Progress{Duration{1, 250'000'000}, std::nullopt},
        ev::Progress{Duration{2, 0}, Duration{60, 0}},
        ev::Buffer{true},
        ev::Ended{},
        ev::Failed{AudioError::Unavailable, "nothing plays sound here"},
    };
    for (const auto& event : events) {
        auto back = kiv_core::audio::from_payload(kiv_core::audio::event_payload(4'000'000'000u, event));
        ASSERT_TRUE(back) << event.index();
        EXPECT_EQ(back->first, 4'000'000'000u);
        EXPECT_EQ(back->second, event) << event.index();
    }
    // Fields that do not make an event are dropped, never guessed.
    EXPECT_FALSE(kiv_core::audio::from_payload(ops::EventPayload::fields({})));
}

}  // namespace
}  // namespace kiv_core::runtime::audio
