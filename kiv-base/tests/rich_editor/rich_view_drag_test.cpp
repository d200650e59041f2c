// Move drags in the rich-text view on the widget stage: host mouse events dragging selected text and
// a node-selected rule (moving, or copying with the modifier), block drags the session asks for
// (a list's only item, several selected siblings), the drop cursor while dragging, and the edge
// auto-scroll stepping with the engine's clock.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rich_view_drag_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace rvs = kiv_base::rich_editor::view::session;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::prop::Prop;
using kiv_host::window::EventType;
using rich_editor_stage::RichEditorStagePage;

Json drag_para(std::string text) {
    Json p{{"type", "paragraph"}};
    if (!text.empty()) p["content"] = Json::array({Json{{"type", "text"}, {"text", std::move(text)}}});
    return p;
}
Json drag_rule() { return Json{{"type", "horizontalRule"}}; }
Json drag_list(std::vector<std::string> items) {
    Json list{{"type", "bulletList"}, {"content", Json::array()}};
    for (auto& t : items) list["content"].push_back(Json{{"type", "listItem"}, {"content", Json::array({drag_para(t)})}});
    return list;
}
Json drag_doc(std::vector<Json> blocks) { return Json{{"type", "doc"}, {"content", blocks}}; }

struct DragStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit DragStage(Json content, float height = 300) {
        page.width = 300;
        page.height = height;
        rve::RichEditorClasses classes;
        classes.nodes = rve::parts::ClassTable{{"horizontalRule", "h-[20px]"}};
        page.classes = classes;
        stage = std::make_unique<WidgetStage>(page.build([content] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
            return props;
        }),
                                              kiv_base::testing::WidgetStageOptions{.width = 320, .height = height + 20});
    }
    // An editor over a session of its own.
    explicit DragStage(rvs::EditorSession session) {
        page.width = 300;
        page.height = 300;
        stage = std::make_unique<WidgetStage>(page.build([session] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
            return props;
        }),
                                              kiv_base::testing::WidgetStageOptions{.width = 320, .height = 320});
    }
    bool with(const std::function<void(const rvc::Rv&)>& body) { return rich_editor_stage::with_rv(*stage, body); }
    std::string selection() { return rich_editor_stage::selection_of(*stage); }
    std::string text() const { return rich_editor_stage::doc_text(*stage); }
    // The document's top-level blocks: paragraphs as their text, lists as [items], rules as "--".
    std::string blocks() {
        std::string out;
        with([&](const rvc::Rv& rv) {
            const auto& doc = rv.state().doc();
            for (size_t i = 0; i < doc.child_count(); ++i) {
                const auto& b = doc.child(i);
                if (i) out += " ";
                const std::string name(b.type().name());
                if (name == "horizontalRule") out += "--";
                else if (name == "bulletList") {
                    out += "[";
                    for (size_t k = 0; k < b.child_count(); ++k) out += (k ? "," : "") + b.child(k).text_content();
                    out += "]";
                } else out += b.text_content();
            }
        });
        return out;
    }
    std::vector<std::string> notes() {
        auto out = stage->notes();
        stage->clear_notes();
        return out;
    }
    bool send(EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage->app().send(e);
    }
    // The window point of a document position: the middle of its caret.
    std::pair<double, double> at(size_t pos) {
        std::optional<rve::geometry::Rect> r;
        float scroll = 0;
        with([&](const rvc::Rv& rv) {
            r = rv.geometry().caret_rect(pos, true);
            scroll = rv.scroll_y().get_untracked();
        });
        EXPECT_TRUE(r) << pos;
        const auto content = stage->view("rich-content");
        EXPECT_TRUE(content);
        if (!r || !content) return {0, 0};
        (void)scroll;  // the content's mounted frame already moved with the scroll
        return {content->frame.x + r->x, content->frame.y + r->y + r->height / 2};
    }
    // The window frame of the top-level row at an index.
    kiv_host::geometry::Rect row(size_t index) {
        uint64_t key = 0;
        with([&](const rvc::Rv& rv) { key = rv.tree().children(0).at(index).key; });
        auto v = stage->view("rich-block-" + std::to_string(key));
        EXPECT_TRUE(v) << index;
        return v ? v->frame : kiv_host::geometry::Rect{};
    }
    bool has_drop_cursor() const { return stage->view("rich-editor-drop-cursor").has_value(); }
    bool changed() {
        for (const auto& n : notes())
            if (n == "change") return true;
        return false;
    }
};

TEST(RichViewDrag, SelectedTextMovesWhereItIsDropped) {
    DragStage s(drag_doc({drag_para("hello brave world"), drag_para("second")}));
    ASSERT_TRUE(s.stage->started());
    // A press inside the selection without a move puts the caret at the press point, changing nothing.
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(7, 12); }));
    auto [px, py] = s.at(9);
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, px, py));
    EXPECT_EQ(s.selection(), "T7-12");
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, px, py));
    EXPECT_EQ(s.selection(), "T9");
    EXPECT_FALSE(s.changed());
    // Dragged to the end of the second paragraph: the drop cursor follows, the release moves the word.
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(7, 12); }));
    auto [ex, ey] = s.at(26);
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, px, py));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, ex + 20, ey));
    EXPECT_TRUE(s.has_drop_cursor());
    auto bar = s.stage->view("rich-editor-drop-cursor");
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->frame.x, ex - 0.75, 1.0);  // upright at the caret where the word lands
    EXPECT_NEAR(bar->frame.width, 1.5, 0.5);  // on the pixel grid
    EXPECT_TRUE(s.stage->settled_matches("rich_editor_drop_cursor"));
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, ex + 20, ey));
    EXPECT_FALSE(s.has_drop_cursor());
    EXPECT_EQ(s.text(), "hello  world|secondbrave");
    EXPECT_EQ(s.selection(), "T21-26");
    EXPECT_TRUE(s.changed());
    EXPECT_EQ(rich_editor_stage::caret_of(*s.stage).substr(0, 7), "focused");
}

// Losing the focus mid-drag ends the drag: the later move and release neither drop nor change the document.
TEST(RichViewDrag, LosingTheFocusEndsTheDrag) {
    DragStage s(drag_doc({drag_para("hello brave world"), drag_para("second")}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(7, 12); }));
    auto [px, py] = s.at(9);
    auto [ex, ey] = s.at(26);
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, px, py));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, ex + 20, ey));
    EXPECT_TRUE(s.has_drop_cursor());
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.focus_changed(false); }));
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, ex + 10, ey));
    EXPECT_FALSE(s.has_drop_cursor());
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, ex + 10, ey));
    EXPECT_EQ(s.text(), "hello brave world|second");
    EXPECT_FALSE(s.changed());
}

// Takes every drop itself, noting where it landed and whether it moved.
struct DragDropTaker final : kiv_base::rich_editor::state::PluginSpec {
    std::shared_ptr<std::vector<std::string>> drops = std::make_shared<std::vector<std::string>>();
    kiv_base::rich_editor::state::PluginKey key() const override { return kiv_base::rich_editor::state::PluginKey("droptaker"); }
    bool handle_drop(const kiv_base::rich_editor::state::DropInput& input) const override {
        drops->push_back(std::to_string(input.pos) + (input.moved ? " moved" : " copied"));
        return true;
    }
};

TEST(RichViewDrag, APluginThatTakesTheDropLeavesTheDocumentToIt) {
    auto taker = std::make_shared<DragDropTaker>();
    const auto d = rich_model_test::doc({rich_model_test::p({"hello brave world"}), rich_model_test::p({"second"})});
    kiv_base::rich_editor::state::EditorStateConfig config{rich_model_test::rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.plugins({taker});
    DragStage s(rvs::EditorSession::make(kiv_base::rich_editor::state::EditorState::create(config).value(), rvs::NodeViews::make()));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(7, 12); }));
    auto [px, py] = s.at(9);
    auto [ex, ey] = s.at(26);
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, px, py));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, ex + 20, ey));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, ex + 20, ey));
    EXPECT_EQ(*taker->drops, std::vector<std::string>{"26 moved"});
    EXPECT_EQ(s.text(), "hello brave world|second");
    EXPECT_FALSE(s.changed());
}

TEST(RichViewDrag, TheCopyModifierLeavesTheSource) {
    DragStage s(drag_doc({drag_para("hello brave world"), drag_para("second")}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(7, 12); }));
    auto [px, py] = s.at(9);
    auto [ex, ey] = s.at(26);
    const auto content = s.stage->view("rich-content")->frame;
    // Control is the copy modifier here; the host takes a control press as the secondary click, so
    // the content's listener calls are made directly.
    ASSERT_TRUE(s.with([&, px = px, py = py, ex = ex, ey = ey](const rvc::Rv& rv) {
        rv.press(rvc::PressModifiers{true, false, false, false}, 1, float(px - content.x), float(py - content.y), float(px), float(py));
        rv.drag_to(float(ex + 20), float(ey));
    }));
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.release(); }));
    EXPECT_EQ(s.text(), "hello brave world|secondbrave");
    EXPECT_EQ(s.selection(), "T26-31");
}

TEST(RichViewDrag, ANodeSelectedRuleMovesAndStaysSelected) {
    DragStage s(drag_doc({drag_para("one"), drag_rule(), drag_para("two"), drag_para("three")}));
    ASSERT_TRUE(s.stage->started());
    const auto rule = s.row(1);
    const double rx = rule.x + 30, ry = rule.y + rule.height / 2;
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, rx, ry));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, rx, ry));
    ASSERT_EQ(s.selection(), "N5");
    // Pressed again and moved one point: a drop position already (no threshold); released there,
    // the document stays as it was and nothing is dispatched.
    s.notes();
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, rx, ry));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, rx, ry + 1));
    EXPECT_TRUE(s.has_drop_cursor());
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, rx, ry + 1));
    EXPECT_EQ(s.blocks(), "one -- two three");
    EXPECT_FALSE(s.changed());
    // Dragged into the lower half of "two": it lands after that paragraph, node-selected.
    const auto two = s.row(2);
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, rx, ry));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, two.x + 40, two.y + two.height * 0.75));
    auto bar = s.stage->view("rich-editor-drop-cursor");
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->frame.y, two.y + two.height - 0.75, 1.0);  // along the edge below "two"
    EXPECT_NEAR(bar->frame.height, 1.5, 0.5);
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, two.x + 40, two.y + two.height * 0.75));
    EXPECT_EQ(s.blocks(), "one two -- three");
    EXPECT_EQ(s.selection(), "N10");
    EXPECT_TRUE(s.changed());
}

// Block drags come from the session (a script's block handle): the point is a page point.
TEST(RichViewDrag, BlockDragsTheSessionAsksFor) {
    struct Case {
        const char* name;
        Json doc;
        std::optional<std::pair<size_t, size_t>> selection;
        size_t dragged_row;  // the top-level row dragged (a list: its first item)
        size_t over_row;     // the row whose upper quarter the pointer ends on
        std::string after;
        std::string selected;
    };
    const std::vector<Case> cases = {
        // The only item of a list: the whole list goes and the item lands in a new list.
        {"only item", drag_doc({drag_para("one"), drag_list({"item"}), drag_para("two"), drag_para("three")}), std::nullopt, 1, 3,
         "one two [item] three", "N10"},
        // A selection over three siblings, dragged by the second: all three move.
        {"siblings", drag_doc({drag_para("a"), drag_para("b"), drag_para("c"), drag_para("d"), drag_para("e")}),
         std::pair<size_t, size_t>{2, 8}, 1, 4, "d a b c e", "T4-11"},
        // The same selection, dragged by a paragraph outside it: only that one, node-selected.
        {"outside", drag_doc({drag_para("a"), drag_para("b"), drag_para("c"), drag_para("d"), drag_para("e")}),
         std::pair<size_t, size_t>{2, 8}, 3, 0, "d a b c e", "N0"},
    };
    for (const Case& c : cases) {
        DragStage s(c.doc);
        ASSERT_TRUE(s.stage->started()) << c.name;
        if (c.selection) {
            ASSERT_TRUE(s.with([&](const rvc::Rv& rv) { rv.select_range(c.selection->first, c.selection->second); }));
        }
        size_t pos = 0;
        std::optional<rvs::EditorSession> found;
        ASSERT_TRUE(s.with([&](const rvc::Rv& rv) {
            const auto& row = rv.tree().children(0).at(c.dragged_row);
            pos = row.node.type().name() == "bulletList" ? row.pos + 1 : row.pos;
            found = rv.session();
        }));
        const rvs::EditorSession& session = *found;
        const auto from = s.row(c.dragged_row);
        const auto over = s.row(c.over_row);
        session.request(rvs::ViewRequest::drag_block(pos, float(from.x + 10), float(from.y + 4)));
        ASSERT_TRUE(s.stage->app().settle());
        session.request(rvs::ViewRequest::drag_to(float(over.x + 10), float(over.y + over.height / 4)));
        ASSERT_TRUE(s.stage->app().settle());
        EXPECT_TRUE(s.has_drop_cursor()) << c.name;
        session.request(rvs::ViewRequest::end_drag());
        ASSERT_TRUE(s.stage->app().settle());
        EXPECT_FALSE(s.has_drop_cursor()) << c.name;
        EXPECT_EQ(s.blocks(), c.after) << c.name;
        EXPECT_EQ(s.selection(), c.selected) << c.name;
    }
}

TEST(RichViewDrag, AutoScrollSpeedByTheEdgeZones) {
    struct Case {
        float rel, height, speed;
    };
    const std::vector<Case> cases = {
        {395, 400, 12 + 52 * (11.0f / 96)},  // 5 points from the bottom of 400
        {384, 400, 0},                       // at the zone's inner border: not yet inside
        {385, 400, 12 + 52 * (1.0f / 96)},
        {480, 400, 64},                      // 80 points past the edge: the most
        {900, 400, 64},
        {5, 400, -(12 + 52 * (11.0f / 96))},
        {-200, 400, -64},
        {200, 400, 0},
        {31, 40, 12 + 52 * (1.0f / 90)},  // a 40-point view has 10-point zones
        {29, 40, 0},
        {5, 0, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(rvc::autoscroll_speed(c.rel, c.height), c.speed, 1e-4) << c.rel << " of " << c.height;
}

TEST(RichViewDrag, ADragRestingNearTheBottomScrollsEachTick) {
    std::vector<Json> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(drag_para("line " + std::to_string(i)));
    DragStage s(drag_doc(blocks), 200);
    ASSERT_TRUE(s.stage->started());
    const auto scroller = s.stage->view("rich-scroll")->frame;
    auto [px, py] = s.at(2);
    float viewport = 0, content = 0;
    ASSERT_TRUE(s.with([&](const rvc::Rv& rv) { viewport = rv.viewport().get_untracked().y; }));
    ASSERT_NEAR(viewport, 200, 0.5);
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, px, py));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, px, scroller.y + viewport - 5));
    const auto scroll = [&] {
        float y = -1;
        s.with([&](const rvc::Rv& rv) { y = rv.scroll_y().get_untracked(); });
        return y;
    };
    EXPECT_EQ(scroll(), 0);
    const float step = 12 + 52 * (11.0f / 96);
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(16)));
    EXPECT_NEAR(scroll(), step, 0.01);
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(16)));
    EXPECT_NEAR(scroll(), 2 * step, 0.01);
    // The selection's head follows the content under the resting pointer.
    const std::string during = s.selection();
    EXPECT_EQ(during.substr(0, 3), "T2-");
    // Back in the middle: the ticks stop.
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, px, scroller.y + viewport / 2));
    const float held = scroll();
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(64)));
    EXPECT_EQ(scroll(), held);
    // At the bottom until the content's end: the scroll stops there.
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, px, scroller.y + viewport + 200));
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(16 * 60)));
    const float end = scroll();
    content = float(s.stage->view("rich-content")->frame.height);
    EXPECT_NEAR(end, content - viewport, 0.5);
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(64)));
    EXPECT_EQ(scroll(), end);
    bool ticking = true;
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, px, scroller.y + viewport + 200));
    ASSERT_TRUE(s.with([&](const rvc::Rv& rv) { ticking = rv.autoscroll().task.has_value() || rv.autoscroll().speed != 0; }));
    EXPECT_FALSE(ticking);
}

}  // namespace

}  // namespace rich_view_drag_test
