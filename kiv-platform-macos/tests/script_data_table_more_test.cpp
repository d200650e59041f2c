// The data table from a script bundle, past what the first bundles cover: scrolling to a column and
// the `animated` option, copying through the method onto the clipboard, widths that are no number
// given to `setColumnWidth`, a 100,000-character cell whole in `dump` and in what `renderCell`
// receives, and every prop those bundles leave alone set by name, with the message a bad value
// gives. The script writes what it sees as lines of text that the mount listing shows.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

constexpr std::string_view DATA_TABLE_METHODS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DataTable } from "kiv/base";

const columns = [
  { key: "id", title: "Id", width: 60 },
  { key: "name", title: "Name", width: 120, maxWidth: 300 },
  { key: "score", title: "Score", width: 80 },
  { key: "long", title: "Long", width: 100 },
];
for (let k = 3; k <= 9; k++) columns.push({ key: "c" + k, title: "C" + k, width: 100 });
const LONG = "x".repeat(99999) + "y";
const data = [];
for (let i = 0; i < 200; i++) {
  const row = { id: i, name: i === 3 ? 'say "hi"\tthere' : "Item " + i, score: (i * 37) % 100, long: i === 0 ? LONG : "" };
  for (let k = 3; k <= 9; k++) row["c" + k] = "c" + k + " " + i;
  data.push(row);
}

const cols = signal("no cols");
const rendered = signal("no long cell");
const resized = signal(0);
const results = signal([]);
let table = null;
let ran = false;

function line(value) {
  const text = element("text");
  prop(text, "style", { height: 16, fontSize: 11, color: "#202020" });
  insert(text, () => value());
  return text;
}

function note(text) { results.set([...results(), text]); }

function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 18, width: 200, backgroundColor: "#e5e7eb" });
  prop(view, "onPress", async () => {
    try { await run(); } catch (e) { note("failed " + e.message); }
  });
  const text = element("text");
  prop(text, "style", { fontSize: 11 });
  insert(text, label);
  append(view, text);
  return view;
}

async function attempt(what, run) {
  try { await run(); note(what + " ran"); } catch (e) { note(what + " refused " + e.message); }
}

async function exercise(t) {
  await attempt("key", () => t.scrollToColumn(5));
  await attempt("animated", () => t.scrollToColumn("c9", "yes"));
  await attempt("nope", () => t.scrollToColumn("nope"));
  for (const [name, w] of [["nan", NaN], ["inf", Infinity], ["-inf", -Infinity], ["150", 150]]) {
    await attempt("width " + name, () => t.setColumnWidth("name", w));
    note("widths " + name + " " + JSON.stringify(await t.columnWidths()));
  }
  const d = await t.dump(0, 2);
  note("dump " + d.rows.length + " " + d.rows[0][3].length + " " + d.rows[0][3].endsWith("xy") + " " + d.rows[1][3].length);
  await t.select({ row: 3 });
  await t.copy();
  note("done");
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, DataTable({
    style: { height: 240 },
    columns,
    data,
    renderCell: (cell) => {
      const text = element("text");
      if (cell.key === "long") {
        if (cell.row === 0) rendered.set("long cell " + cell.text.length + " " + cell.text.endsWith("xy"));
        insert(text, cell.text.length ? "long " + cell.text.length : "");
      } else {
        insert(text, cell.text);
      }
      return text;
    },
    ref: (t) => { table = t; },
    onVisibleRowsChange: (e) => {
      if (ran || e.range.end === 0) return;
      ran = true;
      exercise(table).catch((e) => note("failed " + e.message));
    },
    onVisibleColumnsChange: (e) => cols.set("cols " + JSON.stringify(e.range)),
    onColumnResize: () => resized.set(resized() + 1),
  }));
  append(page, button("to c9", () => table.scrollToColumn("c9")));
  append(page, button("to c9 animated", () => table.scrollToColumn("c9", true)));
  append(page, button("to id", () => table.scrollToColumn("id", null)));
  append(page, button("to row 150 animated", () => table.scrollToRow(150, true)));
  append(page, button("copy column", async () => { await table.select({ column: 1 }); await table.copy(); }));
  append(page, line(cols));
  append(page, line(rendered));
  append(page, line(() => "resizes " + resized()));
  const list = element("view");
  prop(list, "style", { flexDirection: "column" });
  insert(list, () => results().map((r) => line(() => r)));
  append(page, list);
  return page;
}

mount(Page);
)";

std::unique_ptr<AppStage> more_stage(std::string_view bundle, float height, const char* name) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(bundle);
    StageOptions options;
    options.width = 420;
    options.height = height;
    options.name = name;
    options.script = std::move(script);
    return std::make_unique<AppStage>(component::Root{}, options);
}

// The text of the first view whose text starts with `prefix`, or empty.
std::string more_line(const AppStage& stage, std::string_view prefix) {
    for (const auto& v : stage.mounted())
        if (v.text.rfind(prefix, 0) == 0) return v.text;
    return {};
}

std::string more_clipboard(AppStage& stage) {
    std::string out;
    for (const std::string& type : stage.services().clipboard.types()) {
        const auto bytes = stage.services().clipboard.read(type);
        if (bytes) out += type + ": " + std::string(bytes->begin(), bytes->end());
    }
    return out;
}

// Where a title shows: its view's left edge, none while it is not mounted or lies outside the
// table's 420 points.
std::optional<double> more_title_x(const AppStage& stage, std::string_view title) {
    for (const auto& v : stage.mounted())
        if (!v.hidden && v.text == title && v.frame.x + v.frame.width > 0 && v.frame.x < 420) return v.frame.x;
    return std::nullopt;
}

// A press and release in the middle of the view showing `text`, settled between frames only: a
// motion it starts stays at its start.
bool more_press_between_frames(AppStage& stage, std::string_view text) {
    const auto at = stage.find_text(text);
    if (!at) return false;
    const float x = float(at->frame.x + at->frame.width / 2);
    const float y = float(at->frame.y + at->frame.height / 2);
    stage.mouse_down(x, y);
    if (!stage.settle()) return false;
    stage.mouse_up(x, y);
    return stage.settle_between_frames();
}

TEST(ScriptDataTableMore, MethodsScrollToColumnsCopyAndTakeWidthsThatAreNoNumber) {
    auto stage = more_stage(DATA_TABLE_METHODS_BUNDLE, 640, "DataTableMethods");
    ASSERT_TRUE(stage->started()) << stage->listing();
    ASSERT_TRUE(stage->find_text("done")) << stage->listing();
    const auto first_row = stage->find_text("Item 0");
    ASSERT_TRUE(first_row.has_value());
    const double first_row_y = first_row->frame.y;
    // A key that is no string, and an `animated` that is no boolean, fail the call naming the
    // argument; a key no column has is only a warning.
    EXPECT_EQ(more_line(*stage, "key "), "key refused DataTable.scrollToColumn: `key`: expected a string, got 5");
    EXPECT_EQ(more_line(*stage, "animated "),
              "animated refused DataTable.scrollToColumn: `animated`: expected a boolean, got \"yes\"");
    EXPECT_EQ(more_line(*stage, "nope "), "nope ran");
    // Not a number changes nothing; the infinities clamp into the column's limits; no method
    // raises "columnResize".
    EXPECT_EQ(more_line(*stage, "widths nan "), "widths nan [60,120,80,100,100,100,100,100,100,100,100]");
    EXPECT_EQ(more_line(*stage, "widths inf "), "widths inf [60,300,80,100,100,100,100,100,100,100,100]");
    EXPECT_EQ(more_line(*stage, "widths -inf "), "widths -inf [60,20,80,100,100,100,100,100,100,100,100]");
    EXPECT_EQ(more_line(*stage, "widths 150 "), "widths 150 [60,150,80,100,100,100,100,100,100,100,100]");
    EXPECT_TRUE(stage->find_text("resizes 0"));
    // The dump and the render function hold the long cell whole.
    EXPECT_EQ(more_line(*stage, "dump "), "dump 2 100000 true 0");
    EXPECT_EQ(more_line(*stage, "long cell "), "long cell 100000 true") << stage->listing();
    EXPECT_TRUE(stage->find_text("long 100000"));
    // The row copied: its cells joined by tabs, the one holding a quote and a tab quoted.
    const std::string row = more_clipboard(*stage);
    EXPECT_NE(row.find("3\t\"say \"\"hi\"\"\tthere\"\t11\t\tc3 3\tc4 3"), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - 4), "c9 3");

    // A column copied: 200 lines, the quoted cell among them.
    ASSERT_TRUE(stage->click_text("copy column"));
    const std::string column = more_clipboard(*stage);
    EXPECT_EQ(std::count(column.begin(), column.end(), '\n'), 199) << column.substr(0, 200);
    EXPECT_NE(column.find("\nItem 2\n\"say \"\"hi\"\"\tthere\"\nItem 4\n"), std::string::npos);

    // Scrolled to a column: its title comes into view whole at the table's right edge.
    EXPECT_FALSE(more_title_x(*stage, "C9").has_value());
    ASSERT_TRUE(stage->click_text("to c9"));
    const auto c9 = more_title_x(*stage, "C9");
    ASSERT_TRUE(c9.has_value()) << stage->listing();
    EXPECT_FALSE(more_title_x(*stage, "Name").has_value());
    EXPECT_EQ(more_line(*stage, "cols "), "cols {\"start\":6,\"end\":11}") << stage->listing();
    ASSERT_TRUE(stage->click_text("to id"));
    EXPECT_FALSE(more_title_x(*stage, "C9").has_value());
    ASSERT_TRUE(more_title_x(*stage, "Id").has_value());

    // A jump shows on the next frame; animated, the columns are still on their way there when its
    // title first comes into view (from the right), and end where the jump put them.
    ASSERT_TRUE(more_press_between_frames(*stage, "to c9"));
    stage->frames(1);
    ASSERT_TRUE(stage->settle_between_frames());
    EXPECT_EQ(more_title_x(*stage, "C9"), c9);
    ASSERT_TRUE(stage->click_text("to id"));
    ASSERT_TRUE(more_press_between_frames(*stage, "to c9 animated"));
    stage->frames(1);
    ASSERT_TRUE(stage->settle_between_frames());
    EXPECT_NE(more_title_x(*stage, "C9"), c9);
    std::optional<double> moving;
    for (int frame = 0; frame < 60 && !moving; ++frame) {
        stage->frames(1);
        ASSERT_TRUE(stage->settle_between_frames());
        moving = more_title_x(*stage, "C9");
    }
    ASSERT_TRUE(moving.has_value()) << stage->listing();
    EXPECT_GT(*moving, *c9);
    ASSERT_TRUE(stage->settle());
    EXPECT_EQ(more_title_x(*stage, "C9"), c9) << stage->listing();

    // The rows likewise: row 150 is not at the top on the next frame, and is once settled.
    ASSERT_TRUE(more_press_between_frames(*stage, "to row 150 animated"));
    stage->frames(1);
    ASSERT_TRUE(stage->settle_between_frames());
    const auto early = stage->find_text("c9 150");
    EXPECT_TRUE(!early || early->frame.y != first_row_y) << stage->listing();
    ASSERT_TRUE(stage->settle());
    const auto row150 = stage->find_text("c9 150");
    ASSERT_TRUE(row150.has_value()) << stage->listing();
    EXPECT_EQ(row150->frame.y, first_row_y);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
