// Speech recognition the way a script application meets it: `Speech.start` in a bundle run by the real
// driver and script host, the engine's speech commands carried to the shell's speech sessions, the
// headless desktop's recogniser, and the reports coming back through the engine to the session's
// listeners, whose lines the window shows. This desktop has no recogniser, so an application gets
// "unavailable"; the scripted recogniser stands in for one only to play what a recogniser would say.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_core::time::Duration;

// Every event of one session as a line of the window; a "Stop" button stops it.
constexpr std::string_view SPEECH_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount, Speech } from "kiv";

const lines = signal([]);
const log = (line) => lines.set([...lines(), line]);

Speech.available().then((yes) => log(`available ${yes}`));
const session = Speech.start({ lang: "en-US" });
session.on("start", (nothing) => log(`start ${nothing}`));
session.on("result", (r) => log(`result ${r.text} ${r.isFinal}`));
session.on("end", (e) => log(`end "${e.text}" ${"error" in e ? e.error : "clean"} ${session.ended}`));

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 });
  const stop = element("view");
  prop(stop, "style", { width: 120, height: 30, backgroundColor: "#285ac8" });
  prop(stop, "onPress", () => session.stop());
  const label = element("text");
  prop(label, "style", { fontSize: 14, color: "#ffffff" });
  insert(label, "Stop");
  append(stop, label);
  append(page, stop);
  const text = element("text");
  prop(text, "style", { fontSize: 14, color: "#202020" });
  insert(text, () => lines().join(" | "));
  append(page, text);
  return page;
}

mount(Page);
)";

StageOptions speaking(std::function<void(HeadlessServices&)> desktop = {}) {
    StageOptions options;
    options.width = 900;
    options.height = 120;
    options.name = "Speech";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(SPEECH_BUNDLE);
    options.script = std::move(script);
    options.desktop = std::move(desktop);
    return options;
}

// What the page's line shows now.
std::string shown(const AppStage& stage) {
    for (const std::string& text : stage.texts())
        if (text != "Stop") return text;
    return "";
}

TEST(SpeechOnStage, WithoutARecogniserAStartEndsUnavailable) {
    AppStage stage(component::Root{}, speaking());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    // The engine ends the start in the turn that made it, before the availability answer arrives.
    EXPECT_EQ(shown(stage), "end \"\" unavailable true | available false") << stage.listing();
    // Nothing was asked of the desktop.
    EXPECT_TRUE(stage.services().speech.calls().empty());
}

TEST(SpeechOnStage, ARecognisersEventsReachTheScriptInOrder) {
    AppStage stage(component::Root{}, speaking([](HeadlessServices& s) { s.speech.set_installed(true); }));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    auto& recognizer = stage.services().speech;
    EXPECT_EQ(recognizer.calls(), (std::vector<std::string>{"authorize", "microphone", "listen en-US interim"}));
    ASSERT_TRUE(recognizer.hear("hello", false));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(recognizer.hear("hello world", true));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(shown(stage),
              "available true | start undefined | result hello false | result hello world true | "
              "end \"hello world\" clean true")
        << stage.listing();
    EXPECT_FALSE(recognizer.listening());
}

TEST(SpeechOnStage, AStopEndsWithTheLastWordsWhenTheRecogniserStaysSilent) {
    AppStage stage(component::Root{}, speaking([](HeadlessServices& s) { s.speech.set_installed(true); }));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    auto& recognizer = stage.services().speech;
    ASSERT_TRUE(recognizer.hear("nearly", false));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.click_text("Stop"));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(recognizer.calls().back(), "silence");
    EXPECT_EQ(shown(stage), "available true | start undefined | result nearly false");
    ASSERT_TRUE(stage.advance(Duration::from_secs(3)));
    EXPECT_EQ(shown(stage),
              "available true | start undefined | result nearly false | result nearly true | "
              "end \"nearly\" clean true")
        << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
