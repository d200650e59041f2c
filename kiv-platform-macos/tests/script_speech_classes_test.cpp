// `SpeechSession` of "kiv" as a script application holds one, played on the application stage with
// the headless desktop's recogniser installed: what the session reports and in which order, how it
// ends once (by the recogniser, by a failure named after its kind, by `stop` or `abort` however early,
// or with the component that started it), and the listeners that are stopped or come late.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_core::time::Duration;
using services::AppDir;

constexpr std::string_view SPEECH_CLASSES_HELPERS = R"js(
const json = (x) => (x === undefined ? "undefined" : JSON.stringify(x));
)js";

// A script application of `body` granted speech, on a desktop whose recogniser is installed.
StageOptions speech_classes_app(const AppDir& dir, std::string_view body) {
    StageOptions options = services::bundle_app(
        std::string(services::BUNDLE_PRELUDE) + std::string(SPEECH_CLASSES_HELPERS) + std::string(body), dir,
        R"({"capabilities": {"speech": true}})");
    options.desktop = [](HeadlessServices& s) { s.speech.set_installed(true); };
    return options;
}

constexpr std::string_view REPORTS_BUNDLE = R"js(
import { Speech } from "kiv";

const session = Speech.start();
log("fresh", json(session.text), session.ended);
session.on("start", (nothing) => log("start", json(nothing)));
const stopFirst = session.on("result", (r) => log("first", json(r)));
session.on("result", (r) => log("second", json(r), json(session.text)));
// A stopped listener hears nothing more.
stopFirst();
session.on("end", (e) => {
  log("end", json(e), json(session.text), session.ended);
  // Once ended, stop and abort do nothing; a listener for "end" added now hears the recorded end
  // once, one for "result" never hears.
  session.stop();
  session.abort();
  session.on("end", (late) => log("late end", json(late)));
  session.on("result", (late) => log("late result", json(late)));
  setTimeout(() => log("after", json(session.text), session.ended), 100);
});
)js";

TEST(ScriptSpeechSession, ReportsArriveInOrderAndTheSessionEndsOnce) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, speech_classes_app(dir, REPORTS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    auto& recognizer = stage.services().speech;
    ASSERT_TRUE(recognizer.hear("hello", false));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(recognizer.hear("hello world", true));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.advance(Duration::from_millis(200)));
    services::expect_console(services::console_lines(capture),
                             {
                                 "fresh \"\" false",
                                 "start undefined",
                                 "second {\"text\":\"hello\",\"isFinal\":false} \"hello\"",
                                 "second {\"text\":\"hello world\",\"isFinal\":true} \"hello world\"",
                                 "end {\"text\":\"hello world\"} \"hello world\" true",
                                 "late end {\"text\":\"hello world\"}",
                                 "after \"hello world\" true",
                             });
    // The final result ended the recognition there and then; the ended session asked for nothing more.
    EXPECT_EQ(recognizer.calls(),
              (std::vector<std::string>{"authorize", "microphone", "listen - interim", "silence", "cancel"}));
}

constexpr std::string_view ENDINGS_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount, Speech } from "kiv";

let started = 0;
function begin() {
  const n = ++started;
  const session = Speech.start({ lang: "de-DE" });
  session.on("end", (e) => log("end", n, json(e)));
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff", padding: 8 });
  const go = element("view");
  prop(go, "style", { width: 120, height: 30, backgroundColor: "#285ac8" });
  prop(go, "onPress", begin);
  const label = element("text");
  prop(label, "style", { fontSize: 14, color: "#ffffff" });
  insert(label, "Start");
  append(go, label);
  append(page, go);
  return page;
}
mount(Page);
)js";

TEST(ScriptSpeechSession, ARecognitionThatFailsEndsWithTheNameOfItsError) {
    using kiv_host::system::SpeechFailure;
    using kiv_host::system::SpeechRefusal;
    struct Ending {
        std::string what;
        std::optional<bool> authorization = true;
        std::optional<bool> microphone = true;
        std::optional<SpeechRefusal> refusal;
        std::optional<SpeechFailure> failure;
        // The payload of "end"; the words heard so far are "so far" once it listened.
        std::string end;
    };
    const std::vector<Ending> endings = {
        {"recognition refused", false, true, {}, {}, R"({"text":"","error":"not-allowed"})"},
        {"microphone refused", true, false, {}, {}, R"({"text":"","error":"not-allowed"})"},
        {"no such language", true, true, SpeechRefusal::LanguageNotSupported, {},
         R"({"text":"","error":"language-not-supported"})"},
        {"recogniser unavailable", true, true, SpeechRefusal::Unavailable, {}, R"({"text":"","error":"unavailable"})"},
        {"no microphone", true, true, SpeechRefusal::AudioCapture, {}, R"({"text":"","error":"audio-capture"})"},
        {"cannot begin", true, true, SpeechRefusal::Failed, {}, R"({"text":"","error":"failed"})"},
        {"silence", true, true, {}, SpeechFailure{"kAFAssistantErrorDomain", 203},
         R"({"text":"so far","error":"no-speech"})"},
        {"offline", true, true, {}, SpeechFailure{"NSURLErrorDomain", -1009}, R"({"text":"so far","error":"network"})"},
        {"broke", true, true, {}, SpeechFailure{"SomeOtherDomain", 7}, R"({"text":"so far","error":"failed"})"},
        {"finished", true, true, {}, {}, R"({"text":"so far"})"},
    };
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, speech_classes_app(dir, ENDINGS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto& recognizer = stage.services().speech;
    int n = 0;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        recognizer.set_authorization(ending.authorization);
        recognizer.set_microphone(ending.microphone);
        recognizer.set_refusal(ending.refusal);
        capture.clear();
        ASSERT_TRUE(stage.click_text("Start"));
        ASSERT_TRUE(stage.settle());
        ++n;
        if (recognizer.listening()) {
            ASSERT_TRUE(recognizer.hear("so far", false));
            ASSERT_TRUE(stage.settle());
            if (ending.failure)
                ASSERT_TRUE(recognizer.fail(*ending.failure));
            else
                ASSERT_TRUE(recognizer.hear("so far", true));
            ASSERT_TRUE(stage.settle());
        }
        services::expect_console(services::console_lines(capture), {fmt::format("end {} {}", n, ending.end)});
    }
}

constexpr std::string_view STOPPED_AT_ONCE_BUNDLE = R"js(
import { Speech } from "kiv";

// Stopped in the turn that started it: the stop follows the start, and the session ends with what
// the recogniser made of the silence.
const session = Speech.start();
session.on("end", (e) => log("end", json(e), session.ended));
session.stop();
log("stopped", session.ended);
)js";

constexpr std::string_view ABORTED_AT_ONCE_BUNDLE = R"js(
import { Speech } from "kiv";

// Aborted in the turn that started it: no recognition ever starts, and the end has no error.
const session = Speech.start();
session.on("end", (e) => log("end", json(e), session.ended));
session.abort();
log("aborted", session.ended);
)js";

TEST(ScriptSpeechSession, AStopOrAnAbortInTheTurnThatStartedTheSessionIsKept) {
    {
        AppDir dir;
        kiv_core::log::Capture capture;
        AppStage stage(component::Root{}, speech_classes_app(dir, STOPPED_AT_ONCE_BUNDLE));
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.settle());
        // The stop reached the desktop before listening began, so it never listened.
        EXPECT_EQ(stage.services().speech.calls(), (std::vector<std::string>{"authorize", "microphone"}));
        ASSERT_TRUE(stage.advance(Duration::from_secs(3)));
        services::expect_console(services::console_lines(capture),
                                 {"stopped false", "end {\"text\":\"\"} true"});
    }
    {
        AppDir dir;
        kiv_core::log::Capture capture;
        AppStage stage(component::Root{}, speech_classes_app(dir, ABORTED_AT_ONCE_BUNDLE));
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.settle());
        services::expect_console(services::console_lines(capture),
                                 {"aborted true", "end {\"text\":\"\"} true"});
        EXPECT_TRUE(stage.services().speech.calls().empty());
    }
}

constexpr std::string_view ABORTS_BUNDLE = R"js(
import { element, insert, append, prop, cond } from "kiv:rt";
import { signal, mount, Speech } from "kiv";

// Aborted once it heard something: it ends at once with what it heard.
const first = Speech.start();
first.on("result", (r) => { log("result", r.text); first.abort(); log("aborted", first.ended); });
first.on("end", (e) => log("first end", json(e)));

// A component that listens while it shows. A listener it registered would go with it, so the one
// that hears the end is registered outside it.
const holding = signal(false);
let held = null;
function Listener() {
  held = Speech.start();
  const session = held;
  setTimeout(() => session.on("end", (e) => log("held end", json(e), session.ended)), 0);
  return element("view");
}

function button(text, press) {
  const b = element("view");
  prop(b, "style", { width: 120, height: 30, backgroundColor: "#285ac8" });
  prop(b, "onPress", press);
  const label = element("text");
  prop(label, "style", { fontSize: 14, color: "#ffffff" });
  insert(label, text);
  append(b, label);
  return b;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff", padding: 8 });
  append(page, button("Hold", () => holding.set(true)));
  append(page, button("Release", () => { holding.set(false); log("released", held.ended); }));
  insert(page, cond(() => holding(), () => Listener()));
  return page;
}
mount(Page);
)js";

TEST(ScriptSpeechSession, AnAbortAndTheEndOfTheStartingComponentEndAtOnceAndCancelTheRecognition) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, speech_classes_app(dir, ABORTS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    auto& recognizer = stage.services().speech;
    ASSERT_TRUE(recognizer.hear("half", false));
    ASSERT_TRUE(stage.settle());
    services::expect_console(services::console_lines(capture),
                             {"result half", "aborted true", "first end {\"text\":\"half\"}"});
    EXPECT_EQ(recognizer.calls(),
              (std::vector<std::string>{"authorize", "microphone", "listen - interim", "silence", "cancel"}));
    EXPECT_FALSE(recognizer.listening());

    // The component that started a session goes: the session ends the same way.
    capture.clear();
    ASSERT_TRUE(stage.click_text("Hold"));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(recognizer.listening());
    ASSERT_TRUE(stage.click_text("Release"));
    ASSERT_TRUE(stage.settle());
    services::expect_console(services::console_lines(capture), {"released true", "held end {\"text\":\"\"} true"});
    EXPECT_EQ(recognizer.calls().back(), "cancel");
    EXPECT_FALSE(recognizer.listening());
}

}  // namespace
}  // namespace kiv_platform_macos::testing
