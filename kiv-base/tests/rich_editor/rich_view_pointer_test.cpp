// Pointer selection in the rich-text view on the widget stage: host mouse events on mounted rows
// placing the caret, extending with shift, selecting a word and a paragraph by click count, a node
// selection on a rule, a block picked in a blockquote's padding, plugin click hooks, a drag
// extending the selection, and a primary-modifier drag widened to whole blocks.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_host::window::EventType;
using kiv_base::rich_editor::view::RichEditorProps;
using kiv_base::rich_editor::view::controller::Rv;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;

// Takes the click on the paragraph around the position when `takes` is set; dispatches a stored
// mark change either way, so its transaction shows.
struct RichPointerHook final : rst::PluginSpec {
    std::shared_ptr<bool> takes = std::make_shared<bool>(false);
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    rst::PluginKey key() const override { return rst::PluginKey("clickhook"); }
    bool handle_click_on(const rst::ClickOnInput& input) const override {
        if (input.node.type().name() != "paragraph" || !*takes) return false;
        ++*calls;
        return true;
    }
};

struct RichPointerStage {
    std::shared_ptr<RichPointerHook> hook = std::make_shared<RichPointerHook>();
    rvs::EditorSession session;
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit RichPointerStage(const RichDoc& d, rvs::NodeViews views = rvs::NodeViews::make()) : session(make(d, hook, views)) {
        page.width = 300;
        page.classes = rich_editor_stage::boxed_blocks();
        rvs::EditorSession s = session;
        stage = std::make_unique<WidgetStage>(page.build([s] {
            RichEditorProps props = RichEditorProps::initial();
            props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(s));
            return props;
        }),
                                              kiv_base::testing::WidgetStageOptions{.width = 400, .height = 400});
    }
    static rvs::EditorSession make(const RichDoc& d, std::shared_ptr<RichPointerHook> hook, rvs::NodeViews views) {
        rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
        config.plugins({std::move(hook)});
        return rvs::EditorSession::make(rst::EditorState::create(config).value(), std::move(views));
    }
    std::string selection() const {
        return rich_editor_stage::selection_of(*stage);
    }
    bool send(EventType type, double x, double y, int count = 1, uint32_t modifiers = 0) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = count;
        e.modifier_flags = modifiers;
        return stage->app().send(e);
    }
    bool click(double x, double y, int count = 1, uint32_t modifiers = 0) {
        return send(EventType::LeftMouseDown, x, y, count, modifiers) && send(EventType::LeftMouseUp, x, y, count, modifiers);
    }
    // The window point of a row's mounted frame, `dx` points from its left and half-way down.
    std::pair<double, double> in_row(size_t index, double dx, uint64_t parent = 0) {
        uint64_t key = 0;
        EXPECT_TRUE(rich_editor_stage::with_rv(*stage, [&](const Rv& rv) { key = rv.tree().children(parent).at(index).key; }));
        auto view = stage->view("rich-block-" + std::to_string(key));
        EXPECT_TRUE(view);
        if (!view) return {0, 0};
        return {view->frame.x + dx, view->frame.y + view->frame.height / 2};
    }
};

TEST(RichViewPointer, ClicksPlaceExtendAndSelectByCount) {
    RichPointerStage s(doc({p({"hello brave world"}), p({"second"})}));
    ASSERT_TRUE(s.stage->started());
    auto [x0, y0] = s.in_row(0, 0.5);
    auto [x1, y1] = s.in_row(1, 290);  // past the line's end
    ASSERT_TRUE(s.click(x0, y0));
    EXPECT_EQ(s.selection(), "T1");
    EXPECT_EQ(rich_editor_stage::caret_of(*s.stage), "focused on");  // the press focuses the input
    ASSERT_TRUE(s.click(x1, y1, 1, mod::SHIFT));
    EXPECT_EQ(s.selection(), "T1-26");
    // Two clicks: the word under the point; three and four: the paragraph's content.
    auto [xw, yw] = s.in_row(0, 50);
    ASSERT_TRUE(s.click(xw, yw, 2));
    EXPECT_EQ(s.selection(), "T7-12");
    ASSERT_TRUE(s.click(xw, yw, 2, mod::SHIFT));  // shift does not extend a double click
    EXPECT_EQ(s.selection(), "T7-12");
    ASSERT_TRUE(s.click(xw, yw, 3));
    EXPECT_EQ(s.selection(), "T1-18");
    ASSERT_TRUE(s.click(xw, yw, 4));
    EXPECT_EQ(s.selection(), "T1-18");
}

TEST(RichViewPointer, RulesAndBlockquotePaddingPickBlocks) {
    RichPointerStage s(doc({hr(), blockquote({p({"quoted"}), p({"more"})}), p({"after"})}));
    ASSERT_TRUE(s.stage->started());
    auto [xr, yr] = s.in_row(0, 10);
    ASSERT_TRUE(s.click(xr, yr));
    EXPECT_EQ(s.selection(), "N0");
    // The boxed-block classes pad a container 20 points left and 10 on top. A press in the quote's top
    // padding picks the quote; in its left padding beside the second paragraph, that paragraph.
    uint64_t quote = 0;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) { quote = rv.tree().children(0).at(1).key; }));
    auto frame = s.stage->view("rich-block-" + std::to_string(quote))->frame;
    ASSERT_TRUE(s.click(frame.x + 100, frame.y + 4));
    EXPECT_EQ(s.selection(), "N1");
    auto [xm, ym] = s.in_row(1, 5, quote);
    // (A press inside the node-selected quote would start moving it: the caret goes elsewhere first.)
    auto [xa, ya] = s.in_row(2, 5);
    ASSERT_TRUE(s.click(xa, ya));
    ASSERT_TRUE(s.click(xm - 15, ym));
    EXPECT_EQ(s.selection(), "N10");
    // Inside a paragraph of the quote the press places the caret.
    ASSERT_TRUE(s.click(xm, ym));
    EXPECT_EQ(s.selection().substr(0, 3), "T11");
}

// A node view that takes the presses on its node, noting where they landed.
struct RichPointerRuleView final : rvs::NodeView {
    std::shared_ptr<std::vector<std::string>> pressed = std::make_shared<std::vector<std::string>>();
    bool handle_event(const rvs::NodeViewEvent& event) const override {
        if (event.kind != rvs::NodeViewEvent::Kind::Press) return false;
        pressed->push_back(std::to_string(int(event.x)) + "," + std::to_string(int(event.y)) + (event.click.shift ? " shift" : ""));
        return true;
    }
};

TEST(RichViewPointer, ANodeViewThatTakesThePressKeepsSelectionAndDrag) {
    auto view = std::make_shared<RichPointerRuleView>();
    rvs::NodeViews views = rvs::NodeViews::make();
    views.insert("horizontal_rule", view);
    RichPointerStage s(doc({p({"ab"}), hr()}), views);
    ASSERT_TRUE(s.stage->started());
    auto [x, y] = s.in_row(1, 30);
    ASSERT_TRUE(s.click(x, y, 1, mod::SHIFT));
    // The point is relative to the rule's own frame: 30 in, half-way down its 20 points.
    EXPECT_EQ(*view->pressed, std::vector<std::string>{"30,10 shift"});
    EXPECT_EQ(s.selection(), "T1");
    bool dragging = true;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) { dragging = rv.drag().has_value(); }));
    EXPECT_FALSE(dragging);
}

TEST(RichViewPointer, AClickHookThatTakesThePressKeepsTheCaret) {
    RichPointerStage s(doc({p({"abc"}), p({"def"})}));
    ASSERT_TRUE(s.stage->started());
    auto [x, y] = s.in_row(1, 0.5);
    *s.hook->takes = true;
    ASSERT_TRUE(s.click(x, y));
    EXPECT_EQ(*s.hook->calls, 1);
    EXPECT_EQ(s.selection(), "T1");
    *s.hook->takes = false;
    ASSERT_TRUE(s.click(x, y));
    EXPECT_EQ(s.selection(), "T6");
}

TEST(RichViewPointer, DragsExtendAndThePrimaryModifierWidensToBlocks) {
    RichPointerStage s(doc({p({"first one"}), p({"second one"}), p({"third one"})}));
    ASSERT_TRUE(s.stage->started());
    auto [xa, ya] = s.in_row(0, 20);
    auto [xb, yb] = s.in_row(2, 20);
    ASSERT_TRUE(s.click(xa, ya));
    const std::string anchor = s.selection();
    ASSERT_TRUE(s.send(EventType::LeftMouseDown, xa, ya));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, xa + 10, ya));
    ASSERT_TRUE(s.send(EventType::LeftMouseDragged, xb, yb));
    ASSERT_TRUE(s.send(EventType::LeftMouseUp, xb, yb));
    const std::string plain = s.selection();
    EXPECT_EQ(plain.substr(0, anchor.size() + 1), anchor + "-");
    EXPECT_GT(std::stoi(plain.substr(anchor.size() + 1)), 23);  // inside the third paragraph
    EXPECT_LE(std::stoi(plain.substr(anchor.size() + 1)), 33);
    // With ctrl held (the primary modifier here) the release widens it to the three paragraphs.
    // The host takes a ctrl-press as the secondary click, so the listeners' calls are made here.
    auto rows = s.stage->view("rich-content")->frame;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&, xa = xa, ya = ya, xb = xb, yb = yb](const Rv& rv) {
        rv.press(kiv_base::rich_editor::view::controller::PressModifiers{true, false, false, false}, 1, float(xa - rows.x), float(ya - rows.y),
                 float(xa), float(ya));
        rv.drag_to(float(xb), float(yb));
    }));
    EXPECT_EQ(s.selection(), plain);
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) { rv.release(); }));
    EXPECT_EQ(s.selection(), "T1-33");
    bool dragging = true;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const Rv& rv) { dragging = rv.drag().has_value(); }));
    EXPECT_FALSE(dragging);
}

}  // namespace

}  // namespace rich_model_test
