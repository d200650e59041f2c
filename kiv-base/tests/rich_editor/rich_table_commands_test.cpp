// The table commands: rows, columns, merging, splitting, headers, cell attributes, moving between
// cells, repair, cell selections, moving rows and columns, widths and heights, inserting tables, the
// table keys of the starter plugins, and the named commands with their argument messages.

#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/tables/commands.h"
#include "kiv-base/tests/rich_editor/rich_table_support.h"

#include <gtest/gtest.h>

namespace rich_table_test {
namespace {

namespace rtc = kiv_base::rich_editor::tables::commands;
using rcs::Selection;

const TableRows kTableTwoByTwo = {{"a", "b"}, {"c", "d"}};

// The table after a command, or "false" when it does not apply (dry run and real run agree).
std::string table_after(const rc::CommandFn& command, const rcs::EditorState& state) {
    const RcOutcome out = rc_run(command, state);
    EXPECT_EQ(out.dry, out.real);
    if (!out.real) {
        EXPECT_EQ(out.handed, 0u);
        return "false";
    }
    auto table = out.after->doc().node_at(kTablePos);
    if (!table || rt::table_role(table->type()) != rt::TableRole::Table) return "no table: " + out.doc;
    return table_text(*table);
}

TEST(RichTableCommands, RowsColumnsMergingSplittingAndHeaders) {
    struct StructureRow {
        const char* what;
        TableRows rows;
        // A cursor in a cell (row, index), or a cell selection (r1, i1)-(r2, i2).
        std::vector<size_t> at;
        rc::CommandFn command;
        const char* table;
    };
    const TableRows header = {{"*a", "*b"}, {"c", "d"}};
    const StructureRow rows[] = {
        {"column before b", kTableTwoByTwo, {0, 1}, rtc::add_column_before(), "a _ b | c _ d"},
        {"column after a", kTableTwoByTwo, {0, 0}, rtc::add_column_after(), "a _ b | c _ d"},
        {"column after b", kTableTwoByTwo, {0, 1}, rtc::add_column_after(), "a b _ | c d _"},
        {"column in a header row", header, {0, 0}, rtc::add_column_after(), "*a *_ *b | c _ d"},
        {"column through a spanning cell", {{"a:2x1"}, {"c", "d"}}, {1, 0}, rtc::add_column_after(), "a:3x1 | c _ d"},
        {"delete column", kTableTwoByTwo, {0, 0}, rtc::delete_column(), "b | d"},
        {"delete every column", kTableTwoByTwo, {0, 0, 0, 1}, rtc::delete_column(), "false"},
        {"delete column under a span", {{"a:2x1"}, {"c", "d"}}, {1, 1}, rtc::delete_column(), "a | c"},
        {"row before c", kTableTwoByTwo, {1, 0}, rtc::add_row_before(), "a b | _ _ | c d"},
        {"row after d", kTableTwoByTwo, {1, 1}, rtc::add_row_after(), "a b | c d | _ _"},
        {"row under a header row", header, {0, 0}, rtc::add_row_after(), "*a *b | _ _ | c d"},
        {"row through a tall cell", {{"a:1x2", "b"}, {"d"}}, {0, 1}, rtc::add_row_after(), "a:1x3 b | _ | d"},
        {"delete row", kTableTwoByTwo, {0, 1}, rtc::delete_row(), "c d"},
        {"delete every row", kTableTwoByTwo, {0, 0, 1, 0}, rtc::delete_row(), "false"},
        {"merge all", kTableTwoByTwo, {0, 0, 1, 1}, rtc::merge_cells(), "abcd:2x2 | "},
        {"merge a row", kTableTwoByTwo, {0, 0, 0, 1}, rtc::merge_cells(), "ab:2x1 | c d"},
        {"merge at a cursor", kTableTwoByTwo, {0, 0}, rtc::merge_cells(), "false"},
        {"merge skips empty cells", {{"a", ""}, {"", "d"}}, {0, 0, 1, 1}, rtc::merge_cells(), "ad:2x2 | "},
        {"split", {{"a:2x1"}, {"c", "d"}}, {0, 0}, rtc::split_cell(), "a _ | c d"},
        {"split a tall cell", {{"a:1x2", "b"}, {"d"}}, {0, 0}, rtc::split_cell(), "a b | _ d"},
        {"split a plain cell", kTableTwoByTwo, {0, 0}, rtc::split_cell(), "false"},
        {"merge or split merges", kTableTwoByTwo, {0, 0, 1, 0}, rtc::merge_or_split(), "ac:1x2 b | d"},
        {"merge or split splits", {{"a:2x1"}, {"c", "d"}}, {0, 0}, rtc::merge_or_split(), "a _ | c d"},
        {"header row", kTableTwoByTwo, {1, 0}, rtc::toggle_header_row(), "*a *b | c d"},
        {"header row off", header, {1, 1}, rtc::toggle_header_row(), "a b | c d"},
        {"header column", kTableTwoByTwo, {0, 1}, rtc::toggle_header_column(), "*a b | *c d"},
        {"header cells", kTableTwoByTwo, {0, 1, 1, 1}, rtc::toggle_header_cell(), "a *b | c *d"},
        {"header cell at a cursor", header, {0, 0}, rtc::toggle_header_cell(), "a *b | c d"},
        {"next cell", kTableTwoByTwo, {0, 1}, rtc::go_to_next_cell(), "a b | c d"},
        {"next after the last", kTableTwoByTwo, {1, 1}, rtc::go_to_next_cell(), "false"},
        {"previous before the first", kTableTwoByTwo, {0, 0}, rtc::go_to_previous_cell(), "false"},
        {"attribute not declared", kTableTwoByTwo, {0, 0}, rtc::set_cell_attribute("background", Json("red")), "false"},
        {"attribute", kTableTwoByTwo, {0, 0, 0, 1}, rtc::set_cell_attribute("rowspan", Json(1.0)), "a b | c d"},
        {"clear cells", kTableTwoByTwo, {0, 0, 1, 0}, rtc::delete_cell_selection(), "_ b | _ d"},
        {"clear at a cursor", kTableTwoByTwo, {0, 0}, rtc::delete_cell_selection(), "false"},
        {"fix a sound table", kTableTwoByTwo, {0, 0}, rtc::fix_tables(), "false"},
        {"fix a missing cell", {{"a", "b"}, {"c"}}, {0, 0}, rtc::fix_tables(), "a b | c _"},
        {"fix a rowspan past the end", {{"a:1x3", "b"}, {"c"}}, {0, 1}, rtc::fix_tables(), "a:1x2 b | c"},
    };
    for (const StructureRow& row : rows) {
        const Node doc = table_doc(row.rows);
        const Selection sel = row.at.size() == 2 ? table_cursor(doc, row.at[0], row.at[1])
                                                 : table_cells(doc, row.at[0], row.at[1], row.at[2], row.at[3]);
        EXPECT_EQ(table_after(row.command, table_state(doc, sel, false)), row.table) << row.what;
    }
}

TEST(RichTableCommands, NothingAppliesOutsideATable) {
    const Node doc = table_doc(kTableTwoByTwo);
    const rcs::EditorState state = table_state(doc, rcs::TextSelection::create(doc, 1), false);
    const rc::CommandFn commands[] = {
        rtc::add_column_before(), rtc::add_column_after(), rtc::delete_column(), rtc::add_row_before(),
        rtc::add_row_after(), rtc::delete_row(), rtc::delete_table(), rtc::merge_cells(), rtc::split_cell(),
        rtc::merge_or_split(), rtc::toggle_header_column(), rtc::toggle_header_row(), rtc::toggle_header_cell(),
        rtc::set_cell_attribute("colspan", Json(2)), rtc::go_to_next_cell(), rtc::go_to_previous_cell(),
        rtc::move_table_row(std::nullopt, 0, 1), rtc::move_table_column(std::nullopt, 0, 1),
        rtc::set_column_width(std::nullopt, 0, 10.0), rtc::set_row_height(std::nullopt, 0, 10.0)};
    for (size_t i = 0; i < std::size(commands); ++i) {
        EXPECT_FALSE(commands[i](state)) << i;
        EXPECT_EQ(rc_run(commands[i], state).handed, 0u) << i;
    }
}

TEST(RichTableCommands, MovingBetweenCellsSelectsTheirText) {
    const Node doc = table_doc(kTableTwoByTwo);
    const size_t b = table_cell_pos(doc, 0, 1);
    const RcOutcome next = rc_run(rtc::go_to_next_cell(), table_state(doc, table_cursor(doc, 0, 0), false));
    EXPECT_EQ(next.selection, std::to_string(b + 2) + "-" + std::to_string(b + 3));
    const RcOutcome back = rc_run(rtc::go_to_previous_cell(), table_state(doc, table_cursor(doc, 1, 0), false));
    EXPECT_EQ(back.selection, std::to_string(b + 2) + "-" + std::to_string(b + 3));
    // From a cell selection, the head cell is the one moved from.
    const RcOutcome from_cells = rc_run(rtc::go_to_next_cell(), table_state(doc, table_cells(doc, 0, 0, 1, 0), false));
    const size_t d = table_cell_pos(doc, 1, 1);
    EXPECT_EQ(from_cells.selection, std::to_string(d + 2) + "-" + std::to_string(d + 3));
}

TEST(RichTableCommands, DeletingATableAndSelectingCells) {
    const Node doc = table_doc(kTableTwoByTwo);
    const RcOutcome deleted = rc_run(rtc::delete_table(), table_state(doc, table_cursor(doc, 1, 1), false));
    EXPECT_EQ(deleted.doc, "doc(paragraph(\"p\"), paragraph(\"q\"))");
    const size_t a = table_cell_pos(doc, 0, 0);
    const size_t d = table_cell_pos(doc, 1, 1);
    const RcOutcome selected = rc_run(rtc::set_cell_selection(a, d), table_state(doc, std::nullopt, false));
    ASSERT_TRUE(selected.after);
    const auto* cells = selected.after->selection().as_custom<rt::CellSelection>();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->cell_positions().size(), 4u);
    const RcOutcome one = rc_run(rtc::set_cell_selection(d), table_state(doc, std::nullopt, false));
    EXPECT_EQ(one.after->selection().as_custom<rt::CellSelection>()->cell_positions(), (std::vector<size_t>{d}));
    EXPECT_FALSE(rtc::set_cell_selection(a + 1, d)(table_state(doc, std::nullopt, false)));
    EXPECT_FALSE(rtc::set_cell_selection(a, 100000)(table_state(doc, std::nullopt, false)));
}

TEST(RichTableCommands, MovingRowsAndColumns) {
    struct MoveRow {
        const char* what;
        TableRows rows;
        rc::CommandFn command;
        const char* table;
        size_t selected;  // cells of the cell selection after, 0 for none
    };
    const MoveRow rows[] = {
        {"row down", kTableTwoByTwo, rtc::move_table_row(kTablePos, 0, 1), "c d | a b", 2},
        {"row up, unselected", {{"a"}, {"b"}, {"c"}}, rtc::move_table_row(kTablePos, 2, 0, false), "c | a | b", 0},
        {"column right", kTableTwoByTwo, rtc::move_table_column(kTablePos, 0, 1), "b a | d c", 2},
        {"column of three", {{"a", "b", "c"}}, rtc::move_table_column(std::nullopt, 2, 0), "c a b", 1},
        {"to itself", kTableTwoByTwo, rtc::move_table_row(kTablePos, 1, 1), "false", 0},
        {"out of range", kTableTwoByTwo, rtc::move_table_row(kTablePos, 0, 2), "false", 0},
        {"not a table there", kTableTwoByTwo, rtc::move_table_row(0, 0, 1), "false", 0},
        {"past the document", kTableTwoByTwo, rtc::move_table_row(1'000'000, 0, 1), "false", 0},
        {"a spanning column", {{"a:2x1"}, {"c", "d"}}, rtc::move_table_column(kTablePos, 0, 1), "false", 0},
        {"a spanning row", {{"a:1x2", "b"}, {"d"}}, rtc::move_table_row(kTablePos, 0, 1), "false", 0},
        {"rows without cells", {{}, {}}, rtc::move_table_row(kTablePos, 0, 1), " | ", 0},
        {"rows past a spanning column", {{"a:2x1"}, {"c", "d"}}, rtc::move_table_row(kTablePos, 0, 1), "c d | a:2x1", 1},
    };
    for (const MoveRow& row : rows) {
        const Node doc = table_doc(row.rows);
        const rcs::EditorState state =
            table_state(doc, row.rows[0].empty() ? std::nullopt : std::optional(table_cursor(doc, 0, 0)), false);
        EXPECT_EQ(table_after(row.command, state), row.table) << row.what;
        const RcOutcome out = rc_run(row.command, state);
        if (!out.after) continue;
        const auto* cells = out.after->selection().as_custom<rt::CellSelection>();
        EXPECT_EQ(cells ? cells->cell_positions().size() : 0u, row.selected) << row.what;
    }
}

TEST(RichTableCommands, ColumnWidthsAndRowHeights) {
    const Node doc = table_doc({{"a:2x1", "b"}, {"c", "d", "e"}});
    const rcs::EditorState state = table_state(doc, std::nullopt, false);
    const RcOutcome wide = rc_run(rtc::set_column_width(kTablePos, 1, 50.0), state);
    ASSERT_TRUE(wide.after);
    const Node table = *wide.after->doc().node_at(kTablePos);
    const auto widths = rt::map_column_widths(table);
    EXPECT_EQ(widths, (std::vector<std::optional<double>>{std::nullopt, 50.0, std::nullopt}));
    EXPECT_EQ(kiv_core::element::json_text(*table.child(0).child(0).attrs().get("colwidth")), "[null,50.0]");
    EXPECT_FALSE(rtc::set_column_width(kTablePos, 1, 50.0)(*wide.after)) << "already that wide";
    const RcOutcome cleared = rc_run(rtc::set_column_width(kTablePos, 1, std::nullopt), *wide.after);
    ASSERT_TRUE(cleared.after);
    EXPECT_TRUE(cleared.after->doc().node_at(kTablePos)->child(0).child(0).attrs().get("colwidth")->is_null());
    EXPECT_FALSE(rtc::set_column_width(kTablePos, 3, 10.0)(state)) << "no such column";

    const RcOutcome tall = rc_run(rtc::set_row_height(kTablePos, 1, 30.0), state);
    ASSERT_TRUE(tall.after);
    EXPECT_EQ(tall.after->doc().node_at(kTablePos)->child(1).attrs().get("height")->get<double>(), 30.0);
    EXPECT_FALSE(rtc::set_row_height(kTablePos, 1, 30.0)(*tall.after));
    EXPECT_FALSE(rtc::set_row_height(kTablePos, 2, 30.0)(state));
    EXPECT_TRUE(rtc::set_row_height(kTablePos, 1, std::nullopt)(*tall.after));
}

TEST(RichTableCommands, InsertingATableAndTheTableKeys) {
    const Node doc = table_doc(kTableTwoByTwo);
    const rcs::EditorState state = table_state(doc, rcs::TextSelection::create(doc, 2));
    const RcOutcome inserted = rc_run(rtc::insert_table(2, 3, true), state);
    ASSERT_TRUE(inserted.after);
    auto table = inserted.after->doc().node_at(kTablePos);
    ASSERT_TRUE(table);
    EXPECT_EQ(table_text(*table), "*_ *_ *_ | _ _ _");
    EXPECT_EQ(inserted.selection, std::to_string(kTablePos + 4)) << "in the first cell";
    EXPECT_FALSE(rtc::insert_table(0, 3)(state));
    EXPECT_FALSE(rtc::insert_table(rtc::kMaxInsertedRows + 1, 1)(state));
    EXPECT_FALSE(rtc::insert_table(2, 2)(rc_state(rich_model_test::doc({p({"a<a>"})})))) << "a schema without tables";

    // Tab walks the cells and adds a row after the last; Shift-Tab walks back.
    rcs::EditorState at_d = table_state(doc, table_cursor(doc, 1, 1));
    auto tabbed = ext_key(at_d, ext_key_event("Tab"));
    EXPECT_TRUE(tabbed.handled);
    EXPECT_EQ(table_text(*tabbed.state.doc().node_at(kTablePos)), "a b | c d | _ _");
    const size_t new_cell = table_cell_pos(tabbed.state.doc(), 2, 0);
    EXPECT_EQ(tabbed.state.selection().from(), new_cell + 2);
    auto back = ext_key(tabbed.state, ext_key_event("Tab", false, false, false, true));
    EXPECT_TRUE(back.handled);
    EXPECT_EQ(back.state.selection().from(), table_cell_pos(doc, 1, 1) + 2);
    // Backspace over a cell selection clears the cells.
    auto cleared = ext_key(table_state(doc, table_cells(doc, 0, 0, 0, 1)), ext_key_event("Backspace"));
    EXPECT_TRUE(cleared.handled);
    EXPECT_EQ(table_text(*cleared.state.doc().node_at(kTablePos)), "_ _ | c d");
}

TEST(RichTableEditing, TablesLeftBrokenAreRepairedAfterTheChange) {
    const Node doc = table_doc(kTableTwoByTwo);
    rcs::EditorState state = table_state(doc, table_cursor(doc, 0, 0));
    // Widening a cell by its attribute leaves the second row a cell short; the plugin adds it.
    auto widened = rc_run(rtc::set_cell_attribute("colspan", Json(2)), state);
    ASSERT_TRUE(widened.after);
    EXPECT_EQ(table_text(*widened.after->doc().node_at(kTablePos)), "a:2x1 b | c d _");
    EXPECT_TRUE(rt::TableMap::get(*widened.after->doc().node_at(kTablePos))->problems.empty());
    // A change elsewhere leaves the tables alone.
    rcs::Transaction typed = widened.after->tr();
    typed.insert_text("x", 1, 1);
    auto applied = widened.after->apply_transaction(std::move(typed));
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied.value().transactions.size(), 1u);
}

TEST(RichTableCommands, TableEditsUndoAsOneStep) {
    namespace rh = kiv_base::rich_editor::extensions::history;
    const Node doc = table_doc(kTableTwoByTwo);
    const rcs::EditorState state = table_state(doc, table_cells(doc, 0, 0, 1, 1));
    const RcOutcome merged = rc_run(rtc::merge_cells(), state);
    ASSERT_TRUE(merged.after);
    EXPECT_EQ(table_text(*merged.after->doc().node_at(kTablePos)), "abcd:2x2 | ");
    const RcOutcome undone = rc_run(rc::CommandFn(&rh::undo), *merged.after);
    ASSERT_TRUE(undone.after);
    EXPECT_TRUE(undone.after->doc().eq(doc));
    EXPECT_NE(undone.after->selection().as_custom<rt::CellSelection>(), nullptr) << "the cells are selected again";
}

TEST(RichTableEditing, RepairAddsNoMoreCellsThanItsBound) {
    // One cell a thousand columns wide over 200 one-cell rows would take 199,800 new cells.
    TableRows wide(201, std::vector<std::string>{"y"});
    wide[0] = {"x:1000x1"};
    const Node doc = table_doc(wide);
    EXPECT_EQ(rt::TableMap::get(*doc.node_at(kTablePos))->width, 1000u);
    EXPECT_EQ(table_after(rtc::fix_tables(), table_state(doc, table_cursor(doc, 0, 0), false)), "false");
    // Typing in it leaves it as it was, and the map still answers.
    rcs::EditorState typed = ext_type(table_state(doc, table_cursor(doc, 3, 0)), "z");
    const Node table = *typed.doc().node_at(kTablePos);
    EXPECT_EQ(table.child(3).child(0).text_content(), "zy");
    EXPECT_EQ(table.child(3).child_count(), 1u);
    // Twenty rows short of 99 cells each are filled.
    TableRows narrow(21, std::vector<std::string>{"y"});
    narrow[0] = {"x:100x1"};
    const Node small = table_doc(narrow);
    const RcOutcome fixed = rc_run(rtc::fix_tables(), table_state(small, table_cursor(small, 0, 0), false));
    ASSERT_TRUE(fixed.after);
    EXPECT_EQ(fixed.after->doc().node_at(kTablePos)->child(20).child_count(), 100u);
}

TEST(RichTableCommands, NamedCommandsReadTheirArguments) {
    struct ArgRow {
        const char* name;
        const char* args;
        const char* error;  // empty: made
    };
    const ArgRow rows[] = {
        {"insertTable", "null", ""},
        {"insertTable", R"({"rows": 2, "cols": null, "withHeaderRow": "no"})", ""},
        {"insertTable", R"({"rows": 1.5})", "`rows` is a whole number, got 1.5"},
        {"insertTable", R"({"cols": -1})", "`cols` is a whole number, got -1"},
        {"insertTable", R"({"rows": "2"})", "`rows` is a whole number, got \"2\""},
        {"insertTable", R"({"rows": 2.0})", ""},
        {"addRowAfter", "null", ""},
        {"fixTables", R"({"ignored": true})", ""},
        {"setCellAttribute", "{}", "setCellAttribute needs a string `name`"},
        {"setCellAttribute", R"({"name": 3})", "setCellAttribute needs a string `name`"},
        {"setCellAttribute", R"({"name": "background"})", ""},
        {"setCellSelection", "{}", "setCellSelection needs `anchorCell`"},
        {"setCellSelection", R"({"anchorCell": null})", "setCellSelection needs `anchorCell`"},
        {"setCellSelection", R"({"anchorCell": 3, "headCell": true})", "`headCell` is a whole number, got true"},
        {"moveTableRow", R"({"from": 0})", "moveTableRow needs `to`"},
        {"moveTableColumn", R"({"to": 1})", "moveTableColumn needs `from`"},
        {"moveTableColumn", R"({"from": 0, "to": 1, "table": -3})", "`table` is a whole number, got -3"},
        {"setColumnWidth", R"({"col": 1, "width": -10})", "`width` is a length in points, got -10"},
        {"setColumnWidth", R"({"col": 1.5})", "`col` is a whole number, got 1.5"},
        {"setColumnWidth", R"({"col": 1, "width": "wide"})", "`width` is a length in points, got \"wide\""},
        {"setColumnWidth", "{}", "setColumnWidth needs `col`"},
        {"setColumnWidth", R"({"col": 1e300, "width": 0})", ""},
        {"setRowHeight", R"({"row": 0, "height": 20.5, "table": 3})", ""},
        {"setRowHeight", R"({"height": 20})", "setRowHeight needs `row`"},
    };
    const auto registry = rc::registry::CommandRegistry::builtin();
    for (const ArgRow& row : rows) {
        auto made = registry->make(row.name, Json::parse(row.args), starter::schema());
        if (row.error[0] == '\0') {
            EXPECT_TRUE(made) << row.name << " " << row.args << ": " << (made ? "" : made.error());
        } else {
            ASSERT_FALSE(made) << row.name << " " << row.args;
            EXPECT_EQ(made.error(), row.error) << row.name << " " << row.args;
        }
    }
    // A named insertTable with one given size keeps the other and the header row.
    const Node doc = table_doc(kTableTwoByTwo);
    auto made = registry->make("insertTable", Json::parse(R"({"rows": 2})"), starter::schema());
    ASSERT_TRUE(made);
    const RcOutcome out = rc_run(made.value(), table_state(doc, rcs::TextSelection::create(doc, 2), false));
    ASSERT_TRUE(out.after);
    EXPECT_EQ(table_text(*out.after->doc().node_at(kTablePos)), "*_ *_ *_ | _ _ _");
    EXPECT_EQ(rtc::required("x", Json::parse(R"({"k": 4})"), "k").value(), 4u);
}

}  // namespace
}  // namespace rich_table_test
