// Table roles, the table map and its cache, finding tables and cells, column widths, and the cell
// selection with its JSON, mapping and bookmarks.

#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-base/rich_editor/tables/commands.h"
#include "kiv-base/tests/rich_editor/rich_table_support.h"
#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

namespace rich_table_test {
namespace {

using kiv_core::element::json_text;
using rcs::Selection;

std::string map_text(const rt::TableMap& map) {
    std::string out;
    for (size_t i = 0; i < map.map.size(); ++i) {
        if (i > 0) out += i % map.width == 0 ? " | " : " ";
        out += map.map[i] == rt::kNoCell ? std::string("-") : std::to_string(map.map[i]);
    }
    return out;
}

std::string problems_text(const rt::TableMap& map) {
    std::string out;
    for (const auto& p : map.problems) {
        const char* kind = p.kind == rt::TableProblem::Kind::Collision ? "collision"
                           : p.kind == rt::TableProblem::Kind::Missing ? "missing"
                                                                        : "overlong";
        out += std::string(out.empty() ? "" : ", ") + kind + " " + std::to_string(p.pos) + "/" + std::to_string(p.count);
    }
    return out;
}

Node map_table(const TableRows& rows) {
    auto node = Node::from_json(starter::schema(), table_json(rows));
    EXPECT_TRUE(node) << (node ? "" : node.error().text());
    return node.value();
}

TEST(RichTableRole, RolesComeFromTheSpecKey) {
    auto spec = kiv_base::rich_editor::model::schema_spec::parse_json(Json::parse(R"({"nodes": [
        ["doc", {"content": "block+"}], ["paragraph", {"content": "text*", "group": "block"}],
        ["text", {}], ["a", {"tableRole": "table"}], ["b", {"tableRole": "row"}], ["c", {"tableRole": "cell"}],
        ["d", {"tableRole": "header_cell"}], ["e", {"tableRole": "Cell"}], ["f", {"tableRole": 3}],
        ["g", {"tableRole": "headerCell"}]]})"));
    ASSERT_TRUE(spec) << spec.error().text();
    auto schema = Schema::create(spec.value());
    ASSERT_TRUE(schema) << schema.error().text();
    struct RoleRow {
        const char* type;
        std::optional<rt::TableRole> role;
    };
    const RoleRow rows[] = {{"a", rt::TableRole::Table}, {"b", rt::TableRole::Row}, {"c", rt::TableRole::Cell},
                            {"d", rt::TableRole::HeaderCell}, {"e", std::nullopt}, {"f", std::nullopt},
                            {"g", std::nullopt}, {"paragraph", std::nullopt}};
    for (const RoleRow& row : rows) EXPECT_EQ(rt::table_role(*schema.value().node_type(row.type)), row.role) << row.type;

    auto types = rt::table_node_types(schema.value());
    ASSERT_TRUE(types);
    EXPECT_EQ(types->table.name(), "a");
    EXPECT_EQ(types->header_cell.name(), "d");
    EXPECT_FALSE(rt::table_node_types(rich_schema())) << "a schema without tables";
    auto starter_types = rt::table_node_types(starter::schema());
    ASSERT_TRUE(starter_types);
    EXPECT_EQ(starter_types->row.name(), "tableRow");
    EXPECT_EQ(starter_types->cell.name(), "tableCell");
    EXPECT_EQ(rt::table_node_types(starter::schema())->cell, starter_types->cell) << "cached answers agree";
}

TEST(RichTableMap, SlotsHoldTheCoveringCellRowMajor) {
    struct MapRow {
        TableRows rows;
        size_t width;
        size_t height;
        const char* map;
        const char* problems;
    };
    // Cell positions count from the table's content start: each row opens with 1, an empty-text
    // cell "x" has size 5.
    const MapRow rows[] = {
        {{{"a", "b"}, {"c", "d"}}, 2, 2, "1 6 | 13 18", ""},
        {{{"a:2x1"}, {"c", "d"}}, 2, 2, "1 1 | 8 13", ""},
        {{{"a:1x2", "b"}, {"d"}}, 2, 2, "1 6 | 1 13", ""},
        {{{"a:2x2", "b"}, {"c"}, {"d", "e", "f"}}, 3, 3, "1 1 6 | 1 1 13 | 20 25 30", ""},
        {{{"a", "b"}, {"c"}}, 2, 2, "1 6 | 13 -", "missing 1/1"},
        {{{"a:1x3", "b"}, {"c"}}, 2, 2, "1 6 | 1 13", "overlong 1/1"},
        {{{"a:1x2", "b"}, {"c", "d"}}, 3, 2, "1 6 - | 1 13 18", "missing 0/1"},
    };
    for (const MapRow& row : rows) {
        const rt::TableMap map = rt::TableMap::compute(map_table(row.rows));
        EXPECT_EQ(map.width, row.width) << row.map;
        EXPECT_EQ(map.height, row.height) << row.map;
        EXPECT_EQ(map_text(map), row.map);
        EXPECT_EQ(problems_text(map), row.problems) << row.map;
    }

    const rt::TableMap empty =
        rt::TableMap::compute(rt::table_node_types(starter::schema())->table.create(std::nullopt, Fragment(), {}).value());
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);
    EXPECT_FALSE(empty.try_find_cell(0));

    const rt::TableMap map = rt::TableMap::compute(map_table({{"a:2x2", "b"}, {"c"}, {"d", "e", "f"}}));
    EXPECT_EQ(map.try_find_cell(1), (rt::Rect{0, 0, 2, 2}));
    EXPECT_EQ(map.try_find_cell(13), (rt::Rect{2, 1, 3, 2}));
    EXPECT_FALSE(map.try_find_cell(2)) << "inside a cell";
    EXPECT_FALSE(map.try_find_cell(0)) << "before a row";
    EXPECT_EQ(map.next_cell(1, rt::TableMap::Axis::Horiz, 1), 6u);
    EXPECT_EQ(map.next_cell(13, rt::TableMap::Axis::Horiz, -1), 1u);
    EXPECT_EQ(map.next_cell(1, rt::TableMap::Axis::Vert, 1), 20u);
    EXPECT_FALSE(map.next_cell(1, rt::TableMap::Axis::Horiz, -1));
    EXPECT_FALSE(map.next_cell(30, rt::TableMap::Axis::Vert, 1));
    // The rectangle between two cells grows over every spanning cell it cuts.
    EXPECT_EQ(map.rect_between(6, 20), (rt::Rect{0, 0, 3, 3}));
    EXPECT_EQ(map.rect_between(25, 13), (rt::Rect{0, 0, 3, 3})) << "e and c cut a";
    EXPECT_EQ(map.rect_between(30, 13), (rt::Rect{2, 1, 3, 3}));
    EXPECT_EQ(map.cells_in_rect(rt::Rect{0, 0, 3, 3}), (std::vector<size_t>{1, 6, 13, 20, 25, 30}));
    EXPECT_EQ(map.position_at(1, 2, map_table({{"a:2x2", "b"}, {"c"}, {"d", "e", "f"}})), 13u);
    EXPECT_EQ(map.position_at(1, 0, map_table({{"a:2x2", "b"}, {"c"}, {"d", "e", "f"}})), 13u) << "past the spanning cell";
}

TEST(RichTableMap, HostileSpansStayBounded) {
    // Spans are capped and a table whose spans would need too many slots reads them as 1.
    Json wide = table_json({{"a", "b"}});
    wide["content"][0]["content"][0]["attrs"] = Json::object({{"colspan", 1e12}, {"rowspan", -4}});
    const rt::TableMap capped = rt::TableMap::compute(Node::from_json(starter::schema(), wide).value());
    EXPECT_EQ(capped.width, rt::kMaxCellSpan + 1);
    EXPECT_EQ(capped.height, 1u);
    TableRows many(20'000, std::vector<std::string>{"x:1000x1"});
    const rt::TableMap flat = rt::TableMap::compute(map_table(many));
    EXPECT_EQ(flat.width, 1u) << "20,000 rows of 1,000 columns would need 20 million slots";
    EXPECT_EQ(flat.height, 20'000u);
    Json odd = table_json({{"a", "b"}});
    odd["content"][0]["content"][0]["attrs"] = Json::object({{"colspan", "2"}, {"rowspan", 1.5}});
    const rt::TableMap text_spans = rt::TableMap::compute(Node::from_json(starter::schema(), odd).value());
    EXPECT_EQ(text_spans.width, 2u) << "a text span reads as 1, 1.5 as 1";
}

TEST(RichTableMap, TheCacheMapsEachTableNodeOnce) {
    const Node doc = table_doc({{"a", "b"}, {"c", "d"}});
    const Node table = *doc.node_at(kTablePos);
    auto first = rt::TableMap::get(table);
    EXPECT_EQ(rt::TableMap::get(table).get(), first.get());
    EXPECT_EQ(rt::TableMap::get(*doc.node_at(kTablePos)).get(), first.get()) << "the same node reached again";
    // An equal but separately built table is another node with its own map.
    const Node twin = *table_doc({{"a", "b"}, {"c", "d"}}).node_at(kTablePos);
    EXPECT_NE(rt::TableMap::get(twin).get(), first.get());
    EXPECT_EQ(map_text(*rt::TableMap::get(twin)), map_text(*first));
    // Editing gives a new table node, and the old one keeps its map.
    rcs::EditorState state = table_state(doc, table_cursor(doc, 0, 0), false);
    rcs::Transaction tr = state.tr();
    tr.insert_text("z");
    const Node edited = *tr.doc().node_at(kTablePos);
    EXPECT_NE(rt::TableMap::get(edited).get(), first.get());
    EXPECT_EQ(rt::TableMap::get(table).get(), first.get());
    // A document of a hundred tables keeps every table's map between two passes over them.
    std::vector<Node> tables;
    std::vector<const rt::TableMap*> maps;
    for (int i = 0; i < 100; ++i) {
        tables.push_back(map_table({{"t" + std::to_string(i), "u"}}));
        maps.push_back(rt::TableMap::get(tables.back()).get());
    }
    for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(rt::TableMap::get(tables[i]).get(), maps[i]) << i;
}

TEST(RichTableMap, AThousandByThousandTableIsMappedOncePerNode) {
    // Rows share one cell node and the table shares one row node, so the document stays small.
    const Node cell = Node::from_json(starter::schema(), table_cell_json("x")).value();
    const auto types = rt::table_node_types(starter::schema());
    const Node row = types->row.create(std::nullopt, Fragment::from(std::vector<Node>(1000, cell)), {}).value();
    const Node table = types->table.create(std::nullopt, Fragment::from(std::vector<Node>(1000, row)), {}).value();
    const Node doc = starter::schema().top_node_type().create(std::nullopt, Fragment::from(table), {}).value();

    auto map = rt::TableMap::get(table);
    EXPECT_EQ(map->width, 1000u);
    EXPECT_EQ(map->height, 1000u);
    EXPECT_TRUE(map->problems.empty());
    EXPECT_EQ(map->cells().size(), 1'000'000u);
    // Everything that reads the table's map reaches the one map of this node.
    const size_t last = map->map.back();
    auto far = rt::CellSelection::create(doc, 1 + map->map[998 * 1000 + 998], 1 + last);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->as_custom<rt::CellSelection>()->cell_positions().size(), 4u);
    EXPECT_EQ(rt::map_column_widths(table).size(), 1000u);
    auto around = rt::util::cell_around(Selection::resolve(doc, 1 + last + 2));
    ASSERT_TRUE(around);
    EXPECT_EQ(rt::util::next_cell(*around, rt::TableMap::Axis::Horiz, -1), 1 + map->map[999 * 1000 + 998]);
    auto state = table_state(doc, *far, false);
    auto widened = rt::commands::set_column_width(0, 999, 40.0);
    const RcOutcome out = rc_run(widened, state);
    EXPECT_TRUE(out.real);
    EXPECT_EQ(rt::TableMap::get(table).get(), map.get());
}

TEST(RichTableFind, TheTableAndTheCellAroundAPosition) {
    const Node doc = table_doc({{"a", "b"}, {"c", "d"}});
    struct FindRow {
        size_t pos;
        bool in_table;
        std::optional<size_t> cell;
    };
    const size_t b = table_cell_pos(doc, 0, 1);
    const FindRow rows[] = {{1, false, std::nullopt},   {kTablePos, false, std::nullopt},
                            {kTablePos + 1, true, std::nullopt}, {b + 2, true, b},
                            {b + 1, true, b},           {b, true, std::nullopt}};
    for (const FindRow& row : rows) {
        const ResolvedPos at = Selection::resolve(doc, row.pos);
        auto table = rt::find_table(at);
        EXPECT_EQ(table.has_value(), row.in_table) << row.pos;
        if (table) {
            EXPECT_EQ(table->pos, kTablePos);
            EXPECT_EQ(table->start, kTablePos + 1);
        }
        auto cell = rt::util::cell_around(at);
        EXPECT_EQ(cell ? std::optional<size_t>(cell->pos()) : std::nullopt, row.cell) << row.pos;
    }
    EXPECT_TRUE(rt::util::points_at_cell(Selection::resolve(doc, b)));
    EXPECT_FALSE(rt::util::points_at_cell(Selection::resolve(doc, b + 1)));
}

TEST(RichTableWidths, ColumnWidthsComeFromTheFirstCellThatGivesOne) {
    Json table = table_json({{"a:2x1", "b"}, {"c", "d", "e"}});
    table["content"][0]["content"][0]["attrs"]["colwidth"] = Json::parse("[null, 80]");
    table["content"][1]["content"][0]["attrs"] = Json::object({{"colwidth", Json::parse("[120.5]")}});
    table["content"][1]["content"][2]["attrs"] = Json::object({{"colwidth", Json::parse("[-3]")}});
    const Node node = Node::from_json(starter::schema(), table).value();
    const auto widths = rt::map_column_widths(node);
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_EQ(widths[0], 120.5);
    EXPECT_EQ(widths[1], 80.0);
    EXPECT_FALSE(widths[2]) << "a negative width is none";
    EXPECT_EQ(rt::column_widths(node), widths);
}

TEST(RichCellSelection, RectanglesCellsRangesAndLines) {
    const Node doc = table_doc({{"a", "b", "c"}, {"d:2x1", "f"}, {"g", "h", "i"}});
    const size_t a = table_cell_pos(doc, 0, 0);
    const size_t b = table_cell_pos(doc, 0, 1);
    const size_t d = table_cell_pos(doc, 1, 0);
    const size_t f = table_cell_pos(doc, 1, 1);
    const size_t h = table_cell_pos(doc, 2, 1);
    auto sel = rt::CellSelection::create(doc, b, h);
    ASSERT_TRUE(sel);
    const auto* cells = sel->as_custom<rt::CellSelection>();
    ASSERT_NE(cells, nullptr);
    // b..h cuts d, so the rectangle takes in the first column too.
    EXPECT_EQ(cells->rect(), (rt::Rect{0, 0, 2, 3}));
    EXPECT_EQ(cells->cell_positions(), (std::vector<size_t>{a, b, d, table_cell_pos(doc, 2, 0), h}));
    EXPECT_TRUE(cells->contains_cell(d));
    EXPECT_FALSE(cells->contains_cell(f));
    EXPECT_TRUE(rt::selection_contains_cell(*sel, a));
    EXPECT_FALSE(rt::selection_contains_cell(rcs::TextSelection::create(doc, 1), a));
    EXPECT_EQ(sel->ranges().size(), 5u);
    EXPECT_EQ(sel->ranges()[0].from.pos(), a + 1);
    EXPECT_EQ(sel->ranges()[0].to.pos(), b - 1);
    EXPECT_EQ(sel->anchor(), b);
    EXPECT_EQ(sel->head(), h);
    EXPECT_FALSE(cells->visible());
    EXPECT_TRUE(cells->is_col_selection());
    EXPECT_FALSE(cells->is_row_selection());
    EXPECT_EQ(sel->content().content().child(0).child_count(), 3u) << "three rows";

    const auto at = [&](size_t pos) { return Selection::resolve(doc, pos); };
    auto column = rt::CellSelection::col_selection(at(f), at(f));
    ASSERT_TRUE(column);
    EXPECT_EQ(column->as_custom<rt::CellSelection>()->cell_positions(),
              (std::vector<size_t>{table_cell_pos(doc, 0, 2), f, table_cell_pos(doc, 2, 2)}));
    auto row = rt::CellSelection::row_selection(at(h), at(h));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->as_custom<rt::CellSelection>()->is_row_selection());
    EXPECT_EQ(row->as_custom<rt::CellSelection>()->cell_positions().size(), 3u);
    EXPECT_FALSE(rt::CellSelection::col_selection(at(1), at(f))) << "not a cell";

    // Not on cells, outside the document, or across two tables: none.
    EXPECT_FALSE(rt::CellSelection::create(doc, a + 1, b));
    EXPECT_FALSE(rt::CellSelection::create(doc, 0));
    EXPECT_FALSE(rt::CellSelection::create(doc, doc.content_size() + 1));
}

TEST(RichCellSelection, JsonWritesAndReadsThroughTheSelectionReader) {
    const Node doc = table_doc({{"a", "b"}, {"c", "d"}});
    const size_t a = table_cell_pos(doc, 0, 0);
    const size_t d = table_cell_pos(doc, 1, 1);
    const Selection sel = *rt::CellSelection::create(doc, a, d);
    EXPECT_EQ(json_text(sel.to_json()), "{\"type\":\"cell\",\"anchor\":" + std::to_string(a) +
                                             ",\"head\":" + std::to_string(d) + "}");
    auto read = Selection::from_json(doc, sel.to_json());
    ASSERT_EQ(read.index(), 0u);
    EXPECT_TRUE(std::get<0>(read).eq(sel));
    struct JsonRow {
        std::string json;
        bool ok;
    };
    const std::string size = std::to_string(doc.content_size());
    const JsonRow rows[] = {
        {R"({"type":"cell","anchor":)" + std::to_string(d) + R"(,"head":)" + std::to_string(a) + "}", true},
        {R"({"type":"cell","anchor":)" + std::to_string(a) + "}", false},
        {R"({"type":"cell","anchor":-1,"head":5})", false},
        {R"({"type":"cell","anchor":5.0,"head":5})", false},
        {R"({"type":"cell","anchor":"5","head":5})", false},
        {R"({"type":"cell","anchor":1,"head":1})", false},
        {R"({"type":"cell","anchor":)" + size + R"(,"head":)" + size + "}", false},
        {R"({"type":"cell","anchor":18446744073709551615,"head":5})", false},
    };
    for (const JsonRow& row : rows) {
        auto parsed = Selection::from_json(doc, Json::parse(row.json));
        EXPECT_EQ(parsed.index() == 0, row.ok) << row.json;
        if (parsed.index() == 1) {
            EXPECT_EQ(std::get<1>(parsed).text(), "invalid editor state JSON: a cell selection not on cells");
        }
    }
    EXPECT_FALSE(rt::CellSelection::from_json(doc, Json::array()));
}

TEST(RichCellSelection, MapsThroughChangesAndKeepsABookmark) {
    const Node doc = table_doc({{"a", "b"}, {"c", "d"}});
    const size_t a = table_cell_pos(doc, 0, 0);
    const size_t d = table_cell_pos(doc, 1, 1);
    rcs::EditorState state = table_state(doc, *rt::CellSelection::create(doc, a, d), false);
    // Text typed before the table moves the cells along.
    rcs::Transaction tr = state.tr();
    tr.insert_text("xyz", 1, 1);
    const Selection moved = state.selection().map(tr.doc(), tr.mapping());
    ASSERT_NE(moved.as_custom<rt::CellSelection>(), nullptr);
    EXPECT_EQ(moved.anchor(), a + 3);
    EXPECT_EQ(moved.head(), d + 3);
    const auto bookmark = state.selection().bookmark().map(tr.mapping());
    EXPECT_TRUE(bookmark.resolve(tr.doc()).eq(moved));
    // Deleting the table leaves a selection near where it was.
    rcs::Transaction gone = state.tr();
    (void)gone.delete_(kTablePos, kTablePos + doc.node_at(kTablePos)->node_size());
    const Selection near = state.selection().map(gone.doc(), gone.mapping());
    EXPECT_EQ(near.kind(), Selection::Kind::Text);
    EXPECT_EQ(state.selection().bookmark().map(gone.mapping()).resolve(gone.doc()).kind(), Selection::Kind::Text);
    // Replacing a cell selection clears every selected cell and keeps the cells selected.
    rcs::Transaction cleared = state.tr();
    state.selection().replace(cleared, Slice::empty());
    EXPECT_EQ(table_text(*cleared.doc().node_at(kTablePos)), "_ _ | _ _");
    EXPECT_NE(cleared.selection().as_custom<rt::CellSelection>(), nullptr);
}

TEST(RichCellSelection, ReplacingManyCellsTakesOneStepOverTheTable) {
    TableRows rows(10, std::vector<std::string>(10, "c"));
    rows[9][9] = "z";
    const Node doc = table_doc(rows);
    // Rows 1 to 9, columns 0 to 7: 72 cells, past the stepwise limit.
    const Selection sel = table_cells(doc, 1, 0, 9, 7);
    const auto* cells = sel.as_custom<rt::CellSelection>();
    ASSERT_GT(cells->cell_positions().size(), rt::CellSelection::kStepwiseCells);
    rcs::EditorState state = table_state(doc, sel, false);
    rcs::Transaction tr = state.tr();
    const Node text = starter::schema().text("new", {});
    const Node paragraph = starter::schema().node("paragraph", std::nullopt, Fragment::from(text), {}).value();
    sel.replace(tr, Slice(Fragment::from(paragraph), 1, 1));
    EXPECT_EQ(tr.steps().size(), 2u) << "the table, then the slice into the first cell";
    const Node table = *tr.doc().node_at(kTablePos);
    EXPECT_EQ(table.child(0).text_content(), "cccccccccc");
    EXPECT_EQ(table.child(1).child(0).text_content(), "new");
    EXPECT_EQ(table.child(1).child(1).text_content(), "");
    EXPECT_EQ(table.child(9).text_content(), "cz");
    EXPECT_TRUE(bool(tr.doc().check()));
    const auto* after = tr.selection().as_custom<rt::CellSelection>();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->cell_positions().size(), 72u);
    EXPECT_EQ(after->anchor_cell().pos(), table_cell_pos(tr.doc(), 1, 0));
    EXPECT_EQ(after->head_cell().pos(), table_cell_pos(tr.doc(), 9, 7));
}

TEST(RichTableEditing, ASelectionAcrossCellsBecomesACellSelection) {
    const Node doc = table_doc({{"a", "b"}, {"c", "d"}});
    const auto plugin = rt::table_editing();
    const auto at = [&](size_t pos) { return Selection::resolve(doc, pos); };
    const size_t a = table_cell_pos(doc, 0, 0);
    const size_t d = table_cell_pos(doc, 1, 1);
    auto across = plugin->create_selection_between(nullptr, at(a + 2), at(d + 3));
    ASSERT_TRUE(across);
    EXPECT_EQ(across->anchor(), a);
    EXPECT_EQ(across->head(), d);
    EXPECT_FALSE(plugin->create_selection_between(nullptr, at(a + 2), at(a + 3))) << "one cell";
    EXPECT_FALSE(plugin->create_selection_between(nullptr, at(1), at(d + 3))) << "from outside";
}

}  // namespace
}  // namespace rich_table_test
