// The table functions scripts call: each returns a named command value whose "args" follow the
// function's fixed keys (null for what was not given), option records refuse foreign and missing
// fields with the argument's name in front, and the values, run on an editor state, insert and
// resize tables or stop with the table commands' own messages.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/tables.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/tests/rich_editor/js_values_support.h"

#include <gtest/gtest.h>

namespace {

namespace rt = kiv_base::rich_editor::js::tables;
namespace rjs = kiv_base::rich_editor::js::commands;
using rich_js_values::args_of;
using rich_js_values::call_function;
using rich_js_values::Json;

std::string table_call(std::string_view name, std::string_view args) {
    const auto* function = rich_js_values::find_function(rt::RichTableApi::FUNCTIONS, name);
    if (!function) return "no function " + std::string(name);
    return call_function(*function, args_of(args));
}

TEST(RichJsTables, TheModuleHasItsFunctionsInOrder) {
    const std::vector<std::string_view> expected = {
        "insertTable",     "addColumnBefore",  "addColumnAfter",   "deleteColumn",    "addRowBefore", "addRowAfter",
        "deleteRow",       "deleteTable",      "mergeCells",       "splitCell",       "mergeOrSplit", "toggleHeaderColumn",
        "toggleHeaderRow", "toggleHeaderCell", "setCellAttribute", "goToNextCell",    "goToPreviousCell",
        "fixTables",       "setCellSelection", "moveTableRow",     "moveTableColumn", "setColumnWidth", "setRowHeight"};
    std::vector<std::string_view> names;
    for (const auto& function : rt::RichTableApi::FUNCTIONS) names.push_back(function.name);
    EXPECT_EQ(names, expected);
}

TEST(RichJsTables, FunctionsBuildNamedCommandValues) {
    const struct {
        std::string_view name;
        std::string_view args;
        std::string_view result;
    } cases[] = {
        {"insertTable", "[]", R"({"command":"command","name":"insertTable","args":{"rows":null,"cols":null,"withHeaderRow":null}})"},
        {"insertTable", "[null]", R"({"command":"command","name":"insertTable","args":{"rows":null,"cols":null,"withHeaderRow":null}})"},
        {"insertTable", R"([{"rows": 2}])", R"({"command":"command","name":"insertTable","args":{"rows":2,"cols":null,"withHeaderRow":null}})"},
        {"insertTable", R"([{"columns": 2}])", "!! insertTable: `options`: unknown field `columns`"},
        {"insertTable", R"([{"rows": 1.5}])", "!! insertTable: `options`: `rows`: expected an integer that fits usize, got 1.5"},
        {"addRowAfter", "[]", R"({"command":"command","name":"addRowAfter","args":null})"},
        {"fixTables", "[1, 2]", R"({"command":"command","name":"fixTables","args":null})"},
        {"setCellAttribute", R"(["background", null])", R"({"command":"command","name":"setCellAttribute","args":{"name":"background","value":null}})"},
        {"setCellAttribute", R"(["background"])", R"({"command":"command","name":"setCellAttribute","args":{"name":"background","value":null}})"},
        {"setCellAttribute", R"([3, 1])", "!! setCellAttribute: `name`: expected a string, got 3"},
        {"setCellSelection", R"([{"anchorCell": 3}])", R"({"command":"command","name":"setCellSelection","args":{"anchorCell":3,"headCell":null}})"},
        {"setCellSelection", "[]", "!! setCellSelection: `options`: expected an object, got undefined"},
        {"setCellSelection", R"([{"headCell": 3}])", "!! setCellSelection: `options`: `anchorCell` is missing"},
        {"moveTableRow", R"([{"from": 1}])", "!! moveTableRow: `options`: `to` is missing"},
        {"moveTableColumn", R"([{"from": 1, "to": 0, "select": false}])",
         R"({"command":"command","name":"moveTableColumn","args":{"from":1,"to":0,"select":false,"table":null}})"},
        {"setColumnWidth", R"([{"col": 1}])", R"({"command":"command","name":"setColumnWidth","args":{"col":1,"width":null,"table":null}})"},
        {"setColumnWidth", R"([{"col": 1, "width": 120.5, "table": 0}])",
         R"({"command":"command","name":"setColumnWidth","args":{"col":1,"width":120.5,"table":0}})"},
        {"setRowHeight", R"([{"height": 30}])", "!! setRowHeight: `options`: `row` is missing"},
        {"setRowHeight", R"([{"row": 0, "height": "tall"}])", "!! setRowHeight: `options`: `height`: expected a number, got \"tall\""},
    };
    for (const auto& c : cases) EXPECT_EQ(table_call(c.name, c.args), c.result) << c.name << " " << c.args;
}

kiv_base::rich_editor::state::EditorState table_state() {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    auto doc = rjs::doc_of(schema, Json::parse(R"([{"type":"paragraph"}])"));
    kiv_base::rich_editor::state::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    auto state = kiv_base::rich_editor::state::EditorState::create(config);
    return state.value();
}

TEST(RichJsTables, ValuesRunAsTheTableCommands) {
    const auto state = table_state();
    const auto& schema = state.schema();
    auto run = [&](std::string_view name, std::string_view args, std::optional<kiv_base::rich_editor::state::EditorState>* after)
        -> std::string {
        auto value = rjs::from_json(Json::parse(table_call(name, args)));
        if (!value) return "!! " + value.error().message();
        auto command = rjs::resolve(*value, schema);
        if (!command.ok()) return command.error();
        std::optional<kiv_base::rich_editor::state::Transaction> handed;
        const bool applies = command.value()(state, kiv_base::rich_editor::commands::DispatchFn(
                                                        [&](kiv_base::rich_editor::state::Transaction tr) { handed.emplace(std::move(tr)); }));
        if (handed && after) *after = state.apply(std::move(*handed)).value();
        return applies ? "applies" : "does not apply";
    };
    std::optional<kiv_base::rich_editor::state::EditorState> inserted;
    EXPECT_EQ(run("insertTable", "[]", &inserted), "applies");
    ASSERT_TRUE(inserted);
    const auto table = inserted->doc().child(0);
    EXPECT_EQ(table.type().name(), "table");
    EXPECT_EQ(table.child_count(), 3u);
    EXPECT_EQ(table.child(0).child_count(), 3u);
    EXPECT_EQ(table.child(0).child(0).type().name(), "tableHeader");
    std::optional<kiv_base::rich_editor::state::EditorState> two_rows;
    EXPECT_EQ(run("insertTable", R"([{"rows": 2}])", &two_rows), "applies");
    ASSERT_TRUE(two_rows);
    EXPECT_EQ(two_rows->doc().child(0).child_count(), 2u);
    EXPECT_EQ(two_rows->doc().child(0).child(0).child_count(), 3u);
    // Outside a table a table command does not apply.
    EXPECT_EQ(run("addRowAfter", "[]", nullptr), "does not apply");

    // Run-time rules belong to the registered commands, whichever constructor made the value.
    const struct {
        std::string_view json;
        std::string_view message;
    } refused[] = {
        {R"({"command": "command", "name": "setColumnWidth", "args": {"col": 1, "width": -10}})",
         "`width` is a length in points, got -10"},
        {R"({"command": "command", "name": "setColumnWidth", "args": {"col": 1.5}})", "`col` is a whole number, got 1.5"},
        {R"({"command": "command", "name": "setRowHeight", "args": {}})", "setRowHeight needs `row`"},
        {R"({"command": "command", "name": "setCellAttribute", "args": {"value": 1}})", "setCellAttribute needs a string `name`"},
    };
    for (const auto& c : refused) {
        auto command = rjs::resolve(*rjs::from_json(Json::parse(c.json)), schema);
        ASSERT_FALSE(command.ok()) << c.json;
        EXPECT_EQ(command.error(), c.message) << c.json;
    }
}

}  // namespace
