// The sankey and the treemap as a script developer builds them from "kiv/base/plot": a sankey from
// a link table, its node labels from a field and its value labels from a function answered later,
// a wrong `nodeAlign` logged as "Sankey.nodeAlign: ..." and kept at its default, the node under the
// pointer reported through the plot's "hoverChange" and the ribbons off it dimmed; a treemap from id
// and parent fields labelling its cells; a left-aligned sankey of three columns with labels; a
// stale run's script answers dropped.

#include "kiv-core/element/component/root.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/sanitized.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

StageOptions script_sankey_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 320;
    options.height = 420;
    options.name = "Flows";
    options.script = std::move(script);
    return options;
}

constexpr std::string_view SCRIPT_SANKEY_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Sankey, Treemap } from "kiv/base/plot";

const hovered = signal("none");

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, Plot({
    data: [{ name: "solar" }, { name: "wind" }, { name: "grid" }, { name: "homes" }, { name: "store" }],
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "node " + e.index),
    children: [
      Sankey({
        links: [
          { source: 0, target: 2, value: 3 }, { source: 1, target: 2, value: 5 }, { source: 2, target: 3, value: 8 },
          { source: 1, target: 4, value: 4 },
        ],
        nodeAlign: "middle",
        nodeWidth: 10,
        nodeClass: (row, i) => i === 2 ? "fill-[#f97316]" : "fill-[#1e3a8a]",
        linkClass: "fill-[#93c5fd]",
        nodeLabel: "name",
        valueLabel: (row, value, i) => value + " GW",
        nodeLabelClass: "text-[10px] px-[2px]",
        hoverDim: 0.7,
      }),
    ],
  }));
  append(page, frame);
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => hovered());
  append(page, text);
  const tree = element("view");
  prop(tree, "style", { width: 240, height: 160, display: "grid" });
  append(tree, Plot({
    data: [
      { id: "tools", parent: "", v: 0 }, { id: "hammer", parent: "tools", v: 5 },
      { id: "saw", parent: "tools", v: 3 }, { id: "glue", parent: "", v: 2 },
    ],
    children: [
      Treemap({
        id: "id",
        parent: "parent",
        value: "v",
        paddingTop: 14,
        paddingInner: 2,
        groupClass: "fill-[#cbd5e1]",
        leafClass: "fill-[#2563eb]",
        label: "id",
        groupLabel: "id",
        valueLabel: (row, total) => total + " pcs",
        labelClass: "text-[10px] text-white",
        groupLabelClass: "text-[10px]",
      }),
    ],
  }));
  append(page, tree);
  return page;
}

mount(Page);
)";

// The red, green and blue of a window pixel of the 320-point window.
std::string script_sankey_rgb(const kiv_host::canvas::Image& image, float x, float y) {
    const float scale = static_cast<float>(image.width()) / 320.0f;
    const uint32_t p = image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    return fmt::format("#{:02x}{:02x}{:02x}", (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
}

// Whether a window pixel is within 3 of `want` in every channel.
bool script_sankey_near(const kiv_host::canvas::Image& image, float x, float y, std::array<int, 3> want) {
    const float scale = static_cast<float>(image.width()) / 320.0f;
    const uint32_t p = image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    const int got[] = {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 3) return false;
    return true;
}

TEST(ScriptSankeyStage, AScriptSankeyAndTreemapLabelAndReport) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_sankey_window(SCRIPT_SANKEY_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const char* label : {"solar", "wind", "grid", "homes", "store", "3 GW", "9 GW", "8 GW", "4 GW"})
        EXPECT_TRUE(stage.find_text(label)) << label << "\n" << stage.listing();
    for (const char* label : {"tools", "hammer", "saw", "glue", "5 pcs"})
        EXPECT_TRUE(stage.find_text(label)) << label << "\n" << stage.listing();
    const auto messages = capture.messages("kiv_js::protocol");
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        R"(Sankey.nodeAlign: expected one of "left" | "right" | "center" | "justify", got "middle")"),
              messages.end())
        << ::testing::PrintToString(messages);
    // The ribbon from wind to store passes under the grid column (x 115 .. 125 of the plot, the
    // plot at x 40) near the bottom; the one from wind to grid crosses x 80 half way down.
    const auto rest = stage.screenshot();
    ASSERT_TRUE(rest);
    EXPECT_EQ(script_sankey_rgb(*rest, 40 + 120, 140), "#93c5fd");
    EXPECT_EQ(script_sankey_rgb(*rest, 40 + 40, 80), "#93c5fd");
    // The grid node stands in the middle column, two thirds of the height from the top.
    ASSERT_TRUE(stage.mouse_move(40 + 120, 80));
    EXPECT_TRUE(stage.find_text("node 2")) << stage.listing();
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    // Wind to store does not touch grid: it fades to 1 - 0.7 of its fill over the white page;
    // wind to grid stays.
    EXPECT_TRUE(script_sankey_near(*shot, 40 + 120, 140, {0xdf, 0xee, 0xfe})) << script_sankey_rgb(*shot, 40 + 120, 140);
    EXPECT_EQ(script_sankey_rgb(*shot, 40 + 40, 80), "#93c5fd");
    auto match = kiv_host::testing::compare_to_reference(
        *shot, "kiv-platform-macos/tests/reference/script_sankey_treemap.png");
    EXPECT_TRUE(match) << match.message;
}

// Three columns, left-aligned, with labels: "battery", which only receives, stays in the middle
// column beside "grid" (justified, it would go to the last), and the labels stand left of the first
// column's nodes, beside the middle ones and right of the last column's.
constexpr std::string_view SCRIPT_SANKEY_LEFT_BUNDLE = R"(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { Plot, Sankey } from "kiv/base/plot";

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, Plot({
    data: [{ name: "solar" }, { name: "wind" }, { name: "grid" }, { name: "battery" }, { name: "homes" }],
    children: [
      Sankey({
        links: [
          { source: 0, target: 2, value: 4 }, { source: 1, target: 2, value: 3 }, { source: 0, target: 3, value: 2 },
          { source: 2, target: 4, value: 7 },
        ],
        nodeAlign: "left",
        nodeWidth: 10,
        nodeClass: "fill-[#1e3a8a]",
        linkClass: "fill-[#93c5fd]",
        nodeLabel: "name",
        valueLabel: (row, value, i) => value + " GW",
        nodeLabelClass: "text-[10px] px-[2px]",
      }),
    ],
  }));
  append(page, frame);
  return page;
}

mount(Page);
)";

TEST(ScriptSankeyStage, ALeftAlignedSankeyOfThreeColumnsWithLabels) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_sankey_window(SCRIPT_SANKEY_LEFT_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const char* label : {"solar", "wind", "grid", "battery", "homes", "6 GW", "3 GW", "7 GW", "2 GW"})
        EXPECT_TRUE(stage.find_text(label)) << label << "\n" << stage.listing();
    EXPECT_TRUE(capture.messages("kiv_js::protocol").empty()) << ::testing::PrintToString(capture.messages("kiv_js::protocol"));
    // battery and grid share the middle column (x 115 .. 125 of the plot at 40, 40).
    const auto battery = stage.find_text("battery"), grid = stage.find_text("grid");
    ASSERT_TRUE(battery && grid);
    EXPECT_NEAR(battery->frame.x + battery->frame.width / 2, grid->frame.x + grid->frame.width / 2, 40);
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/script_sankey_left.png");
    EXPECT_TRUE(match) << match.message;
}

// A treemap whose group cells take their fill from `groupStyle` alone, its props read through
// getters: a press changes the group fill and the inner padding after the view was made, and the
// cells follow; a wrong `sort` is logged as "Treemap.sort: ..." and the default kept.
constexpr std::string_view SCRIPT_TREEMAP_PROPS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Treemap } from "kiv/base/plot";

const fill = signal("#cbd5e1");
const inner = signal(2);

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 20 });
  const go = element("view");
  prop(go, "style", { width: 80, height: 24, backgroundColor: "#0f172a", alignItems: "center", justifyContent: "center" });
  prop(go, "onPress", () => { fill.set("#f97316"); inner.set(8); });
  const label = element("text");
  prop(label, "style", { fontSize: 12, color: "#ffffff" });
  insert(label, "restyle");
  append(go, label);
  append(page, go);
  const tree = element("view");
  prop(tree, "style", { width: 240, height: 160, display: "grid", marginTop: 16 });
  append(tree, Plot({
    data: [
      { id: "tools", parent: "", v: 0 }, { id: "hammer", parent: "tools", v: 5 },
      { id: "saw", parent: "tools", v: 3 }, { id: "glue", parent: "", v: 2 },
    ],
    children: [
      Treemap({
        id: "id",
        parent: "parent",
        value: "v",
        sort: "size",
        paddingTop: 14,
        get paddingInner() { return inner(); },
        get groupStyle() { return { fill: fill() }; },
        leafStyle: { fill: "#2563eb" },
        label: "id",
        labelClass: "text-[10px] text-white",
      }),
    ],
  }));
  append(page, tree);
  return page;
}

mount(Page);
)";

// The red, green and blue of a window pixel.
std::string script_treemap_rgb(const kiv_host::canvas::Image& image, float x, float y) {
    const float scale = static_cast<float>(image.width()) / 320.0f;
    const uint32_t p = image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    return fmt::format("#{:02x}{:02x}{:02x}", (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
}

TEST(ScriptSankeyStage, ATreemapsGroupStyleAndPropsSetAfterTheView) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_sankey_window(SCRIPT_TREEMAP_PROPS_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const char* label : {"hammer", "saw", "glue"})
        EXPECT_TRUE(stage.find_text(label)) << label << "\n" << stage.listing();
    const auto messages = capture.messages("kiv_js::protocol");
    EXPECT_NE(std::find(messages.begin(), messages.end(), R"(Treemap.sort: expected one of "value" | "data", got "size")"),
              messages.end())
        << ::testing::PrintToString(messages);
    // The plot stands at (40, 60); the tools group (8 of 10) on the left with its 14-point header.
    const auto before = stage.screenshot();
    ASSERT_TRUE(before);
    EXPECT_EQ(script_treemap_rgb(*before, 40 + 60, 60 + 6), "#cbd5e1") << "the group header in the group fill";
    auto first = kiv_host::testing::compare_to_reference(
        *before, "kiv-platform-macos/tests/reference/script_treemap_group_style.png");
    EXPECT_TRUE(first) << first.message;
    ASSERT_TRUE(stage.click_text("restyle")) << stage.listing();
    const auto after = stage.screenshot();
    ASSERT_TRUE(after);
    EXPECT_EQ(script_treemap_rgb(*after, 40 + 60, 60 + 6), "#f97316") << "the new group fill";
    auto second = kiv_host::testing::compare_to_reference(
        *after, "kiv-platform-macos/tests/reference/script_treemap_group_style_after.png");
    EXPECT_TRUE(second) << second.message;
}

// A treemap of 100,000 rows whose value labels come from a script function: the function runs once
// for each row of a run, its answers land together (the two big cells show theirs), and a change
// of the rows runs it once more for each row, the new texts replacing the old.
constexpr std::string_view SCRIPT_TREEMAP_MANY_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Treemap } from "kiv/base/plot";

const N = 100000;
let calls = 0;
const big = signal(600000);
const said = signal("none");

function rows() {
  const out = new Array(N);
  out[0] = { id: "big", parent: "", v: big() };
  out[1] = { id: "other", parent: "", v: 400000 };
  for (let i = 2; i < N; i++) out[i] = { id: "r" + i, parent: "", v: 1 };
  return out;
}

function button(text, press) {
  const b = element("view");
  prop(b, "style", { width: 80, height: 24, backgroundColor: "#0f172a", alignItems: "center", justifyContent: "center" });
  prop(b, "onPress", press);
  const label = element("text");
  prop(label, "style", { fontSize: 12, color: "#ffffff" });
  insert(label, text);
  append(b, label);
  return b;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 20 });
  append(page, button("grow", () => big.set(800000)));
  append(page, button("count", () => said.set("calls " + calls)));
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => said());
  append(page, text);
  const tree = element("view");
  prop(tree, "style", { width: 240, height: 160, display: "grid" });
  append(tree, Plot({
    get data() { return rows(); },
    children: [
      Treemap({
        id: "id",
        parent: "parent",
        value: "v",
        label: "id",
        valueLabel: (row, total) => { calls++; return total + " pcs"; },
        labelClass: "text-[10px]",
      }),
    ],
  }));
  append(page, tree);
  return page;
}

mount(Page);
)";

// Settles until the text shows: the layout of so many rows lands from the blocking pool.
bool script_sankey_shows(AppStage& stage, std::string_view text) {
    const auto until = std::chrono::steady_clock::now() + kiv_host::testing::test_wait(std::chrono::seconds(30));
    while (!stage.find_text(text)) {
        if (std::chrono::steady_clock::now() > until || !stage.settle()) return false;
    }
    return true;
}

TEST(ScriptSankeyStage, AScriptValueLabelOverAHundredThousandRowsRunsOnceARun) {
    AppStage stage(component::Root{}, script_sankey_window(SCRIPT_TREEMAP_MANY_BUNDLE));
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(script_sankey_shows(stage, "600000 pcs"));
    for (const char* label : {"big", "other", "400000 pcs"}) EXPECT_TRUE(stage.find_text(label)) << label;
    ASSERT_TRUE(stage.click_text("count"));
    EXPECT_TRUE(stage.find_text("calls 100000"));
    ASSERT_TRUE(stage.click_text("grow"));
    ASSERT_TRUE(script_sankey_shows(stage, "800000 pcs"));
    EXPECT_FALSE(stage.find_text("600000 pcs"));
    ASSERT_TRUE(stage.click_text("count"));
    EXPECT_TRUE(stage.find_text("calls 200000")) << "one run for the change, none with the old totals";
}

// Two runs of a script `valueLabel` overlapping: the first run's answers are promises the page
// holds; the second run's are plain texts. The second run's texts show; when the page at last
// settles the first run's promises, their answers are stale and dropped. While a run is under way
// the texts of the last finished run stay.
constexpr std::string_view SCRIPT_TREEMAP_STALE_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Treemap } from "kiv/base/plot";

const scale = signal(1);
let tag = "first";
let held = false;
const pending = [];

function button(text, press) {
  const b = element("view");
  prop(b, "style", { width: 80, height: 24, backgroundColor: "#0f172a", alignItems: "center", justifyContent: "center" });
  prop(b, "onPress", press);
  const label = element("text");
  prop(label, "style", { fontSize: 12, color: "#ffffff" });
  insert(label, text);
  append(b, label);
  return b;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 20 });
  let holds = 0;
  append(page, button("hold", () => { holds++; held = true; tag = holds === 1 ? "late" : "stale"; scale.set(2 * holds); }));
  append(page, button("answer", () => { held = false; tag = "fresh"; scale.set(3); }));
  append(page, button("release", () => { for (const settle of pending.splice(0)) settle(); }));
  const tree = element("view");
  prop(tree, "style", { width: 240, height: 160, display: "grid" });
  append(tree, Plot({
    get data() {
      const k = scale();
      return [{ id: "big", parent: "", v: 6 * k }, { id: "small", parent: "", v: 4 * k }];
    },
    children: [
      Treemap({
        id: "id",
        parent: "parent",
        value: "v",
        label: "id",
        valueLabel: (row, total) => {
          const text = tag + " " + total;
          if (!held) return text;
          return new Promise((resolve) => pending.push(() => resolve(text)));
        },
        labelClass: "text-[10px]",
      }),
    ],
  }));
  append(page, tree);
  return page;
}

mount(Page);
)";

TEST(ScriptSankeyStage, AStaleRunsScriptAnswersAreDropped) {
    AppStage stage(component::Root{}, script_sankey_window(SCRIPT_TREEMAP_STALE_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("first 6")) << stage.listing();
    // A run waits on its promises: the texts of the last finished run stay until they settle.
    ASSERT_TRUE(stage.click_text("hold"));
    EXPECT_TRUE(stage.find_text("first 6")) << stage.listing();
    EXPECT_FALSE(stage.find_text("late 12"));
    ASSERT_TRUE(stage.click_text("release"));
    EXPECT_TRUE(stage.find_text("late 12")) << stage.listing();
    EXPECT_TRUE(stage.find_text("late 8")) << stage.listing();
    // Another run waits on its promises, and a third overtakes it, answering at once.
    ASSERT_TRUE(stage.click_text("hold"));
    EXPECT_TRUE(stage.find_text("late 12")) << stage.listing();
    ASSERT_TRUE(stage.click_text("answer"));
    EXPECT_TRUE(stage.find_text("fresh 18")) << stage.listing();
    EXPECT_TRUE(stage.find_text("fresh 12")) << stage.listing();
    // The overtaken run's answers come last: dropped.
    ASSERT_TRUE(stage.click_text("release"));
    EXPECT_TRUE(stage.find_text("fresh 18")) << stage.listing();
    EXPECT_FALSE(stage.find_text("stale 24")) << stage.listing();
    EXPECT_FALSE(stage.find_text("stale 16")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
