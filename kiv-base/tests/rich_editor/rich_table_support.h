#pragma once
// Tables for the table tests, over the starter schema: a table written as rows of cell texts
// ("a", "*a" a header cell, "a:2x1" a cell two columns wide and one row high), documents holding
// tables, and the short form of a table ("*a b | c:1x2 d").

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"

#include <string>
#include <vector>

namespace rich_table_test {

using namespace rich_command_test;
namespace rt = kiv_base::rich_editor::tables;
namespace starter = kiv_base::rich_editor::extensions::starter;

using TableRows = std::vector<std::vector<std::string>>;

inline Json table_cell_json(const std::string& spec) {
    std::string text = spec;
    bool header = false;
    size_t colspan = 1;
    size_t rowspan = 1;
    if (!text.empty() && text[0] == '*') {
        header = true;
        text = text.substr(1);
    }
    if (auto colon = text.find(':'); colon != std::string::npos) {
        const std::string spans = text.substr(colon + 1);
        text = text.substr(0, colon);
        const size_t x = spans.find('x');
        colspan = std::stoul(spans.substr(0, x));
        rowspan = std::stoul(spans.substr(x + 1));
    }
    Json paragraph = Json::object({{"type", "paragraph"}});
    if (!text.empty()) paragraph["content"] = Json::array({Json::object({{"type", "text"}, {"text", text}})});
    Json cell = Json::object({{"type", header ? "tableHeader" : "tableCell"}});
    if (colspan != 1 || rowspan != 1) cell["attrs"] = Json::object({{"colspan", colspan}, {"rowspan", rowspan}});
    cell["content"] = Json::array({paragraph});
    return cell;
}

inline Json table_json(const TableRows& rows) {
    Json out = Json::array();
    for (const auto& row : rows) {
        Json cells = Json::array();
        for (const std::string& cell : row) cells.push_back(table_cell_json(cell));
        out.push_back(Json::object({{"type", "tableRow"}, {"content", cells}}));
    }
    return Json::object({{"type", "table"}, {"content", out}});
}

// A paragraph "p", the table, a paragraph "q".
inline Node table_doc(const TableRows& rows) {
    Json doc = Json::object({{"type", "doc"}});
    doc["content"] = Json::array({Json::parse(R"({"type":"paragraph","content":[{"type":"text","text":"p"}]})"),
                                  table_json(rows),
                                  Json::parse(R"({"type":"paragraph","content":[{"type":"text","text":"q"}]})")});
    auto node = Node::from_json(starter::schema(), doc);
    EXPECT_TRUE(node) << (node ? "" : node.error().text());
    return node.value();
}

// The position before the table of `table_doc`.
inline constexpr size_t kTablePos = 3;

// The position before the cell at a row and column index (its child index in the row).
inline size_t table_cell_pos(const Node& doc, size_t row, size_t index, size_t table_pos = kTablePos) {
    const Node table = *doc.node_at(table_pos);
    size_t pos = table_pos + 1 + table.content().offset_of(row) + 1;
    return pos + table.child(row).content().offset_of(index);
}

inline std::string table_text(const Node& table) {
    std::string out;
    for (size_t r = 0; r < table.child_count(); ++r) {
        if (r > 0) out += " | ";
        const Node& row = table.child(r);
        for (size_t c = 0; c < row.child_count(); ++c) {
            const Node& cell = row.child(c);
            if (c > 0) out += ' ';
            if (rt::table_role(cell.type()) == rt::TableRole::HeaderCell) out += '*';
            std::string text = cell.text_content();
            out += text.empty() ? "_" : text;
            const size_t cs = rt::cell_colspan(cell);
            const size_t rs = rt::cell_rowspan(cell);
            if (cs != 1 || rs != 1) out += ":" + std::to_string(cs) + "x" + std::to_string(rs);
        }
    }
    return out;
}

inline rcs::EditorState table_state(const Node& doc, std::optional<rcs::Selection> selection = std::nullopt,
                                    bool plugins = true) {
    const Schema& schema = starter::schema();
    rcs::EditorStateConfig config{schema, doc, std::nullopt, std::nullopt, {}};
    if (plugins) config.plugins(starter::plugins(schema));
    if (selection) config.selection(*selection);
    auto state = rcs::EditorState::create(config);
    EXPECT_TRUE(state) << (state ? "" : state.error().text());
    return state.value();
}

// A cursor at the start of a cell's text.
inline rcs::Selection table_cursor(const Node& doc, size_t row, size_t index) {
    return rcs::TextSelection::create(doc, table_cell_pos(doc, row, index) + 2);
}

inline rcs::Selection table_cells(const Node& doc, size_t r1, size_t i1, size_t r2, size_t i2) {
    return *rt::CellSelection::create(doc, table_cell_pos(doc, r1, i1), table_cell_pos(doc, r2, i2));
}

}  // namespace rich_table_test
