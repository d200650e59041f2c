// The `AudioPlayer` and `Sound` classes of "kiv" through the engine: members called as a script
// calls them over the JSON value host, their commands applied by the core and answered by a
// recording audio backend standing in for the platform.

#include "kiv-core/audio/payload.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/runtime/audio/audio.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace kiv_core::runtime::audio {
namespace {

using element::Json;
using element::class_::MemberKind;
using testing::Call;
using testing::ModuleStage;
namespace cmd = kiv_core::audio::command;
namespace ev = kiv_core::audio::event;

// The platform as the core sees it: every command in order, and the sink of each opened id so the
// tests can answer.
class RecordingBackend final : public core::events::AudioBackend {
public:
    void command(const kiv_core::audio::AudioCommand& command,
                 std::optional<kiv_core::audio::AudioSink> sink) override {
        commands.push_back(text(command));
        if (sink) sinks.insert_or_assign(command.id(), *sink);
    }
    bool available() const override { return true; }

    static std::string text(const kiv_core::audio::AudioCommand& command) {
        return std::visit(
            [](const auto& c) -> std::string {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, cmd::Load>)
                    return fmt::format("Load {} {} bytes hint={}", c.id, c.bytes.size(), c.hint);
                else if constexpr (std::is_same_v<C, cmd::LoadUrl>)
                    return fmt::format("LoadUrl {} {} max={}", c.id, c.url, c.max_bytes);
                else if constexpr (std::is_same_v<C, cmd::Play>)
                    return fmt::format("Play {} {} {}", c.id, c.volume, c.rate);
                else if constexpr (std::is_same_v<C, cmd::Stop>)
                    return fmt::format("Stop {}", c.id);
                else if constexpr (std::is_same_v<C, cmd::Unload>)
                    return fmt::format("Unload {}", c.id);
                else if constexpr (std::is_same_v<C, cmd::Open>)
                    return fmt::format("Open {} {} {} {} {}", c.id, c.src, c.settings.volume, c.settings.rate,
                                       c.settings.looped);
                else if constexpr (std::is_same_v<C, cmd::Preload>)
                    return fmt::format("Preload {}", c.id);
                else if constexpr (std::is_same_v<C, cmd::Resume>)
                    return fmt::format("Resume {}", c.id);
                else if constexpr (std::is_same_v<C, cmd::Pause>)
                    return fmt::format("Pause {}", c.id);
                else if constexpr (std::is_same_v<C, cmd::Seek>)
                    return fmt::format("Seek {} {}.{:09}", c.id, c.position.secs, c.position.nanos);
                else if constexpr (std::is_same_v<C, cmd::Set>)
                    return fmt::format("Set {} {} {} {}", c.id, c.settings.volume, c.settings.rate, c.settings.looped);
                else
                    return fmt::format("Close {}", c.id);
            },
            command.get());
    }

    std::vector<std::string> commands;
    std::map<uint32_t, kiv_core::audio::AudioSink> sinks;
};

class AudioStage : public ModuleStage {
public:
    AudioStage() {
        ev.audio_backend = backend;
        ev.features.audio = true;
        rules = with_audio();
    }

    static std::shared_ptr<const access::Access> with_audio() {
        access::Capabilities caps{};
        caps.audio = true;
        return std::make_shared<const access::Access>(caps, std::nullopt);
    }

    // The commands sent since the last look, with every id replaced by its place among the ids seen
    // (#1 for the first), so the tests do not depend on the process-wide counter.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (std::string c : std::exchange(backend->commands, {})) {
            const size_t space = c.find(' ');
            const size_t end = c.find(' ', space + 1);
            const uint32_t id = uint32_t(std::stoul(c.substr(space + 1, end - space - 1)));
            auto [at, fresh] = ids.try_emplace(id, ids.size() + 1);
            c.replace(space + 1, end == std::string::npos ? std::string::npos : end - space - 1,
                      fmt::format("#{}", at->second));
            out.push_back(std::move(c));
        }
        return out;
    }
    // Sends `event` to the platform id known in the tests as `#n`.
    void answer(uint32_t n, kiv_core::audio::AudioEvent event) {
        for (const auto& [id, place] : ids)
            if (place == n) backend->sinks.at(id).send(std::move(event));
        settle();
    }

    Call player(std::string_view name, std::string_view self, std::vector<Json> args = {},
                MemberKind kind = MemberKind::Method) {
        return member(AudioPlayer::DEF, name, kind, std::string(self), std::move(args));
    }
    Call sound(std::string_view name, std::string_view self, std::vector<Json> args = {},
               MemberKind kind = MemberKind::Method) {
        return member(Sound::DEF, name, kind, std::string(self), std::move(args));
    }
    Call make_player(std::vector<Json> args) {
        return member(AudioPlayer::DEF, "new", MemberKind::Constructor, std::nullopt, std::move(args));
    }
    Call load(Json src) { return member(Sound::DEF, "load", MemberKind::Static, std::nullopt, {std::move(src)}); }

    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::map<uint32_t, size_t> ids;
};

constexpr Duration SECOND = Duration::from_secs(1);

// --- AudioPlayer ---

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
    EXPECT_TRUE(sent().empty());
}

TEST_F(AudioStage, PlaysSettleAtThePlatformsPlaying) {
    // The player opens with the settings it was made with; plays wait for the platform's Playing.
    auto made = make_player({Json("music/a.mp3"), Json{{"volume", 0.5}, {"loop", true}}});
    ASSERT_EQ(made.state(), "= \"instance:0\"");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Open #1 asset:/music/a.mp3 0.5 1 true"}));
    auto first = player("play", "instance:0");
    auto second = player("play", "instance:0");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Resume #1", "Resume #1"}));
    EXPECT_EQ(player("state", "instance:0", {}, MemberKind::Getter).state(), "= \"loading\"");
    answer(1, ev::Load{Duration::from_secs(60)});
    EXPECT_EQ(first.state(), "pending");
    answer(1, ev::Playing{});
    EXPECT_EQ(first.state(), "= undefined");
    EXPECT_EQ(second.state(), "= undefined");
    EXPECT_EQ(player("state", "instance:0", {}, MemberKind::Getter).state(), "= \"playing\"");
    // A play while playing keeps the state, sends Resume again and settles at the next Playing.
    auto third = player("play", "instance:0");
    EXPECT_EQ(player("state", "instance:0", {}, MemberKind::Getter).state(), "= \"playing\"");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Resume #1"}));
    EXPECT_EQ(third.state(), "pending");
    answer(1, ev::Playing{});
    EXPECT_EQ(third.state(), "= undefined");
}

TEST_F(AudioStage, APlayBeforeTheFirstTurnWaitsForTheOpening) {
    testing::CallHost host({}, rules);
    host.executor = c.executor;
    host.instances = instances;
    auto made = AudioPlayer::make("a.wav", std::nullopt, host.system(), host);
    ASSERT_TRUE(made);
    auto settled = std::make_shared<std::optional<bool>>();
    element::task::spawn_raw(
        c.executor, 0,
        element::task::poll_fn<element::task::Unit>(
            [future = made->play().into_future(), settled](element::task::Context& cx) mutable
            -> std::optional<element::task::Unit> {
                auto ready = future->poll(cx);
                if (!ready) return std::nullopt;
                *settled = ready->has_value();
                return element::task::Unit{};
            }));
    EXPECT_TRUE(sent().empty());
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"Open #1 asset:/a.wav 1 1 false", "Resume #1"}));
    EXPECT_FALSE(settled->has_value());
    answer(1, ev::Playing{});
    EXPECT_EQ(*settled, std::optional<bool>(true));
}

TEST_F(AudioStage, EventsDriveStateListenersAndTimes) {
    make_player({Json("a.ogg")});
    auto getter = [&](std::string_view name) { return player(name, "instance:0", {}, MemberKind::Getter).state(); };
    for (std::string_view event : {"load", "progress", "buffer", "end", "error"})
        player("on", "instance:0", {Json(event), Json(fmt::format("fn:{}", event))});
    EXPECT_EQ(getter("duration"), "= null");  // NaN before any length
    EXPECT_EQ(getter("state"), "= \"idle\"");
    sent();
    auto play = player("play", "instance:0");
    answer(1, ev::Load{Duration{90, 500'000'000}});
    answer(1, ev::Playing{});
    answer(1, ev::Progress{Duration{1, 250'000'000}, std::nullopt});
    EXPECT_EQ(getter("currentTime"), "= 1.25");
    answer(1, ev::Buffer{true});
    EXPECT_EQ(getter("state"), "= \"loading\"");
    answer(1, ev::Buffer{false});
    EXPECT_EQ(getter("state"), "= \"playing\"");
    answer(1, ev::Paused{});
    EXPECT_EQ(getter("state"), "= \"paused\"");
    answer(1, ev::Ended{});
    EXPECT_EQ(getter("state"), "= \"ended\"");
    EXPECT_EQ(getter("currentTime"), "= 90.5");
    EXPECT_EQ(getter("duration"), "= 90.5");
    EXPECT_EQ(*called, (std::vector<std::string>{"load({\"duration\":90.5})",
                                                 "progress({\"currentTime\":1.25,\"duration\":90.5})",
                                                 "buffer({\"buffering\":true})", "buffer({\"buffering\":false})",
                                                 "end()"}));
    // A failure rejects the pending plays, reaches "error" and leaves the player usable.
    called->clear();
    auto failing = player("play", "instance:0");
    answer(1, ev::Failed{AudioError::Decode, "the audio failed to load"});
    EXPECT_EQ(failing.state(), "! Error: the audio failed to load [code=decode]");
    EXPECT_EQ(*called, (std::vector<std::string>{
                           "error({\"code\":\"decode\",\"message\":\"the audio failed to load\"})"}));
    EXPECT_EQ(getter("state"), "= \"idle\"");
    player("play", "instance:0");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Resume #1", "Resume #1", "Resume #1"}));
}

TEST_F(AudioStage, SettersCheckRangesAndSendOnlyChanges) {
    make_player({Json("a.flac")});
    sent();
    auto set = [&](std::string_view name, Json value) {
        return player(name, "instance:0", {std::move(value)}, MemberKind::Setter).state();
    };
    EXPECT_EQ(set("volume", Json(1.5)), "thrown RangeError: `volume` must be from 0 to 1, not 1.5");
    EXPECT_EQ(set("rate", Json(3)), "thrown RangeError: `rate` must be from 0.5 to 2, not 3");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(set("volume", Json(0.3)), "= undefined");
    EXPECT_EQ(set("volume", Json(0.3)), "= undefined");
    EXPECT_EQ(player("volume", "instance:0", {}, MemberKind::Getter).state(), "= 0.3");
    EXPECT_EQ(set("loop", Json(true)), "= undefined");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Set #1 0.3 1 false", "Set #1 0.3 1 true"}));

    for (Json bad : {Json(-1), Json(std::nan("")), Json(std::numeric_limits<double>::infinity())}) {
        const std::string shown = player("seek", "instance:0", {bad}).state();
        EXPECT_TRUE(shown.starts_with("thrown RangeError: `seek` takes a time of 0 seconds or more, not ")) << shown;
    }
    EXPECT_EQ(player("seek", "instance:0", {Json(-1)}).state(),
              "thrown RangeError: `seek` takes a time of 0 seconds or more, not -1");
    EXPECT_EQ(player("seek", "instance:0", {Json(1.5)}).state(), "= undefined");
    EXPECT_EQ(player("currentTime", "instance:0", {}, MemberKind::Getter).state(), "= 1.5");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Seek #1 1.500000000"}));
}

TEST_F(AudioStage, ListenersAreCappedPerEventAndNamesAreChecked) {
    make_player({Json("a.wav")});
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(player("on", "instance:0", {Json("progress"), Json("fn:p")}).state().starts_with("= "));
    EXPECT_EQ(player("on", "instance:0", {Json("progress"), Json("fn:p")}).state(),
              "thrown Error: a player takes at most 64 listeners per event [code=ERR_KIV_QUOTA_EXCEEDED]");
    EXPECT_TRUE(player("on", "instance:0", {Json("end"), Json("fn:e")}).state().starts_with("= "));
    EXPECT_EQ(player("on", "instance:0", {Json("stalled"), Json("fn:s")}).state(),
              "thrown TypeError: AudioPlayer.on: `event`: expected one of \"load\" | \"progress\" | \"buffer\" | "
              "\"end\" | \"error\", got \"stalled\"");
    EXPECT_EQ(player("pause", "no such").state(),
              "thrown TypeError: AudioPlayer.pause: Illegal invocation: not a AudioPlayer");
}

TEST_F(AudioStage, CleanUpClosesThePlayer) {
    make_player({Json("a.wav")});
    auto waiting = player("play", "instance:0");
    sent();
    clean_up();
    EXPECT_EQ(waiting.state(), "! Error: the player was closed");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Close #1"}));
    EXPECT_EQ(player("play", "instance:0").state(), "! Error: the player was closed");
    EXPECT_EQ(player("state", "instance:0", {}, MemberKind::Getter).state(), "= \"idle\"");
    EXPECT_EQ(player("pause", "instance:0").state(), "= undefined");
    EXPECT_TRUE(sent().empty());
}

TEST_F(AudioStage, APlayerTheEngineRefusedWaitsUntilClosed) {
    ev.audio_backend = nullptr;
    ev.features.audio = false;
    make_player({Json("a.wav")});
    // The refusal came as the player's one event and ended its events: later plays go nowhere,
    // until the object itself goes.
    auto play = player("play", "instance:0");
    EXPECT_EQ(play.state(), "pending");
    EXPECT_EQ(player("state", "instance:0", {}, MemberKind::Getter).state(), "= \"loading\"");
    instances->made.clear();
    settle();
    EXPECT_EQ(play.state(), "! Error: the player was closed");
}

// --- Sound ---

TEST_F(AudioStage, LoadsOfOneSourceShareOneDecodedSound) {
    auto first = load(Json("sounds/click.wav"));
    auto second = load(Json("./sounds/click.wav"));
    // The relative source is an asset; the platform reads it itself, bounded by the size limit.
    EXPECT_EQ(sent(), (std::vector<std::string>{"LoadUrl #1 asset:/sounds/click.wav max=8388608"}));
    answer(1, ev::Loaded{Duration{0, 250'000'000}, 44100, false});
    EXPECT_EQ(first.state(), "= \"instance:0\"");
    EXPECT_EQ(second.state(), "= \"instance:1\"");
    EXPECT_EQ(load(Json("sounds/click.wav")).state(), "= \"instance:2\"");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(sound("duration", "instance:2", {}, MemberKind::Getter).state(), "= 0.25");
    sound("play", "instance:0");
    sound("play", "instance:1", {Json{{"volume", 0.5}, {"rate", 2}}});
    sound("stop", "instance:2");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Play #1 1 1", "Play #1 0.5 2", "Stop #1"}));
    EXPECT_EQ(sound("play", "instance:0", {Json{{"volume", 2}}}).state(),
              "thrown RangeError: `volume` must be from 0 to 1, not 2");
    EXPECT_EQ(sound("play", "instance:0", {Json{{"loop", true}}}).state(),
              "thrown TypeError: Sound.play: `options`: unknown field `loop`");
    EXPECT_EQ(sound("play", "instance:0", {Json(nullptr)}).state(), "= undefined");
    // Once the script host cleans up, the sounds are silent and the platform forgets the decoded one.
    sent();
    clean_up();
    instances->made.clear();
    EXPECT_EQ(sent(), (std::vector<std::string>{"Unload #1"}));
}

TEST_F(AudioStage, TheLengthAndDecodedBudgetAreEnforcedOnThePlatformsAnswer) {
    struct Case {
        ev::Loaded loaded;
        std::string expected;
    };
    const Case cases[] = {
        {{Duration::from_secs(5), 1000, false}, "= \"instance:0\""},
        {{Duration{5, 1}, 1000, false},
         "! Error: `b.wav` is longer than 5 s: play it with an AudioPlayer [code=ERR_KIV_QUOTA_EXCEEDED]"},
        {{SECOND, 1000, true},
         "! Error: `c.wav` is longer than 5 s: play it with an AudioPlayer [code=ERR_KIV_QUOTA_EXCEEDED]"},
        {{SECOND, 16'777'216, false},
         "! Error: the sounds loaded would take more than 16777216 bytes decoded [code=ERR_KIV_QUOTA_EXCEEDED]"},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        const std::string name = fmt::format("{}.wav", char('a' + n));
        auto loading = load(Json(name));
        ++n;
        sent();
        answer(n, c.loaded);
        EXPECT_EQ(loading.state(), c.expected) << name;
        const bool refused = c.expected.starts_with("!");
        EXPECT_EQ(sent(), refused ? std::vector<std::string>{fmt::format("Unload #{}", n)} : std::vector<std::string>{});
    }
    // A refused load leaves no entry behind: loading it again asks the platform again.
    load(Json("b.wav"));
    EXPECT_EQ(sent(), (std::vector<std::string>{"LoadUrl #5 asset:/b.wav max=8388608"}));
}

TEST_F(AudioStage, InlineBytesAreNamedByTheirKey) {
    // The byte limit itself is the element-level check's (8388608 bytes); here the bytes are named by
    // their key, whose type the first bytes tell.
    std::vector<uint8_t> wav(64, 0);
    std::memcpy(wav.data(), "RIFF\0\0\0\0WAVE", 12);
    auto exact = load(Json(wav));
    const auto commands = sent();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands[0].starts_with("Load #1 64 bytes hint=data:audio/wav;kiv-key=")) << commands[0];
    answer(1, ev::Failed{AudioError::Decode, "the sound cannot be decoded"});
    EXPECT_EQ(exact.state(), "! Error: the sound cannot be decoded [code=decode]");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Unload #1"}));
    // A data: URI is decoded in the engine and sent as bytes.
    auto inline_uri = load(Json("data:audio/wav;base64,UklGRgAAAABXQVZF"));
    EXPECT_EQ(sent(), (std::vector<std::string>{"Load #2 12 bytes hint=data:audio/wav;base64,UklGRgAAAABXQVZF"}));
    answer(2, ev::Playing{});
    EXPECT_EQ(inline_uri.state(), "! Error: the platform answered a load with Playing [code=failed]");
}

TEST_F(AudioStage, ALocalFileLoadsOnlyUnderAReadGrant) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / fmt::format("kiv-sound-files-{}", ::getpid());
    fs::remove_all(root);
    fs::create_directories(root / "granted");
    fs::create_directories(root / "other");
    const fs::path real = fs::canonical(root);
    access::Capabilities caps{};
    caps.audio = true;
    caps.fs.read = {(real / "granted").string()};
    rules = std::make_shared<const access::Access>(caps, std::nullopt);
    const std::string granted = (real / "granted/tone.wav").string();
    const std::string other = (real / "other/tone.wav").string();
    // The engine hands the platform the file's own path to read.
    auto inside = load(Json(granted));
    auto as_url = load(Json("file://" + granted));
    EXPECT_EQ(sent(), (std::vector<std::string>{"LoadUrl #1 " + granted + " max=8388608",
                                                "LoadUrl #2 file://" + granted + " max=8388608"}));
    answer(1, ev::Loaded{SECOND, 100, false});
    EXPECT_EQ(inside.state(), "= \"instance:0\"");
    for (const std::string& refused : {other, "file://" + other, (real / "granted/../other/tone.wav").string()})
        EXPECT_EQ(load(Json(refused)).state(),
                  fmt::format("! Error: `{0}` is not granted by capabilities.fs: a local file is read under "
                              "capabilities.fs.read in kiv.json: add a root that holds it (desktop apps) "
                              "[code=ERR_ACCESS_DENIED] [permission=fs] [resource={0}]",
                              refused));
    EXPECT_TRUE(sent().empty());
    fs::remove_all(root);
}

TEST_F(AudioStage, AtMostSixtyFourSoundsAreRegistered) {
    std::vector<Call> loads;
    for (int i = 0; i < 64; ++i) loads.push_back(load(Json(fmt::format("s{}.wav", i))));
    EXPECT_EQ(sent().size(), 64u);
    EXPECT_EQ(load(Json("one-more.wav")).state(),
              "! Error: an app loads at most 64 sounds at once [code=ERR_KIV_QUOTA_EXCEEDED]");
    // One of the 64 still loads: it waits for the load in progress.
    auto again = load(Json("s3.wav"));
    answer(4, ev::Loaded{SECOND, 10, false});
    EXPECT_TRUE(again.state().starts_with("= \"instance:")) << again.state();
    EXPECT_TRUE(loads[3].state().starts_with("= \"instance:")) << loads[3].state();
    EXPECT_TRUE(sent().empty());
}

TEST_F(AudioStage, SoundsWithoutAGrantOrAPlatformAreRefused) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    EXPECT_EQ(load(Json("a.wav")).state(),
              "! Error: sound is not granted: add `\"audio\": true` to capabilities in kiv.json "
              "[code=ERR_ACCESS_DENIED] [permission=audio] [resource=a.wav]");
    rules = with_audio();
    ev.audio_backend = nullptr;
    ev.features.audio = false;
    EXPECT_EQ(load(Json("a.wav")).state(),
              "! Error: nothing plays sound here [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
    EXPECT_EQ(member(Sound::DEF, "available", MemberKind::Static, std::nullopt, {}).state(), "= false");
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
