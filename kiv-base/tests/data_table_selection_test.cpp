// Keyboard steps in row, column and cell modes with looping on and off, pages, the clamp that
// drops a selection no longer allowed or in range, the host's requests with their warnings, the
// press rules and the offset that reveals a column.

#include "kiv-base/data_table/selection.h"
#include "kiv-base/tests/controls_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kiv_base::data_table::selection {
namespace {

std::string dt_sel_text(const std::optional<Selected>& s) {
    if (!s) return "-";
    switch (s->kind) {
        case Selected::Kind::Row: return "r" + std::to_string(s->row);
        case Selected::Kind::Column: return "c" + std::to_string(s->column);
        case Selected::Kind::Cell: return std::to_string(s->row) + ":" + std::to_string(s->column);
        default: return "none";
    }
}

struct DtNavCase {
    const char* mode;  // r, c, rc, cell flags as letters: R row, C column, X cell
    Selected from;
    KeyMove move;
    bool looping;
    const char* to;
};

Nav dt_nav(const char* mode, bool looping) {
    Nav nav;
    // Display order 4, 2, 0 of selectable columns (1 and 3 are not selectable).
    nav.columns = {4, 2, 0};
    nav.rows = 10;
    nav.page = 3;
    const std::string m = mode;
    nav.row = m.find('R') != std::string::npos;
    nav.column = m.find('C') != std::string::npos;
    nav.cell = m.find('X') != std::string::npos;
    nav.looping = looping;
    return nav;
}

TEST(DataTableKeys, StepThroughRowsColumnsAndCells) {
    using K = KeyMove;
    const Selected none = Selected::none();
    const DtNavCase cases[] = {
        // Row mode.
        {"RC", Selected::of_row(9), K::Down, true, "r0"},
        {"RC", Selected::of_row(9), K::Down, false, "r9"},
        {"RC", Selected::of_row(0), K::Up, true, "r9"},
        {"RC", Selected::of_row(0), K::Up, false, "r0"},
        {"RC", Selected::of_row(4), K::PageUp, true, "r1"},
        {"RC", Selected::of_row(2), K::PageUp, true, "r0"},
        {"RC", Selected::of_row(8), K::PageDown, true, "r9"},
        {"RC", Selected::of_row(4), K::Home, true, "r0"},
        {"RC", Selected::of_row(4), K::End, true, "r9"},
        {"RC", Selected::of_row(40), K::Up, true, "r8"},  // a row past the end counts as the last
        {"RC", Selected::of_row(4), K::Right, true, "c4"},
        {"R", Selected::of_row(4), K::Right, true, "-"},
        // From nothing.
        {"RC", none, K::Down, true, "r0"},
        {"RC", none, K::Up, true, "r0"},
        {"RC", none, K::PageDown, true, "r0"},
        {"RC", none, K::Home, true, "r0"},
        {"RC", none, K::End, true, "r9"},
        {"RC", none, K::Right, true, "c4"},
        {"C", none, K::Left, true, "c4"},
        {"C", none, K::End, true, "c0"},
        {"C", none, K::Down, true, "-"},
        {"RCX", none, K::End, true, "0:4"},
        {"RCX", none, K::Left, true, "0:4"},
        // Column mode: unselectable columns are skipped, looping wraps.
        {"RC", Selected::of_column(4), K::Right, true, "c2"},
        {"RC", Selected::of_column(0), K::Right, true, "c4"},
        {"RC", Selected::of_column(0), K::Right, false, "c0"},
        {"RC", Selected::of_column(4), K::Left, true, "c0"},
        {"RC", Selected::of_column(4), K::Left, false, "c4"},
        {"RC", Selected::of_column(2), K::Home, true, "c4"},
        {"RC", Selected::of_column(2), K::End, true, "c0"},
        {"RC", Selected::of_column(3), K::Right, true, "c4"},  // not selectable: from the start
        {"RC", Selected::of_column(2), K::Down, true, "r0"},
        {"RC", Selected::of_column(2), K::End, true, "c0"},
        {"C", Selected::of_column(2), K::Down, true, "-"},
        {"RCX", Selected::of_column(2), K::Down, true, "0:2"},
        // Cell mode.
        {"RCX", Selected::of_cell(3, 2), K::Right, true, "3:0"},
        {"RCX", Selected::of_cell(3, 0), K::Right, true, "3:4"},
        {"RCX", Selected::of_cell(3, 0), K::Right, false, "3:0"},
        {"RCX", Selected::of_cell(3, 4), K::Left, true, "3:0"},
        {"RCX", Selected::of_cell(3, 4), K::Left, false, "3:4"},
        {"RCX", Selected::of_cell(3, 2), K::Home, true, "3:4"},
        {"RCX", Selected::of_cell(3, 2), K::End, true, "3:0"},
        {"RCX", Selected::of_cell(9, 2), K::Down, true, "0:2"},
        {"RCX", Selected::of_cell(9, 2), K::Down, false, "9:2"},
        {"RCX", Selected::of_cell(0, 2), K::Up, true, "9:2"},
        {"RCX", Selected::of_cell(0, 2), K::Up, false, "0:2"},
        {"RCX", Selected::of_cell(5, 2), K::PageUp, true, "2:2"},
        {"RCX", Selected::of_cell(8, 2), K::PageDown, true, "9:2"},
        {"RCX", Selected::of_cell(5, 3), K::Down, true, "6:4"},  // an unselectable column has no slot
        {"RCX", Selected::of_cell(5, 3), K::Right, true, "5:4"},
        {"RCX", Selected::of_cell(5, 3), K::End, true, "5:0"},
        {"RCX", Selected::of_row(5), K::Right, true, "5:4"},
        {"RCX", Selected::of_row(5), K::Down, true, "r6"},
        {"CX", Selected::of_row(5), K::Down, true, "6:4"},
        // A cell left over after cells were turned off moves as rows.
        {"RC", Selected::of_cell(5, 2), K::Down, true, "r0"},
        {"RC", Selected::of_cell(5, 2), K::Right, true, "c4"},
    };
    for (const DtNavCase& c : cases) {
        const Nav nav = dt_nav(c.mode, c.looping);
        EXPECT_EQ(dt_sel_text(nav.step(c.from, c.move)), c.to)
            << c.mode << " from " << dt_sel_text(c.from) << " move " << static_cast<int>(c.move)
            << (c.looping ? " looping" : "");
    }
    // An empty table moves nowhere.
    Nav empty = dt_nav("RCX", true);
    empty.rows = 0;
    for (const KeyMove m : {K::Up, K::Down, K::Home, K::End, K::Left}) {
        EXPECT_EQ(empty.step(none, m), std::nullopt);
        EXPECT_EQ(empty.step(Selected::of_row(0), m), std::nullopt);
    }
    Nav columnless = dt_nav("CX", true);
    columnless.columns.clear();
    EXPECT_EQ(columnless.step(none, K::Right), std::nullopt);
    EXPECT_EQ(columnless.step(Selected::of_column(1), K::Right), std::nullopt);
}

TEST(DataTableKeys, PageByTheBody) {
    EXPECT_EQ(page_rows(300, 32), 9u);
    EXPECT_EQ(page_rows(20, 32), 1u);
    EXPECT_EQ(page_rows(0, 32), 1u);
    EXPECT_EQ(page_rows(std::nan(""), 32), 1u);
    EXPECT_EQ(page_rows(1e30, 1), 4294967295u);
}

TEST(DataTableSelectionRules, ClampWhatIsNoLongerAllowedOrThere) {
    const Selectable all{true, true, true};
    EXPECT_TRUE(survives(Selected::none(), Selectable{false, false, false}, 0, 0));
    EXPECT_TRUE(survives(Selected::of_row(4), all, 5, 0));
    EXPECT_FALSE(survives(Selected::of_row(5), all, 5, 3));
    EXPECT_FALSE(survives(Selected::of_row(1), Selectable{false, true, true}, 5, 3));
    EXPECT_TRUE(survives(Selected::of_column(2), all, 0, 3));
    EXPECT_FALSE(survives(Selected::of_column(3), all, 5, 3));
    EXPECT_FALSE(survives(Selected::of_cell(1, 1), Selectable{true, true, false}, 5, 3));
    EXPECT_FALSE(survives(Selected::of_cell(5, 1), all, 5, 3));
}

TEST(DataTableSelectionRules, CheckTheHostsRequests) {
    const Selectable rows_only{true, false, false};
    struct DtHostCase {
        std::optional<DataTableSelection> asked;
        Selectable kinds;
        const char* result;
        const char* warning;
    };
    const DtHostCase cases[] = {
        {DataTableSelection{5, std::nullopt}, rows_only, "-", "DataTable.select: row 5 out of range (the table has 5)"},
        {DataTableSelection{2, 9}, Selectable{true, true, true}, "-",
         "DataTable.select: column 9 out of range (the table has 3)"},
        {DataTableSelection{7, 9}, Selectable{true, true, true}, "-",
         "DataTable.select: row 7 out of range (the table has 5)"},
        {DataTableSelection{std::nullopt, 1}, rows_only, "none", ""},
        {std::nullopt, rows_only, "none", ""},
        {DataTableSelection{}, rows_only, "none", ""},
        {DataTableSelection{2, std::nullopt}, rows_only, "r2", ""},
        {DataTableSelection{2, 1}, rows_only, "none", ""},
        {DataTableSelection{2, 1}, Selectable{false, false, true}, "2:1", ""},
    };
    for (const DtHostCase& c : cases) {
        const HostSelection made = host_selection(c.asked, c.kinds, 5, 3);
        EXPECT_EQ(dt_sel_text(made.selected), c.result);
        EXPECT_EQ(made.warning, c.warning);
    }
}

TEST(DataTableSelectionRules, SelectByPresses) {
    kiv_base::testing::ScriptValues js;
    const DataTableColumns columns = *kiv_core::element::value::from_js<DataTableColumns>(
        js.in(R"([{"key":"a"},{"key":"b","selectable":false},{"key":"c"}])"));
    struct DtPressCase {
        Selectable kinds;
        bool on_modifier;
        bool header_shown;
        Selected current;
        RowPress press;
        const char* result;
    };
    const Selectable cells{true, true, true};
    const Selectable rows{true, true, false};
    const DtPressCase cases[] = {
        {cells, true, false, Selected::none(), {3, 0, 1, false}, "3:0"},
        {cells, true, false, Selected::of_cell(3, 0), {3, 0, 1, false}, "r3"},  // the selected cell again
        {cells, true, false, Selected::of_cell(3, 0), {3, 0, 2, false}, "3:0"},  // a double press never promotes
        {cells, true, true, Selected::of_cell(3, 0), {3, 0, 1, false}, "3:0"},   // row header shown
        {cells, false, false, Selected::of_cell(3, 0), {3, 0, 1, true}, "3:0"},  // modifier held
        {Selectable{false, true, true}, true, false, Selected::of_cell(3, 0), {3, 0, 1, false}, "3:0"},
        {cells, true, false, Selected::none(), {3, 1, 1, false}, "-"},  // column not selectable
        {cells, true, false, Selected::none(), {3, std::nullopt, 1, false}, "r3"},  // row-number column
        {rows, true, false, Selected::none(), {3, 1, 1, false}, "r3"},
        {rows, false, false, Selected::none(), {3, 1, 1, true}, "-"},
        {Selectable{false, true, false}, true, false, Selected::none(), {3, 1, 1, false}, "-"},
    };
    for (const DtPressCase& c : cases) {
        const PressRules rules{c.kinds, c.on_modifier, c.header_shown, &columns};
        EXPECT_EQ(dt_sel_text(press_selection(rules, c.current, c.press)), c.result)
            << dt_sel_text(c.current) << " press " << c.press.row;
    }
    const PressRules rules{rows, true, false, &columns};
    EXPECT_EQ(dt_sel_text(header_selection(rules, 0)), "c0");
    EXPECT_EQ(dt_sel_text(header_selection(rules, 1)), "-");
    EXPECT_EQ(dt_sel_text(header_selection(rules, 8)), "c8");
    EXPECT_EQ(dt_sel_text(header_selection(PressRules{Selectable{true, false, false}, true, false, &columns}, 0)), "-");
}

TEST(DataTableSelectionRules, RevealAColumnByTheLeastScroll) {
    struct DtRevealCase {
        double x, w, s, v, to;
    };
    const DtRevealCase cases[] = {
        {100, 50, 200, 300, 100},  // left of the view
        {250, 50, 200, 300, 200},  // inside
        {480, 50, 200, 300, 230},  // right of the view
        {600, 400, 200, 300, 600},  // wider than the view: its left edge
    };
    for (const DtRevealCase& c : cases) EXPECT_EQ(reveal_offset(c.x, c.w, c.s, c.v), c.to) << c.x;
}

}  // namespace
}  // namespace kiv_base::data_table::selection
