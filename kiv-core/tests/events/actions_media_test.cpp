// The component world's sound and speech actions: players and recognisers refused without their
// grant, a player's commands until it closes, the current speech session, and the speech channel.

#include "kiv-core/tests/events/events_fixture.h"

#include "kiv-core/audio/audio.h"
#include "kiv-core/core/actions/actions.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/speech.h"

#include <atomic>
#include <thread>

namespace kiv_core::core::events_test {
namespace {

namespace amb = element::ambient::action;
using element::task::Action;

TEST_F(Actions, SoundWithoutAGrantOrAPlayerFailsOnItsSink) {
    auto [sink, events] = audio::channel();
    h.core.set_access(std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt));
    h.core.apply_action(Action::of(audio::actions::OpenPlayer{"asset:/a.mp3", {}, 4, sink}));
    element::task::Context cx;
    auto first = events.poll_next(cx);
    ASSERT_TRUE(first && first->event);
    EXPECT_EQ(std::get<audio::event::Failed>(*first->event).error, audio::AudioError::NotAllowed);
    EXPECT_EQ(h.core.denials.size(), 1u);

    h.core.set_access(nullptr);
    ev.features.audio = false;
    auto [sink2, events2] = audio::channel();
    h.core.apply_action(Action::of(audio::actions::OpenPlayer{"asset:/a.mp3", {}, 5, sink2}));
    auto second = events2.poll_next(cx);
    ASSERT_TRUE(second && second->event);
    EXPECT_EQ(std::get<audio::event::Failed>(*second->event).message, "nothing plays sound here");

    // A command for a sound nobody registered is dropped.
    h.core.apply_action(Action::of(audio::actions::Send{audio::AudioCommand(audio::command::Play{99, 1, 1})}));
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(Actions, AnOpenedPlayerReceivesItsCommandsUntilItCloses) {
    auto [sink, events] = audio::channel();
    h.core.apply_action(Action::of(audio::actions::OpenPlayer{"asset:/a.mp3", {}, 4, sink}));
    h.core.apply_action(Action::of(audio::actions::Send{audio::AudioCommand(audio::command::Play{4, 1, 1})}));
    h.core.apply_action(Action::of(audio::actions::Send{audio::AudioCommand(audio::command::Close{4})}));
    h.core.apply_action(Action::of(audio::actions::Send{audio::AudioCommand(audio::command::Play{4, 1, 1})}));
    EXPECT_EQ(h.core.commands.size(), 3u);
    EXPECT_FALSE(ev.audio_sinks.contains(4));
}

// --- speech sessions ---

// The speech commands that went to the platform, as text.
std::vector<std::string> speech_commands(const std::vector<std::pair<uint32_t, ops::Command>>& commands) {
    std::vector<std::string> out;
    for (const auto& [node, command] : commands)
        if (const auto* c = std::get_if<ops::command::Speech>(&command))
            std::visit(
                [&](const auto& k) {
                    using K = std::decay_t<decltype(k)>;
                    const char* name = std::is_same_v<K, speech::SpeechCommand::Start> ? "Start"
                                       : std::is_same_v<K, speech::SpeechCommand::Stop> ? "Stop"
                                                                                        : "Abort";
                    out.push_back(fmt::format("{} {}", name, k.id));
                },
                c->command->kind);
    return out;
}

// What a channel holds, as text; "finished" once it has ended and is drained.
std::vector<std::string> speech_events(const speech::SpeechEvents& events) {
    std::vector<std::string> out;
    element::task::Context cx;
    for (auto next = events.poll_next(cx); next; next = events.poll_next(cx)) {
        if (!next->event) {
            out.push_back("finished");
            break;
        }
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, speech::event::Start>) out.push_back("start");
                if constexpr (std::is_same_v<E, speech::event::Result>)
                    out.push_back(fmt::format("result {} {}", e.text, e.is_final));
                if constexpr (std::is_same_v<E, speech::event::End>) out.push_back(fmt::format("end {}", e.code));
            },
            next->event->kind);
    }
    return out;
}

Action speech_start(uint32_t id, const speech::SpeechSink& sink) {
    return Action::of(amb::Speech{speech::SpeechCommand{speech::SpeechCommand::Start{{}, id}}, sink});
}
Action speech_stop(uint32_t id) {
    return Action::of(amb::Speech{speech::SpeechCommand{speech::SpeechCommand::Stop{id}}, std::nullopt});
}
Action speech_abort(uint32_t id) {
    return Action::of(amb::Speech{speech::SpeechCommand{speech::SpeechCommand::Abort{id}}, std::nullopt});
}

TEST_F(Actions, ASpeechStartIsRefusedOrEndsUnavailableWithoutARecogniser) {
    // No capability: the end says "not-allowed" and the denial is logged, before anything else.
    ev.features.speech = true;
    h.core.set_access(std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt));
    auto [refused, refused_events] = speech::channel();
    h.core.apply_action(speech_start(1, refused));
    EXPECT_EQ(speech_events(refused_events), (std::vector<std::string>{"end 0", "finished"}));
    EXPECT_TRUE(h.core.denials.contains(
        "speech recognition is not granted: add `\"speech\": true` to capabilities in kiv.json"));
    // Granted, but the platform does not recognise: "unavailable".
    h.core.set_access(nullptr);
    ev.features.speech = false;
    auto [lonely, lonely_events] = speech::channel();
    h.core.apply_action(speech_start(2, lonely));
    EXPECT_EQ(speech_events(lonely_events), (std::vector<std::string>{"end 5", "finished"}));
    // Stopping or aborting such a session sends nothing anywhere.
    h.core.apply_action(speech_stop(2));
    h.core.apply_action(speech_abort(2));
    EXPECT_TRUE(speech_commands(h.core.commands).empty());
}

TEST_F(Actions, PlatformSpeechFollowsTheCurrentSessionOnly) {
    ev.features.speech = true;
    auto [first, first_events] = speech::channel();
    auto [second, second_events] = speech::channel();
    h.core.apply_action(speech_start(1, first));
    h.core.apply_action(speech_stop(9));  // another session's stop does nothing
    h.core.apply_action(speech_stop(1));
    // The platform's events reach the session with their id, others are ignored.
    events::speech_event(h.core, 1, speech::event::Start{});
    events::speech_event(h.core, 7, speech::event::Result{"other", true});
    events::speech_event(h.core, 1, speech::event::Result{"hello", false});
    // A second start aborts the first: its end is clean, and the platform hears an abort.
    h.core.apply_action(speech_start(2, second));
    EXPECT_EQ(speech_events(first_events),
              (std::vector<std::string>{"start", "result hello false", "end 255", "finished"}));
    // The end of the current session drops it: a later stop or abort of it goes nowhere.
    events::speech_event(h.core, 2, speech::event::End{3});
    events::speech_event(h.core, 2, speech::event::Result{"late", true});
    h.core.apply_action(speech_stop(2));
    h.core.apply_action(speech_abort(2));
    EXPECT_EQ(speech_events(second_events), (std::vector<std::string>{"end 3", "finished"}));
    EXPECT_EQ(speech_commands(h.core.commands), (std::vector<std::string>{"Start 1", "Stop 1", "Abort 1", "Start 2"}));
    EXPECT_FALSE(ev.speech);
}

TEST(SpeechChannel, NothingIsAcceptedAfterTheEnd) {
    auto [sink, events] = speech::channel();
    EXPECT_FALSE(sink.is_ended());
    EXPECT_TRUE(sink.send(speech::event::Start{}));
    EXPECT_TRUE(sink.end(speech::code(speech::SpeechError::NoSpeech)));
    EXPECT_TRUE(sink.is_ended());
    EXPECT_FALSE(sink.send(speech::event::Result{"late", true}));
    EXPECT_FALSE(sink.end(speech::ENDED_CLEANLY));
    EXPECT_EQ(speech_events(events), (std::vector<std::string>{"start", "end 1", "finished"}));
    // The names scripts see, one per code; a clean end has none.
    std::vector<std::string> names;
    for (uint8_t code = 0; code <= 7; ++code) names.push_back(std::string(speech::error_name(code).value_or("-")));
    EXPECT_EQ(names, (std::vector<std::string>{"not-allowed", "no-speech", "audio-capture", "network",
                                               "language-not-supported", "unavailable", "failed", "-"}));
    EXPECT_FALSE(speech::error_name(speech::ENDED_CLEANLY));
}

TEST(SpeechChannel, ASendFromAnotherThreadWakesThePendingConsumer) {
    auto [sink, events] = speech::channel();
    struct Counter final : element::task::Waker::Target {
        std::atomic<int> woken{0};
        void wake() override { ++woken; }
    };
    auto counter = std::make_shared<Counter>();
    element::task::Context cx{element::task::Waker(counter)};
    EXPECT_FALSE(events.poll_next(cx));  // pending: the waker is kept
    std::thread([sink = sink] { sink.send(speech::event::Start{}); }).join();
    EXPECT_EQ(counter->woken.load(), 1);
    auto next = events.poll_next(cx);
    ASSERT_TRUE(next && next->event);
    EXPECT_TRUE(std::holds_alternative<speech::event::Start>(next->event->kind));
}

}  // namespace
}  // namespace kiv_core::core::events_test
