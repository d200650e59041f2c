// The plot frame as a script builds it from "kiv/base/plot", where only a running script shows
// it: a `PlotLabel` as a script child placed by the plot's context, the enter animation replayed by
// a new scope `id` or `appearGeneration` (not by an equal one), refused props named with their
// component, and a script `format` whose answers for an older domain arrive after the newer
// domain's: the newer labels stay.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_core::time::Duration;

StageOptions script_frame_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 320;
    options.height = 220;
    options.name = "Plot frame";
    options.script = std::move(script);
    // A few frames a settle: an animation stops part of the way until the clock moves on.
    options.max_frames = 4;
    return options;
}

// A line in a 240 × 160 plot at (40, 20) that enters over a linear second, inside an appear
// scope; buttons give the scope its own id again, a new one, and the plot a new
// `appearGeneration`. A label marks the peak; three props are refused.
constexpr std::string_view SCRIPT_FRAME_APPEAR_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, PlotAxis, PlotLabel, PlotAppearScope, Line } from "kiv/base/plot";

const scope = signal("first");
const generation = signal(1);

function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 18, width: 80, backgroundColor: "#e5e7eb" });
  prop(view, "onPress", run);
  const text = element("text");
  prop(text, "style", { fontSize: 11 });
  insert(text, label);
  append(view, text);
  return view;
}

function styled(style, mark) {
  const w = element("view");
  prop(w, "style", Object.assign({ position: "absolute", top: 0, left: 0, right: 0, bottom: 0 }, style));
  append(w, mark);
  return w;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 20 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, PlotAppearScope({
    get id() { return scope(); },
    children: Plot({
      data: [{ v: 3 }, { v: 7 }, { v: 2 }, { v: 9 }, { v: 5 }],
      y: "v",
      yScale: { type: "linear", domain: [0, 10] },
      get appearGeneration() { return generation(); },
      motion: { appear: { duration: 1000, easing: "linear" } },
      tooltipPlacement: "Top",
      children: [
        styled({ stroke: "#2563eb", strokeWidth: 3 }, Line({ y: "v", curve: "linear" })),
        PlotLabel({ texts: [{ text: "peak", x: 3, y: 9, align: "center" }] }),
        PlotLabel({ texts: [{ text: "never", x: 1, y: 1, align: "middle" }] }),
        PlotAxis({ placement: "Left" }),
      ],
    }),
  }));
  append(page, frame);
  const buttons = element("view");
  prop(buttons, "style", { flexDirection: "row", marginTop: 4 });
  append(buttons, button("same id", () => scope.set("first")));
  append(buttons, button("new id", () => scope.set("second")));
  append(buttons, button("new key", () => generation.set(2)));
  append(page, buttons);
  return page;
}

mount(Page);
)";

// Whether the line shows in the plot's right half (rows 3 and 4, from x = 160 of 240): the enter
// animation reveals it from the left.
bool script_frame_right_half_drawn(AppStage& stage) {
    const auto image = stage.screenshot();
    if (!image) return false;
    const double scale = image->scale();
    for (int y = static_cast<int>(20 * scale); y < static_cast<int>(180 * scale); ++y)
        for (int x = static_cast<int>((40 + 170) * scale); x < static_cast<int>((40 + 235) * scale); ++x) {
            const uint32_t p = image->pixel(x, y) & 0xffffffu;
            const uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (b > 180 && r < 120 && g < 160) return true;
        }
    return false;
}

TEST(ScriptPlotFrameStage, ALabelAndTheEnterAnimationReplayedByANewScopeIdOrGeneration) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_frame_window(SCRIPT_FRAME_APPEAR_BUNDLE));
    (void)stage.started();
    // The peak label stands centred on row 3 (x 180) at the value 9 (y 16).
    const auto peak = stage.find_text("peak");
    ASSERT_TRUE(peak) << stage.listing();
    EXPECT_NEAR(peak->frame.x + peak->frame.width / 2, 40 + 180, 1.0) << stage.listing();
    EXPECT_LE(peak->frame.y, 20 + 16) << stage.listing();
    EXPECT_GE(peak->frame.y + peak->frame.height, 20 + 16) << stage.listing();
    EXPECT_FALSE(stage.find_text("never"));

    // Each step: the button pressed first (none: the clock only moves on), how long the clock
    // moves on, and whether the right half shows afterwards.
    const struct {
        const char* press;
        int ms;
        bool drawn;
    } steps[] = {
        {nullptr, 400, false},                            // entering
        {nullptr, 1000, true},                            // entered
        {"same id", 100, true},                           // an equal id changes nothing
        {"new id", 100, false},                           // a new one replays
        {nullptr, 1000, true},  {"new key", 100, false},  // so does a new generation
        {nullptr, 1000, true},
    };
    for (const auto& s : steps) {
        // A press settles only as far as the stage's few frames: the click's answer is not asked.
        if (s.press) (void)stage.click_text(s.press);
        (void)stage.advance(Duration::from_millis(s.ms));
        EXPECT_EQ(script_frame_right_half_drawn(stage), s.drawn) << (s.press ? s.press : "") << " " << s.ms;
    }

    const auto refused = capture.messages("kiv_js::protocol");
    for (const char* message : {
             R"(Plot.tooltipPlacement: expected one of "top" | "pointer", got "Top")",
             R"(PlotAxis.placement: expected one of "bottom" | "top" | "left" | "right", got "Left")",
             R"(PlotLabel.texts: [0]: `align`: expected one of "left" | "center" | "right", got "middle")",
         })
        EXPECT_EQ(std::count(refused.begin(), refused.end(), std::string(message)), 1)
            << message << "\n"
            << ::testing::PrintToString(refused);
    // The refused placement leaves the axis at its default, the bottom: it labels the rows.
    for (const char* t : {"0", "1", "2", "3", "4"})
        EXPECT_TRUE(stage.find_text(t)) << t << "\n" << stage.listing();
}

// A left axis whose script format answers the first domain's ticks only when told, and the
// second's at once; one button changes the domain, the other gives the first answers.
constexpr std::string_view SCRIPT_FRAME_STALE_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, PlotAxis } from "kiv/base/plot";

const domain = signal([0, 10]);
const waiting = [];
let second = false;
const number = new Intl.NumberFormat("en-US", { minimumFractionDigits: 1 });

function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 18, width: 80, backgroundColor: "#e5e7eb" });
  prop(view, "onPress", run);
  const text = element("text");
  prop(text, "style", { fontSize: 11 });
  insert(text, label);
  append(view, text);
  return view;
}

function format(v) {
  if (second) return "new " + number.format(v);
  return new Promise((resolve) => waiting.push(() => resolve("old " + number.format(v))));
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 80, paddingTop: 20 });
  const frame = element("view");
  prop(frame, "style", { width: 200, height: 160, display: "grid" });
  append(frame, Plot({
    data: [{ v: 1 }, { v: 2 }],
    get yScale() { return { type: "linear", domain: domain() }; },
    children: [PlotAxis({ placement: "left", ticks: 5, format })],
  }));
  append(page, frame);
  const buttons = element("view");
  prop(buttons, "style", { flexDirection: "row", marginTop: 4 });
  append(buttons, button("domain", () => { second = true; domain.set([0, 1000]); }));
  append(buttons, button("answer", () => { for (const answer of waiting.splice(0)) answer(); }));
  append(page, buttons);
  return page;
}

mount(Page);
)";

std::vector<std::string> script_frame_labels(const AppStage& stage, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& t : stage.texts())
        if (t.starts_with(prefix)) out.push_back(t);
    return out;
}

TEST(ScriptPlotFrameStage, AFormatsAnswersForAnOlderDomainNeverReplaceTheNewerLabels) {
    AppStage stage(component::Root{}, script_frame_window(SCRIPT_FRAME_STALE_BUNDLE));
    (void)stage.started();
    // The first domain's answers are not in: no labels yet.
    EXPECT_TRUE(script_frame_labels(stage, "old").empty()) << stage.listing();
    EXPECT_TRUE(script_frame_labels(stage, "new").empty()) << stage.listing();
    const std::vector<std::string> newer{"new 0.0",   "new 200.0", "new 400.0",
                                         "new 600.0", "new 800.0", "new 1,000.0"};
    ASSERT_TRUE(stage.click_text("domain")) << stage.listing();
    EXPECT_EQ(script_frame_labels(stage, "new"), newer) << stage.listing();
    // The older answers arrive: they are dropped.
    ASSERT_TRUE(stage.click_text("answer")) << stage.listing();
    EXPECT_EQ(script_frame_labels(stage, "new"), newer) << stage.listing();
    EXPECT_TRUE(script_frame_labels(stage, "old").empty()) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
