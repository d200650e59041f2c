// The polar marks as a script developer builds them from "kiv/base/plot": a donut whose values
// come from a function of (row, index) answered later, classed per slice by a script function and
// labelled from a field, reporting the slice under the pointer through the plot's "hoverChange";
// an arc given a wrong radius keeps its default and the bridge logs "Arc.innerRadius: ...";
// a radial line over a radial grid from the same set.

#include "kiv-core/element/component/root.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

StageOptions script_polar_window(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    StageOptions options;
    options.width = 320;
    options.height = 240;
    options.name = "Polar";
    options.script = std::move(script);
    return options;
}

constexpr std::string_view SCRIPT_POLAR_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Pie, Arc, RadialLine, RadialGrid } from "kiv/base/plot";

const hovered = signal("none");
const fills = ["fill-[#2563eb]", "fill-[#f97316]", "fill-[#16a34a]", "fill-[#db2777]"];

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, Plot({
    data: [{ v: 4, name: "north" }, { v: 3, name: "east" }, { v: 2, name: "south" }, { v: 1, name: "west" }],
    yScale: { type: "linear", domain: [0, 5] },
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "slice " + e.index),
    children: [
      RadialGrid({ rings: [2.5, 5], spokes: true, outerRadius: 40 }),
      RadialLine({ radius: "v", outerRadius: 40, closed: true }),
      Pie({
        value: (row, i) => [4, 3, 2, 1][i],
        innerRadius: "60%",
        padAngle: 0.04,
        cornerRadius: 3,
        sliceClass: (row, i) => fills[i],
        label: "name",
        labelClass: "text-[10px]",
        hoverLift: 4,
        hoverDim: 0.5,
      }),
      Arc({ innerRadius: true, outerRadius: "20%" }),
    ],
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

TEST(ScriptPolarStage, AScriptDonutLabelsItsSlicesAndReportsTheOneUnderThePointer) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, script_polar_window(SCRIPT_POLAR_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const char* label : {"north", "east", "south", "west"})
        EXPECT_TRUE(stage.find_text(label)) << label << "\n" << stage.listing();
    const auto messages = capture.messages("kiv_js::protocol");
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Arc.innerRadius: expected a number of points or a percentage (\"50%\"), got true"),
              messages.end())
        << ::testing::PrintToString(messages);
    // The ring's centre is (160, 80); slice 0 spans the first 0.4 of the turn.
    ASSERT_TRUE(stage.mouse_move(160 + 50, 80 - 40));
    EXPECT_TRUE(stage.find_text("slice 0")) << stage.listing();
    // Slice 2 (0.7 to 0.9 of the turn) lies towards 9 o'clock, a little above.
    ASSERT_TRUE(stage.mouse_move(160 - 60, 80 + 10));
    EXPECT_TRUE(stage.find_text("slice 2")) << stage.listing();
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    auto match = kiv_host::testing::compare_to_reference(
        *shot, "kiv-platform-macos/tests/reference/script_polar_donut.png");
    EXPECT_TRUE(match) << match.message;
}

// Accessors written against the row alone: the value, the class and the label all read the row's
// own fields, so the row a function receives is the element of the data array.
constexpr std::string_view SCRIPT_ROW_ACCESSOR_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Plot, Pie } from "kiv/base/plot";

const hovered = signal("none");
const seen = signal("rows: pending");
const fills = { north: "fill-[#2563eb]", east: "fill-[#f97316]", south: "fill-[#16a34a]", west: "fill-[#db2777]" };
const rows = [{ v: 4, name: "north" }, { v: 3, name: "east" }, { v: 2, name: "south" }, { v: 1, name: "west" }];
const got = [];

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40 });
  const frame = element("view");
  prop(frame, "style", { width: 240, height: 160, display: "grid" });
  append(frame, Plot({
    data: rows,
    onHoverChange: (e) => hovered.set(e.index === null ? "none" : "slice " + e.index),
    children: [
      Pie({
        value: (row) => {
          got.push(row === rows[got.length] ? "same" : typeof row);
          if (got.length === rows.length) seen.set("rows: " + got.join(" "));
          return row.v;
        },
        innerRadius: "60%",
        sliceClass: (row) => fills[row.name],
        label: (row) => row.name + " " + row.v,
        labelClass: "text-[10px]",
      }),
    ],
  }));
  append(page, frame);
  for (const source of [() => hovered(), () => seen()]) {
    const text = element("text");
    prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
    insert(text, source);
    append(page, text);
  }
  return page;
}

mount(Page);
)";

TEST(ScriptPolarStage, AnAccessorOfTheRowAloneReadsTheRowsOwnFields) {
    AppStage stage(component::Root{}, script_polar_window(SCRIPT_ROW_ACCESSOR_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("rows: same same same same")) << stage.listing();
    for (const char* label : {"north 4", "east 3", "south 2", "west 1"})
        EXPECT_TRUE(stage.find_text(label)) << label << "\n" << stage.listing();
    // The values are 4, 3, 2, 1 as in the donut above: slice 0 spans the first 0.4 of the turn.
    ASSERT_TRUE(stage.mouse_move(160 + 50, 80 - 40));
    EXPECT_TRUE(stage.find_text("slice 0")) << stage.listing();
    ASSERT_TRUE(stage.mouse_move(160 - 60, 80 + 10));
    EXPECT_TRUE(stage.find_text("slice 2")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
