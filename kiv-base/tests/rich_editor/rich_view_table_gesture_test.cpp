// Table chrome gestures in the rich-text view on the widget stage: host mouse events on the mounted
// grips selecting and moving columns and rows (the drop indicator showing where they land), and on
// the resize bands resizing a column (the grid following the preview) and a row, each release one
// command; presses beside a band or unmoved releases change nothing.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rich_view_table_gesture_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::prop::Prop;
using kiv_host::window::EventType;
using rich_editor_stage::RichEditorStagePage;

Json gesture_para(std::string text) {
    return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})}};
}
// A table of rows of cell texts.
Json gesture_table(std::vector<std::vector<std::string>> rows) {
    Json table{{"type", "table"}, {"content", Json::array()}};
    for (auto& r : rows) {
        Json row{{"type", "tableRow"}, {"content", Json::array()}};
        for (auto& t : r) row["content"].push_back(Json{{"type", "tableCell"}, {"content", Json::array({gesture_para(t)})}});
        table["content"].push_back(row);
    }
    return table;
}

// The picture against its reference once the stage has settled far enough (each settle waits for
// the engine's next frames, never for a clock).
kiv_host::testing::ImageMatch gesture_match(WidgetStage& stage, std::string_view name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto m = stage.matches(name);
    while (!m && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        m = stage.matches(name);
    }
    return m;
}

struct GestureStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit GestureStage(Json table) {
        page.width = 300;
        page.height = 240;
        const Json content{{"type", "doc"}, {"content", Json::array({table, gesture_para("after")})}};
        stage = std::make_unique<WidgetStage>(page.build([content] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
            rve::RichEditorClasses classes;
            classes.entries[size_t(rve::parts::Part::Content)] = kiv_core::element::SharedString("p-[16px]");
            props.classes = Prop<rve::RichEditorClasses>(classes);
            return props;
        }),
                                              kiv_base::testing::WidgetStageOptions{.width = 320, .height = 260});
    }
    bool with(const std::function<void(const rvc::Rv&)>& body) { return rich_editor_stage::with_rv(*stage, body); }
    std::string text() const { return rich_editor_stage::doc_text(*stage); }
    std::string selection() { return rich_editor_stage::selection_of(*stage); }
    std::vector<kiv_host::geometry::Rect> frames(std::string_view id) const {
        std::vector<kiv_host::geometry::Rect> out;
        for (const auto& v : stage->views())
            if (v.test_id == id) out.push_back(v.frame);
        return out;
    }
    size_t count(std::string_view id) const { return frames(id).size(); }
    bool send(EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage->app().send(e);
    }
    bool drag(double x0, double y0, double x1, double y1) {
        return send(EventType::LeftMouseDown, x0, y0) && send(EventType::LeftMouseDragged, x1, y1);
    }
    std::vector<std::string> notes() {
        auto out = stage->notes();
        stage->clear_notes();
        return out;
    }
    // The table's mounted frame and its cells' frames in document order (the cells are the table
    // view's own children).
    kiv_host::geometry::Rect table() const { return cells_of(true).at(0); }
    std::vector<kiv_host::geometry::Rect> cells_of(bool table_only = false) const {
        const auto views = stage->views();
        std::vector<kiv_host::geometry::Rect> out;
        for (size_t i = 0; i < views.size(); ++i) {
            if (!views[i].test_id || !views[i].test_id->starts_with("rich-block-")) continue;
            out.push_back(views[i].frame);
            if (table_only) return out;
            for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k)
                if (views[k].depth == views[i].depth + 1 && views[k].test_id && views[k].test_id->starts_with("rich-block-"))
                    out.push_back(views[k].frame);
            out.erase(out.begin());
            return out;
        }
        return out;
    }
    // The cell at (row, column) of a table `width` columns wide.
    kiv_host::geometry::Rect cell(size_t r, size_t c, size_t width) const {
        const auto all = cells_of();
        EXPECT_LT(r * width + c, all.size());
        return r * width + c < all.size() ? all[r * width + c] : kiv_host::geometry::Rect{};
    }
    // An attribute of the table's row r, or of its cell (r, c).
    Json attr(size_t r, std::optional<size_t> c, const char* name) {
        Json out;
        with([&](const rvc::Rv& rv) {
            const auto row = rv.state().doc().child(0).child(r);
            const auto node = c ? row.child(*c) : row;
            if (const Json* v = node.attrs().get(name)) out = *v;
        });
        return out;
    }
};

double mid_x(const kiv_host::geometry::Rect& r) { return r.x + r.width / 2; }
double mid_y(const kiv_host::geometry::Rect& r) { return r.y + r.height / 2; }

TEST(RichViewTableGesture, GripsSelectAndMoveColumnsAndRows) {
    GestureStage s(gesture_table({{"A", "B", "C"}, {"D", "E", "F"}, {"G", "H", "I"}}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(4, 4); }));
    auto grips = s.frames("rich-table-grip");
    ASSERT_EQ(grips.size(), 6u);  // three columns, then three rows
    // The second column's grip: the column's cells selected; released unmoved, nothing more.
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, mid_x(grips[1]), mid_y(grips[1])));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, mid_x(grips[1]) + 3, mid_y(grips[1])));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(grips[1]) + 3, mid_y(grips[1])));
    EXPECT_EQ(s.count("rich-selected-cell"), 3u);
    EXPECT_EQ(s.count("rich-table-drop-indicator"), 0u);
    EXPECT_EQ(s.text(), "A|B|C|D|E|F|G|H|I|after");
    // The third column's grip dragged onto the first column: the line 1 point left of the first
    // column, as tall as the table; the release moves the column there.
    const auto first = s.cell(0, 0, 3);
    const auto table = s.table();
    grips = s.frames("rich-table-grip");
    ASSERT_TRUE(s.drag(mid_x(grips[2]), mid_y(grips[2]), mid_x(first), mid_y(grips[2])));
    auto line = s.frames("rich-table-drop-indicator");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(line[0].x, first.x - 1, 0.5);
    EXPECT_NEAR(line[0].width, 2, 0.01);
    EXPECT_NEAR(line[0].y, table.y, 0.5);
    EXPECT_NEAR(line[0].height, table.height, 0.5);
    EXPECT_TRUE(gesture_match(*s.stage, "rich_editor_table_move"));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(first), mid_y(grips[2])));
    EXPECT_EQ(s.count("rich-table-drop-indicator"), 0u);
    EXPECT_EQ(s.text(), "C|A|B|F|D|E|I|G|H|after");
    // The first column's grip dragged past the table's right edge: to the last column, the line 1
    // point left of its end.
    grips = s.frames("rich-table-grip");
    ASSERT_EQ(grips.size(), 6u);
    const auto last = s.cell(0, 2, 3);
    ASSERT_TRUE(s.drag(mid_x(grips[0]), mid_y(grips[0]), table.x + table.width + 40, mid_y(grips[0])));
    line = s.frames("rich-table-drop-indicator");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(line[0].x, last.x + last.width - 1, 0.5);
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, table.x + table.width + 40, mid_y(grips[0])));
    EXPECT_EQ(s.text(), "A|B|C|D|E|F|G|H|I|after");
    // The last row's grip dragged above the first row.
    grips = s.frames("rich-table-grip");
    ASSERT_TRUE(s.drag(mid_x(grips[5]), mid_y(grips[5]), mid_x(grips[5]), first.y + 2));
    line = s.frames("rich-table-drop-indicator");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(line[0].height, 2, 0.01);
    EXPECT_NEAR(line[0].width, table.width, 0.5);
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(grips[5]), first.y + 2));
    EXPECT_EQ(s.text(), "G|H|I|A|B|C|D|E|F|after");
}

TEST(RichViewTableGesture, BandsResizeColumnsAndRows) {
    GestureStage s(gesture_table({{"A", "B"}, {"C", "D"}}));
    ASSERT_TRUE(s.stage->started());
    auto bands = s.frames("rich-table-band");
    ASSERT_EQ(bands.size(), 4u);  // after each column, then after each row
    const double boundary = mid_x(bands[0]);
    const auto before = s.cell(0, 0, 2);
    // Four points beside the boundary is no band: the press goes to the cell's text.
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, boundary - 4, mid_y(before)));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, boundary - 200, mid_y(before)));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, boundary - 200, mid_y(before)));
    EXPECT_EQ(s.cell(0, 0, 2).width, before.width);
    EXPECT_TRUE(s.attr(0, 0, "colwidth").is_null());
    // Pressed and released on the band without moving: no command.
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, boundary + 2, mid_y(before)));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, boundary + 2, mid_y(before)));
    EXPECT_TRUE(s.notes().empty());
    // Dragged far left: the grid previews the minimum width (25) while dragging, the release stores it.
    ASSERT_TRUE(s.drag(boundary + 2, mid_y(before), boundary - 200, mid_y(before)));
    EXPECT_NEAR(s.cell(0, 0, 2).width, 25, 0.5);
    EXPECT_NEAR(s.cell(1, 0, 2).width, 25, 0.5);
    EXPECT_TRUE(s.attr(0, 0, "colwidth").is_null());
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, boundary - 200, mid_y(before)));
    EXPECT_EQ(s.attr(0, 0, "colwidth"), Json::array({25}));
    EXPECT_EQ(s.attr(1, 0, "colwidth"), Json::array({25}));
    EXPECT_NEAR(s.cell(0, 0, 2).width, 25, 0.5);
    // The first row's boundary dragged upwards: rows get no shorter than 16 points.
    bands = s.frames("rich-table-band");
    ASSERT_EQ(bands.size(), 4u);
    ASSERT_TRUE(s.drag(mid_x(bands[2]), mid_y(bands[2]) + 1, mid_x(bands[2]), mid_y(bands[2]) - 100));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, mid_x(bands[2]), mid_y(bands[2]) - 100));
    EXPECT_EQ(s.attr(0, std::nullopt, "height"), Json(16));
    EXPECT_TRUE(s.attr(1, std::nullopt, "height").is_null());
    EXPECT_EQ(s.text(), "A|B|C|D|after");
}

// The bands follow whether a table is rendered: none over paragraphs, a table's once one is put
// into the document, none again when it goes, and the table nested in a quote counts too.
TEST(RichViewTableGesture, BandsComeAndGoWithTables) {
    GestureStage s(gesture_para("before"));
    ASSERT_TRUE(s.stage->started());
    EXPECT_EQ(s.count("rich-table-band"), 0u);
    const auto set_doc = [&](Json blocks) {
        std::optional<std::string> error = std::string("no editor");
        s.with([&](const rvc::Rv& rv) { error = rv.set_doc_json(Json{{"type", "doc"}, {"content", std::move(blocks)}}); });
        EXPECT_EQ(error, std::nullopt);
    };
    const struct {
        const char* name;
        Json blocks;
        size_t bands;
    } cases[] = {
        {"a table", Json::array({gesture_para("a"), gesture_table({{"A", "B"}, {"C", "D"}})}), 4},
        {"paragraphs only", Json::array({gesture_para("a"), gesture_para("b")}), 0},
        {"a table in a quote", Json::array({Json{{"type", "blockquote"}, {"content", Json::array({gesture_table({{"A"}})})}}}), 2},
        {"the quote without its table", Json::array({Json{{"type", "blockquote"}, {"content", Json::array({gesture_para("q")})}}}), 0},
    };
    for (const auto& c : cases) {
        set_doc(c.blocks);
        EXPECT_EQ(s.count("rich-table-band"), c.bands) << c.name;
    }
}

}  // namespace

}  // namespace rich_view_table_gesture_test
