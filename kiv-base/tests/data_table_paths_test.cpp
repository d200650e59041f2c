// The data table on the widget stage along the paths its environment picks and the user takes:
// presses that focus it for the keys, a press on a row number, the keys in column and cell modes at
// their ends, "mod" as Command on Apple's systems and Control elsewhere, a touch host (rows scroll
// point for point, no strip), a character-cell host (rows one line tall, glyph sort marks, Tab left
// to focus), a wheel that reaches the scroll view around the table once the table is at its end,
// and the mounted regions, edges, corner and row slots as the rows scroll.

#include "kiv-base/data_table/geometry.h"
#include "kiv-base/tests/data_table_grid_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/time/time.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::data_table::paths_test {
namespace {

namespace builder = kiv_core::element::builder;
namespace key = kiv_host::window::key;
namespace modifier = kiv_host::window::modifier;
using grid_support::Grid;
using grid_support::Notes;
using grid_support::WidgetStage;
using grid_support::WidgetView;
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::prop::Prop;
using kiv_core::platform::Idiom;
using kiv_core::platform::OsKind;

// The middle of row `row`'s band of the body (the body starts below the 32-point header) while the
// rows are not scrolled.
constexpr float row_y(uint32_t row) { return float(16 + 32 + row * 32 + 10); }

const std::vector<std::string> NONE;

// A press anywhere on the table gives it keyboard focus: the next key moves the selection the press
// made (or starts one). Until then keys reach the table not at all.
TEST(DataTablePaths, APressFocusesTheTableForItsKeys) {
    struct FocusCase {
        const char* what;
        bool row_numbers;
        std::function<bool(WidgetStage&)> press;
        std::vector<std::string> pressed;
        uint16_t code;
        std::vector<std::string> keyed;
        size_t rows = 40;
    };
    const FocusCase cases[] = {
        {"a cell",
         false,
         [](WidgetStage& s) { return s.press(16 + 120, row_y(2)) && s.release(16 + 120, row_y(2)); },
         {"selectionChange row 2", "rowPress 2 1"},
         key::DOWN,
         {"selectionChange row 3"}},
        {"a row number",
         true,
         [](WidgetStage& s) { return s.press(16 + 20, row_y(2)) && s.release(16 + 20, row_y(2)); },
         {"selectionChange row 2", "rowPress 2 -"},
         key::UP,
         {"selectionChange row 1"}},
        {"a title",
         false,
         [](WidgetStage& s) { return s.click("head:name"); },
         {"selectionChange column 1"},
         key::RIGHT,
         {"selectionChange column 2"}},
        {"a right click on a row",
         false,
         [](WidgetStage& s) { return grid_support::right_click(s, 16 + 120, row_y(4)); },
         {"contextMenu 4 1 at 136,186"},
         key::END,
         {"selectionChange row 39"}},
        {"a right click on a title",
         false,
         [](WidgetStage& s) { return grid_support::right_click(s, 16 + 120, 32); },
         {"contextMenu - 1 at 136,32"},
         key::HOME,
         {"selectionChange row 0"}},
        // Three rows leave most of the body empty: a press there hits no row, selects nothing and
        // reports nothing, but focuses the table all the same.
        {"the empty body below the last row",
         false,
         [](WidgetStage& s) { return s.press(16 + 120, row_y(5)) && s.release(16 + 120, row_y(5)); },
         {},
         key::HOME,
         {"selectionChange row 0"},
         3},
    };
    {
        // Not focused: the table binds no keys, and nothing is selected or copied.
        Grid g;
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started());
        for (const uint16_t code : {key::DOWN, key::RIGHT, key::END, key::TAB, key::ESCAPE})
            ASSERT_TRUE(stage.key(code));
        ASSERT_TRUE(stage.key(key::C, modifier::CONTROL));
        EXPECT_EQ(stage.notes(), NONE);
        EXPECT_EQ(grid_support::clipboard(stage), "");
    }
    for (const FocusCase& c : cases) {
        Grid g;
        g.rows = c.rows;
        const bool numbers = c.row_numbers;
        g.more = [numbers](DataTableProps& props) { props.row_header = Prop<std::optional<bool>>(numbers); };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << c.what;
        ASSERT_TRUE(c.press(stage)) << c.what;
        EXPECT_EQ(stage.notes(), c.pressed) << c.what;
        stage.clear_notes();
        ASSERT_TRUE(stage.key(c.code)) << c.what;
        EXPECT_EQ(stage.notes(), c.keyed) << c.what;
    }
}

// A press on a row's number selects the row, never a cell, and reports the press without a column;
// where rows cannot be selected it only reports the press.
TEST(DataTablePaths, APressOnARowNumberSelectsItsRow) {
    struct NumberCase {
        const char* what;
        bool rows;
        bool cells;
        std::vector<std::string> notes;
        // The first move of the keys after it.
        uint16_t code;
        std::vector<std::string> keyed;
    };
    const NumberCase cases[] = {
        {"rows",
         true,
         false,
         {"selectionChange row 3", "rowPress 3 -"},
         key::RIGHT,
         {"selectionChange column 0"}},
        {"rows and cells",
         true,
         true,
         {"selectionChange row 3", "rowPress 3 -"},
         key::RIGHT,
         {"selectionChange cell 3 0"}},
        {"cells only", false, true, {"rowPress 3 -"}, key::DOWN, {"selectionChange cell 0 0"}},
    };
    for (const NumberCase& c : cases) {
        Grid g;
        const bool rows = c.rows;
        const bool cells = c.cells;
        g.more = [rows, cells](DataTableProps& props) {
            props.row_header = Prop<std::optional<bool>>(true);
            props.row_selectable = Prop<bool>(rows);
            props.cell_selectable = Prop<bool>(cells);
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << c.what;
        const auto number = grid_support::row_number_of(stage, 3);
        ASSERT_TRUE(number.has_value()) << c.what;
        // The number column is 40 points wide: the digits "4" sit at its end, the press at its start.
        EXPECT_EQ(number->frame.x, 16) << c.what;
        EXPECT_EQ(number->frame.width, 40) << c.what;
        ASSERT_TRUE(stage.press(float(number->frame.x + 6), float(number->frame.y + 16))) << c.what;
        ASSERT_TRUE(stage.release(float(number->frame.x + 6), float(number->frame.y + 16))) << c.what;
        EXPECT_EQ(stage.notes(), c.notes) << c.what;
        // The row tells assistive software it is selected; none of its cells is.
        const auto views = stage.views();
        for (const WidgetView& v : views) {
            if (v.hidden || v.frame.y != number->frame.y) continue;
            if (v.test_id && v.test_id->rfind("row:", 0) == 0) {
                EXPECT_EQ(v.access.state.selected, c.rows) << c.what << " " << *v.test_id;
            }
            if (v.test_id == std::optional<std::string>("cell")) {
                EXPECT_FALSE(v.access.state.selected) << c.what;
            }
        }
        stage.clear_notes();
        ASSERT_TRUE(stage.key(c.code)) << c.what;
        EXPECT_EQ(stage.notes(), c.keyed) << c.what;
    }
}

// The keys of a focused table where the column and cell walks meet their ends, with looping on and
// off; a move that would keep the selection says nothing.
TEST(DataTablePaths, KeysInColumnAndCellModesAtTheirEnds) {
    struct Key {
        uint16_t code;
        uint32_t modifiers;
        std::vector<std::string> notes;
    };
    struct Mode {
        const char* what;
        bool cells;
        bool looping;
        // The first press: a point of the window, and what it selected.
        float x, y;
        std::string pressed;
        std::vector<Key> keys;
    };
    const float title = 16 + 16;
    const Mode modes[] = {
        {"columns, looping",
         false,
         true,
         16 + 120,
         title,
         "selectionChange column 1",
         {{key::RIGHT, 0, {"selectionChange column 2"}},
          {key::RIGHT, 0, {"selectionChange column 3"}},
          {key::RIGHT, 0, {"selectionChange column 0"}},
          {key::LEFT, 0, {"selectionChange column 3"}},
          {key::HOME, 0, {"selectionChange column 0"}},
          {key::TAB, modifier::SHIFT, {"selectionChange column 3"}},
          {key::TAB, 0, {"selectionChange column 0"}},
          {key::END, 0, {"selectionChange column 3"}},
          {key::PAGE_DOWN, 0, {"selectionChange row 0"}},
          {key::PAGE_DOWN, 0, {"selectionChange row 6"}},
          {key::PAGE_UP, 0, {"selectionChange row 0"}},
          {key::PAGE_UP, 0, NONE}}},
        {"columns, not looping",
         false,
         false,
         16 + 350,
         title,
         "selectionChange column 3",
         {{key::RIGHT, 0, NONE},
          {key::TAB, 0, NONE},
          {key::END, 0, NONE},
          {key::LEFT, 0, {"selectionChange column 2"}},
          {key::HOME, 0, {"selectionChange column 0"}},
          {key::LEFT, 0, NONE},
          {key::TAB, modifier::SHIFT, NONE},
          {key::END, 0, {"selectionChange column 3"}},
          {key::UP, 0, {"selectionChange row 0"}},
          {key::UP, 0, NONE}}},
        {"cells, looping",
         true,
         true,
         16 + 30,
         row_y(0),
         "selectionChange cell 0 0",
         {{key::UP, 0, {"selectionChange cell 39 0"}},
          {key::LEFT, 0, {"selectionChange cell 39 3"}},
          {key::DOWN, 0, {"selectionChange cell 0 3"}},
          {key::RIGHT, 0, {"selectionChange cell 0 0"}},
          {key::TAB, modifier::SHIFT, {"selectionChange cell 0 3"}},
          {key::PAGE_UP, 0, NONE},
          {key::PAGE_DOWN, 0, {"selectionChange cell 6 3"}}}},
        {"cells, not looping",
         true,
         false,
         16 + 30,
         row_y(0),
         "selectionChange cell 0 0",
         {{key::UP, 0, NONE},
          {key::LEFT, 0, NONE},
          {key::TAB, modifier::SHIFT, NONE},
          {key::HOME, 0, NONE},
          {key::END, 0, {"selectionChange cell 0 3"}},
          {key::RIGHT, 0, NONE},
          {key::TAB, 0, NONE},
          {key::PAGE_DOWN, 0, {"selectionChange cell 6 3"}},
          {key::UP, 0, {"selectionChange cell 5 3"}},
          {key::PAGE_UP, 0, {"selectionChange cell 0 3"}},
          {key::PAGE_UP, 0, NONE}}},
    };
    for (const Mode& mode : modes) {
        Grid g;
        const bool cells = mode.cells;
        const bool looping = mode.looping;
        g.more = [cells, looping](DataTableProps& props) {
            props.cell_selectable = Prop<bool>(cells);
            props.loop_selection = Prop<bool>(looping);
            // The row numbers would take the place of the first column.
            props.row_header = Prop<std::optional<bool>>(false);
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << mode.what;
        ASSERT_TRUE(stage.press(mode.x, mode.y));
        ASSERT_TRUE(stage.release(mode.x, mode.y));
        ASSERT_FALSE(stage.notes().empty()) << mode.what;
        EXPECT_EQ(stage.notes().front(), mode.pressed) << mode.what;
        for (const Key& k : mode.keys) {
            stage.clear_notes();
            ASSERT_TRUE(stage.key(k.code, k.modifiers));
            EXPECT_EQ(stage.notes(), k.notes) << mode.what << ": key " << k.code << " " << k.modifiers;
        }
    }
}

// "mod" is Command on Apple's systems and Control elsewhere: "mod+c" copies the selection and the
// other key with "c" does not; with `selectOnModifierPress` off a press holding Command (the
// primary modifier on Apple's systems) only reports the press, while elsewhere it selects; one
// holding Shift only reports it everywhere. (A Control-click is the host's secondary click, a
// context menu, on every system.)
TEST(DataTablePaths, ModIsCommandOnApplesSystemsAndControlElsewhere) {
    struct ModCase {
        const char* what;
        OsKind os;
        Idiom idiom;
        bool apple;
    };
    const ModCase cases[] = {
        {"the Linux desktop", OsKind::Linux, Idiom::Desktop, false},
        {"a Mac", OsKind::Macos, Idiom::Mac, true},
        {"an iPhone", OsKind::Ios, Idiom::Phone, true},
        {"an Android phone", OsKind::Android, Idiom::Phone, false},
    };
    for (const ModCase& c : cases) {
        Grid g;
        g.more = [](DataTableProps& props) { props.select_on_modifier_press = Prop<bool>(false); };
        WidgetStage stage(g.build(), {.width = 400, .height = 280, .os = c.os, .idiom = c.idiom});
        ASSERT_TRUE(stage.started()) << c.what;
        ASSERT_TRUE(stage.press(16 + 120, row_y(3)));
        ASSERT_TRUE(stage.release(16 + 120, row_y(3)));
        const uint32_t mod = c.apple ? modifier::COMMAND : modifier::CONTROL;
        ASSERT_TRUE(stage.key(key::C, c.apple ? modifier::CONTROL : modifier::COMMAND));
        EXPECT_EQ(grid_support::clipboard(stage), "") << c.what;
        ASSERT_TRUE(stage.key(key::C, mod));
        EXPECT_NE(grid_support::clipboard(stage).find("3\tItem 3\t11.1\t"), std::string::npos) << c.what;
        stage.clear_notes();
        ASSERT_TRUE(grid_support::click_with(stage, 16 + 120, row_y(5), modifier::COMMAND));
        if (c.apple)
            EXPECT_EQ(stage.notes(), (std::vector<std::string>{"rowPress 5 1 command"})) << c.what;
        else
            EXPECT_EQ(stage.notes(),
                      (std::vector<std::string>{"selectionChange row 5", "rowPress 5 1 command"}))
                << c.what;
        // Shift is a modifier on every system.
        stage.clear_notes();
        ASSERT_TRUE(grid_support::click_with(stage, 16 + 120, row_y(4), modifier::SHIFT));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{"rowPress 4 1 shift"})) << c.what;
    }
}

// "mod+c" copies what is selected, as a text that splits back into its cells: a column's cells one
// to a line (all 40 rows, mounted or not), a cell's text alone.
TEST(DataTablePaths, ModCCopiesAColumnOrACell) {
    struct CopyCase {
        const char* what;
        bool cells;
        float x, y;
        std::string copied;
    };
    std::string column;
    for (int i = 0; i < 40; ++i) column += fmt::format("{}Item {}", i ? "\n" : "", i);
    const CopyCase cases[] = {
        {"a column", false, 16 + 120, 16 + 16, column},
        {"a cell", true, 16 + 120, row_y(2), "Item 2"},
        {"an empty cell", true, 16 + 350, row_y(2), ""},
    };
    for (const CopyCase& c : cases) {
        Grid g;
        const bool cells = c.cells;
        g.more = [cells](DataTableProps& props) {
            props.cell_selectable = Prop<bool>(cells);
            props.row_header = Prop<std::optional<bool>>(false);
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << c.what;
        ASSERT_TRUE(stage.press(c.x, c.y));
        ASSERT_TRUE(stage.release(c.x, c.y));
        ASSERT_TRUE(stage.key(key::C, modifier::CONTROL));
        const std::string copied = grid_support::clipboard(stage);
        const size_t text = copied.find(": ");
        ASSERT_NE(text, std::string::npos) << c.what << ": " << copied;
        EXPECT_EQ(copied.substr(text + 2), c.copied) << c.what;
    }
}

const WidgetStageOptions PHONE{.width = 400, .height = 280, .os = OsKind::Ios, .idiom = Idiom::Phone};

// On a touch host the rows scroll point for point however long the table is (the native position
// maps through anchors), and no strip is drawn under overflowing columns: the grid scrolls sideways
// under the finger. 640 points are 20 rows of 32; the Linux desktop maps its scroller uniformly
// over the whole range instead (row 42 of 200,000).
TEST(DataTablePaths, OnATouchHostRowsScrollPointForPointWithoutAStrip) {
    Grid g;
    g.rows = 200'000;
    WidgetStage stage(g.build(), PHONE);
    ASSERT_TRUE(stage.started());
    // The four columns (480 points) overflow the 360-point table.
    EXPECT_FALSE(stage.view("data-table-scrollbar").has_value()) << stage.listing();
    EXPECT_FALSE(stage.view("data-table-proportional-scrollbar").has_value());
    ASSERT_TRUE(stage.app().wheel(16 + 100, 16 + 32 + 100, 0, -640));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(grid_support::top_row(stage), std::optional<uint64_t>(20));
    // At rest the anchor moves to where the rows are, and they stay.
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(500)));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(grid_support::top_row(stage), std::optional<uint64_t>(20));
    ASSERT_TRUE(stage.app().wheel(16 + 100, 16 + 32 + 100, 0, -32));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(grid_support::top_row(stage), std::optional<uint64_t>(21));
    // Sideways the grid itself scrolls.
    ASSERT_TRUE(stage.app().wheel(16 + 200, 16 + 32 + 50, -50, 0));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.view("head:name")->frame.x, 16 + 70 - 50);
}

// One line of the table's text in the character-cell host, as its metrics give it: "0" in the
// table's font (the system face at 14 points).
float cell_line(WidgetStage& stage) {
    float line = 0;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        const auto m = kiv_core::element::ambient::text_metrics(geometry::font_css(std::nullopt, 14), "0");
        line = m.ascent + m.descent;
    });
    return line;
}

// The text of the sort mark of a column.
std::string sort_mark(const WidgetStage& stage, const std::string& key) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].test_id == std::optional<std::string>("sort:" + key))
            return grid_support::text_at(views, i);
    return "(no mark)";
}

// In a character-cell host every row and the header are one line of text tall whatever
// `rowHeight` and `headerHeight` say; the sort marks are glyphs ("↕" unsorted, "▲" ascending, "▼"
// descending); Tab and Shift-Tab are left to move focus while the arrows still move the selection.
TEST(DataTablePaths, InACharacterCellHostRowsAreOneLineAndTabIsLeftToFocus) {
    Grid g;
    g.more = [](DataTableProps& props) {
        props.row_height = Prop<Points>(Points(50));
        props.header_height = Prop<std::optional<Points>>(Points(44));
    };
    WidgetStage stage(g.build(), {.width = 400, .height = 280, .idiom = Idiom::Terminal});
    ASSERT_TRUE(stage.started());
    const float line = cell_line(stage);
    ASSERT_GT(line, 0);
    const auto head = stage.view("head:name");
    ASSERT_TRUE(head.has_value());
    EXPECT_NEAR(head->frame.height, line, 1);
    const auto rows = grid_support::shown_rows(stage);
    ASSERT_TRUE(rows.count(0) && rows.count(10));
    EXPECT_NEAR(rows.at(0), 16 + line, 1);
    EXPECT_NEAR(rows.at(10) - rows.at(0), 10 * line, 1);
    EXPECT_EQ(sort_mark(stage, "id"), "\u2195");
    EXPECT_EQ(sort_mark(stage, "name"), "\u2195");
    ASSERT_TRUE(stage.click("sort:name"));
    EXPECT_EQ(sort_mark(stage, "name"), "\u25b2");
    ASSERT_TRUE(stage.click("sort:name"));
    EXPECT_EQ(sort_mark(stage, "name"), "\u25bc");
    EXPECT_EQ(sort_mark(stage, "id"), "\u2195");
    EXPECT_EQ(stage.notes(),
              (std::vector<std::string>{"sortChange name ascending", "sortChange name descending"}));
    stage.clear_notes();
    // Row 2, then the keys.
    ASSERT_TRUE(stage.press(16 + 120, float(rows.at(2) + line / 2)));
    ASSERT_TRUE(stage.release(16 + 120, float(rows.at(2) + line / 2)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange row 2", "rowPress 2 1"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.tab(true));
    EXPECT_EQ(stage.notes(), NONE);
    ASSERT_TRUE(stage.key(key::RIGHT));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange column 0"}));
}

// A table in a vertical scroll view with bands above and below: a wheel the table's rows can take
// moves the rows and not the view; once the rows are at their end the next wheel reaches the view,
// while a wheel back up goes to the rows again. A sideways wheel scrolls the table's columns.
TEST(DataTablePaths, AWheelTheTableCannotTakeReachesTheScrollViewAroundIt) {
    Grid g;
    g.rows = 20;
    WidgetStage stage(
        [g](const Notes& notes) {
            builder::ElNode content = builder::View().app_class(SharedString("flex-col")).into_element();
            content.children.push_back(
                builder::View().app_class(SharedString("h-[40px] w-[360px]")).into_element());
            content.children.push_back(g.element(notes));
            content.children.push_back(
                builder::View().app_class(SharedString("h-[400px] w-[360px]")).into_element());
            return kiv_core::element::host::Scroll()
                .test_id("outer")
                .app_class(SharedString("w-[380px] h-[300px]"))
                .child(std::move(content))
                .into_element();
        },
        {.width = 420, .height = 340});
    ASSERT_TRUE(stage.started());
    const auto outer_y = [&stage]() -> double {
        const auto views = stage.views();
        for (size_t i = 0; i + 1 < views.size(); ++i)
            if (views[i].test_id == std::optional<std::string>("outer"))
                return views[i + 1].frame.y - views[i].frame.y;
        return 1;
    };
    // The first row's top, from the body's top: minus the rows' scroll.
    const auto rows_y = [&stage]() -> double {
        const auto hit = stage.view("dt-hit");
        const auto rows = grid_support::shown_rows(stage);
        if (!hit || rows.empty()) return 1;
        return rows.begin()->second - double(rows.begin()->first) * 32 - hit->frame.y;
    };
    // Over the table's body (it starts at 16 + 40 + 32) all along.
    const float x = 16 + 120;
    const float y = 16 + 40 + 32 + 40;
    const auto wheel = [&](double dx, double dy) {
        // A pause between gestures: wheel steps close together stay with the view that took them.
        return stage.app().advance(kiv_core::time::Duration::from_millis(300)) &&
               stage.app().wheel(x, y, dx, dy) && stage.app().settle();
    };
    // 20 rows of 32 points in a body of 208: the rows scroll 432 points.
    ASSERT_TRUE(wheel(0, -200));
    EXPECT_EQ(rows_y(), -200);
    EXPECT_EQ(outer_y(), 0);
    ASSERT_TRUE(wheel(0, -300));
    EXPECT_EQ(rows_y(), -432);
    EXPECT_EQ(outer_y(), 0);
    ASSERT_TRUE(wheel(0, -100));
    EXPECT_EQ(rows_y(), -432);
    EXPECT_EQ(outer_y(), -100);
    ASSERT_TRUE(wheel(0, 50));
    EXPECT_EQ(rows_y(), -382);
    EXPECT_EQ(outer_y(), -100);
    ASSERT_TRUE(wheel(-40, 0));
    EXPECT_EQ(stage.view("head:name")->frame.x, 16 + 70 - 40);
    EXPECT_EQ(outer_y(), -100);
}

// The grid's frame as the stage's listing shows it, kept to its structure: the body and its regions
// (the row numbers, the fixed-left columns, the scrolling middle, the fixed-right columns), their
// inner layers and the lines at the fixed edges; the row-number slots with the number each shows;
// the header's regions, the corner over the row numbers and the titles. Cells and the rows of the
// other regions are left out (their slots mirror the row numbers'), as are the ids.
std::string grid_structure(const WidgetStage& stage) {
    const auto views = stage.views();
    int grid = -1;
    std::string out;
    // A run of row-number slots or of titles, read top to bottom and left to right: which slot
    // shows which row or column is the windows' business, not the listing's.
    std::vector<std::pair<std::pair<double, double>, std::string>> run;
    const auto flush = [&] {
        std::sort(run.begin(), run.end());
        for (const auto& [at, line] : run) out += line;
        run.clear();
    };
    for (size_t i = 0; i < views.size(); ++i) {
        const WidgetView& v = views[i];
        if (grid < 0) {
            if (v.access.label && v.access.label->view() == "Stock") grid = v.depth;
            continue;
        }
        if (v.depth <= grid) break;
        const int level = v.depth - grid - 2;
        if (level < 0) continue;
        const bool number = v.test_id == std::optional<std::string>("rownum");
        const bool title = v.test_id && v.test_id->rfind("head:", 0) == 0;
        if (level > 2 && !number && !title) continue;
        // Of the hit layer and the strip only the scrollers themselves.
        if (level > 0) {
            bool inside = false;
            for (size_t k = i; k-- > 0;)
                if (views[k].depth == grid + 2) {
                    inside = views[k].test_id == std::optional<std::string>("dt-hit") ||
                             views[k].test_id == std::optional<std::string>("data-table-scrollbar");
                    break;
                }
            if (inside) continue;
        }
        std::string line = fmt::format("{:{}}", "", level * 2);
        if (v.test_id) line += fmt::format("[{}] ", *v.test_id);
        line += fmt::format("{},{} {}x{}", v.frame.x, v.frame.y, v.frame.width, v.frame.height);
        if (v.hidden) line += " hidden";
        if (number || title) line += fmt::format(" \"{}\"", grid_support::text_at(views, i));
        line += '\n';
        if (number || title) {
            run.emplace_back(std::pair(v.frame.y, v.frame.x), std::move(line));
            continue;
        }
        flush();
        out += line;
    }
    flush();
    return out;
}

// The listing of a table with row numbers, "id" fixed at the left and "note" at the right, 96
// points of body (three rows): the body's four regions (middle, left, right, row numbers, in the
// order they are drawn), each a clip with an inner layer placed from the row window's base, the
// two edge lines (the left one the last point of the left region, the right one the first of the
// right region), the hit layer, the header's three regions and the corner, the strip under the
// overflowing middle and the overlay layer. Scrolling moves the inner layers and hands the row
// slots new rows (seven slots at rest, eleven once the rows move: the window's overscan below and
// above); a sideways scroll moves only the middle's layer and titles. Every line is
// "[test id] x,y widthxheight" in the window.
TEST(DataTablePaths, TheListingShowsRegionsEdgesCornerAndSlotsAsItScrolls) {
    Grid g;
    g.rows = 1000;
    g.height = 128;
    g.columns = grid_support::stock_columns(ColumnFixed::Left, ColumnFixed::Right);
    g.more = [](DataTableProps& props) { props.row_header = Prop<std::optional<bool>>(true); };
    WidgetStage stage(g.build(), {.width = 400, .height = 200});
    ASSERT_TRUE(stage.started());
    // The header shared by the first two listings.
    const std::string header = R"(16,16 360x32
  138,16 78x32
    138,16 480x32
      [head:name] 138,16 140x32 "Name"
      [head:score] 278,16 110x32 "Score"
  68,16 70x32
    68,16 480x32
      [head:id] 68,16 70x32 "ID"
  216,16 160x32
    216,16 480x32
      [head:note] 216,16 160x32 "Note"
  16,16 52x32
[data-table-scrollbar] 16,132 360x12
16,48 360x96
)";
    EXPECT_EQ(grid_structure(stage), R"(16,48 360x96
  138,48 78x96
    138,48 250x0
  68,48 70x96
    68,48 70x0
  216,48 160x96
    216,48 160x0
  16,48 52x96
    16,48 52x0
      [rownum] 16,48 52x32 "1"
      [rownum] 16,80 52x32 "2"
      [rownum] 16,112 52x32 "3"
      [rownum] 16,144 52x32 "4"
      [rownum] 16,176 52x32 "5"
      [rownum] 16,208 52x32 "6"
      [rownum] 16,240 52x32 "7"
  137,48 1x96
  216,48 1x96
[dt-hit] 16,48 360x96
)" + header);
    // Twenty rows down: rows 20 to 22 in view (numbered 21 to 23), 16 to 26 mounted.
    ASSERT_TRUE(stage.app().wheel(16 + 150, 16 + 32 + 40, 0, -32 * 20));
    ASSERT_TRUE(stage.app().settle());
    const std::string scrolled_body = R"(  68,48 70x96
    68,-592 70x0
  216,48 160x96
    216,-592 160x0
  16,48 52x96
    16,-592 52x0
      [rownum] 16,-80 52x32 "17"
      [rownum] 16,-48 52x32 "18"
      [rownum] 16,-16 52x32 "19"
      [rownum] 16,16 52x32 "20"
      [rownum] 16,48 52x32 "21"
      [rownum] 16,80 52x32 "22"
      [rownum] 16,112 52x32 "23"
      [rownum] 16,144 52x32 "24"
      [rownum] 16,176 52x32 "25"
      [rownum] 16,208 52x32 "26"
      [rownum] 16,240 52x32 "27"
  137,48 1x96
  216,48 1x96
[dt-hit] 16,48 360x96
)";
    EXPECT_EQ(grid_structure(stage),
              "16,48 360x96\n  138,48 78x96\n    138,-592 250x0\n" + scrolled_body + header);
    // Fifty points sideways: the middle's layer and its titles move, clipped by their regions.
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(300)));
    ASSERT_TRUE(stage.app().wheel(16 + 150, 16 + 32 + 40, -50, 0));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(grid_structure(stage),
              "16,48 360x96\n  138,48 78x96\n    88,-592 250x0\n" + scrolled_body + R"(16,16 360x32
  138,16 78x32
    88,16 480x32
      [head:name] 88,16 140x32 "Name"
      [head:score] 228,16 110x32 "Score"
  68,16 70x32
    68,16 480x32
      [head:id] 68,16 70x32 "ID"
  216,16 160x32
    216,16 480x32
      [head:note] 216,16 160x32 "Note"
  16,16 52x32
[data-table-scrollbar] 16,132 360x12
16,48 360x96
)");
}

}  // namespace
}  // namespace kiv_base::data_table::paths_test
