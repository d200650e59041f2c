// A script's disabled-day function on the application stage, as a script developer meets it: the
// calendar asks the function once for each day of its week rows, its answers take effect when the
// whole batch is in, a day stays pickable while its answer is pending, a function replaced before
// it answered never disables a day (its late answers are dropped), a replaced function's answers
// stay until the new one's first batch is in, and a rejected or non-boolean answer leaves the day
// enabled. The script shows what it sees as text lines: the days asked, and the picks reported.


#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kiv_base::calendar {
namespace {

using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

constexpr std::string_view CALENDAR_MATCHER_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Calendar } from "kiv/base";

const asked = signal("asked none");
const picks = signal("picks none");
const which = signal("a");
let counts = {};
let pickList = [];

// A function that answers after `delay` ms (seconds, so that the frames the stage steps while it
// settles never reach them): true for `yes`, a rejection for `no`, a text for `odd`.
function slow(name, delay, yes, no, odd) {
  return (iso) => {
    counts[name] = (counts[name] || 0) + 1;
    asked.set("asked " + Object.keys(counts).sort().map((k) => k + "=" + counts[k]).join(" "));
    return new Promise((resolve, reject) => setTimeout(() => {
      if (iso === no) reject(new Error("no answer"));
      else resolve(iso === odd ? "yes" : iso === yes);
    }, delay));
  };
}
const matchers = {
  a: slow("a", 3000, "2026-10-13"),
  b: slow("b", 12000, "2026-10-20"),
  c: slow("c", 3000, "2026-10-21", "2026-10-22", "2026-10-23"),
};

function line(value) {
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 12, color: "#202020" });
  insert(text, () => value());
  return text;
}

function button(label, next) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 80, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", () => which.set(next));
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Calendar({
    get disabledMatcher() { return matchers[which()]; },
    itemClass: "w-8 h-6",
    onChange: (e) => { pickList.push(e.value); picks.set("picks " + pickList.join(" ")); },
  }));
  append(page, line(asked));
  append(page, line(picks));
  append(page, button("to b", "b"));
  append(page, button("to c", "c"));
  return page;
}

mount(Page);
)";

// A window of the calendar bundle `bundle`, on 2026-10-28 12:00 UTC.
StageOptions calendar_window(std::string_view bundle, std::string name, float height) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(bundle);
    StageOptions options;
    options.width = 360;
    options.height = height;
    options.name = std::move(name);
    options.unix_ms = 1'793'188'800'000.0;
    options.script = std::move(script);
    return options;
}

constexpr kiv_core::time::Duration CALENDAR_SECONDS_4 = kiv_core::time::Duration::from_millis(4000);
// Past b's twelve seconds however many frames the clicks before stepped: what settling steps
// after a click moves the clock on too.
constexpr kiv_core::time::Duration CALENDAR_SECONDS_10 = kiv_core::time::Duration::from_millis(10000);

TEST(CalendarScriptMatcher, AnswersApplyByBatchAndAReplacedFunctionsLateAnswersAreDropped) {
    AppStage stage(kiv_core::element::component::Root{}, calendar_window(CALENDAR_MATCHER_BUNDLE, "Calendar matcher", 420));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // October 2026, Sunday first: 27 September to 31 October, five rows.
    EXPECT_TRUE(stage.find_text("asked a=35")) << stage.listing();
    // Pending: the 13th can be picked.
    ASSERT_TRUE(stage.click_text("13"));
    EXPECT_TRUE(stage.find_text("picks 2026-10-13")) << stage.listing();
    // Replaced before it answered: its answers come (the timers run) and are dropped.
    ASSERT_TRUE(stage.click_text("to b"));
    EXPECT_TRUE(stage.find_text("asked a=35 b=35")) << stage.listing();
    ASSERT_TRUE(stage.advance(CALENDAR_SECONDS_4));
    ASSERT_TRUE(stage.click_text("13"));
    EXPECT_TRUE(stage.find_text("picks 2026-10-13 2026-10-13")) << "a's late true is dropped\n" << stage.listing();
    ASSERT_TRUE(stage.click_text("20"));
    EXPECT_TRUE(stage.find_text("picks 2026-10-13 2026-10-13 2026-10-20")) << "b has not answered yet";
    ASSERT_TRUE(stage.advance(CALENDAR_SECONDS_10));
    // b's batch is in: the 20th is disabled.
    ASSERT_TRUE(stage.click_text("20"));
    EXPECT_TRUE(stage.find_text("picks 2026-10-13 2026-10-13 2026-10-20")) << stage.listing();
    // Replaced after it answered: b's answers stay until c's first batch is in.
    ASSERT_TRUE(stage.click_text("to c"));
    ASSERT_TRUE(stage.click_text("20"));
    EXPECT_TRUE(stage.find_text("picks 2026-10-13 2026-10-13 2026-10-20")) << "b's answer holds meanwhile";
    ASSERT_TRUE(stage.advance(CALENDAR_SECONDS_4));
    ASSERT_TRUE(stage.click_text("20"));
    ASSERT_TRUE(stage.click_text("21"));
    ASSERT_TRUE(stage.click_text("22"));
    ASSERT_TRUE(stage.click_text("23"));
    EXPECT_TRUE(stage.find_text("picks 2026-10-13 2026-10-13 2026-10-20 2026-10-20 2026-10-22 2026-10-23"))
        << "c's batch replaced b's; a rejection and a text leave their days enabled\n"
        << stage.listing();
    EXPECT_TRUE(stage.find_text("asked a=35 b=35 c=35")) << "each day is asked once per function";
}

// A script's `renderItem`: the calendar asks the script to draw each of its items, and what the
// function returns shows in the item's place (a day as "<day>.", the weekday titles as "wd<n>").
constexpr std::string_view CALENDAR_RENDER_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { Calendar } from "kiv/base";

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, Calendar({
    renderItem: (entry) => {
      const text = element("text");
      insert(text, entry.kind === "day" ? entry.value + "." : entry.kind === "weekday" ? "wd" + entry.value : String(entry.value));
      return text;
    },
  }));
  return page;
}

mount(Page);
)";

TEST(CalendarScriptRender, AScriptsRenderItemDrawsTheItems) {
    AppStage stage(kiv_core::element::component::Root{}, calendar_window(CALENDAR_RENDER_BUNDLE, "Calendar render", 320));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("13.")) << stage.listing();
    EXPECT_TRUE(stage.find_text("wd0")) << stage.listing();
    EXPECT_FALSE(stage.find_text("13")) << "the calendar's own text gives way to the script's";
}

}  // namespace
}  // namespace kiv_base::calendar
