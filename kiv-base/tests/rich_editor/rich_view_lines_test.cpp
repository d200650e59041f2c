// Laid-out lines in the rich-text view on the widget stage: text rows reporting their frames and
// lines, the caret rectangle and hits against the mounted text, the session's geometry on the
// engine thread only, host keys moving by lines (keeping the column across a short line), line
// edges of a wrapped paragraph, pages, past the last line, across table cells and from a selected
// rule; the caret scrolled into view, page coordinates, the drawn caret, block edges, pruned
// frames, and the measured tables with their track edges and options.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/table.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_table_support.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace geo = kiv_base::rich_editor::view::geometry;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_base::rich_editor::view::RichEditorProps;
using kiv_base::rich_editor::view::controller::Rv;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;

struct RichLinesStage {
    rvs::EditorSession session;
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit RichLinesStage(const RichDoc& d, float width = 120) : session(make(d)) {
        page.width = width;
        page.classes = rich_editor_stage::boxed_blocks();
        rvs::EditorSession s = session;
        stage = std::make_unique<WidgetStage>(page.build([s] {
            RichEditorProps props = RichEditorProps::initial();
            props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(s));
            props.auto_focus = Prop<bool>(true);
            return props;
        }),
                                              kiv_base::testing::WidgetStageOptions{.width = 400, .height = 400});
    }
    static rvs::EditorSession make(const RichDoc& d) {
        rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
        if (d.tags.count("a")) config.selection(rst::TextSelection::create(d.node, d.tags.at("a")));
        return rvs::EditorSession::make(rst::EditorState::create(config).value());
    }
    void with(const std::function<void(const Rv&)>& f) { ASSERT_TRUE(rich_editor_stage::with_rv(*stage, f)); }
    std::string selection() const {
        return rich_editor_stage::selection_of(*stage);
    }
    size_t head() const { return session.state().selection().head(); }
};

const char* const rich_lines_long = "one two three four five six seven eight nine ten";

TEST(RichViewLines, RowsReportFramesAndLinesThatMatchTheMountedText) {
    RichLinesStage s(doc({p({"<a>ab"}), p({rich_lines_long}), hr(), p({})}));
    ASSERT_TRUE(s.stage->started());
    auto rows = s.stage->view("rich-content");
    ASSERT_TRUE(rows);
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    size_t lines = 0;
    std::optional<geo::Rect> caret, empty_caret;
    std::optional<geo::Hit> on_rule, below;
    s.with([&](const Rv& rv) {
        for (const auto& row : rv.tree().children(0)) keys.emplace_back(row.key, row.pos);
        lines = rv.geometry().texts.at(keys[1].first).lines.size();
        caret = rv.caret_rect();
        empty_caret = rv.geometry().caret_rect(rv.state().doc().content_size() - 1, true);
        on_rule = rv.hit(10, rv.geometry().origin(keys[2].first)->y + 5);
        below = rv.hit(10, 1000);
    });
    ASSERT_EQ(keys.size(), 4u);
    // The long paragraph wraps at 120 points.
    EXPECT_GE(lines, 3u);
    // The caret stands where the first row is mounted, as tall as its line.
    auto first = s.stage->view("rich-block-" + std::to_string(keys[0].first));
    ASSERT_TRUE(first && caret);
    EXPECT_NEAR(caret->x + rows->frame.x, first->frame.x, 0.5);
    EXPECT_NEAR(caret->y + rows->frame.y, first->frame.y, 0.5);
    EXPECT_NEAR(caret->height, first->frame.height, 1.0);
    // The rule is hit whole; the empty paragraph's caret is its row's top.
    ASSERT_TRUE(on_rule);
    EXPECT_EQ(on_rule->kind, geo::Hit::Kind::Node);
    EXPECT_EQ(on_rule->pos, keys[2].second);
    auto last = s.stage->view("rich-block-" + std::to_string(keys[3].first));
    ASSERT_TRUE(last && empty_caret);
    EXPECT_NEAR(empty_caret->y + rows->frame.y, last->frame.y, 0.5);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->pos, keys[3].second + 1);
}

TEST(RichViewLines, TheSessionsGeometryAnswersOnTheEngineThreadOnly) {
    RichLinesStage s(doc({p({"<a>ab"}), p({"cd"})}));
    ASSERT_TRUE(s.stage->started());
    std::optional<rvs::ViewRect> here;
    std::optional<size_t> at;
    s.with([&](const Rv& rv) {
        here = rv.session().coords_at_pos(5);
        auto r = rv.geometry().caret_rect(5, true);
        at = rv.session().pos_at_coords(r->x + 1, r->y + 1);
    });
    ASSERT_TRUE(here);
    EXPECT_GT(here->y, 0);
    EXPECT_EQ(at, std::optional<size_t>(5));
    EXPECT_FALSE(s.session.coords_at_pos(5));  // the test's own thread
    EXPECT_FALSE(s.session.pos_at_coords(1, 1));
}

TEST(RichViewLines, ArrowDownKeepsItsColumnAcrossAShortLine) {
    RichLinesStage s(doc({p({"abcdefgh<a>ij"}), p({"ab"}), p({"abcdefghij"})}), 300);
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->key(key::DOWN));
    EXPECT_EQ(s.selection(), "T15");  // the short line's end
    std::optional<float> goal;
    s.with([&](const Rv& rv) { goal = rv.goal_x(); });
    ASSERT_TRUE(goal);
    ASSERT_TRUE(s.stage->key(key::DOWN));
    EXPECT_EQ(s.selection(), "T25");  // back at the first line's column: after "abcdefgh"
    // Up comes back the same way; a sideways step forgets the column.
    ASSERT_TRUE(s.stage->key(key::UP));
    ASSERT_TRUE(s.stage->key(key::UP));
    EXPECT_EQ(s.selection(), "T9");
    ASSERT_TRUE(s.stage->key(key::LEFT));
    s.with([&](const Rv& rv) { goal = rv.goal_x(); });
    EXPECT_FALSE(goal);
    // Past the last line: the document's end; above the first: its start.
    ASSERT_TRUE(s.stage->key(key::DOWN));
    ASSERT_TRUE(s.stage->key(key::DOWN));
    ASSERT_TRUE(s.stage->key(key::DOWN));
    EXPECT_EQ(s.selection(), "T27");
    ASSERT_TRUE(s.stage->key(key::UP, mod::SHIFT));
    ASSERT_TRUE(s.stage->key(key::UP, mod::SHIFT));
    ASSERT_TRUE(s.stage->key(key::UP, mod::SHIFT));
    EXPECT_EQ(s.selection(), "T27-1");
}

TEST(RichViewLines, HomeAndEndFollowTheWrappedLine) {
    RichLinesStage s(doc({p({"<a>", rich_lines_long})}));
    ASSERT_TRUE(s.stage->started());
    std::vector<std::pair<size_t, size_t>> lines;  // (start, end) positions of each line
    s.with([&](const Rv& rv) {
        const auto& t = rv.geometry().texts.begin()->second;
        for (const auto& line : t.lines) lines.emplace_back(t.pos + line.start, t.pos + line.end);
    });
    ASSERT_GE(lines.size(), 2u);
    ASSERT_TRUE(s.stage->key(key::END));
    // The first line ends before the space it wrapped at.
    EXPECT_EQ(s.head(), lines[0].second - 1);
    ASSERT_TRUE(s.stage->key(key::RIGHT));
    ASSERT_TRUE(s.stage->key(key::RIGHT));
    EXPECT_EQ(s.head(), lines[1].first + 1);
    ASSERT_TRUE(s.stage->key(key::HOME));
    EXPECT_EQ(s.head(), lines[1].first);
    ASSERT_TRUE(s.stage->key(key::END, mod::SHIFT));
    EXPECT_EQ(s.selection(), "T" + std::to_string(lines[1].first) + "-" + std::to_string(lines[1].second - 1));
    // The document's ends with ctrl.
    ASSERT_TRUE(s.stage->key(key::END, mod::CONTROL));
    EXPECT_EQ(s.selection(), "T" + std::to_string(std::string(rich_lines_long).size() + 1));
    // Page down from the first line goes a viewport further: here past everything, to the last line.
    ASSERT_TRUE(s.stage->key(key::HOME, mod::CONTROL));
    ASSERT_TRUE(s.stage->key(key::PAGE_DOWN));
    EXPECT_GE(s.head(), lines.back().first);
    ASSERT_TRUE(s.stage->key(key::PAGE_UP));
    EXPECT_LE(s.head(), lines.front().second);
}

}  // namespace

}  // namespace rich_model_test

namespace rich_model_test {

namespace {

struct RichLinesTableStage {
    rvs::EditorSession session;
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    RichLinesTableStage(const Node& d, const rst::Selection& selection) : session(rvs::EditorSession::make(rich_table_test::table_state(d, selection, false))) {
        page.width = 200;
        page.classes = rich_editor_stage::boxed_blocks();
        rvs::EditorSession s = session;
        stage = std::make_unique<WidgetStage>(page.build([s] {
            RichEditorProps props = RichEditorProps::initial();
            props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(s));
            props.auto_focus = Prop<bool>(true);
            return props;
        }),
                                              kiv_base::testing::WidgetStageOptions{.width = 400, .height = 400});
    }
    size_t head() const { return session.state().selection().head(); }
};

TEST(RichViewLines, UpAndDownCrossTableCellsInTheirColumn) {
    const Node d = rich_table_test::table_doc({{"abc", "b"}, {"x", "longer text"}});
    const size_t a = rich_table_test::table_cell_pos(d, 0, 0) + 2, c = rich_table_test::table_cell_pos(d, 1, 0) + 2;
    const size_t b = rich_table_test::table_cell_pos(d, 0, 1) + 2, dd = rich_table_test::table_cell_pos(d, 1, 1) + 2;
    RichLinesTableStage s(d, rst::TextSelection::create(d, a + 2));
    ASSERT_TRUE(s.stage->started());
    // Down from "ab|c" into the cell below, at the kept column (past "x": its end).
    ASSERT_TRUE(s.stage->key(key::DOWN));
    EXPECT_EQ(s.head(), c + 1);
    // Up again: back in the first row at the first press's column.
    ASSERT_TRUE(s.stage->key(key::UP));
    EXPECT_EQ(s.head(), a + 2);
    // The second column goes to its own cell below.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) { rv.select_range(b, b); }));
    ASSERT_TRUE(s.stage->key(key::DOWN));
    EXPECT_GE(s.head(), dd);
    EXPECT_LE(s.head(), dd + 11);
    // From the last row the press is no cell move: the line move reaches the paragraph below.
    ASSERT_TRUE(s.stage->key(key::DOWN));
    const size_t q = d.content_size() - 2;
    EXPECT_GE(s.head(), q);
    // From the first row up: the paragraph above.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) { rv.select_range(a, a); }));
    ASSERT_TRUE(s.stage->key(key::UP));
    EXPECT_LE(s.head(), 2u);
}

}  // namespace

}  // namespace rich_model_test

namespace rich_model_test {

namespace {

RichDoc rich_lines_many(size_t count) {
    Node para = rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text("line", {})), {}).value();
    std::vector<Node> paras(count, para);
    return RichDoc{rich_schema().node("doc", std::nullopt, Fragment::from(paras), {}).value(), {}};
}

TEST(RichViewLines, TheCaretScrollsIntoViewAndPageCoordinatesFollowTheContent) {
    RichLinesStage s(rich_lines_many(30), 200);
    s.page.height = 100;
    s.stage = std::make_unique<WidgetStage>(s.page.build([session = s.session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        props.auto_focus = Prop<bool>(true);
        return props;
    }),
                                            kiv_base::testing::WidgetStageOptions{.width = 400, .height = 400});
    ASSERT_TRUE(s.stage->started());
    auto scroll = s.stage->view("rich-scroll");
    ASSERT_TRUE(scroll);
    // Page coordinates of the caret are where its row shows in the window.
    uint64_t first_key = 0, last_key = 0;
    std::optional<rvs::ViewRect> page;
    s.with([&](const Rv& rv) {
        first_key = rv.tree().children(0).front().key;
        last_key = rv.tree().children(0).back().key;
        page = rv.session().page_coords_at_pos(1);
    });
    auto first = s.stage->view("rich-block-" + std::to_string(first_key));
    ASSERT_TRUE(page && first);
    EXPECT_NEAR(page->x, first->frame.x, 0.5);
    EXPECT_NEAR(page->y, first->frame.y, 0.5);
    // The caret moved to the end is scrolled into view.
    const size_t end = s.session.state().doc().content_size() - 1;
    s.with([&](const Rv& rv) { rv.select_range(end, end); });
    ASSERT_TRUE(s.stage->change([] {}));
    float scrolled = 0;
    bool pending = true;
    s.with([&](const Rv& rv) {
        scrolled = rv.scroll_y().get_untracked();
        pending = rv.scroll_pending();
        page = rv.session().page_coords_at_pos(end);
    });
    EXPECT_GT(scrolled, 0);
    EXPECT_FALSE(pending);
    auto last = s.stage->view("rich-block-" + std::to_string(last_key));
    ASSERT_TRUE(last && page);
    EXPECT_GE(last->frame.y, scroll->frame.y - 0.5);
    // The caret line's bottom, not the text element's, is brought to the viewport's bottom.
    EXPECT_LE(last->frame.y + last->frame.height, scroll->frame.y + scroll->frame.height + 1.0);
    EXPECT_NEAR(page->y, last->frame.y, 0.5);
}

TEST(RichViewLines, DrawnCaretBlockEdgesAndFramesOfRemovedBlocks) {
    RichLinesStage s(doc({p({"<a>ab"}), p({"cd"}), p({"ef"})}));
    ASSERT_TRUE(s.stage->started());
    std::optional<geo::Rect> caret, glyph, top, bottom, none;
    std::vector<std::pair<uint64_t, uint64_t>> rows;
    s.with([&](const Rv& rv) {
        caret = rv.caret_rect();
        glyph = rv.caret_glyph_rect();
        for (const auto& row : rv.tree().children(0)) rows.emplace_back(row.key, row.pos);
        top = rv.block_edge_rect(rows[1].second);
        bottom = rv.block_edge_rect(rv.state().doc().content_size());
        none = rv.block_edge_rect(2);
    });
    ASSERT_TRUE(caret && glyph && top && bottom);
    EXPECT_LT(glyph->height, caret->height);
    EXPECT_NEAR(glyph->y - caret->y, (caret->height - glyph->height) / 2, 0.01);
    auto second = s.stage->view("rich-block-" + std::to_string(rows[1].first));
    auto third = s.stage->view("rich-block-" + std::to_string(rows[2].first));
    auto column = s.stage->view("rich-content");
    ASSERT_TRUE(second && third && column);
    EXPECT_NEAR(top->y + column->frame.y, second->frame.y, 0.5);
    EXPECT_EQ(top->height, 0);
    EXPECT_NEAR(bottom->y + column->frame.y, third->frame.y + third->frame.height, 0.5);
    EXPECT_FALSE(none);
    // The middle paragraph goes: its frame and text record go with it.
    bool frame_kept = true, text_kept = true;
    s.with([&](const Rv& rv) {
        rst::Transaction tr = rv.session().state().tr();
        ASSERT_TRUE(tr.delete_(rows[1].second, rows[2].second));
        rv.dispatch(std::move(tr));
    });
    s.with([&](const Rv& rv) {
        frame_kept = rv.geometry().frames.count(rows[1].first) > 0;
        text_kept = rv.geometry().texts.count(rows[1].first) > 0;
    });
    EXPECT_FALSE(frame_kept);
    EXPECT_FALSE(text_kept);
}

}  // namespace

}  // namespace rich_model_test

namespace rich_model_test {

namespace {

namespace rvtable = kiv_base::rich_editor::view::table;

TEST(RichViewTable, EdgesShareWhatWasNotMeasured) {
    using Opt = std::optional<float>;
    using Tracks = std::vector<std::pair<float, float>>;
    struct Row {
        const char* what;
        std::vector<Opt> starts, ends;
        float low, high;
        Tracks want;
    } rows[] = {
        {"no tracks", {}, {}, 0, 100, {}},
        {"nothing measured: even thirds", {Opt(), Opt(), Opt()}, {Opt(), Opt(), Opt()}, 10, 100, {{10, 40}, {40, 70}, {70, 100}}},
        {"one track takes the extent", {Opt()}, {Opt()}, 5, 25, {{5, 25}}},
        {"a cell over the last two columns", {0.0f, 50.0f, Opt()}, {50.0f, Opt(), 150.0f}, 0, 150, {{0, 50}, {50, 100}, {100, 150}}},
        {"measured ends meet the next starts", {0.0f, Opt()}, {Opt(), 90.0f}, 0, 100, {{0, 50}, {50, 90}}},
        {"a start measured alone", {Opt(), 30.0f}, {Opt(), Opt()}, 0, 100, {{0, 30}, {30, 100}}},
    };
    for (const Row& row : rows) EXPECT_EQ(rvtable::edges(row.starts, row.ends, row.low, row.high), row.want) << row.what;
}

TEST(RichViewTable, OptionsTakeOnlyValuesOfTheirKind) {
    SchemaSpec spec = rich_test_spec();
    auto add = [&](std::string name, Json extra) {
        NodeSpec node;
        node.group = "block";
        for (auto& [k, v] : extra.items()) node.extra[k] = v;
        spec.nodes.emplace_back(std::move(name), std::move(node));
    };
    add("grid_a", Json::parse(R"({"cellMinWidth": "10", "resizable": 1})"));
    add("grid_b", Json::parse(R"({"cellMinWidth": 40, "resizable": false, "lastColumnResizable": false})"));
    add("grid_c", Json::parse(R"({"cellMinWidth": 12.5})"));
    const Schema schema = Schema::create(std::move(spec)).value();
    EXPECT_EQ(rvtable::options(*schema.node_type("grid_a")), (rvtable::TableOptions{25, true, true}));
    EXPECT_EQ(rvtable::options(*schema.node_type("grid_b")), (rvtable::TableOptions{40, false, false}));
    EXPECT_EQ(rvtable::options(*schema.node_type("grid_c")), (rvtable::TableOptions{12.5f, true, true}));
}

TEST(RichViewTable, LayoutsFollowTheLaidOutCells) {
    const Node d = rich_table_test::table_doc({{"a", "b"}, {"c", "d"}, {"e", "f"}});
    RichLinesTableStage s(d, rst::TextSelection::create(d, rich_table_test::table_cell_pos(d, 1, 1) + 2));
    ASSERT_TRUE(s.stage->started());
    std::vector<rvtable::TableLayout> layouts;
    std::optional<size_t> active, outside;
    uint64_t table_key = 0;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) {
        layouts = rv.table_layouts();
        active = rv.active_table();
        table_key = rv.tree().children(0).at(1).key;
        rv.select_range(1, 1);
    }));
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) { outside = rv.active_table(); }));
    ASSERT_EQ(layouts.size(), 1u);
    const rvtable::TableLayout& t = layouts[0];
    EXPECT_EQ(t.pos, rich_table_test::kTablePos);
    EXPECT_EQ(active, std::optional<size_t>(rich_table_test::kTablePos));
    EXPECT_FALSE(outside);
    // The editor lays the cells on a grid of even columns (no widths given) inside the table's top
    // and left border; the rows of one-line cells follow each other at one height.
    auto mounted = s.stage->view("rich-block-" + std::to_string(table_key));
    auto column = s.stage->view("rich-content");
    ASSERT_TRUE(mounted && column);
    EXPECT_NEAR(t.bounds.y + column->frame.y, mounted->frame.y, 0.5);
    ASSERT_EQ(t.cols.size(), 2u);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_NEAR(t.cols[0].second - t.cols[0].first, 100, 0.5);
    EXPECT_NEAR(t.cols[1].first, t.cols[0].second, 0.5);
    EXPECT_NEAR(t.rows[0].first, t.bounds.y + 1, 0.5);
    const float row_height = t.rows[0].second - t.rows[0].first;
    EXPECT_GT(row_height, 8.0f);  // the cell's padding and its line
    for (size_t r = 1; r < 3; ++r) {
        EXPECT_NEAR(t.rows[r].first, t.rows[r - 1].second, 0.5) << r;
        EXPECT_NEAR(t.rows[r].second - t.rows[r].first, row_height, 0.5) << r;
    }
    EXPECT_EQ(t.cell_min_width, 25);
}

}  // namespace

}  // namespace rich_model_test

namespace rich_model_test {

namespace {

TEST(RichViewLines, DownFromASelectedRuleTriesAGapFirst) {
    struct Row {
        const char* what;
        RichDoc d;
        const char* want;
    } rows[] = {
        {"two rules: the gap between them", doc({p({"ab"}), hr(), hr()}), "G5"},
        {"a paragraph after: the selection collapses after the rule", doc({p({"ab"}), hr(), p({"cd"})}), "T6"},
    };
    for (Row& row : rows) {
        RichLinesStage s(row.d);
        ASSERT_TRUE(s.stage->started()) << row.what;
        s.with([](const Rv& rv) { rv.select_range(4, 4); });
        ASSERT_EQ(s.selection(), "N4") << row.what;
        ASSERT_TRUE(s.stage->key(key::DOWN)) << row.what;
        EXPECT_EQ(s.selection(), row.want) << row.what;
    }
}

}  // namespace

}  // namespace rich_model_test
