// The data table as a script developer meets it: imported from "kiv/base", its methods through its
// `ref` (results, silent changes, refused arguments and keys) and its events in handlers, each
// writing a line of text that the mount listing then shows.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

constexpr std::string_view DATA_TABLE_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DataTable } from "kiv/base";

const columns = [
  { key: "id", title: "Id", width: 60 },
  { key: "name", title: "Name", width: 120, sortable: true },
  { key: "score", title: "Score", width: 80, maxWidth: 100 },
];
const data = [];
const ROWS = %ROWS%;
for (let i = 0; i < ROWS; i++) data.push({ id: i, name: "Item " + i, score: (i * 37) % 100 });

const early = signal("no early");
const rows = signal("no rows");
const cols = signal("no cols");
const loads = signal(0);
const sel = signal("no selection event");
const selAfter = signal("no selection read");
const press = signal("no press");
const sort = signal("no sort");
const resized = signal("no resize");
const movedColumn = signal("no move");
const doubled = signal("no double");
const menu = signal("no menu");
const menuRead = signal("no menu read");
const results = signal([]);
let table = null;
let ran = false;
let blurNext = false;

function line(value) {
  const text = element("text");
  prop(text, "style", { height: 16, fontSize: 11, color: "#202020" });
  insert(text, () => value());
  return text;
}

function note(text) { results.set([...results(), text]); }

async function exercise(t) {
  const widths0 = await t.columnWidths();
  note("widths0 " + JSON.stringify(widths0));
  await t.setColumnWidth("name", 90);
  await t.setColumnWidth("score", 500);
  await t.setColumnWidth("nope", 50);
  note("widths1 " + JSON.stringify(await t.columnWidths()));
  try { await t.scrollToRow("x"); note("scroll took a string"); } catch (e) { note("refused " + e.message); }
  try { await t.fitColumn("nope"); note("fit took nope"); } catch (e) { note("fit refused " + e.message); }
  note("fitted " + (await t.fitColumn("id")));
  await t.select({ row: 3 });
  note("selected " + JSON.stringify(await t.selection()));
  await t.select(null);
  note("cleared " + JSON.stringify(await t.selection()));
  note("dump " + JSON.stringify(await t.dump(1, 3)));
  note("menu " + JSON.stringify(await t.menuTarget()));
  await t.clearMenuTarget();
  note("visible " + JSON.stringify(await t.visibleRows()) + " " + JSON.stringify(await t.visibleColumns()));
  await t.scrollToRow(5000);
  await t.scrollToRow(100, null);
  await t.focus();
  blurNext = true;
  note("done");
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, DataTable({
    style: { height: 240 },
    columns,
    data,
    hasMore: true,
    ref: (t) => {
      table = t;
      Promise.resolve(t.visibleRows()).then((r) => early.set("early " + JSON.stringify(r)));
    },
    onVisibleRowsChange: (e) => {
      rows.set("rows " + JSON.stringify(e.range));
      if (ran || e.range.end === 0) return;
      ran = true;
      exercise(table).catch((e) => note("failed " + e.message));
    },
    onVisibleColumnsChange: (e) => cols.set("cols " + JSON.stringify(e.range)),
    onLoadMore: () => loads.set(loads() + 1),
    onSelectionChange: (e) => {
      sel.set("selection " + JSON.stringify(e.selection));
      if (blurNext) {
        blurNext = false;
        table.blur();
      }
      Promise.resolve(table.selection()).then((s) => selAfter.set("read " + JSON.stringify(s)));
    },
    onRowPress: (e) => press.set("press " + JSON.stringify(e)),
    onSortChange: (e) => sort.set("sort " + JSON.stringify(e.sort)),
    onColumnResize: (e) => resized.set("resize " + JSON.stringify(e)),
    onColumnMove: (e) => movedColumn.set("move " + JSON.stringify(e)),
    onDoublePress: (e) => doubled.set("double " + JSON.stringify(e.target)),
    onContextMenu: async (e) => {
      menu.set("menu at " + JSON.stringify(e));
      const before = await table.menuTarget();
      await table.clearMenuTarget();
      const after = await table.menuTarget();
      await table.clearMenuTarget();
      menuRead.set("target " + JSON.stringify(before) + " then " + JSON.stringify(after));
    },
  }));
  append(page, line(early));
  append(page, line(rows));
  append(page, line(cols));
  append(page, line(() => "loads " + loads()));
  append(page, line(sel));
  append(page, line(selAfter));
  append(page, line(press));
  append(page, line(sort));
  append(page, line(resized));
  append(page, line(movedColumn));
  append(page, line(doubled));
  append(page, line(menu));
  append(page, line(menuRead));
  const list = element("view");
  prop(list, "style", { flexDirection: "column" });
  insert(list, () => results().map((r) => line(() => r)));
  append(page, list);
  return page;
}

mount(Page);
)";

class ScriptDataTableStage : public ::testing::Test {
protected:
    void start(size_t rows) {
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        std::string bundle(DATA_TABLE_BUNDLE);
        bundle.replace(bundle.find("%ROWS%"), 6, std::to_string(rows));
        script->bundle = std::move(bundle);
        StageOptions options;
        options.width = 420;
        options.height = 560;
        options.name = "DataTable";
        options.script = std::move(script);
        stage = std::make_unique<AppStage>(component::Root{}, options);
    }

    // The text of the first view whose text starts with `prefix`, or empty.
    std::string line_with(std::string_view prefix) const {
        for (const auto& v : stage->mounted())
            if (v.text.rfind(prefix, 0) == 0) return v.text;
        return {};
    }

    // A press of the given button at the middle of the view showing `text`, `clicks` deep.
    bool press_text(std::string_view text, kiv_host::window::EventType down, kiv_host::window::EventType up, int button,
                    int clicks) {
        const auto at = stage->find_text(text);
        if (!at) return false;
        kiv_host::window::Event e;
        e.location = {at->frame.x + at->frame.width / 2, at->frame.y + at->frame.height / 2};
        e.button_number = button;
        e.click_count = clicks;
        e.type = down;
        if (!stage->send(e)) return false;
        e.type = up;
        return stage->send(e);
    }

    std::unique_ptr<AppStage> stage;
};

TEST_F(ScriptDataTableStage, MethodsAnswerThroughTheRef) {
    start(200);
    ASSERT_TRUE(stage->started()) << stage->listing();
    ASSERT_TRUE(stage->find_text("done")) << stage->listing();
    // Widths by definition index; "score" clamped to its maximum; an unknown key changes nothing.
    EXPECT_EQ(line_with("widths0 "), "widths0 [60,120,80]");
    EXPECT_EQ(line_with("widths1 "), "widths1 [60,90,100]");
    // Widths set by a method raise no "columnResize"; the fit raises it with the new width.
    const std::string fit = line_with("fitted ");
    ASSERT_FALSE(fit.empty()) << stage->listing();
    EXPECT_NE(fit, "fitted 60");
    EXPECT_EQ(line_with("resize "), "resize {\"key\":\"id\",\"width\":" + fit.substr(7) + "}");
    // A row that is no unsigned 32-bit number fails the call, naming the method and the argument.
    EXPECT_EQ(line_with("refused "), "refused DataTable.scrollToRow: `row`: expected a number, got \"x\"");
    EXPECT_EQ(line_with("fit refused "), "fit refused DataTable.fitColumn: no column `nope`");
    // Selecting through the method raises no "selectionChange".
    EXPECT_EQ(line_with("selected "), "selected {\"row\":3}");
    EXPECT_EQ(line_with("cleared "), "cleared null");
    EXPECT_EQ(line_with("selection "), "");
    EXPECT_TRUE(stage->find_text("no selection event"));
    EXPECT_EQ(line_with("dump "), "dump {\"headers\":[\"Id\",\"Name\",\"Score\"],\"rows\":[[\"1\",\"Item 1\",\"37\"],[\"2\",\"Item 2\",\"74\"]]}");
    EXPECT_EQ(line_with("menu "), "menu null");
    EXPECT_EQ(line_with("visible "), "visible {\"start\":0,\"end\":7} {\"start\":0,\"end\":3}");
    EXPECT_EQ(line_with("early "), "early {\"start\":0,\"end\":0}") << stage->listing();
    // A row past the end is a warning only; the next call scrolls row 100 to the top.
    EXPECT_EQ(line_with("rows {\"start\":100,"), "rows {\"start\":100,\"end\":107}") << stage->listing();
    EXPECT_EQ(line_with("cols "), "cols {\"start\":0,\"end\":3}");
    // 200 rows, far more than the threshold past the view: no load asked for.
    EXPECT_TRUE(stage->find_text("loads 0"));

    // Focused by the method, the table takes keys; the first selection blurs it and keys stop.
    ASSERT_TRUE(stage->key(kiv_host::window::key::DOWN));
    EXPECT_EQ(line_with("selection "), "selection {\"row\":0}") << stage->listing();
    ASSERT_TRUE(stage->key(kiv_host::window::key::DOWN));
    EXPECT_EQ(line_with("selection "), "selection {\"row\":0}");
}

TEST_F(ScriptDataTableStage, UserActionsReachTheHandlers) {
    using kiv_host::window::EventType;
    start(10);
    ASSERT_TRUE(stage->started()) << stage->listing();
    ASSERT_TRUE(stage->find_text("done")) << stage->listing();
    // Ten rows, all in view, more to be had: one "loadMore" for this row count, however often the
    // ranges are reported.
    EXPECT_TRUE(stage->find_text("loads 1")) << stage->listing();
    EXPECT_EQ(line_with("rows "), "rows {\"start\":0,\"end\":7}");

    // A single press on a cell selects its row; the handler reads the selection back.
    ASSERT_TRUE(press_text("Item 2", EventType::LeftMouseDown, EventType::LeftMouseUp, 0, 1));
    EXPECT_EQ(line_with("selection "), "selection {\"row\":2}");
    EXPECT_EQ(line_with("read "), "read {\"row\":2}");
    EXPECT_EQ(line_with("press "),
              "press {\"row\":2,\"column\":1,\"clicks\":1,\"shift\":false,\"control\":false,\"alt\":false,"
              "\"platform\":false}");
    EXPECT_TRUE(stage->find_text("no double"));

    // The second press of a double press raises "doublePress" after its "rowPress".
    ASSERT_TRUE(press_text("Item 4", EventType::LeftMouseDown, EventType::LeftMouseUp, 0, 1));
    ASSERT_TRUE(press_text("Item 4", EventType::LeftMouseDown, EventType::LeftMouseUp, 0, 2));
    EXPECT_EQ(line_with("press "),
              "press {\"row\":4,\"column\":1,\"clicks\":2,\"shift\":false,\"control\":false,\"alt\":false,"
              "\"platform\":false}");
    EXPECT_EQ(line_with("double "), "double {\"row\":4,\"column\":1}");

    // A right click on a cell of a table without cell selection: the whole row is the menu target,
    // the event still names the column; clearing it twice leaves it cleared.
    const auto cell = stage->find_text("Item 6");
    ASSERT_TRUE(cell.has_value());
    ASSERT_TRUE(press_text("Item 6", EventType::RightMouseDown, EventType::RightMouseUp, 1, 1));
    EXPECT_EQ(line_with("menu at "), "menu at {\"row\":6,\"column\":1,\"x\":" +
                                         fmt::format("{}", cell->frame.x + cell->frame.width / 2) + ",\"y\":" +
                                         fmt::format("{}", cell->frame.y + cell->frame.height / 2) + "}")
        << stage->listing();
    EXPECT_EQ(line_with("target "), "target {\"row\":6} then null");

    // A double press on a title targets its column, with no row press.
    ASSERT_TRUE(press_text("Name", EventType::LeftMouseDown, EventType::LeftMouseUp, 0, 1));
    ASSERT_TRUE(press_text("Name", EventType::LeftMouseDown, EventType::LeftMouseUp, 0, 2));
    EXPECT_EQ(line_with("double "), "double {\"column\":1}");
    EXPECT_EQ(line_with("press "),
              "press {\"row\":4,\"column\":1,\"clicks\":2,\"shift\":false,\"control\":false,\"alt\":false,"
              "\"platform\":false}");

    // A right click on a title: the column is the menu target, and the event has no row.
    const auto title = stage->find_text("Score");
    ASSERT_TRUE(title.has_value());
    ASSERT_TRUE(press_text("Score", EventType::RightMouseDown, EventType::RightMouseUp, 1, 1));
    EXPECT_EQ(line_with("menu at "), "menu at {\"column\":2,\"x\":" +
                                         fmt::format("{}", title->frame.x + title->frame.width / 2) + ",\"y\":" +
                                         fmt::format("{}", title->frame.y + title->frame.height / 2) + "}");
    EXPECT_EQ(line_with("target "), "target {\"column\":2} then null");

    // The sort control proposes ascending for the unsorted column; the host keeps it unsorted.
    // The control sits just after the title: 20 points square.
    const auto sortable = stage->find_text("Name");
    ASSERT_TRUE(sortable.has_value());
    ASSERT_TRUE(stage->click(float(sortable->frame.x + sortable->frame.width + 10),
                             float(sortable->frame.y + sortable->frame.height / 2)));
    EXPECT_EQ(line_with("sort "), "sort {\"key\":\"name\",\"direction\":\"ascending\"}");

    // The "Name" title dragged sideways onto "Score", a frame between steps: the handler hears the
    // move with the new order.
    EXPECT_TRUE(stage->find_text("no move"));
    const auto name = stage->find_text("Name");
    ASSERT_TRUE(name.has_value());
    kiv_host::window::Event drag;
    drag.location = {name->frame.x + 2, name->frame.y + name->frame.height / 2};
    drag.type = EventType::LeftMouseDown;
    drag.click_count = 1;
    ASSERT_TRUE(stage->send(drag));
    drag.type = EventType::LeftMouseDragged;
    drag.pressed_buttons = 1;
    for (int step = 0; step < 15; ++step) {
        drag.location.x += 10;
        ASSERT_TRUE(stage->advance(kiv_core::time::Duration::from_millis(16)));
        ASSERT_TRUE(stage->send(drag));
    }
    drag.type = EventType::LeftMouseUp;
    ASSERT_TRUE(stage->send(drag));
    EXPECT_EQ(line_with("move ").rfind("move {\"key\":\"name\",\"from\":1,\"to\":2,\"order\":[\"id\",\"score\",\"name\"", 0),
              0u)
        << line_with("move ");
}

// The render functions, part styles and classes as a script gives them, and a resize handle dragged
// by the pointer: a button in a rendered cell takes its own press.
constexpr std::string_view DATA_TABLE_RENDER_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { DataTable } from "kiv/base";

const columns = [
  { key: "id", title: "Id", width: 60 },
  { key: "name", title: "Name", width: 120, sortable: true },
  { key: "act", title: "Act", width: 100 },
];
const data = [];
for (let i = 0; i < 20; i++) data.push({ id: i, name: "Item " + i, act: "" });
const button = signal("no button");
const rowPress = signal("no row press");
const resized = signal("no resize");

function line(value) {
  const text = element("text");
  prop(text, "style", { height: 16, fontSize: 11, color: "#202020" });
  insert(text, () => value());
  return text;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, DataTable({
    style: { height: 240 },
    columns,
    data,
    sort: { key: "name", direction: "descending" },
    renderCell: (cell) => {
      const text = element("text");
      if (cell.key !== "act") {
        insert(text, cell.text + (cell.selected ? "*" : ""));
        return text;
      }
      const go = element("view");
      prop(go, "style", { width: 60, height: 22, backgroundColor: "#f97316" });
      prop(go, "onPress", () => button.set("button " + cell.row));
      insert(text, "Go " + cell.row);
      append(go, text);
      return go;
    },
    renderHeaderCell: (head) => {
      const text = element("text");
      insert(text, "H " + head.title + (head.sort ? " " + head.sort : ""));
      return text;
    },
    styles: { row: { backgroundColor: "#fef3c7" }, rowSelected: { backgroundColor: "#fecaca" } },
    classes: { headerCell: "bg-[#dcfce7]" },
    onRowPress: (e) => rowPress.set("row press " + e.row + " " + e.column),
    onColumnResize: (e) => resized.set("resize " + e.key + " " + e.width),
  }));
  append(page, line(button));
  append(page, line(rowPress));
  append(page, line(resized));
  return page;
}

mount(Page);
)";

uint32_t script_colour_at(AppStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    return kiv_host::canvas::unpremultiply_argb(shot->pixel(int(x * scale), int(y * scale))) >> 8;
}

TEST(ScriptDataTableRender, RenderedCellsHeadersStylesAndAHandleDrag) {
    using kiv_host::window::EventType;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DATA_TABLE_RENDER_BUNDLE);
    StageOptions options;
    options.width = 420;
    options.height = 360;
    options.name = "DataTableRender";
    options.script = std::move(script);
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The header cells and the body cells are the script's.
    ASSERT_TRUE(stage.find_text("H Name descending")) << stage.listing();
    ASSERT_TRUE(stage.find_text("H Id"));
    ASSERT_TRUE(stage.find_text("Item 3"));
    const auto go = stage.find_text("Go 3");
    ASSERT_TRUE(go.has_value()) << stage.listing();
    // The button takes the press over it: the table neither selects nor reports one.
    ASSERT_TRUE(stage.click(float(go->frame.x + 2), float(go->frame.y + go->frame.height / 2)));
    EXPECT_TRUE(stage.find_text("button 3")) << stage.listing();
    EXPECT_TRUE(stage.find_text("no row press"));
    EXPECT_TRUE(stage.find_text("Item 3"));
    // A press on a plain cell is the table's; the row's cells are told they are selected.
    const auto item = stage.find_text("Item 4");
    ASSERT_TRUE(item.has_value());
    const float row_y = float(item->frame.y + item->frame.height / 2);
    ASSERT_TRUE(stage.click(float(item->frame.x + 2), row_y));
    EXPECT_TRUE(stage.find_text("row press 4 1")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Item 4*"));
    // Rows take the script's part styles, the selected one its state's; titles their class.
    EXPECT_EQ(script_colour_at(stage, float(item->frame.x + 100), row_y), 0xfecacau);
    EXPECT_EQ(script_colour_at(stage, float(item->frame.x + 100), row_y + 32), 0xfef3c7u);
    const auto title = stage.find_text("H Name descending");
    EXPECT_EQ(script_colour_at(stage, float(title->frame.x + title->frame.width + 4), float(title->frame.y + 2)), 0xdcfce7u);
    // The "name" column's handle: its title's cell starts 8 points before the title and is 120 wide.
    const float handle = float(title->frame.x) - 8 + 119.5f;
    const float hy = float(title->frame.y + title->frame.height / 2);
    kiv_host::window::Event drag;
    drag.location = {handle, hy};
    drag.type = EventType::LeftMouseDown;
    drag.click_count = 1;
    ASSERT_TRUE(stage.send(drag));
    drag.type = EventType::LeftMouseDragged;
    drag.pressed_buttons = 1;
    for (int step = 0; step < 4; ++step) {
        drag.location.x += 10;
        ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(16)));
        ASSERT_TRUE(stage.send(drag));
    }
    drag.type = EventType::LeftMouseUp;
    ASSERT_TRUE(stage.send(drag));
    EXPECT_TRUE(stage.find_text("resize name 160")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
