// A chart as a script developer builds it from "kiv/base/plot": a plot with its rows, axes on two
// sides, a grid and an appear scope as script children that find the plot's context; a pointer
// move over it reports the nearest row through "hoverChange"; a script `tooltipContent` shows the
// highlighted row beside it; axis labels through a script `format` over `Intl.NumberFormat`; a
// mark the set does not have fails with the loader's error; rows past the ordinary read budget and
// a script accessor over a hundred thousand rows.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

StageOptions script_plot_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 320;
    options.height = 240;
    options.name = "Plot";
    options.script = std::move(script);
    return options;
}

constexpr std::string_view SCRIPT_PLOT_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, PlotAxis, Grid, PlotAppearScope } from "kiv/base/plot";

const hovered = signal("none");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, PlotAppearScope({
    id: "first",
    children: Plot({
      data: [{ t: 0, v: 3 }, { t: 1, v: 7 }, { t: 2, v: 2 }, { t: 3, v: 9 }, { t: 4, v: 5 }],
      x: "t",
      yScale: { type: "linear", domain: [0, 10] },
      appearGeneration: 1,
      motion: { appear: { duration: 0 } },
      onHoverChange: (e) => hovered.set(e.index === null ? "none" : "row " + e.index),
      children: [
        Grid({ ticks: 5 }),
        PlotAxis({ placement: "bottom" }),
        PlotAxis({ placement: "left", ticks: 5 }),
      ],
    }),
  }));
  append(page, frame);
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => hovered());
  append(page, text);
  return page;
}

mount(Page);
)";

TEST(ScriptPlotStage, APlotWithAxesFromScriptReportsTheRowUnderThePointer) {
    AppStage stage(component::Root{}, script_plot_window(SCRIPT_PLOT_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto texts = stage.texts();
    // The bottom axis labels the x values 0 … 4, the left one the domain 0 … 10 by 2.
    for (const char* t : {"0", "1", "2", "3", "4", "6", "8", "10"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t << "\n" << stage.listing();
    EXPECT_TRUE(stage.find_text("none")) << stage.listing();
    // The rows stand under the bottom axis's labels (the left axis's labels take room beside the
    // plotting area): a third of a step left of row 2 is nearest to it, just right of row 3 to that.
    const auto one = stage.find_text("1"), three = stage.find_text("3");
    ASSERT_TRUE(one && three) << stage.listing();
    const float row1 = float(one->frame.x + one->frame.width / 2), row3 = float(three->frame.x + three->frame.width / 2);
    const float step = (row3 - row1) / 2;
    EXPECT_NEAR(step, (280 - row1) / 3, 1.0f);
    ASSERT_TRUE(stage.mouse_move(row1 + step * 2 / 3, 60));
    EXPECT_TRUE(stage.find_text("row 2")) << stage.listing();
    ASSERT_TRUE(stage.mouse_move(row3 + 5, 60));
    EXPECT_TRUE(stage.find_text("row 3")) << stage.listing();
}

constexpr std::string_view SCRIPT_PLOT_MISSING_BUNDLE = R"(
import { mount } from "kiv";
import { Plot, Chord } from "kiv/base/plot";
mount(() => Plot({ data: [{ v: 1 }], children: [Chord({})] }));
)";

TEST(ScriptPlotStage, AMarkTheSetDoesNotHaveFailsToLoad) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_plot_window(SCRIPT_PLOT_MISSING_BUNDLE));
    (void)stage.started();
    const auto messages = capture.messages("js");
    ASSERT_FALSE(messages.empty()) << stage.listing();
    EXPECT_EQ(messages.front(),
              "bundle failed: SyntaxError: Could not find export 'Chord' in module 'kiv/base/plot'");
}

constexpr std::string_view SCRIPT_PLOT_TOOLTIP_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, PlotAxis } from "kiv/base/plot";

const rows = [{ v: 3 }, { v: 7 }, { v: 2 }, { v: 9 }, { v: 5 }];
const hovered = signal(null);
const percent = new Intl.NumberFormat("en-US", { style: "percent" });

function Tip() {
  const box = element("view");
  prop(box, "style", { width: 80, height: 24, backgroundColor: "#1e293b" });
  const text = element("text");
  prop(text, "style", { fontSize: 12, color: "#ffffff" });
  insert(text, () => (hovered() === null ? "" : "value " + rows[hovered()].v));
  append(box, text);
  return box;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, Plot({
    data: rows,
    y: "v",
    yScale: { type: "linear", domain: [0, 10] },
    tooltipPlacement: "pointer",
    tooltipOffset: 8,
    tooltipContent: Tip(),
    onHoverChange: (e) => hovered.set(e.index),
    children: [
      PlotAxis({ placement: "left", ticks: 5, format: (v) => percent.format(v / 10) }),
    ],
  }));
  append(page, frame);
  return page;
}

mount(Page);
)";

// Whether the window shows the 80 × 24 tooltip box with its top-left corner at (x, y): its colour
// just inside its corners, and not just outside its left and right edges.
::testing::AssertionResult script_plot_box_at(AppStage& stage, float x, float y) {
    const auto image = stage.screenshot();
    if (!image) return ::testing::AssertionFailure() << "no screenshot";
    const double scale = image->scale();
    const auto tip = [&](float px, float py) {
        return (image->pixel(int(px * scale), int(py * scale)) & 0xffffffu) == 0x1e293bu;
    };
    const struct {
        float x, y;
        bool inside;
    } probes[] = {{x + 1, y + 1, true}, {x + 79, y + 23, true}, {x - 1, y + 12, false}, {x + 81, y + 12, false}};
    for (const auto& p : probes)
        if (tip(p.x, p.y) != p.inside)
            return ::testing::AssertionFailure() << "at (" << p.x << ", " << p.y << ") the box is "
                                                 << (p.inside ? "missing" : "shown");
    return ::testing::AssertionSuccess();
}

TEST(ScriptPlotStage, AScriptTooltipShowsTheRowAndAFormatLabelsThroughIntl) {
    AppStage stage(component::Root{}, script_plot_window(SCRIPT_PLOT_TOOLTIP_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The left axis labels 0 … 10 by 2 as percentages, once the script's answers are in.
    std::vector<std::string> labels;
    for (const auto& t : stage.texts())
        if (!t.empty() && t.back() == '%') labels.push_back(t);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"0%", "100%", "20%", "40%", "60%", "80%"})) << stage.listing();
    // The labels stand right-aligned on the axis, which stands where the room they take ends; the
    // rows stand a quarter of what is left apart, from the axis to the plot's right edge at 280.
    double axis = 0;
    for (const char* t : {"0%", "20%", "40%", "60%", "80%", "100%"})
        if (const auto v = stage.find_text(t)) axis = std::max(axis, v->frame.x + v->frame.width);
    ASSERT_GT(axis, 40) << stage.listing();
    const auto row = [axis](int r) { return float(axis + (280 - axis) * r / 4); };
    // Row 3 under the pointer at y 60: the box (80 × 24, offset 8) ends 8 before the row and starts
    // 8 below the pointer, and shows the row's value: the tooltip's text follows the highlight.
    ASSERT_TRUE(stage.mouse_move(row(3) + 5, 60));
    EXPECT_TRUE(stage.find_text("value 9")) << stage.listing();
    EXPECT_TRUE(script_plot_box_at(stage, row(3) - 88, 68));
    // Row 1, in the left half: the box starts 8 after the row.
    ASSERT_TRUE(stage.mouse_move(row(1) + 5, 60));
    EXPECT_TRUE(stage.find_text("value 7")) << stage.listing();
    EXPECT_TRUE(script_plot_box_at(stage, row(1) + 8, 68));
}

// Charts over many rows: rows past the read budget of an ordinary component reach a plot (whose
// description says it draws rows of data) decoded, while a grid keeps the ordinary budget; a script
// accessor over a hundred thousand rows is answered over many turns of the script, every row once.

StageOptions script_rows_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 320;
    options.height = 240;
    options.name = "Plot rows";
    options.script = std::move(script);
    // A script table of a hundred thousand rows asked in batches takes seconds in a Debug build on
    // a busy machine; the wait is only there to stop a hang.
    options.wait = std::chrono::seconds(90);
    return options;
}

// The number after `prefix` in the first text that starts with it.
std::optional<long> script_rows_number_after(const AppStage& stage, std::string_view prefix) {
    for (const std::string& t : stage.texts()) {
        if (!t.starts_with(prefix)) continue;
        long n = 0;
        const char* begin = t.data() + prefix.size();
        if (std::from_chars(begin, t.data() + t.size(), n).ec == std::errc()) return n;
    }
    return std::nullopt;
}

bool script_rows_said(const std::vector<std::string>& messages, std::string_view text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// 200,000 rows of three fields: with its keys and fields read, more than 1,048,576 entries.
constexpr std::string_view SCRIPT_ROWS_BUDGET_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Grid } from "kiv/base/plot";

const rows = [];
for (let i = 0; i < 200000; i++) rows.push({ t: i, v: i % 10, w: 1 });
const many = []; many.length = 1048577;
const beyond = []; beyond.length = 16777217;
const hovered = signal("none");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 100, display: "grid" });
  append(frame, Plot({
    data: rows,
    x: "t",
    y: "v",
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "row " + e.index),
    children: [Grid({ x: many })],
  }));
  append(page, frame);
  const other = element("view");
  prop(other, "style", { width: 240, height: 60, display: "grid" });
  append(other, Plot({ data: beyond }));
  append(page, other);
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => hovered());
  append(page, text);
  return page;
}

mount(Page);
)";

TEST(ScriptPlotStage, RowsPastTheOrdinaryBudgetReachAPlotDecoded) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_rows_window(SCRIPT_ROWS_BUDGET_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto refused = capture.messages("kiv_js::protocol");
    // The grid reads its values under the ordinary budget; the plot, which draws rows, under the
    // budget of row data, which still ends somewhere.
    EXPECT_TRUE(script_rows_said(refused, "Grid.x: the value has more than 1048576 entries")) << ::testing::PrintToString(refused);
    EXPECT_TRUE(script_rows_said(refused, "Plot.data: the value has more than 16777216 entries")) << ::testing::PrintToString(refused);
    EXPECT_FALSE(std::any_of(refused.begin(), refused.end(), [](const std::string& m) {
        return m.starts_with("Plot.data: the value has more than 1048576");
    })) << ::testing::PrintToString(refused);
    // All 200,000 rows are there: the pointer at the plot's right end finds a row near the last.
    ASSERT_TRUE(stage.mouse_move(40 + 239, 50));
    const auto row = script_rows_number_after(stage, "row ");
    ASSERT_TRUE(row) << stage.listing();
    EXPECT_GT(*row, 199'000);
    EXPECT_LT(*row, 200'000);
}

// A script x accessor over 100,000 rows counts its calls; each row is asked once.
constexpr std::string_view SCRIPT_ROWS_ACCESSOR_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot } from "kiv/base/plot";

const rows = [];
for (let i = 0; i < 100000; i++) rows.push({ v: i % 10 });
let calls = 0;
const hovered = signal("none");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, Plot({
    data: rows,
    x: (row, i) => { calls++; return 100000 - i; },
    y: "v",
    xScale: { type: "linear" },
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "row " + e.index + " calls " + calls),
  }));
  append(page, frame);
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => hovered());
  append(page, text);
  return page;
}

mount(Page);
)";

TEST(ScriptPlotStage, AScriptAccessorOverAHundredThousandRowsAnswersEveryRow) {
    AppStage stage(component::Root{}, script_rows_window(SCRIPT_ROWS_ACCESSOR_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The x values run backwards from 100,000: the plot's left end holds the last rows, which
    // have their places only once every batch of rows was answered.
    ASSERT_TRUE(stage.mouse_move(40 + 1, 80));
    const auto row = script_rows_number_after(stage, "row ");
    ASSERT_TRUE(row) << stage.listing();
    EXPECT_GT(*row, 99'000);
    bool counted = false;
    for (const std::string& t : stage.texts())
        if (t.ends_with(" calls 100000")) counted = true;
    EXPECT_TRUE(counted) << stage.listing();
}

// A row class function over 100,000 rows (a pie's slice classes) counts its calls and says so
// when it is asked for the last row: every batch of rows was asked, each row once.
constexpr std::string_view SCRIPT_ROWS_CLASS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Pie } from "kiv/base/plot";

const rows = [];
for (let i = 0; i < 100000; i++) rows.push({ v: 1 });
let calls = 0;
const asked = signal("waiting");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const frame = element("view");
  prop(frame, "style", { width: 160, height: 160, display: "grid" });
  append(frame, Plot({
    data: rows,
    y: "v",
    children: [Pie({
      sliceClass: (row, i) => {
        calls++;
        if (i === 99999) asked.set("classes asked " + calls);
        return i % 2 ? "fill-[#2563eb]" : "fill-[#f97316]";
      },
    })],
  }));
  append(page, frame);
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => asked());
  append(page, text);
  return page;
}

mount(Page);
)";

TEST(ScriptPlotStage, ARowClassFunctionOverAHundredThousandRowsIsAskedForEveryRowOnce) {
    AppStage stage(component::Root{}, script_rows_window(SCRIPT_ROWS_CLASS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("classes asked 100000")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
