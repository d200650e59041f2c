// The data table from a script bundle, past what the first bundles cover: scrolling to a column and
// the `animated` option, copying through the method onto the clipboard, widths that are no number
// given to `setColumnWidth` and declared, a 100,000-character cell whole in `dump` and in what
// `renderCell` receives and fitted by its first characters, and every prop those bundles leave alone set by name, with the message a bad value
// gives. The script writes what it sees as lines of text that the mount listing shows.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/headless_services.h"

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
// Sizes that are no number count as absent: 120 wide, at most 1,200.
columns.push({ key: "c10", title: "C10", width: NaN, maxWidth: NaN });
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
  note("fit long " + (await t.fitColumn("long")));
  await t.setColumnWidth("long", 100);
  await t.scrollToColumn("id");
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
  append(page, button("to c5", () => table.scrollToColumn("c5")));
  append(page, button("to c5 animated", () => table.scrollToColumn("c5", true)));
  append(page, button("to c9", () => table.scrollToColumn("c9")));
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
    kiv_core::log::Capture capture;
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
    const auto warned = capture.messages("kiv_base::data_table::controller");
    EXPECT_NE(std::find(warned.begin(), warned.end(), "DataTable.scrollToColumn: no column `nope`"), warned.end());
    // Not a number changes nothing; the infinities clamp into the column's limits; no method
    // raises "columnResize".
    EXPECT_EQ(more_line(*stage, "widths nan "), "widths nan [60,120,80,100,100,100,100,100,100,100,100,120]");
    EXPECT_EQ(more_line(*stage, "widths inf "), "widths inf [60,300,80,100,100,100,100,100,100,100,100,120]");
    EXPECT_EQ(more_line(*stage, "widths -inf "), "widths -inf [60,20,80,100,100,100,100,100,100,100,100,120]");
    EXPECT_EQ(more_line(*stage, "widths 150 "), "widths 150 [60,150,80,100,100,100,100,100,100,100,100,120]");
    // Fitted to a 100,000-character cell, the column takes its widest (the fit measures only the
    // first characters); that one raises "columnResize".
    EXPECT_EQ(more_line(*stage, "fit long "), "fit long 1200");
    EXPECT_TRUE(stage->find_text("resizes 1"));
    // The dump and the render function hold the long cell whole.
    EXPECT_EQ(more_line(*stage, "dump "), "dump 2 100000 true 0");
    EXPECT_EQ(more_line(*stage, "long cell "), "long cell 100000 true") << stage->listing();
    EXPECT_TRUE(stage->find_text("long 100000"));
    // The row copied: its cells joined by tabs, the one holding a quote and a tab quoted.
    const std::string row = more_clipboard(*stage);
    EXPECT_NE(row.find("3\t\"say \"\"hi\"\"\tthere\"\t11\t\tc3 3\tc4 3"), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() > 5 ? row.size() - 5 : 0), "c9 3\t");

    // A column copied: 200 lines, the quoted cell among them.
    ASSERT_TRUE(stage->click_text("copy column"));
    const std::string column = more_clipboard(*stage);
    EXPECT_EQ(std::count(column.begin(), column.end(), '\n'), 199) << column.substr(0, 200);
    EXPECT_NE(column.find("\nItem 2\n\"say \"\"hi\"\"\tthere\"\nItem 4\n"), std::string::npos);

    // Scrolled to a column: its leading edge at the leading edge of the view, so its title where
    // the first column's was; as far as the columns go for one near the end.
    const auto id_x = more_title_x(*stage, "Id");
    ASSERT_TRUE(id_x.has_value());
    EXPECT_FALSE(more_title_x(*stage, "C5").has_value());
    ASSERT_TRUE(stage->click_text("to c5"));
    EXPECT_EQ(more_title_x(*stage, "C5"), id_x) << stage->listing();
    EXPECT_FALSE(more_title_x(*stage, "Id").has_value());
    EXPECT_EQ(more_line(*stage, "cols "), "cols {\"start\":6,\"end\":11}") << stage->listing();
    ASSERT_TRUE(stage->click_text("to c9"));
    EXPECT_EQ(more_title_x(*stage, "C10"), *id_x + 420 - 120) << stage->listing();
    EXPECT_EQ(more_title_x(*stage, "C9"), *id_x + 420 - 220);
    EXPECT_EQ(more_line(*stage, "cols "), "cols {\"start\":8,\"end\":12}");
    ASSERT_TRUE(stage->click_text("to id"));
    EXPECT_FALSE(more_title_x(*stage, "C5").has_value());
    EXPECT_EQ(more_title_x(*stage, "Id"), id_x);

    // A jump shows on the next frame; animated, the columns are still on their way there when the
    // title first comes into view (from the right), and end where the jump put them.
    ASSERT_TRUE(more_press_between_frames(*stage, "to c5"));
    stage->frames(1);
    ASSERT_TRUE(stage->settle_between_frames());
    EXPECT_EQ(more_title_x(*stage, "C5"), id_x);
    ASSERT_TRUE(stage->click_text("to id"));
    ASSERT_TRUE(more_press_between_frames(*stage, "to c5 animated"));
    stage->frames(1);
    ASSERT_TRUE(stage->settle_between_frames());
    EXPECT_NE(more_title_x(*stage, "C5"), id_x);
    std::optional<double> moving;
    for (int frame = 0; frame < 60 && !moving; ++frame) {
        stage->frames(1);
        ASSERT_TRUE(stage->settle_between_frames());
        moving = more_title_x(*stage, "C5");
    }
    ASSERT_TRUE(moving.has_value()) << stage->listing();
    EXPECT_GT(*moving, *id_x);
    ASSERT_TRUE(stage->settle());
    EXPECT_EQ(more_title_x(*stage, "C5"), id_x) << stage->listing();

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

// Every prop the other bundles leave alone, set by name from one table (they set `columns`, `data`,
// `hasMore`, `sort`, `renderCell`, `renderHeaderCell`, `styles` and `classes`; this one gives the
// `empty` and `loadingView` slots as elements too): each starts at a value its decoder refuses
// (kept back, with the decoder's message), then "next" gives the props their good values one after
// another, each returning to its default (undefined) when the next one comes.
constexpr std::string_view DATA_TABLE_PROPS_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DataTable } from "kiv/base";

const columns = [
  { key: "id", title: "Id", width: 60 },
  { key: "name", title: "Name", width: 120 },
  { key: "score", title: "Score", width: 80 },
];
const data = [];
for (let i = 0; i < 20; i++) data.push({ id: "r" + i, name: "Item " + i, score: (i * 37) % 100 });

// [prop, refused value, good value]
const CASES = [
  ["rowCount", -1, 0],
  ["dataStart", 1.5, 2],
  ["rowClasses", [1], ["", "bg-[#fde68a]"]],
  ["rowHeight", "tall", 40],
  ["headerHeight", "x", 48],
  ["groups", [{ label: "flat" }], [[{ label: "Both", span: 2 }]]],
  ["rowSelectable", "no", false],
  ["columnSelectable", 0, false],
  ["cellSelectable", null, true],
  ["selectOnModifierPress", 1, false],
  ["selection", 5, { row: 4 }],
  ["loopSelection", "x", false],
  ["rowHeader", "x", true],
  ["accessibilityLabel", 5, "Stock"],
  ["stripe", "x", true],
  ["resizableColumns", "x", false],
  ["movableColumns", "x", false],
  ["loading", "x", true],
  ["loadMoreThreshold", -3, 5],
  ["fontFamily", 3, "DejaVu Sans"],
  ["fontSize", "big", 24],
  ["scrollbar", "x", false],
  ["verticalScrollbar", "x", false],
  ["horizontalScrollbar", "x", false],
  ["bounces", "x", false],
];
const values = {};
for (const [name, refused] of CASES) values[name] = signal(refused);
const step = signal(-1);
const selections = signal(0);
const lastSelection = signal("none");
const resizes = signal(0);
const moves = signal(0);
let table = null;

function line(value) {
  const text = element("text");
  prop(text, "style", { height: 16, fontSize: 11, color: "#202020" });
  insert(text, () => value());
  return text;
}

function slot(text) {
  const view = element("text");
  insert(view, text);
  return view;
}

function next() {
  const at = step();
  if (at >= 0) values[CASES[at][0]].set(undefined);
  if (at + 1 < CASES.length) values[CASES[at + 1][0]].set(CASES[at + 1][2]);
  step.set(at + 1);
  if (table) table.focus();
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const props = {
    style: { height: 240 },
    columns,
    data,
    hasMore: true,
    styles: { rowSelected: { backgroundColor: "#fecaca" }, rowOdd: { backgroundColor: "#e0f2fe" } },
    empty: slot("no rows here"),
    loadingView: slot("loading rows"),
    ref: (t) => { table = t; },
    onSelectionChange: (e) => { selections.set(selections() + 1); lastSelection.set(JSON.stringify(e.selection)); },
    onColumnResize: () => resizes.set(resizes() + 1),
    onColumnMove: () => moves.set(moves() + 1),
  };
  for (const [name] of CASES) Object.defineProperty(props, name, { get: () => values[name](), enumerable: true });
  append(page, DataTable(props));
  const go = element("view");
  prop(go, "style", { height: 18, width: 120, backgroundColor: "#e5e7eb" });
  prop(go, "onPress", next);
  append(go, slot("next"));
  append(page, go);
  append(page, line(() => "step " + (step() < 0 ? "none" : step() < CASES.length ? CASES[step()][0] : "done")));
  append(page, line(() => "selections " + selections() + " " + lastSelection()));
  append(page, line(() => "resizes " + resizes() + " moves " + moves()));
  return page;
}

mount(Page);
)";

// What a props case looks at, measured before the first: where the first two rows' names stand
// and how tall their text is.
struct PropsBaseline {
    double item0_y = 0;
    double item1_y = 0;
    double text_height = 0;
    double id_x = 0;
};

uint32_t more_colour_at(AppStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    return kiv_host::canvas::unpremultiply_argb(shot->pixel(int(x * scale), int(y * scale))) >> 8;
}

bool more_click(AppStage& stage, std::string_view text, uint32_t modifiers = 0) {
    const auto at = stage.find_text(text);
    if (!at) return false;
    kiv_host::window::Event e;
    e.location = {at->frame.x + at->frame.width / 2, at->frame.y + at->frame.height / 2};
    e.click_count = 1;
    e.modifier_flags = modifiers;
    e.type = kiv_host::window::EventType::LeftMouseDown;
    e.pressed_buttons = 1;
    if (!stage.send(e)) return false;
    e.type = kiv_host::window::EventType::LeftMouseUp;
    e.pressed_buttons = 0;
    return stage.send(e);
}

// A drag with the left button from one point to another in steps of 10 points, a frame apart.
bool more_drag(AppStage& stage, float x, float y, float to_x) {
    kiv_host::window::Event e;
    e.location = {x, y};
    e.click_count = 1;
    e.type = kiv_host::window::EventType::LeftMouseDown;
    e.pressed_buttons = 1;
    if (!stage.send(e)) return false;
    e.type = kiv_host::window::EventType::LeftMouseDragged;
    while (e.location.x < to_x) {
        e.location.x = std::min<double>(e.location.x + 10, to_x);
        if (!stage.advance(kiv_core::time::Duration::from_millis(16)) || !stage.send(e)) return false;
    }
    e.type = kiv_host::window::EventType::LeftMouseUp;
    e.pressed_buttons = 0;
    return stage.send(e);
}

double more_y(const AppStage& stage, std::string_view text) {
    const auto v = stage.find_text(text);
    return v ? v->frame.y : -1;
}

TEST(ScriptDataTableMore, EveryPropByNameFromATable) {
    using Check = std::function<void(AppStage&, const PropsBaseline&)>;
    struct PropCase {
        const char* name;
        const char* refused;
        // What the good value does; none where the headless stage shows nothing of it.
        Check check;
    };
    namespace modifier = kiv_host::window::modifier;
    const auto selections = [](const AppStage& stage) { return more_line(stage, "selections "); };
    const PropCase cases[] = {
        {"rowCount", "expected an integer that fits u32, got -1",
         [](AppStage& s, const PropsBaseline&) {
             EXPECT_TRUE(s.find_text("no rows here"));
             EXPECT_FALSE(s.find_text("Item 0"));
         }},
        {"dataStart", "expected an integer that fits u32, got 1.5",
         [](AppStage& s, const PropsBaseline& b) { EXPECT_EQ(more_y(s, "Item 0"), b.item0_y + 64); }},
        {"rowClasses", "[0]: expected a string, got 1",
         [](AppStage& s, const PropsBaseline&) {
             EXPECT_EQ(more_colour_at(s, 200, 32 + 32 + 3), 0xfde68au);
             EXPECT_NE(more_colour_at(s, 200, 32 + 3), 0xfde68au);
         }},
        {"rowHeight", "expected a number, got \"tall\"",
         [](AppStage& s, const PropsBaseline&) { EXPECT_EQ(more_y(s, "Item 1") - more_y(s, "Item 0"), 40); }},
        {"headerHeight", "expected a number, got \"x\"",
         [](AppStage& s, const PropsBaseline& b) { EXPECT_EQ(more_y(s, "Item 0"), b.item0_y + 16); }},
        {"groups", "[0]: expected an array, got an object",
         [](AppStage& s, const PropsBaseline& b) {
             EXPECT_TRUE(s.find_text("Both"));
             EXPECT_GT(more_y(s, "Item 0"), b.item0_y);
         }},
        {"rowSelectable", "expected a boolean, got \"no\"",
         [selections](AppStage& s, const PropsBaseline&) {
             const std::string before = selections(s);
             ASSERT_TRUE(more_click(s, "Item 2"));
             EXPECT_EQ(selections(s), before);
         }},
        {"columnSelectable", "expected a boolean, got 0",
         [selections](AppStage& s, const PropsBaseline&) {
             const std::string before = selections(s);
             ASSERT_TRUE(more_click(s, "Name"));
             EXPECT_EQ(selections(s), before);
         }},
        {"cellSelectable", "expected a boolean, got null",
         [](AppStage& s, const PropsBaseline&) {
             ASSERT_TRUE(more_click(s, "Item 2"));
             EXPECT_NE(more_line(s, "selections ").find(" {\"row\":2,\"column\":1}"), std::string::npos)
                 << more_line(s, "selections ");
             EXPECT_TRUE(s.find_text("1"));
         }},
        {"selectOnModifierPress", "expected a boolean, got 1",
         [selections](AppStage& s, const PropsBaseline&) {
             const std::string before = selections(s);
             ASSERT_TRUE(more_click(s, "Item 3", modifier::SHIFT));
             EXPECT_EQ(selections(s), before);
         }},
        {"selection", "expected an object, got 5",
         [](AppStage& s, const PropsBaseline&) { EXPECT_EQ(more_colour_at(s, 200, 32 + 4 * 32 + 3), 0xfecacau); }},
        {"loopSelection", "expected a boolean, got \"x\"",
         [selections](AppStage& s, const PropsBaseline&) {
             ASSERT_TRUE(more_click(s, "Item 0"));
             EXPECT_NE(selections(s).find(" {\"row\":0}"), std::string::npos) << selections(s);
             const std::string before = selections(s);
             ASSERT_TRUE(s.key(kiv_host::window::key::UP));
             EXPECT_EQ(selections(s), before);
             ASSERT_TRUE(s.key(kiv_host::window::key::DOWN));
             EXPECT_NE(selections(s).find(" {\"row\":1}"), std::string::npos) << selections(s);
         }},
        {"rowHeader", "expected a boolean, got \"x\"",
         [](AppStage& s, const PropsBaseline& b) {
             EXPECT_TRUE(s.find_text("1"));
             const auto id = s.find_text("Id");
             ASSERT_TRUE(id.has_value());
             EXPECT_GT(id->frame.x, b.id_x);
         }},
        {"accessibilityLabel", "expected a string, got 5", nullptr},
        {"stripe", "expected a boolean, got \"x\"",
         [](AppStage& s, const PropsBaseline&) {
             // Row 1 is still selected from the case before; rows 3 and 5 are odd, 2 is not.
             EXPECT_EQ(more_colour_at(s, 200, 32 + 3 * 32 + 3), 0xe0f2feu);
             EXPECT_EQ(more_colour_at(s, 200, 32 + 5 * 32 + 3), 0xe0f2feu);
             EXPECT_NE(more_colour_at(s, 200, 32 + 2 * 32 + 3), 0xe0f2feu);
         }},
        // The handle of "score", the last column, at its trailing edge (x 260).
        {"resizableColumns", "expected a boolean, got \"x\"",
         [](AppStage& s, const PropsBaseline&) {
             const std::string before = more_line(s, "resizes ");
             ASSERT_TRUE(more_drag(s, 259.5f, 16, 300));
             EXPECT_EQ(more_line(s, "resizes "), before);
         }},
        {"movableColumns", "expected a boolean, got \"x\"",
         [](AppStage& s, const PropsBaseline&) {
             const std::string before = more_line(s, "resizes ");
             const auto id = s.find_text("Id");
             ASSERT_TRUE(id.has_value());
             ASSERT_TRUE(more_drag(s, float(id->frame.x + 2), 16, 240));
             EXPECT_EQ(more_line(s, "resizes "), before);
             const auto after = s.find_text("Id");
             ASSERT_TRUE(after.has_value());
             EXPECT_EQ(after->frame.x, id->frame.x);
         }},
        {"loading", "expected a boolean, got \"x\"",
         [](AppStage& s, const PropsBaseline&) {
             EXPECT_TRUE(s.find_text("loading rows"));
             EXPECT_FALSE(s.find_text("no rows here"));
         }},
        {"loadMoreThreshold", "expected an integer that fits u32, got -3", nullptr},
        {"fontFamily", "expected a string, got 3", nullptr},
        {"fontSize", "expected a number, got \"big\"",
         [](AppStage& s, const PropsBaseline& b) {
             const auto item = s.find_text("Item 0");
             ASSERT_TRUE(item.has_value());
             EXPECT_GT(item->frame.height, b.text_height);
         }},
        {"scrollbar", "expected a boolean, got \"x\"", nullptr},
        {"verticalScrollbar", "expected a boolean, got \"x\"", nullptr},
        {"horizontalScrollbar", "expected a boolean, got \"x\"", nullptr},
        {"bounces", "expected a boolean, got \"x\"", nullptr},
    };
    kiv_core::log::Capture capture;
    auto stage = more_stage(DATA_TABLE_PROPS_BUNDLE, 360, "DataTableProps");
    ASSERT_TRUE(stage->started()) << stage->listing();
    ASSERT_TRUE(stage->find_text("step none")) << stage->listing();
    // Every refused value said why, once, and was kept back: the table shows its defaults.
    std::vector<std::string> expected;
    for (const PropCase& c : cases) expected.push_back(fmt::format("DataTable.{}: {}", c.name, c.refused));
    EXPECT_EQ(capture.messages("kiv_js::protocol"), expected);
    PropsBaseline baseline;
    const auto item0 = stage->find_text("Item 0");
    const auto item1 = stage->find_text("Item 1");
    const auto id = stage->find_text("Id");
    ASSERT_TRUE(item0 && item1 && id) << stage->listing();
    baseline.item0_y = item0->frame.y;
    baseline.item1_y = item1->frame.y;
    baseline.text_height = item0->frame.height;
    baseline.id_x = id->frame.x;
    EXPECT_EQ(baseline.item1_y - baseline.item0_y, 32);
    EXPECT_FALSE(stage->find_text("no rows here"));
    EXPECT_FALSE(stage->find_text("loading rows"));
    EXPECT_FALSE(stage->find_text("1"));

    capture.clear();
    for (const PropCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stage->click_text("next"));
        ASSERT_TRUE(stage->find_text(fmt::format("step {}", c.name))) << stage->listing();
        if (c.check) c.check(*stage, baseline);
    }
    // Back to the defaults once the last has gone.
    ASSERT_TRUE(stage->click_text("next"));
    ASSERT_TRUE(stage->find_text("step done"));
    EXPECT_FALSE(stage->find_text("no rows here"));
    EXPECT_FALSE(stage->find_text("loading rows"));
    EXPECT_EQ(more_y(*stage, "Item 0"), baseline.item0_y);
    EXPECT_EQ(more_y(*stage, "Item 1"), baseline.item1_y);
    EXPECT_TRUE(capture.messages("kiv_js::protocol").empty());
}

}  // namespace
}  // namespace kiv_platform_macos::testing
