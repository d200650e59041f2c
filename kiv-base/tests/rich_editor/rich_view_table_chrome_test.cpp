// What a rendered table's grid is made of: the column and row templates (widths at least the
// table's minimum, to a tenth; a resize shown on its track), whether every column is sized, and
// the grid lines a cell stands between, spans included.

#include "kiv-base/rich_editor/view/table.h"
#include "kiv-base/tests/rich_editor/rich_table_support.h"

#include <gtest/gtest.h>

namespace rich_view_table_chrome_test {

namespace {

using namespace rich_table_test;
namespace vt = kiv_base::rich_editor::view::table;

// A table of two rows of three cells ("a".."f"), its first row's cells given `widths` (none: no
// "colwidth") and each row the "height" attribute given (none: left out), inside `table_doc`'s
// paragraphs.
Node chrome_doc(const std::vector<std::optional<double>>& widths, const std::vector<Json>& heights = {}) {
    Json table = table_json({{"a", "b", "c"}, {"d", "e", "f"}});
    for (size_t i = 0; i < widths.size(); ++i)
        if (widths[i]) table["content"][0]["content"][i]["attrs"] = Json{{"colwidth", Json::array({*widths[i]})}};
    for (size_t r = 0; r < heights.size(); ++r)
        if (!heights[r].is_null()) table["content"][r]["attrs"] = Json{{"height", heights[r]}};
    Json doc = Json::object({{"type", "doc"}});
    doc["content"] = Json::array({Json::parse(R"({"type":"paragraph","content":[{"type":"text","text":"p"}]})"), table,
                                  Json::parse(R"({"type":"paragraph","content":[{"type":"text","text":"q"}]})")});
    auto node = Node::from_json(starter::schema(), doc);
    EXPECT_TRUE(node) << (node ? "" : node.error().text());
    return node.value();
}

vt::TablePreview chrome_resize(vt::TablePreview::Kind kind, size_t index, float size) {
    vt::TablePreview p;
    p.kind = kind;
    p.index = index;
    p.size = size;
    p.table = kTablePos;
    return p;
}

TEST(RichViewTableChrome, TheColumnTemplate) {
    const vt::TableOptions options;  // a minimum of 25
    using Kind = vt::TablePreview::Kind;
    const struct {
        const char* name;
        std::vector<std::optional<double>> widths;
        std::optional<vt::TablePreview> preview;
        const char* columns;
        bool sized;
    } cases[] = {
        {"no widths", {}, std::nullopt, "minmax(25px,1fr) minmax(25px,1fr) minmax(25px,1fr)", false},
        {"widths under the minimum and to a tenth", {12.34, 120.06, 300}, std::nullopt, "25px 120.1px 300px", true},
        {"one column unsized", {12.34, std::nullopt, 300}, std::nullopt, "25px minmax(25px,1fr) 300px", false},
        {"a column being resized", {12.34, 120.06, 300}, chrome_resize(Kind::ResizeColumn, 1, 80.25f),
         "25px 80.3px 300px", true},
        {"a resize gives an unsized column its width", {}, chrome_resize(Kind::ResizeColumn, 2, 40.0f),
         "minmax(25px,1fr) minmax(25px,1fr) 40px", false},
        {"a row's resize leaves the columns", {12.34, 120.06, 300}, chrome_resize(Kind::ResizeRow, 1, 80.0f),
         "25px 120.1px 300px", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Node doc = chrome_doc(c.widths);
        const Node table = *doc.node_at(kTablePos);
        EXPECT_EQ(vt::column_template(table, options, c.preview), c.columns);
        EXPECT_EQ(vt::all_columns_sized(table), c.sized);
    }
    // The minimum is the table's: a smaller one lets a narrow column be.
    const Node doc = chrome_doc({12.34, 120.06, 300});
    EXPECT_EQ(vt::column_template(*doc.node_at(kTablePos), vt::TableOptions{.cell_min_width = 10.05f}),
              "12.3px 120.1px 300px");
    EXPECT_EQ(vt::column_template(*chrome_doc({}).node_at(kTablePos), vt::TableOptions{.cell_min_width = 10.05f}),
              "minmax(10.1px,1fr) minmax(10.1px,1fr) minmax(10.1px,1fr)");
}

TEST(RichViewTableChrome, TheRowTemplate) {
    using Kind = vt::TablePreview::Kind;
    const struct {
        const char* name;
        std::vector<Json> heights;
        std::optional<vt::TablePreview> preview;
        const char* rows;
    } cases[] = {
        {"no heights", {}, std::nullopt, "auto auto"},
        {"a height to a tenth", {Json(30.04), Json()}, std::nullopt, "minmax(30px,auto) auto"},
        {"zero or text is no height", {Json(0), Json("40")}, std::nullopt, "auto auto"},
        {"a negative height is none", {Json(-5), Json(12.25)}, std::nullopt, "auto minmax(12.3px,auto)"},
        {"a row being resized", {Json(30), Json()}, chrome_resize(Kind::ResizeRow, 1, 44.44f),
         "minmax(30px,auto) minmax(44.4px,auto)"},
        {"a column's resize leaves the rows", {Json(30), Json()}, chrome_resize(Kind::ResizeColumn, 0, 80.0f),
         "minmax(30px,auto) auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Node doc = chrome_doc({}, c.heights);
        EXPECT_EQ(vt::row_template(*doc.node_at(kTablePos), c.preview), c.rows);
    }
}

// The grid lines of a cell, from 1, end exclusive: a cell two columns wide at the start of the
// second row stands between column lines 1 and 3 and row lines 2 and 3.
TEST(RichViewTableChrome, ACellsGridLines) {
    const Node doc = table_doc({{"a", "b", "c"}, {"d:2x1", "e"}, {"f:1x2", "g", "h"}, {"i", "j"}});
    const struct {
        size_t row, index;
        std::array<int16_t, 4> lines;
    } cases[] = {
        {0, 0, {1, 2, 1, 2}}, {0, 2, {3, 4, 1, 2}}, {1, 0, {1, 3, 2, 3}},
        {1, 1, {3, 4, 2, 3}}, {2, 0, {1, 2, 3, 5}}, {3, 1, {3, 4, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", cell " << c.index);
        const auto lines = vt::placement(doc, table_cell_pos(doc, c.row, c.index));
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, c.lines);
    }
    // Positions that are no cell's: in a paragraph, before the table, inside a cell's text.
    for (const size_t pos : {size_t(1), kTablePos, table_cell_pos(doc, 0, 0) + 2})
        EXPECT_FALSE(vt::placement(doc, pos)) << pos;
}

}  // namespace

}  // namespace rich_view_table_chrome_test
