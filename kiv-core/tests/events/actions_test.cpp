// Applying the component world's actions: what each kind does, request numbers that never land on
// a live request, waits a newer wait supersedes, fetch bookkeeping and the quit listeners.

#include "kiv-core/tests/events/events_fixture.h"

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/ops/evaluate_reply.h"
#include "kiv-core/core/round/measure.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/module_actions.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/speech.h"
#include "kiv-core/element/system.h"
#include "kiv-core/open_url/open_url.h"

#include <atomic>
#include <functional>
#include <thread>

namespace kiv_core::core::events_test {
namespace {

namespace amb = element::ambient::action;
namespace svc = element::services::action;
using element::ambient::Superseded;
using element::task::Action;
using element::task::Answer;

class Actions : public EventsTest {};

// --- every kind with its effect ---

struct KindCase {
    std::string name;
    std::function<Action()> make;
    // Checks the effect; the action was applied once.
    std::function<void(Actions&)> check;
};

TEST_F(Actions, EachKindHasItsEffect) {
    // Answers the rows read after applying.
    auto bool_answer = std::make_shared<Answer<bool>>();
    auto string_answer = std::make_shared<Answer<std::string>>();
    auto color_answer = std::make_shared<Answer<std::optional<color::Hsla>>>();
    auto frame_answer = std::make_shared<Answer<time::Instant>>();
    auto url_answer = std::make_shared<Answer<std::optional<std::string>>>();
    auto measure_answer = std::make_shared<Answer<std::optional<measure::Measurement>>>();
    auto float_answer = std::make_shared<Answer<float>>();
    auto done_answer = std::make_shared<Answer<bool>>();
    h.create(70);

    auto last_command = [](Actions& t) { return std::string(ops::command_name(t.h.core.commands.back().second.number())); };
    const std::vector<KindCase> cases = {
        {"node command", [] { return Action::of(amb::NodeCommand{70, ops::command::Focus{}}); },
         [&](Actions& t) { EXPECT_EQ(t.command_names().back(), (std::pair<uint32_t, std::string>{70, "Focus"})); }},
        {"settle", [] { return Action::of(actions::Settle{9, element::Json(3)}); },
         [](Actions& t) {
             EXPECT_EQ(t.h.settled_calls(), std::vector<std::string>{"9 = 3"});
         }},
        {"clipboard text", [&] { return Action::of(amb::ClipboardString{*string_answer}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "ReadClipboard"); }},
        {"clipboard files", [] { return Action::of(amb::ClipboardFiles{{}}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "ReadClipboardFiles"); }},
        {"main thread", [] { return Action::of(actions::MainThread{[] {}}); },
         [](Actions& t) { EXPECT_EQ(t.ev.main_thread_tasks.size(), 1u); }},
        {"font that is no font", [&] { return Action::of(svc::RegisterFont{{1, 2, 3}, {}}); },
         [](Actions& t) { EXPECT_TRUE(t.h.core.commands.empty()); }},
        {"host post", [] { return Action::of(actions::HostPost{"log", element::Json::object()}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "HostPost"); }},
        {"screen colour", [&] { return Action::of(amb::PickScreenColor{*color_answer}); },
         [&](Actions& t) { EXPECT_EQ(last_command(t), "PickScreenColor"); }},
        {"speech availability", [&] { return Action::of(amb::SpeechAvailable{*bool_answer}); },
         [&](Actions&) { EXPECT_EQ(take(*bool_answer), false); }},
        {"app url", [&] { return Action::of(actions::AppUrl{*url_answer}); },
         [&](Actions&) { EXPECT_EQ(take(*url_answer), std::optional<std::optional<std::string>>(std::in_place, std::nullopt)); }},
        {"web input availability", [&] { return Action::of(amb::WebInputAvailable{*bool_answer}); },
         [&](Actions&) { EXPECT_EQ(take(*bool_answer), true); }},
        {"animation value", [&] { return Action::of(element::animated::op::ReadValue{12, float_answer->cell()}); },
         [](Actions& t) {
             ASSERT_EQ(t.ev.animation_ops.size(), 1u);
             const uint32_t callback = std::get<animation::ops::op::ReadValue>(t.ev.animation_ops[0]).callback;
             EXPECT_EQ(callback % 2, 1u);
             EXPECT_TRUE(t.ev.animations.waits(callback));
         }},
        {"animation start",
         [&] {
             return Action::of(element::animated::op::AnimateThen{
                 animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 7}, done_answer->cell()});
         },
         [](Actions& t) {
             EXPECT_TRUE(t.ev.animations.waits(7));
             EXPECT_EQ(t.ev.animation_ops.size(), 1u);
         }},
        {"next frame", [&] { return Action::of(amb::NextFrame{*frame_answer}); },
         [](Actions& t) { EXPECT_EQ(t.ev.frame_waiters.size(), 1u); }},
        {"measure", [&] { return Action::of(element::element_ref::action::Measure{70, *measure_answer}); },
         [](Actions& t) { EXPECT_EQ(t.ev.measures.size(), 1u); }},
        {"press at", [] { return Action::of(element::element_ref::action::PressAt{70, {}, {}}); },
         [](Actions& t) { EXPECT_EQ(t.ev.presses.size(), 1u); }},
        {"locale", [] { return Action::of(element::module::action::SetLocale{std::nullopt}); },
         [](Actions& t) { EXPECT_TRUE(t.ev.locale.has_value()); }},
        {"app url set", [] { return Action::of(actions::SetAppUrl{"kiv://x", true}); },
         [](Actions& t) {
             EXPECT_EQ(t.ev.app_url->url, "kiv://x");
             EXPECT_TRUE(t.h.core.commands.empty());  // only the web platform hears of it
         }},
    };
    for (const KindCase& k : cases) {
        SCOPED_TRACE(k.name);
        h.core.commands.clear();
        h.core.events.clear();
        ev.animation_ops.clear();
        h.core.apply_action(k.make());
        k.check(*this);
    }
}

TEST_F(Actions, TheQueueAppliesInOrderAndActionsQueuedMeanwhileWaitForTheNextCall) {
    c.executor->act(Action::of(amb::Dialog{ops::Dialog{}, {}}));
    c.executor->act(Action::of(amb::NodeCommand{1, ops::command::Blur{}}));
    h.core.apply_actions();
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{1, "Dialog"}, {1, "Blur"}}));
}

TEST_F(Actions, AResultNobodyAwaitsIsDroppedAndOnlyItsFailureLogged) {
    log::Capture capture;
    h.core.apply_action(Action::of(actions::Settle{0, element::Json(1)}));
    h.core.apply_action(Action::of(actions::Settle{0, tl::unexpected(element::system::JsError::error("nope"))}));
    EXPECT_TRUE(h.settled_calls().empty());
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"a call into native code failed: nope"});
}

TEST_F(Actions, TheTerminalDecodesNoImages) {
    ev.features.terminal = true;
    Answer<tl::expected<element::task::ImageSize, std::string>> answer;
    h.core.apply_action(Action::of(svc::ImageSize{"a.png", answer}));
    EXPECT_EQ(take(answer), (opt<tl::expected<element::task::ImageSize, std::string>>(tl::unexpected(std::string("a terminal decodes no images")))));
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(Actions, OpenUrlChecksTheUrlThenTheGrantReportingEachDenialOnce) {
    log::Capture capture;
    // The engine's check is the one every opener uses: whatever reached it is checked again.
    for (const char* url : {"not a url", "JavaScript:alert(1)", "https:///"}) {
        Answer<bool> bad;
        h.core.apply_action(Action::of(svc::OpenUrl{url, bad}));
        EXPECT_EQ(take(bad), false) << url;
    }
    EXPECT_EQ(capture.messages("js"), (std::vector<std::string>{
                                          "openUrl: a URL has no whitespace or control characters",
                                          "openUrl: `javascript:` URLs are not opened",
                                          "openUrl: not a URL: it has no host (https:///)",
                                      }));
    EXPECT_TRUE(h.core.denials.empty());

    ev.grants.open_url = [](std::string_view) { return false; };
    for (int i = 0; i < 3; ++i) {
        Answer<bool> refused;
        h.core.apply_action(Action::of(svc::OpenUrl{"https://example.com/", refused}));
        EXPECT_EQ(take(refused), false);
    }
    EXPECT_EQ(h.core.denials, std::set<std::string>{open_url::not_granted("https://example.com/").message()});
    EXPECT_TRUE(ev.url_opens.empty());
}

TEST_F(Actions, OpenUrlAsksTheApplicationsAccessRulesForTheScheme) {
    access::Capabilities mail;
    mail.open_url = std::vector<std::string>{"mailto"};
    h.core.set_access(std::make_shared<const access::Access>(mail, std::nullopt));
    Answer<bool> web, letter;
    h.core.apply_action(Action::of(svc::OpenUrl{"https://example.com/", web}));
    h.core.apply_action(Action::of(svc::OpenUrl{"mailto:a@example.com", letter}));
    EXPECT_EQ(take(web), false);
    EXPECT_EQ(h.core.denials, std::set<std::string>{open_url::not_granted("https://example.com/").message()});
    ASSERT_EQ(ev.url_opens.size(), 1u);
    EXPECT_EQ(ev.url_opens[0].second, "mailto:a@example.com");
}

TEST_F(Actions, PickingWithoutThePickerGrantAnswersNothingAndReportsTheDenial) {
    h.core.set_access(std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt));
    Answer<std::vector<picker::PickedFile>> answer;
    h.core.apply_action(Action::of(svc::PickFiles{{}, answer}));
    EXPECT_EQ(take(answer), std::vector<picker::PickedFile>{});
    EXPECT_EQ(h.core.denials,
              std::set<std::string>{"the picker is not granted: add `\"picker\": true` to capabilities in kiv.json"});
}

// The capabilities the application's rules withhold are refused at the action, and reach the
// platform once granted.
TEST_F(Actions, PicksNotificationsAndWebInputFollowTheApplicationsRules) {
    access::Capabilities withheld;
    withheld.webview = std::vector<access::HostPattern>{};  // web views, but not typing into them
    auto ask = [&] {
        Answer<std::vector<picker::PickedFile>> picked;
        Answer<notifications::NotificationPermission> permission;
        Answer<bool> shown, input;
        h.core.apply_action(Action::of(svc::PickFiles{{}, picked}));
        h.core.apply_action(Action::of(amb::NotificationPermission{permission}));
        h.core.apply_action(Action::of(amb::ShowNotification{{}, shown}));
        h.core.apply_action(Action::of(amb::WebInputAvailable{input}));
        return std::tuple(take(picked), take(permission), take(shown), take(input));
    };
    h.core.set_access(std::make_shared<const access::Access>(withheld, std::nullopt));
    const auto refused = ask();
    EXPECT_EQ(std::get<0>(refused), std::vector<picker::PickedFile>{});
    EXPECT_EQ(std::get<1>(refused), notifications::NotificationPermission::Unavailable);
    EXPECT_EQ(std::get<2>(refused), false);
    EXPECT_EQ(std::get<3>(refused), false);
    EXPECT_TRUE(h.core.commands.empty());

    access::Capabilities granted = withheld;
    granted.picker = true;
    granted.notifications = true;
    granted.webview_input = true;
    h.core.set_access(std::make_shared<const access::Access>(granted, std::nullopt));
    const auto asked = ask();
    // The pick and the notification wait for the platform's answers; web input is there at once.
    EXPECT_FALSE(std::get<0>(asked));
    EXPECT_FALSE(std::get<1>(asked));
    EXPECT_FALSE(std::get<2>(asked));
    EXPECT_EQ(std::get<3>(asked), true);
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{
                                   {1, "PickFiles"}, {1, "Notification"}, {1, "Notification"}}));
}

TEST_F(Actions, AHostCallWithoutAHostFailsAtOnceAndPruningDropsAbandonedCalls) {
    ev.features.host_channel = false;
    Answer<tl::expected<element::Json, element::system::JsError>> answer;
    h.core.apply_action(Action::of(svc::HostCall{"x", element::Json::object(), answer}));
    auto got = take(answer);
    ASSERT_TRUE(got && !got->has_value());

    ev.features.host_channel = true;
    {
        Answer<tl::expected<element::Json, element::system::JsError>> dropped;
        h.core.apply_action(Action::of(svc::HostCall{"y", element::Json::object(), dropped}));
    }
    Answer<tl::expected<element::Json, element::system::JsError>> kept;
    h.core.apply_action(Action::of(svc::HostCall{"z", element::Json::object(), kept}));
    h.core.apply_action(Action::of(actions::PruneHostCalls{}));
    EXPECT_EQ(ev.host_calls.size(), 1u);
}

TEST_F(Actions, SettingTheAppUrlStaysOnThePagesOrigin) {
    ev.features.web = true;
    ev.app_url->page_base = "https://app.example/base/";
    log::Capture capture;
    h.core.apply_action(Action::of(actions::SetAppUrl{"https://other.example/x", false}));
    EXPECT_FALSE(ev.app_url->url);
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"set_app_url: https://other.example/x is not of the page's origin"});
    h.core.apply_action(Action::of(actions::SetAppUrl{"https://app.example/y", true}));
    EXPECT_EQ(ev.app_url->url, "https://app.example/y");
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{1, "PushAppUrl"}}));
}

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

// --- the two faults ---

TEST_F(Actions, AWrappingCounterSkipsNumbersStillPending) {
    ev.dialogs.set_next(std::numeric_limits<uint32_t>::max());
    Answer<int32_t> a, b, c2;
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, a}));
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, b}));
    // The counter comes round to the first number while its request still waits.
    ev.dialogs.set_next(std::numeric_limits<uint32_t>::max());
    h.core.apply_action(Action::of(amb::Dialog{ops::Dialog{}, c2}));
    std::vector<uint32_t> ids;
    for (const auto& [node, command] : h.core.commands) ids.push_back(std::get<ops::command::Dialog>(command).dialog->id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4294967295u, 0u, 1u}));
    EXPECT_EQ(ev.dialogs.size(), 3u);
    h.core.dispatch_event(1, EventKind::Dialog, fields({{"id", PayloadValue::number(4294967295.0)}, {"index", PayloadValue::number(1)}}));
    EXPECT_EQ(take(a), 1);
    EXPECT_FALSE(take(c2));
}

TEST_F(Actions, AnAnimationValueReadSkipsANumberStillWaitingForItsValue) {
    Answer<float> first, waiting, second;
    auto read_number = [&] { return std::get<animation::ops::op::ReadValue>(ev.animation_ops.back()).callback; };
    h.core.apply_action(Action::of(element::animated::op::ReadValue{12, first.cell()}));
    const uint32_t taken = read_number();
    // A read still waits under the number the counter hands out next.
    ev.animations.wait_value(taken + 2, waiting.cell());
    h.core.apply_action(Action::of(element::animated::op::ReadValue{12, second.cell()}));
    EXPECT_EQ(read_number(), taken + 4);
    EXPECT_EQ(ev.animations.waiting(), 3u);
    ev.animations.deliver({{1.5f, taken + 2, true}});
    EXPECT_EQ(take(waiting), std::optional<float>(1.5f)) << "the waiting read keeps its number";
    EXPECT_FALSE(take(second));
}

TEST_F(Actions, ANewerWaitEndsTheOlderOneAsSuperseded) {
    Answer<Superseded<std::string>> first, second;
    h.core.apply_action(Action::of(amb::NextUrlSchemeOpen{first}));
    h.core.apply_action(Action::of(amb::NextUrlSchemeOpen{second}));
    EXPECT_EQ(take(first), opt(Superseded<std::string>(tl::unexpected(std::string("superseded")))));
    EXPECT_FALSE(take(second));

    Answer<Superseded<std::vector<std::string>>> files_a, files_b;
    h.core.apply_action(Action::of(amb::NextOpenFiles{files_a}));
    h.core.apply_action(Action::of(amb::NextOpenFiles{files_b}));
    EXPECT_EQ(take(files_a), opt(Superseded<std::vector<std::string>>(tl::unexpected(std::string("superseded")))));
}

TEST_F(Actions, QueuedFilesAreHandedOutTogetherInArrivalOrder) {
    h.core.set_url_schemes({"file"});
    for (const char* url : {"file:///a", "file:///b", "file:///c%20d"}) h.core.url_scheme(url, false, false, 255);
    Answer<Superseded<std::vector<std::string>>> files;
    h.core.apply_action(Action::of(amb::NextOpenFiles{files}));
    EXPECT_EQ(take(files), opt(Superseded<std::vector<std::string>>(std::vector<std::string>{"/a", "/b", "/c d"})));
    EXPECT_TRUE(ev.files.empty());
}

// --- fetches ---

using FetchResult = tl::expected<element::services::HttpResponse, element::services::FetchFailure>;

TEST_F(Actions, AFetchWhoseTaskWentAwayNeverStarts) {
    std::optional<Answer<FetchResult>> held{Answer<FetchResult>()};
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(platform::HttpRequest::from("https://a/")), *held}));
    Answer<FetchResult> kept;
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(platform::HttpRequest::from("https://b/")), kept}));
    held.reset();
    std::vector<std::pair<uint32_t, platform::HttpRequest>> requests;
    std::vector<uint32_t> abandoned;
    h.core.take_fetches(requests, abandoned);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].second.url, "https://b/");
    EXPECT_EQ(abandoned, std::vector<uint32_t>{0});
}

TEST_F(Actions, AResponseCollectsItsLastHeadAndTheChunksInOrder) {
    Answer<FetchResult> answer;
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(platform::HttpRequest::from("https://a/")), answer}));
    using E = platform::FetchEvent;
    platform::HttpHead first, second;
    first.status = 301;
    second.status = 200;
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Head{first}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Chunk{{1, 2}}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Head{second}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::BodyWanted{}}));
    EXPECT_TRUE(h.core.fetch_event(0, E{E::Chunk{{3}}}));
    EXPECT_FALSE(h.core.fetch_event(0, E{E::Finished{}}));
    auto got = take(answer);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->head.status, 200);
    EXPECT_EQ((*got)->body, (std::vector<uint8_t>{1, 2, 3}));
    // Nothing more for it.
    EXPECT_FALSE(h.core.fetch_event(0, E{E::Chunk{{4}}}));
}

TEST_F(Actions, AFinishWithoutAHeadAnswersTheEmptyHeadAndRefusalsCarryTheirUrl) {
    Answer<FetchResult> a, b;
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(), a}));
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(), b}));
    EXPECT_FALSE(h.core.fetch_event(0, platform::FetchEvent{platform::FetchEvent::Finished{}}));
    auto got = take(a);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->head, platform::HttpHead{});
    h.core.fetch_refused(1, "not granted", "https://x/");
    h.core.fetch_refused(1, "again", "https://x/");  // no longer pending: nothing
    auto refused = take(b);
    ASSERT_TRUE(refused && !refused->has_value());
    EXPECT_EQ(refused->error(), (element::services::FetchFailure{element::services::FetchFailure::Refused{"not granted", "https://x/"}}));
}

TEST_F(Actions, AStreamingResponseWhoseTaskWentAwayIsCancelled) {
    std::optional<Answer<FetchResult>> held{Answer<FetchResult>()};
    h.core.apply_action(Action::of(svc::Fetch{std::make_unique<platform::HttpRequest>(), *held}));
    EXPECT_TRUE(h.core.fetch_event(0, platform::FetchEvent{platform::FetchEvent::Chunk{{1}}}));
    held.reset();
    EXPECT_FALSE(h.core.fetch_event(0, platform::FetchEvent{platform::FetchEvent::Chunk{{2}}}));
    EXPECT_EQ(ev.fetches.size(), 0u);
}

// --- quitting ---

TEST_F(Actions, WithoutQuitListenersNothingIsPending) { EXPECT_FALSE(h.core.start_quit()); }

TEST_F(Actions, AFailingQuitListenerIsLoggedAndTheOthersStillCount) {
    auto registries = c.executor->registry<element::Registries>();
    registries->quit->borrow()->add(std::make_shared<std::function<element::task::BoxFuture<element::task::Unit>()>>(
        []() -> element::task::BoxFuture<element::task::Unit> { throw std::runtime_error("no"); }));
    registries->quit->borrow()->add(std::make_shared<std::function<element::task::BoxFuture<element::task::Unit>()>>(
        [] {
            return element::task::poll_fn<element::task::Unit>(
                [](element::task::Context&) -> std::optional<element::task::Unit> { return element::task::Unit{}; });
        }));
    log::Capture capture;
    // Even a future that is ready at once counts until the executor polls it.
    EXPECT_TRUE(h.core.start_quit());
    auto lines = capture.messages("js");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("a quit listener failed: ")) << lines[0];
    h.core.run_component_tasks();
    EXPECT_EQ(*registries->pending_quits, 0u);
}

// --- web evaluation ---

TEST_F(Actions, WebEvaluationsAreLimitedInSizeAndCount) {
    h.create(60, ops::Tag::WebView);
    std::vector<std::string> errors;
    auto deliver = [&](tl::expected<element::Json, element::system::JsError> r) {
        errors.push_back(r ? "value" : r.error().message());
    };
    auto second = time::Duration::from_millis(1000);
    h.core.start_web_evaluation(60, std::string(1'048'576, 'x'), second, deliver, nullptr);
    h.core.start_web_evaluation(60, std::string(1'048'577, 'x'), second, deliver, nullptr);
    h.core.start_web_evaluation(70, "1", second, deliver, nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"WebView evaluation exceeds the script or pending request limit",
                                                "the ref names no web view"}));
    errors.clear();
    for (int i = 1; i < 64; ++i) h.core.start_web_evaluation(60, "1", second, deliver, nullptr);
    EXPECT_EQ(ev.evaluations.size(), 64u);
    h.core.start_web_evaluation(60, "1", second, deliver, nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{"WebView evaluation exceeds the script or pending request limit"});
    // The refused ones used no id: the next accepted one is 65.
    h.core.web_view_released(60);
    EXPECT_EQ(errors.size(), 65u);
    EXPECT_EQ(errors.back(), "the web view went away");
    h.core.start_web_evaluation(60, "1", second, deliver, nullptr);
    EXPECT_TRUE(ev.evaluations.contains(65));
}

// A script's evaluation travels as an operation: it is checked like any other, and its answer or
// refusal settles the script's call under its number.
TEST_F(Actions, AScriptsEvaluationSettlesItsCallWithTheAnswerOrTheRefusal) {
    h.create(60, ops::Tag::WebView);
    h.create(70);
    h.core.events.clear();
    auto settled = [&]() {
        std::vector<std::string> out;
        for (const auto& e : h.core.events)
            if (const auto* s = std::get_if<std::shared_ptr<const CallSettle>>(&e.payload))
                out.push_back(fmt::format("{} {}", (*s)->call, (*s)->result ? std::get<element::Json>(*(*s)->result).dump()
                                                                        : (*s)->result.error().message()));
        h.core.events.clear();
        return out;
    };
    ASSERT_TRUE(h.apply(ops::op::Evaluate{70, 500, "1", std::make_shared<ops::EvaluateReply>(7)}));
    EXPECT_EQ(settled(), std::vector<std::string>{"7 the ref names no web view"});
    ASSERT_TRUE(h.apply(ops::op::Evaluate{60, 500, "document.title", std::make_shared<ops::EvaluateReply>(8)}));
    EXPECT_TRUE(settled().empty()) << "waits for the web view";
    ASSERT_TRUE(ev.evaluations.contains(1));
    auto pending = ev.evaluations.take(1);
    ASSERT_TRUE(pending && pending->deliver);
    pending->deliver(element::Json("Title"));
    EXPECT_EQ(settled(), std::vector<std::string>{"8 \"Title\""});
}

TEST_F(Actions, AnEvaluationThatDoesNotAnswerInTimeFailsAndIsCancelled) {
    h.create(60, ops::Tag::WebView);
    std::vector<std::string> errors;
    h.core.start_web_evaluation(
        60, "1", time::Duration::from_millis(100),
        [&](tl::expected<element::Json, element::system::JsError> r) { errors.push_back(r ? "value" : r.error().message()); },
        nullptr);
    h.core.commands.clear();
    h.clock.advance_by(time::Duration::from_millis(150));
    h.core.run_component_tasks();
    h.core.apply_actions();
    EXPECT_EQ(errors, std::vector<std::string>{"the web view's script did not answer in time"});
    EXPECT_EQ(command_names(), (std::vector<std::pair<uint32_t, std::string>>{{60, "CancelEvaluate"}}));
    // A second timeout for it does nothing.
    h.core.apply_action(Action::of(actions::WebEvaluationTimeout{1}));
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Actions, FinishedAnimationsSettleTheCoresWaitersDropOddNumbersAndPassEvenOnesOn) {
    using Finished = animation::graph::Finished;
    Answer<bool> done;
    Answer<float> read;
    h.core.apply_action(Action::of(element::animated::op::AnimateThen{
        animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 7}, done.cell()}));
    h.core.apply_action(Action::of(element::animated::op::ReadValue{12, read.cell()}));
    const uint32_t callback = std::get<animation::ops::op::ReadValue>(ev.animation_ops.back()).callback;
    std::vector<Finished> records{{std::nullopt, 99, true},
                                  {2.5f, callback, true},
                                  {std::nullopt, 7, false},
                                  {std::nullopt, 100, true},
                                  {std::nullopt, 101, true}};
    h.core.animations_finished(records);
    EXPECT_EQ(take(done), std::optional<bool>(false)) << "stopped, not finished";
    EXPECT_EQ(take(read), std::optional<float>(2.5f));
    // Odd numbers are the engine's own, which nobody waits for later; the script's are even.
    EXPECT_EQ(records, (std::vector<Finished>{{std::nullopt, 100, true}}));
    // Each waiter is settled once.
    std::vector<Finished> again{{std::nullopt, 7, true}};
    h.core.animations_finished(again);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(ev.animations.waiting(), 0u);

    // A newer run under the same number ends the earlier wait unanswered.
    Answer<bool> older, newer;
    for (Answer<bool>* answer : {&older, &newer})
        h.core.apply_action(Action::of(element::animated::op::AnimateThen{
            animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 9}, answer->cell()}));
    EXPECT_EQ(take(older), std::optional<bool>(false));
    std::vector<Finished> ended{{std::nullopt, 9, true}};
    h.core.animations_finished(ended);
    EXPECT_EQ(take(newer), std::optional<bool>(true));
}

TEST_F(Actions, AKeptReportIsHandedToTheWaiterThatRegistersLater) {
    ev.animations.keep({{std::nullopt, 600, true}, {std::nullopt, 602, false}});
    Answer<bool> late;
    h.core.apply_action(Action::of(element::animated::op::AnimateThen{
        animation::ops::op::StartAnimation{animation::ops::driver::Decay{}, 12, 600}, late.cell()}));
    EXPECT_EQ(take(late), std::optional<bool>(true));
    ASSERT_EQ(ev.animations.kept().size(), 1u);
    EXPECT_EQ(ev.animations.kept()[0].id, 602u);
    EXPECT_EQ(ev.animations.waiting(), 0u);
}

}  // namespace
}  // namespace kiv_core::core::events_test
