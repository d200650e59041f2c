#include "kiv-core/element/sound/sound.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"

#include "kiv-core/tests/fatal_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace kiv_core::element::sound {
namespace {

// A waker that counts its wake-ups.
struct Counter final : Waker::Target {
    std::atomic<int> woken{0};
    void wake() override { ++woken; }
};

struct Woken {
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    task::Context cx{Waker(counter)};
    int count() const { return counter->woken; }
};

using kiv_core::testing::fatal_message;

TEST(Sound, AssetUris) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"a.mp3", "asset:/a.mp3"},
        {"./a.mp3", "asset:/a.mp3"},
        {"././a.mp3", "asset:/a.mp3"},
        {"/sounds/a.mp3", "/sounds/a.mp3"},
        {"https://example.com/a.mp3", "https://example.com/a.mp3"},
        {"file:///tmp/a.mp3", "file:///tmp/a.mp3"},
        {"dir/x:y.mp3", "asset:/dir/x:y.mp3"},
        {":a.mp3", "asset:/:a.mp3"},
        {"", "asset:/"},
    };
    for (const Case& c : cases) EXPECT_EQ(asset_uri(c.path), c.uri) << c.path;
}

TEST(Sound, DataUrisAreLocatedWithoutTheLoader) {
    int asked = 0;
    auto resolve = [&](std::string_view s) -> std::optional<int> {
        ++asked;
        if (s == "unknown") return std::nullopt;
        return static_cast<int>(s.size());
    };
    auto bare = locate("data:", resolve);
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<std::string>(*bare), "data:");
    EXPECT_EQ(asked, 0);
    auto plain = locate("data", resolve);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::get<int>(*plain), 4);
    EXPECT_FALSE(locate("unknown", resolve));
    EXPECT_EQ(asked, 2);
}

TEST(Sound, TheSizeLimitIsEightMebibytesInclusive) {
    EXPECT_FALSE(too_big(8'388'608, "s.mp3"));
    auto failure = too_big(8'388'609, "s.mp3");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "s.mp3 is 8388609 bytes: a sound is at most 8388608");
    EXPECT_EQ(failure->kind, AudioFailure::TOO_BIG);
    EXPECT_FALSE(failure->capability);
}

struct Rules final : MediaRules {
    bool audio = true;
    bool allows_audio() const override { return audio; }
    tl::expected<std::string, MediaRefusal> media_url(std::string_view uri) const override {
        if (uri.substr(0, 7) == "file://")
            return tl::make_unexpected(MediaRefusal{"fs", "add the folder to `fs.read`"});
        if (uri.substr(0, 6) == "asset:") return std::string("/app/") + std::string(uri.substr(7));
        return std::string(uri);
    }
};

TEST(Sound, GrantedUrisFollowTheCapabilities) {
    Rules rules;
    EXPECT_EQ(granted_uri(rules, "a", "asset:/a.mp3").value(), "/app/a.mp3");
    auto refused = granted_uri(rules, "b.mp3", "file:///b.mp3");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "`b.mp3` is not granted by capabilities.fs: add the folder to `fs.read`");
    EXPECT_EQ(refused.error().capability, "fs");
    EXPECT_EQ(refused.error().kind, AudioFailure::NOT_GRANTED);
    rules.audio = false;
    auto denied = granted_uri(rules, "a", "asset:/a.mp3");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message,
              "sound is not granted: add `\"audio\": true` to capabilities in kiv.json");
    EXPECT_EQ(denied.error().capability, "audio");
}

TEST(Sound, SourcesDecodeFromTextsAndBytesOnly) {
    JsonHost host;
    auto decode = [&](const char* json) {
        return SoundSource::from_js(js::JsIn{host, host.value(Json::parse(json))});
    };
    EXPECT_EQ(std::get<std::string>(decode("\"a.mp3\"")->form), "a.mp3");
    auto bytes = decode("[1,2,3]");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<ImageData>(bytes->form).size(), 3u);
    EXPECT_EQ(decode("5").error().message(), "expected a string or a Uint8Array, got 5");
    EXPECT_EQ(decode("{}").error().message(), "expected a string or a Uint8Array, got {}");
}

TEST(Sound, WaitersSeeTheLoadOnceItFinishesAndLateWaitersAtOnce) {
    auto executor = task::Executor::create();
    auto pending = std::make_shared<Pending>();
    auto first = wait(pending), second = wait(pending);
    Woken a, b;
    EXPECT_FALSE(first->poll(a.cx));
    EXPECT_FALSE(second->poll(b.cx));
    auto buffer = std::make_shared<Buffer>("k", 7, 100, executor);
    pending->finish(buffer);
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(first->poll(a.cx)->value(), buffer);
    EXPECT_EQ(second->poll(b.cx)->value(), buffer);
    Woken c;
    EXPECT_EQ(wait(pending)->poll(c.cx)->value(), buffer);
}

TEST(Sound, CancellingALoadRemovesItsEntryAndWakesEveryWaiter) {
    auto executor = task::Executor::create();
    auto pending = std::make_shared<Pending>();
    executor->registry<Sounds>()->sources["k"] = pending;
    auto waiter = wait(pending);
    Woken w;
    EXPECT_FALSE(waiter->poll(w.cx));
    { LoadGuard guard("k", pending, executor); }
    EXPECT_EQ(w.count(), 1);
    EXPECT_TRUE(executor->registry<Sounds>()->sources.empty());
    auto result = waiter->poll(w.cx);
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error(), AudioFailure::make(AudioFailure::CANCELLED, "the load was cancelled"));

    // A completed load leaves both alone.
    auto done = std::make_shared<Pending>();
    executor->registry<Sounds>()->sources["d"] = done;
    {
        LoadGuard guard("d", done, executor);
        guard.complete();
    }
    EXPECT_TRUE(done->loading());
    EXPECT_EQ(executor->registry<Sounds>()->sources.size(), 1u);
}

std::vector<uint32_t> unloads(task::Executor& executor) {
    std::vector<uint32_t> out;
    for (const task::Action& a : executor.take_actions())
        if (auto send = a.as<audio::actions::Send>())
            if (auto u = send->command.get_if<audio::command::Unload>()) out.push_back(u->id);
    return out;
}

TEST(Sound, DroppingTheLastBufferForgetsItsSourceAndUnloadsIt) {
    auto executor = task::Executor::create();
    auto sounds = executor->registry<Sounds>();
    auto buffer = std::make_shared<Buffer>("a.mp3", 9, 300, executor);
    sounds->sources["a.mp3"] = std::weak_ptr<Buffer>(buffer);
    sounds->sources["b.mp3"] = std::make_shared<Pending>();
    sounds->decoded_bytes = 200;  // less than the buffer's size: stops at 0
    EXPECT_EQ(sounds->len(), 2u);
    buffer.reset();
    EXPECT_EQ(sounds->decoded_bytes, 0u);
    EXPECT_EQ(sounds->sources.count("a.mp3"), 0u);
    EXPECT_EQ(sounds->len(), 1u);
    EXPECT_EQ(unloads(*executor), std::vector<uint32_t>{9});

    // After the engine is gone a buffer goes quietly.
    auto orphan = std::make_shared<Buffer>("c", 10, 1, executor);
    executor.reset();
    orphan.reset();
}

TEST(Sound, AnExpiredLoadedEntryDoesNotCount) {
    Sounds sounds;
    sounds.sources["x"] = std::weak_ptr<Buffer>();
    EXPECT_EQ(sounds.len(), 0u);
}

TEST(Sound, ReadingWakesTheTaskFromTheLoaderThread) {
    ReadCompletion complete;
    auto future = read([&](ReadCompletion c) { complete = std::move(c); });
    Woken w;
    EXPECT_FALSE(future->poll(w.cx));
    std::thread loader([&] { complete(ImageData::from({1, 2})); });
    loader.join();
    EXPECT_EQ(w.count(), 1);
    auto result = future->poll(w.cx);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->size(), 2u);

    auto failing = read([](ReadCompletion c) { c(tl::make_unexpected(std::string("no such file"))); });
    EXPECT_EQ(failing->poll(w.cx)->error(), "no such file");
}

class Players : public ::testing::Test {
protected:
    Players() { ambient::state().executor = executor; }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<task::Executor> executor = task::Executor::create();
};

TEST_F(Players, APlayerOpensWithItsAssetUriSendsCommandsAndClosesWhenDropped) {
    std::optional<AudioPlayer> player = audio_player("./song.mp3", PlayerSettings{0.5f, 1.0f, true});
    auto actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    auto open = actions[0].as<audio::actions::OpenPlayer>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->uri, "asset:/song.mp3");
    EXPECT_EQ(open->id, player->id());
    EXPECT_EQ(open->settings, (PlayerSettings{0.5f, 1.0f, true}));
    // The platform's events reach the player.
    open->sink.send(audio::event::Playing{});
    task::Context cx;
    auto next = player->events().poll_next(cx);
    ASSERT_TRUE(next && next->event);
    EXPECT_TRUE(std::holds_alternative<audio::event::Playing>(*next->event));

    const uint32_t id = player->id();
    player->act(audio::command::Pause{id});
    player.reset();
    actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_TRUE(actions[0].as<audio::actions::Send>()->command.get_if<audio::command::Pause>());
    EXPECT_EQ(actions[1].as<audio::actions::Send>()->command.get_if<audio::command::Close>()->id, id);
}

TEST_F(Players, DroppingAPlayerAfterTheEngineIsGoneSendsNothing) {
    std::optional<AudioPlayer> player = audio_player("a.mp3", PlayerSettings{});
    EXPECT_EQ(executor->take_actions().size(), 1u);  // the open
    std::weak_ptr<task::Executor> gone = executor;
    ambient::state().executor = nullptr;
    executor.reset();
    ASSERT_TRUE(gone.expired());  // the player does not keep the engine alive
    // A later engine does not receive the close of a player opened under the old one.
    auto later = task::Executor::create();
    ambient::state().executor = later;
    EXPECT_NO_THROW(player.reset());
    EXPECT_TRUE(later->take_actions().empty());
}

TEST_F(Players, NewIdsIncreaseAndAvailabilityIsAskedOfThePlatform) {
    const uint32_t a = audio::ids::next(), b = audio::ids::next();
    EXPECT_EQ(b, a + 1);
    EXPECT_GE(a, 1u);
    task::Answer<bool> answer = audio_available();
    auto actions = executor->take_actions();
    ASSERT_EQ(actions.size(), 1u);
    actions[0].as<audio::actions::Available>()->answer->deliver(true);
    task::Context cx;
    EXPECT_EQ(answer.poll(cx), true);
}

TEST_F(Players, APlayerNeedsTheExecutor) {
    ambient::state().executor = nullptr;
    EXPECT_EQ(fatal_message([] { audio_player("a.mp3", PlayerSettings{}); }), "the core sets the executor");
}

TEST(AudioChannel, EventsComeOutInOrderThenTheEndOnEveryLaterPoll) {
    auto [sink, events] = audio::channel();
    Woken w;
    EXPECT_FALSE(events.poll_next(w.cx));
    EXPECT_TRUE(sink.send(audio::event::Playing{}));
    EXPECT_EQ(w.count(), 1);
    EXPECT_TRUE(sink.send(audio::event::Paused{}));
    EXPECT_TRUE(sink.send(audio::event::Ended{}));
    sink.close();
    sink.close();
    EXPECT_FALSE(sink.send(audio::event::Playing{}));
    EXPECT_TRUE(std::holds_alternative<audio::event::Playing>(*events.poll_next(w.cx)->event));
    EXPECT_TRUE(std::holds_alternative<audio::event::Paused>(*events.poll_next(w.cx)->event));
    EXPECT_TRUE(std::holds_alternative<audio::event::Ended>(*events.poll_next(w.cx)->event));
    EXPECT_FALSE(events.poll_next(w.cx)->event);
    EXPECT_FALSE(events.poll_next(w.cx)->event);
}

TEST(AudioChannel, OnlyTheLatestPollersWakerIsKept) {
    auto [sink, events] = audio::channel();
    Woken first, second;
    EXPECT_FALSE(events.poll_next(first.cx));
    EXPECT_FALSE(events.poll_next(second.cx));
    sink.send(audio::event::Ended{});
    EXPECT_EQ(first.count(), 0);
    EXPECT_EQ(second.count(), 1);
}

TEST(AudioChannel, Sniffing) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* mime;
    };
    auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    const Case cases[] = {
        {[] {
             std::vector<uint8_t> v{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
             return v;
         }(),
         "audio/wav"},
        {text("RIFFxxxxWAV"), "application/octet-stream"},
        {text("FORMxxxxAIFC"), "audio/aiff"},
        {text("fLaC"), "audio/flac"},
        {text("OggS"), "audio/ogg"},
        {text("xxxxftyp"), "audio/mp4"},
        {text("ftyp"), "application/octet-stream"},
        {{0x49, 0x44, 0x33}, "audio/mpeg"},
        {{0xFF, 0xF1}, "audio/aac"},
        {{0xFF, 0xFB}, "audio/mpeg"},
        {{0xFF, 0x12}, "application/octet-stream"},
        {{}, "application/octet-stream"},
        {{0xFF}, "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(audio::sniff(c.bytes), c.mime) << c.mime;
}

}  // namespace
}  // namespace kiv_core::element::sound
