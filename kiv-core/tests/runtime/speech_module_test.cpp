// `Speech` and `SpeechSession` of "kiv" through the engine: functions and members called as a script
// calls them over the JSON value host, the session's task asking the core for a recognition, the
// core's speech commands as the platform receives them, and the platform's reports fed back as the
// speech events that reach the core.

#include "kiv-core/core/events/events.h"
#include "kiv-core/runtime/speech/speech.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::speech {
namespace {

using element::Json;
using element::class_::MemberKind;
using testing::Call;
using testing::ModuleStage;
namespace protocol = kiv_core::speech;

class SpeechStage : public ModuleStage {
public:
    SpeechStage() {
        ev.features.speech = true;
        rules = with_speech();
    }

    static std::shared_ptr<const access::Access> with_speech() {
        access::Capabilities caps{};
        caps.speech = true;
        return std::make_shared<const access::Access>(caps, std::nullopt);
    }

    // The speech commands the platform received since the last look, each id replaced by its place
    // among the ids seen (#1 for the first), so the tests do not depend on the process-wide counter.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& [node, command] : std::exchange(h.core.commands, {})) {
            const auto* speech = std::get_if<ops::command::Speech>(&command);
            if (!speech) continue;
            std::visit(
                [&](const auto& c) {
                    using C = std::decay_t<decltype(c)>;
                    const std::string id = fmt::format("#{}", place(c.id));
                    if constexpr (std::is_same_v<C, protocol::SpeechCommand::Start>)
                        out.push_back(fmt::format("Start {} {} {}", id, c.request.lang.value_or("-"),
                                                  c.request.interim ? "interim" : "final"));
                    else if constexpr (std::is_same_v<C, protocol::SpeechCommand::Stop>)
                        out.push_back("Stop " + id);
                    else
                        out.push_back("Abort " + id);
                },
                speech->command->kind);
        }
        return out;
    }
    size_t place(uint32_t id) { return ids.try_emplace(id, ids.size() + 1).first->second; }
    // The platform reports `event` for the id known in the tests as `#n`.
    void report(size_t n, protocol::SpeechEvent event) {
        for (const auto& [id, at] : ids)
            if (at == n) core::events::speech_event(h.core, id, event);
        settle();
    }

    Call start(std::vector<Json> args = {}) { return call(Speech::FUNCTIONS, "start", std::move(args)); }
    Call session(std::string_view name, std::string_view self = "instance:0", std::vector<Json> args = {},
                 MemberKind kind = MemberKind::Method) {
        return member(SpeechSession::DEF, name, kind, std::string(self), std::move(args));
    }
    Call on(std::string_view event, std::string_view listener, std::string_view self = "instance:0") {
        return session("on", self, {Json(event), Json(fmt::format("fn:{}", listener))});
    }
    std::string text(std::string_view self = "instance:0") {
        return session("text", self, {}, MemberKind::Getter).state();
    }
    std::string ended(std::string_view self = "instance:0") {
        return session("ended", self, {}, MemberKind::Getter).state();
    }
    std::vector<std::string> heard() { return std::exchange(*called, {}); }

    std::map<uint32_t, size_t> ids;
};

TEST_F(SpeechStage, OptionsAndLanguageTagsAreCheckedBeforeTheCapability) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    struct Case {
        Json options;
        std::string expected;
    };
    const std::string bad_tag = "thrown RangeError: `lang` must be a language tag such as \"en-US\", not ";
    const std::string denied =
        "thrown Error: speech recognition is not granted: add `\"speech\": true` to capabilities in kiv.json "
        "[code=ERR_ACCESS_DENIED] [permission=speech] [resource=]";
    const Case cases[] = {
        {Json{{"lang", "en-US"}, {"continuous", true}},
         "thrown TypeError: Speech.start: `options`: unknown field `continuous`"},
        {Json(5), "thrown TypeError: Speech.start: `options`: expected an object, got 5"},
        {Json{{"interim", "yes"}},
         "thrown TypeError: Speech.start: `options`: `interim`: expected a boolean, got \"yes\""},
        {Json{{"lang", 7}}, "thrown TypeError: Speech.start: `options`: `lang`: expected a string, got 7"},
        {Json{{"lang", ""}}, bad_tag + "\"\""},
        {Json{{"lang", "en-"}}, bad_tag + "\"en-\""},
        {Json{{"lang", "-en"}}, bad_tag + "\"-en\""},
        {Json{{"lang", "en--US"}}, bad_tag + "\"en--US\""},
        {Json{{"lang", "en US"}}, bad_tag + "\"en US\""},
        {Json{{"lang", "fr-\xC3\xA9"}}, bad_tag + "\"fr-\xC3\xA9\""},
        {Json{{"lang", "say \"hi\"\n"}}, bad_tag + "\"say \\\"hi\\\"\\n\""},
        {Json{{"lang", std::string(36, 'a')}}, bad_tag + "\"" + std::string(36, 'a') + "\""},
        // Good tags reach the capability check.
        {Json{{"lang", "en_US"}}, denied},
        {Json{{"lang", "zh-Hans-CN"}}, denied},
        {Json{{"lang", "x1"}}, denied},
        {Json{{"lang", std::string(35, 'a')}}, denied},
        {Json{{"lang", nullptr}, {"interim", nullptr}}, denied},
        {Json(nullptr), denied},
    };
    for (const Case& c : cases) EXPECT_EQ(start({c.options}).state(), c.expected) << c.options.dump();
    EXPECT_EQ(start().state(), denied);
    // Nothing was started, and availability still answers without the capability.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(call(Speech::FUNCTIONS, "available", {}).state(), "= true");
    ev.features.speech = false;
    EXPECT_EQ(call(Speech::FUNCTIONS, "available", {}).state(), "= false");
}

TEST_F(SpeechStage, ASessionReportsItsEventsInOrderAndEndsOnce) {
    // No options: the default language with interim results; the recognition starts on the task's
    // first turn.
    ASSERT_EQ(start().state(), "= \"instance:0\"");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Start #1 - interim"}));
    for (const char* event : {"start", "result", "end"}) EXPECT_EQ(on(event, event).state().substr(0, 2), "= ");
    EXPECT_EQ(text(), "= \"\"");
    EXPECT_EQ(ended(), "= false");
    report(1, protocol::event::Start{});
    report(1, protocol::event::Result{"hello", false});
    EXPECT_EQ(text(), "= \"hello\"");
    report(1, protocol::event::Result{"hello world", true});
    report(1, protocol::event::End{protocol::ENDED_CLEANLY});
    EXPECT_EQ(heard(), (std::vector<std::string>{"start(null)", R"(result({"text":"hello","isFinal":false}))",
                                                 R"(result({"text":"hello world","isFinal":true}))",
                                                 R"(end({"text":"hello world"}))"}));
    EXPECT_EQ(text(), "= \"hello world\"");
    EXPECT_EQ(ended(), "= true");
    // Later events for the id are ignored; stop and abort do nothing once ended.
    report(1, protocol::event::Result{"late", true});
    session("stop");
    session("abort");
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(text(), "= \"hello world\"");
    // A listener for "end" added now hears the recorded end once; one for "result" never hears.
    EXPECT_EQ(on("end", "late_end").state().substr(0, 2), "= ");
    EXPECT_EQ(on("result", "late_result").state().substr(0, 2), "= ");
    settle();
    EXPECT_EQ(heard(), (std::vector<std::string>{R"(late_end({"text":"hello world"}))"}));
}

TEST_F(SpeechStage, ARecogniserErrorEndsWithItsName) {
    struct Case {
        uint8_t code;
        std::string end;
    };
    const Case cases[] = {
        {0, R"(end({"text":"so far","error":"not-allowed"}))"},
        {1, R"(end({"text":"so far","error":"no-speech"}))"},
        {2, R"(end({"text":"so far","error":"audio-capture"}))"},
        {3, R"(end({"text":"so far","error":"network"}))"},
        {4, R"(end({"text":"so far","error":"language-not-supported"}))"},
        {5, R"(end({"text":"so far","error":"unavailable"}))"},
        {6, R"(end({"text":"so far","error":"failed"}))"},
        {protocol::ENDED_CLEANLY, R"(end({"text":"so far"}))"},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        const std::string self = fmt::format("instance:{}", n++);
        ASSERT_EQ(start({Json{{"lang", "de-DE"}, {"interim", false}}}).state(), "= \"" + self + "\"");
        ASSERT_EQ(sent().size(), 1u);
        on("end", "end", self);
        report(n, protocol::event::Result{"so far", false});
        report(n, protocol::event::End{c.code});
        EXPECT_EQ(heard(), std::vector<std::string>{c.end});
    }
}

TEST_F(SpeechStage, TheEngineEndsWhatNothingRecognisesOrTheCapabilityRefuses) {
    // Nothing here recognises: the start ends at once with "unavailable", nothing reaches a platform.
    ev.features.speech = false;
    ASSERT_EQ(start().state(), "= \"instance:0\"");
    on("end", "end");
    settle();
    EXPECT_EQ(heard(), (std::vector<std::string>{R"(end({"text":"","error":"unavailable"}))"}));
    EXPECT_EQ(ended(), "= true");
    EXPECT_TRUE(sent().empty());
    // The engine's own rules refuse although the runtime's allowed it: "not-allowed".
    ev.features.speech = true;
    ev.grants.speech = [] { return false; };
    ASSERT_EQ(start().state(), "= \"instance:1\"");
    on("end", "end", "instance:1");
    settle();
    EXPECT_EQ(heard(), (std::vector<std::string>{R"(end({"text":"","error":"not-allowed"}))"}));
    EXPECT_TRUE(sent().empty());
    ev.grants.speech = nullptr;
}

TEST_F(SpeechStage, AStopOrAbortBeforeTheTaskRunsIsKept) {
    testing::CallHost host({}, rules);
    host.executor = c.executor;
    host.instances = instances;
    host.called = called;
    // Stopped before the first turn: the stop follows the start at once.
    auto stopped = Speech::start(std::nullopt, host.system(), host);
    ASSERT_TRUE(stopped);
    stopped->stop();
    EXPECT_TRUE(sent().empty());
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"Start #1 - interim", "Stop #1"}));
    EXPECT_FALSE(stopped->ended());
    // Aborted before the first turn: no recognition ever starts, and the end has no error.
    auto aborted = Speech::start(std::nullopt, host.system(), host);
    ASSERT_TRUE(aborted);
    auto listener = element::callback::Callback<Payload>::from_js({host, host.value(Json("fn:end"))});
    ASSERT_TRUE(listener);
    ASSERT_TRUE(aborted->on(SpeechSessionEvent::End, std::move(*listener)));
    aborted->abort();
    settle();
    EXPECT_TRUE(aborted->ended());
    EXPECT_EQ(heard(), (std::vector<std::string>{R"(end({"text":""}))"}));
    // The second never asked the engine for anything, so the first is still current.
    EXPECT_TRUE(sent().empty());
}

TEST_F(SpeechStage, AbortingOrCleaningUpEndsAtOnceAndTellsThePlatform) {
    ASSERT_EQ(start().state(), "= \"instance:0\"");
    on("end", "end");
    EXPECT_EQ(sent(), (std::vector<std::string>{"Start #1 - interim"}));
    report(1, protocol::event::Result{"half", false});
    session("abort");
    EXPECT_EQ(heard(), (std::vector<std::string>{R"(end({"text":"half"}))"}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"Abort #1"}));
    EXPECT_EQ(ended(), "= true");
    // The scope that started a session is cleaned up: the session ends the same way.
    ASSERT_EQ(start().state(), "= \"instance:1\"");
    on("end", "end", "instance:1");
    clean_up();
    EXPECT_EQ(heard(), (std::vector<std::string>{R"(end({"text":""}))"}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"Start #2 - interim", "Abort #2"}));
}

TEST_F(SpeechStage, AStoppedListenerHearsNothingMore) {
    testing::CallHost host({}, rules);
    host.executor = c.executor;
    host.instances = instances;
    host.called = called;
    auto made = Speech::start(std::nullopt, host.system(), host);
    ASSERT_TRUE(made);
    settle();
    ASSERT_EQ(sent().size(), 1u);
    auto listener = [&](const char* name) {
        return *element::callback::Callback<Payload>::from_js({host, host.value(Json(fmt::format("fn:{}", name)))});
    };
    auto first = made->on(SpeechSessionEvent::Result, listener("first"));
    auto second = made->on(SpeechSessionEvent::Result, listener("second"));
    ASSERT_TRUE(first && second);
    first->stop();
    report(1, protocol::event::Result{"one", false});
    EXPECT_EQ(heard(), (std::vector<std::string>{R"(second({"text":"one","isFinal":false}))"}));
}

}  // namespace
}  // namespace kiv_core::runtime::speech
