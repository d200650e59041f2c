// Speech sessions on the platform's side, over a scripted recogniser on the headless run loop: the
// reports each session gets (one end per started session unless replaced or aborted), permissions,
// refusals, the recogniser's failures mapped to ends, and the stop that waits three seconds for the
// recogniser's last word.

#include "kiv-platform-apple/speech/speech.h"

#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/speech.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_apple::speech {
namespace {

namespace protocol = kiv_core::speech;
using kiv_core::ops::EventPayload;
using kiv_host::system::SpeechFailure;
using kiv_host::system::SpeechRefusal;

std::string describe(const EventPayload& report) {
    const auto* speech = report.get_if<kiv_core::ops::payload::Speech>();
    if (!speech) return "not speech";
    return std::visit(
        [&](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, protocol::event::Start>)
                return fmt::format("{} start", speech->session);
            else if constexpr (std::is_same_v<E, protocol::event::Result>)
                return fmt::format("{} result \"{}\" {}", speech->session, e.text, e.is_final ? "final" : "partial");
            else
                return fmt::format("{} end {}", speech->session,
                                   protocol::error_name(e.code).value_or("without error"));
        },
        speech->event->kind);
}

struct SpeechPlatform : ::testing::Test {
    kiv_host::headless::HeadlessHost host;
    kiv_host::headless::HeadlessSpeech recognizer;
    Recognition recognition{&recognizer, host.run_loop()};
    std::vector<std::string> reports;

    SpeechPlatform() { recognizer.set_installed(true); }

    EngineControl engine() {
        return [this](EventPayload report) { reports.push_back(describe(report)); };
    }
    void start(uint32_t id, std::optional<std::string> lang = std::nullopt, bool interim = true) {
        recognition.command(engine(), {protocol::SpeechCommand::Start{{std::move(lang), interim}, id}});
        host.loop().drain();
    }
    void stop(uint32_t id) {
        recognition.command(engine(), {protocol::SpeechCommand::Stop{id}});
        host.loop().drain();
    }
    void abort(uint32_t id) {
        recognition.command(engine(), {protocol::SpeechCommand::Abort{id}});
        host.loop().drain();
    }
    void hear(std::string text, bool is_final) {
        ASSERT_TRUE(recognizer.hear(std::move(text), is_final));
        host.loop().drain();
    }
    void fail(SpeechFailure failure) {
        ASSERT_TRUE(recognizer.fail(std::move(failure)));
        host.loop().drain();
    }
    std::vector<std::string> taken() { return std::exchange(reports, {}); }
};

TEST_F(SpeechPlatform, ASessionStartsReportsAndEndsAfterItsFinalResult) {
    start(7, "en-GB", false);
    EXPECT_EQ(recognizer.calls(), (std::vector<std::string>{"authorize", "microphone", "listen en-GB final"}));
    hear("hello", false);
    hear("hello there", true);
    // Once ended, nothing the recogniser still says is reported.
    EXPECT_FALSE(recognizer.listening());
    EXPECT_EQ(taken(), (std::vector<std::string>{"7 start", "7 result \"hello\" partial",
                                                 "7 result \"hello there\" final", "7 end without error"}));
}

TEST_F(SpeechPlatform, WithoutARecogniserEveryStartEndsUnavailable) {
    // The desktop this runs on has none: the host's own recogniser, and the scripted one uninstalled.
    Recognition none(nullptr, host.run_loop());
    none.command(engine(), {protocol::SpeechCommand::Start{{}, 1}});
    recognizer.set_installed(false);
    start(2);
    host.loop().drain();
    EXPECT_EQ(taken(), (std::vector<std::string>{"1 end unavailable", "2 end unavailable"}));
    EXPECT_TRUE(recognizer.calls().empty());
}

TEST_F(SpeechPlatform, RefusedPermissionsAndListeningEndWithTheirErrors) {
    struct Case {
        const char* name;
        bool authorized;
        bool microphone;
        std::optional<SpeechRefusal> refusal;
        std::string end;
    };
    const Case cases[] = {
        {"speech refused", false, true, std::nullopt, "end not-allowed"},
        {"microphone refused", true, false, std::nullopt, "end not-allowed"},
        {"no recogniser for the language", true, true, SpeechRefusal::LanguageNotSupported,
         "end language-not-supported"},
        {"recogniser busy", true, true, SpeechRefusal::Unavailable, "end unavailable"},
        {"no microphone", true, true, SpeechRefusal::AudioCapture, "end audio-capture"},
        {"anything else", true, true, SpeechRefusal::Failed, "end failed"},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer.set_authorization(c.authorized);
        recognizer.set_microphone(c.microphone);
        recognizer.set_refusal(c.refusal);
        start(++id, "xx");
        EXPECT_EQ(taken(), std::vector<std::string>{fmt::format("{} {}", id, c.end)});
    }
}

TEST_F(SpeechPlatform, FailuresOfTheRecogniserMapToEnds) {
    struct Case {
        const char* domain;
        int64_t code;
        bool stopping;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"kLSRErrorDomain", 102, false, {"end language-not-supported"}},
        {"kLSRErrorDomain", 201, false, {"end not-allowed"}},
        {"kLSRErrorDomain", 301, false, {"result \"so far\" final", "end without error"}},
        {"kAFAssistantErrorDomain", 203, false, {"end no-speech"}},
        {"kAFAssistantErrorDomain", 1110, false, {"end no-speech"}},
        {"kAFAssistantErrorDomain", 209, false, {"result \"so far\" final", "end without error"}},
        {"kAFAssistantErrorDomain", 216, false, {"result \"so far\" final", "end without error"}},
        {"kAFAssistantErrorDomain", 301, false, {"result \"so far\" final", "end without error"}},
        {"kAFAssistantErrorDomain", 1107, false, {"end network"}},
        {"kAFAssistantErrorDomain", 1700, false, {"end not-allowed"}},
        {"kAFAssistantErrorDomain", 1, false, {"end failed"}},
        {"NSURLErrorDomain", -1009, false, {"end network"}},
        {"NSURLErrorDomain", -1009, true, {"end network"}},
        {"SomewhereElse", 5, false, {"end failed"}},
        {"SomewhereElse", 5, true, {"result \"so far\" final", "end without error"}},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.domain, c.code, c.stopping));
        start(++id);
        hear("so far", false);
        if (c.stopping) stop(id);
        taken();
        fail({c.domain, c.code});
        std::vector<std::string> expected;
        for (const auto& r : c.reports) expected.push_back(fmt::format("{} {}", id, r));
        EXPECT_EQ(taken(), expected);
        EXPECT_FALSE(recognizer.listening());
    }
}

TEST_F(SpeechPlatform, AStopWhileListeningEndsWithTheLastTextAfterThreeSeconds) {
    start(3);
    hear("almost", false);
    stop(3);
    taken();
    // The recogniser never answers: after 2.999 s nothing, at 3 s the last text as final and the end.
    host.loop().advance(2999);
    EXPECT_TRUE(taken().empty());
    host.loop().advance(1);
    EXPECT_EQ(taken(), (std::vector<std::string>{"3 result \"almost\" final", "3 end without error"}));
    EXPECT_EQ(recognizer.calls(),
              (std::vector<std::string>{"authorize", "microphone", "listen - interim", "silence", "silence", "cancel"}));
    // A stop whose recogniser answers in time: the fallback finds nothing to end.
    start(4);
    stop(4);
    hear("done", true);
    host.loop().advance(3000);
    EXPECT_EQ(taken(), (std::vector<std::string>{"4 start", "4 result \"done\" final", "4 end without error"}));
}

TEST_F(SpeechPlatform, AStopDuringThePromptsEndsOnceTheyAreAnswered) {
    recognizer.set_authorization(std::nullopt);
    start(5);
    stop(5);
    EXPECT_TRUE(taken().empty());
    ASSERT_TRUE(recognizer.answer_authorization(true));
    host.loop().drain();
    EXPECT_EQ(taken(), (std::vector<std::string>{"5 end without error"}));
    // Refused instead: "not-allowed".
    start(6);
    stop(6);
    ASSERT_TRUE(recognizer.answer_authorization(false));
    host.loop().drain();
    EXPECT_EQ(taken(), (std::vector<std::string>{"6 end not-allowed"}));
}

TEST_F(SpeechPlatform, AReplacedOrAbortedSessionReportsNothingMore) {
    start(1);
    hear("first", false);
    start(2);
    // The first was closed without a report; its recogniser was cancelled.
    EXPECT_EQ(taken(), (std::vector<std::string>{"1 start", "1 result \"first\" partial", "2 start"}));
    // Commands for a session that no longer runs do nothing.
    stop(1);
    abort(1);
    hear("second", false);
    abort(2);
    EXPECT_FALSE(recognizer.listening());
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 result \"second\" partial"}));
    // A permission answer arriving after an abort is stale.
    recognizer.set_authorization(std::nullopt);
    start(3);
    abort(3);
    ASSERT_TRUE(recognizer.answer_authorization(true));
    host.loop().drain();
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(recognizer.calls().back(), "authorize");
}

}  // namespace
}  // namespace kiv_platform_apple::speech
