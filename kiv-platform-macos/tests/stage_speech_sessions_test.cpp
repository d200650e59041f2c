// Speech sessions as a script application holds them, played on the application stage with the
// headless desktop's recogniser installed: a second session aborts the first, which ends at once,
// while the second hears its recogniser; a session takes 64 listeners per event; and the members
// refuse a receiver that is no session, after checking their arguments.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

constexpr std::string_view SESSIONS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount, Speech } from "kiv";

const lines = signal([]);
const log = (line) => lines.set([...lines(), line]);
const described = (e) => `${e.constructor.name}: ${e.message}` + (e.code !== undefined ? ` [code=${e.code}]` : "");
const attempt = (f) => { try { f(); return "ok"; } catch (e) { return described(e); } };

const first = Speech.start();
first.on("end", (e) => log(`first end ${JSON.stringify(e)} ${first.ended}`));
const second = Speech.start({ lang: "fr" });
second.on("result", (r) => log(`second result ${JSON.stringify(r)}`));

// A third session of its own for the listener bound; it aborts the second only once the second
// has heard its recogniser, on a press.
function bounds() {
  const third = Speech.start();
  let taken = 0;
  for (let i = 0; i < 64; ++i) if (attempt(() => third.on("result", () => {})) === "ok") ++taken;
  log(`taken ${taken}`);
  log(`65th ${attempt(() => third.on("result", () => {}))}`);
  log(`end ${attempt(() => third.on("end", () => {}))}`);
  const proto = Object.getPrototypeOf(third);
  // Arguments are decoded before `this` is looked at.
  log(`event ${attempt(() => proto.on.call({}, "finish", () => {}))}`);
  log(`listener ${attempt(() => proto.on.call({}, "end", 3))}`);
  for (const name of ["text", "ended"]) log(`${name} ${attempt(() => Object.getOwnPropertyDescriptor(proto, name).get.call({}))}`);
  for (const name of ["stop", "abort"]) log(`${name} ${attempt(() => proto[name].call({}))}`);
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 });
  const go = element("view");
  prop(go, "style", { width: 120, height: 30, backgroundColor: "#285ac8" });
  prop(go, "onPress", bounds);
  const label = element("text");
  prop(label, "style", { fontSize: 14, color: "#ffffff" });
  insert(label, "Bounds");
  append(go, label);
  append(page, go);
  const text = element("text");
  prop(text, "style", { fontSize: 11, color: "#202020" });
  insert(text, () => lines().join(" | "));
  append(page, text);
  return page;
}

mount(Page);
)";

std::string sessions_shown(const AppStage& stage) {
    for (const std::string& text : stage.texts())
        if (text != "Bounds") return text;
    return "";
}

TEST(SpeechSessionsOnStage, ASecondSessionAbortsTheFirstAndListenersAreBounded) {
    StageOptions options;
    options.width = 4000;
    options.height = 120;
    options.name = "Speech sessions";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(SESSIONS_BUNDLE);
    options.script = std::move(script);
    options.desktop = [](HeadlessServices& s) { s.speech.set_installed(true); };
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    auto& recognizer = stage.services().speech;
    EXPECT_EQ(sessions_shown(stage), R"(first end {"text":""} true)") << stage.listing();
    // Both sessions asked for the recogniser; the first was aborted before it listened, so only the
    // second's language reached it.
    EXPECT_EQ(recognizer.calls(), (std::vector<std::string>{"authorize", "authorize", "microphone", "listen fr interim"}));
    ASSERT_TRUE(recognizer.hear("bonjour", true));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(sessions_shown(stage),
              R"(first end {"text":""} true | second result {"text":"bonjour","isFinal":true})");

    ASSERT_TRUE(stage.click_text("Bounds"));
    ASSERT_TRUE(stage.settle());
    const std::string illegal = "TypeError: SpeechSession.{}: Illegal invocation: not a SpeechSession";
    const std::string shown = sessions_shown(stage);
    const std::string expected_tail = fmt::format(
        " | taken 64 | 65th Error: a speech session takes at most 64 listeners per event [code=ERR_KIV_QUOTA_EXCEEDED]"
        " | end ok | event TypeError: SpeechSession.on: `event`: expected one of \"start\" | \"result\" | \"end\", got "
        "\"finish\" | listener TypeError: SpeechSession.on: `listener`: ");
    EXPECT_NE(shown.find(expected_tail), std::string::npos) << shown;
    for (const char* name : {"text", "ended", "stop", "abort"})
        EXPECT_NE(shown.find(fmt::format("{} {}", name, fmt::format(fmt::runtime(illegal), name))), std::string::npos)
            << name << "\n" << shown;
}

}  // namespace
}  // namespace kiv_platform_macos::testing
