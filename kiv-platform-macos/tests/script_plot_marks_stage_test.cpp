// Chart marks as a script developer uses them from "kiv/base/plot": a line whose values come from
// a function of the row index (answered through the engine's tasks), an area on a constant
// base, bars and rules over bands with labels; a prop that does not decode is refused with the component and prop
// named, and the pointer over the line's plot reports the nearest row. A heat map of cells with
// labels, and bars coloured by category through an ordinal colour scale. Rows that change while a
// script accessor still answers for the old ones show only the new answers.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

StageOptions script_marks_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 320;
    options.height = 360;
    options.name = "Marks";
    options.script = std::move(script);
    return options;
}

constexpr std::string_view SCRIPT_MARKS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Line, Area, Bar, Rule } from "kiv/base/plot";

const hovered = signal("none");
const rows = [{ t: 0, v: 3 }, { t: 1, v: 7 }, { t: 2, v: 2 }, { t: 3, v: 9 }, { t: 4, v: 5 }];

function frame(child) {
  const f = element("view");
  prop(f, "style", { width: 240, height: 140, display: "grid", marginBottom: 20 });
  append(f, child);
  return f;
}

// A mark's canvas takes its paint from the style around it.
function styled(style, mark) {
  const w = element("view");
  prop(w, "style", Object.assign({ position: "absolute", top: 0, left: 0, right: 0, bottom: 0 }, style));
  append(w, mark);
  return w;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 10 });
  append(page, frame(Plot({
    data: rows,
    x: "t",
    y: "v",
    yScale: { type: "linear", domain: [0, 20] },
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "row " + e.index),
    children: [
      styled({ fill: "#bae6fd" }, Area({ y1: "v", y0: 0, curve: "linear" })),
      Line({ y: "v", curve: "cubic" }),
      styled({ stroke: "#dc2626", strokeWidth: 3 }, Line({ y: (row, i) => i * 3 + 1, curve: "stepAfter" })),
    ],
  })));
  append(page, frame(Plot({
    data: rows,
    xScale: { type: "band", paddingInner: 0.3 },
    yScale: { type: "linear", domain: [0, 10] },
    children: [
      styled({ fill: "#2563eb" }, Bar({ value: "v", cornerRadii: { topLeft: 3, topRight: 3 }, label: "v",
                                         labelStyle: { fontSize: 10, color: "#1e3a8a" } })),
      styled({ stroke: "#16a34a", strokeWidth: 2 }, Rule({ value: (row, i) => [4, 8, 3, 10, 6][i], base: "v" })),
    ],
  })));
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => hovered());
  append(page, text);
  return page;
}

mount(Page);
)";

// Pixels of one opaque colour in the window.
size_t script_marks_count(const kiv_host::canvas::Image& image, uint32_t argb) {
    size_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == argb) ++n;
    return n;
}

TEST(ScriptPlotMarksStage, LinesAreasBarsAndRulesFromScript) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_marks_window(SCRIPT_MARKS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto refused = capture.messages("kiv_js::protocol");
    EXPECT_NE(std::find(refused.begin(), refused.end(),
                        R"(Line.curve: expected one of "natural" | "linear" | "stepAfter", got "cubic")"),
              refused.end())
        << ::testing::PrintToString(refused);
    // The bar labels: the values of the rows.
    for (const char* t : {"3", "7", "2", "9", "5"}) EXPECT_TRUE(stage.find_text(t)) << t << "\n" << stage.listing();
    // The script functions answer through the engine's tasks.
    for (int i = 0; i < 5; ++i) (void)stage.advance(kiv_core::time::Duration::from_millis(50));
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    EXPECT_GT(script_marks_count(*shot, 0xFFDC2626u), 100u) << "the step line, from the script function's answers";
    EXPECT_GT(script_marks_count(*shot, 0xFFBAE6FDu), 1000u) << "the area";
    EXPECT_GT(script_marks_count(*shot, 0xFF2563EBu), 1000u) << "the bars";
    EXPECT_GT(script_marks_count(*shot, 0xFF16A34Au), 20u) << "the rules";
    // Rows 60 points apart from x = 40: 40 + 125 is nearest to row 2.
    ASSERT_TRUE(stage.mouse_move(165, 60));
    EXPECT_TRUE(stage.find_text("row 2")) << stage.listing();
}

constexpr std::string_view SCRIPT_CELLS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Cell, Bar } from "kiv/base/plot";

const hovered = signal("none");
const days = ["Mon", "Tue", "Wed"];
const rows = [];
for (let i = 0; i < 6; i++) rows.push({ day: days[i % 3], part: i < 3 ? "am" : "pm", v: i });

function frame(child) {
  const f = element("view");
  prop(f, "style", { width: 240, height: 120, display: "grid", marginBottom: 20 });
  append(f, child);
  return f;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 10 });
  append(page, frame(Plot({
    data: rows,
    xScale: { type: "band" },
    yScale: { type: "band" },
    colorScale: { type: "sequential", range: ["#f0f9ff", "#0c4a6e"] },
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "row " + e.index),
    children: [
      Cell({ x: "day", y: "part", value: (row, i) => row.v * 2, label: "day", cornerRadii: 2,
             labelClass: "text-[10px] text-[#0f172a] data-dark:text-[#ffffff]",
             hoverCellClass: "border-2 border-[#f97316]", stagger: "fast" }),
    ],
  })));
  append(page, frame(Plot({
    data: rows,
    xScale: { type: "band" },
    yScale: { type: "linear", domain: [0, 6] },
    colorScale: { type: "ordinal", domain: ["am", "pm"], range: ["#ef4444", "#22c55e"] },
    children: [Bar({ value: "v", color: "part" })],
  })));
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => hovered());
  append(page, text);
  return page;
}

mount(Page);
)";

// A heat map whose values come from a function of the row (answered through the engine's tasks),
// labelled by day, over bars coloured by their category; a prop that does not decode is refused
// with the component and prop named; the pointer over a cell reports its row.
TEST(ScriptPlotMarksStage, AHeatMapAndCategoryColouredBarsFromScript) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_marks_window(SCRIPT_CELLS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto refused = capture.messages("kiv_js::protocol");
    EXPECT_NE(std::find_if(refused.begin(), refused.end(),
                           [](const std::string& m) { return m.rfind("Cell.stagger: ", 0) == 0; }),
              refused.end())
        << ::testing::PrintToString(refused);
    for (int i = 0; i < 5; ++i) (void)stage.advance(kiv_core::time::Duration::from_millis(50));
    for (const char* t : {"Mon", "Tue", "Wed"}) EXPECT_TRUE(stage.find_text(t)) << t << "\n" << stage.listing();
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    EXPECT_GT(script_marks_count(*shot, 0xFF0C4A6Eu), 1000u) << "the darkest cell, from the function's answers";
    EXPECT_GT(script_marks_count(*shot, 0xFFF0F9FFu), 1000u) << "the lightest cell";
    EXPECT_GT(script_marks_count(*shot, 0xFFEF4444u), 1000u) << "the morning bars";
    EXPECT_GT(script_marks_count(*shot, 0xFF22C55Eu), 1000u) << "the afternoon bars";
    // Three columns of 80 points from x = 40, two rows of 60 from y = 10: Tue, pm is row 4.
    ASSERT_TRUE(stage.mouse_move(160, 100));
    EXPECT_TRUE(stage.find_text("row 4")) << stage.listing();
}

// 200,000 rows at 9 are asked for in batches of 4,096; while the second batch is answered the rows
// change to five rows at 1. The line's accessor counts what it is asked.
constexpr std::string_view SCRIPT_STALE_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Line } from "kiv/base/plot";

const many = [];
for (let i = 0; i < 200000; i++) many.push({ v: 9 });
const few = [{ v: 1 }, { v: 1 }, { v: 1 }, { v: 1 }, { v: 1 }];
const rows = signal(many);
const status = signal("asking");
let swapped = false;
let asked = 0;

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 10 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  const w = element("view");
  prop(w, "style", { position: "absolute", top: 0, left: 0, right: 0, bottom: 0, stroke: "#dc2626", strokeWidth: 3 });
  append(w, Line({
    curve: "linear",
    y: (row, i) => {
      asked++;
      if (!swapped && i === 5000) {
        swapped = true;
        rows.set(few);
      }
      status.set("asked " + asked);
      return row.v;
    },
  }));
  append(frame, Plot({ get data() { return rows(); }, yScale: { type: "linear", domain: [0, 10] }, children: [w] }));
  append(page, frame);
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => status());
  append(page, text);
  return page;
}

mount(Page);
)";

// Rows that change while a script accessor still answers for the old ones: the old request stops
// and its answers are dropped; the line shows the new rows' answers only.
TEST(ScriptPlotMarksStage, AnswersForRowsThatChangedAreDropped) {
    AppStage stage(component::Root{}, script_marks_window(SCRIPT_STALE_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (int i = 0; i < 10; ++i) (void)stage.advance(kiv_core::time::Duration::from_millis(50));
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const float scale = static_cast<float>(shot->width()) / 320.0f;
    size_t high = 0, low = 0;
    for (int y = 0; y < shot->height(); ++y)
        for (int x = 0; x < shot->width(); ++x) {
            if (shot->pixel(x, y) != 0xFFDC2626u) continue;
            const float at = static_cast<float>(y) / scale;
            if (at < 60) ++high;
            if (at > 120 && at < 170) ++low;
        }
    EXPECT_TRUE(stage.find_text("asked 8197")) << "two batches of the old rows, then the five new ones; no more "
                                                 "of the old rows asked. "
                                              << stage.listing();
    EXPECT_EQ(high, 0u) << "no line at 9: the first rows' answers were dropped";
    EXPECT_GT(low, 100u) << "the line at 1, from the new rows' answers";
}

}  // namespace
}  // namespace kiv_platform_macos::testing
