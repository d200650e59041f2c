// Node views that draw their node in the rich-text view on the widget stage: the view's element is
// mounted in the block's place, follows the node's selection through its context, is rendered anew
// (the old one destroyed) when a changed node is not taken in place, and is destroyed with the editor.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/node_view.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rvn = kiv_base::rich_editor::view::node_view;
namespace builder = kiv_core::element::builder;
using kiv_base::rich_editor::view::RichEditorProps;
using kiv_base::rich_editor::view::controller::Rv;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_host::window::EventType;

// Draws a rule as a line of text telling whether it is selected and where it stood when drawn.
struct RichDrawnRule final : rvn::NodeView {
    std::shared_ptr<int> renders = std::make_shared<int>(0);
    std::shared_ptr<int> destroys = std::make_shared<int>(0);
    builder::ElNode render(rvn::NodeViewCx cx, const kiv_base::rich_editor::model::Node&) const override {
        ++*renders;
        const std::string at = cx.pos() ? std::to_string(*cx.pos()) : "?";
        const auto selected = cx.selected;
        return builder::View()
            .h(kiv_core::geometry::Points(20))
            .child(builder::Text([selected, at] { return SharedString((selected.get() ? "selected rule at " : "rule at ") + at); }))
            .test_id("drawn-rule")
            .into_element();
    }
    void destroy() const override { ++*destroys; }
};

TEST(RichViewNodeView, ADrawnNodeViewShowsFollowsItsSelectionAndIsDestroyed) {
    auto view = std::make_shared<RichDrawnRule>();
    rvs::NodeViews views = rvs::NodeViews::make();
    views.insert("horizontal_rule", view);
    const RichDoc d = doc({p({"ab"}), hr(), p({"cd"})});
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value(), views);
    rich_editor_stage::RichEditorStagePage page;
    WidgetStage stage(page.build([session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    }),
                      kiv_base::testing::WidgetStageOptions{.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    auto drawn = stage.view("drawn-rule");
    ASSERT_TRUE(drawn) << stage.listing();
    const auto text_of = [&] {
        const auto views = stage.views();
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i].test_id == "drawn-rule")
                for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k)
                    if (!views[k].text.empty()) return views[k].text;
        return std::string("(none)");
    };
    EXPECT_EQ(text_of(), "rule at 4");
    EXPECT_EQ(*view->renders, 1);
    // Clicked, the rule is node-selected: the view's context says so without a new element.
    kiv_host::window::Event e;
    e.type = EventType::LeftMouseDown;
    e.location = {drawn->frame.x + 20, drawn->frame.y + 10};
    e.pressed_buttons = 1;
    e.click_count = 1;
    ASSERT_TRUE(stage.app().send(e));
    e.type = EventType::LeftMouseUp;
    e.pressed_buttons = 0;
    ASSERT_TRUE(stage.app().send(e));
    EXPECT_EQ(rich_editor_stage::selection_of(stage), "N4");
    EXPECT_EQ(text_of(), "selected rule at 4");
    EXPECT_EQ(*view->renders, 1);
    // A new document holds a new rule node, which the view does not take in place: drawn anew.
    std::optional<std::string> refused;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
        refused = rv.set_doc_json(doc({p({"abc"}), hr(), p({"cd"})}).node.to_json());
    }));
    EXPECT_FALSE(refused) << *refused;
    EXPECT_EQ(*view->renders, 2);
    EXPECT_EQ(*view->destroys, 1);
    EXPECT_EQ(text_of(), "rule at 5");
    // The editor goes: its element is destroyed.
    ASSERT_TRUE(stage.change([&] { (*page.shown)->set(false); }));
    EXPECT_EQ(*view->destroys, 2);
}

// Draws an inline image as a short text naming where it stands, read again when its selection
// changes.
struct RichDrawnImage final : rvn::NodeView {
    std::shared_ptr<int> destroys = std::make_shared<int>(0);
    builder::ElNode render(rvn::NodeViewCx cx, const kiv_base::rich_editor::model::Node&) const override {
        return builder::Text([pos = cx.pos, selected = cx.selected] {
                   const std::string at = pos() ? std::to_string(*pos()) : std::string("?");
                   return SharedString((selected.get() ? "selected img@" : "img@") + at);
               })
            .test_id("drawn-image")
            .into_element();
    }
    void destroy() const override { ++*destroys; }
};

TEST(RichViewNodeView, AnInlineAtomDrawnByItsViewStandsInTheText) {
    auto view = std::make_shared<RichDrawnImage>();
    rvs::NodeViews views = rvs::NodeViews::make();
    views.insert("image", view);
    const RichDoc d = doc({p({"z"}), p({"ab", img("x.png"), "cd"})});
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value(), views);
    rich_editor_stage::RichEditorStagePage page;
    WidgetStage stage(page.build([session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    }),
                      kiv_base::testing::WidgetStageOptions{.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    const auto drawn = stage.view("drawn-image");
    ASSERT_TRUE(drawn) << stage.listing();
    EXPECT_EQ(drawn->text, "img@6");
    // The atom holds its place in the text as an attachment, its drawn element mounted in the text.
    EXPECT_EQ(rich_editor_stage::doc_text(stage), "z|ab\uFFFCcdimg@6");
    // Text typed in an earlier block moves it on, and a node selection of it reaches its view, in
    // place: the view is not drawn anew.
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
        auto tr = rv.state().tr();
        tr.insert_text("x", 1);
        rv.dispatch(std::move(tr));
    }));
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
        auto tr = rv.state().tr();
        tr.set_selection(rst::NodeSelection::create(rv.state().doc(), 7));
        rv.dispatch(std::move(tr));
    }));
    const auto moved = stage.view("drawn-image");
    ASSERT_TRUE(moved) << stage.listing();
    EXPECT_EQ(moved->text, "selected img@7");
    EXPECT_EQ(*view->destroys, 0);
    ASSERT_TRUE(stage.change([&] { (*page.shown)->set(false); }));
    EXPECT_EQ(*view->destroys, 1);
}

// Draws a heading with a wide left margin around its editable text.
struct RichFramedHeading final : rvn::NodeView {
    bool has_content(const kiv_base::rich_editor::model::Node&) const override { return true; }
    builder::ElNode render(rvn::NodeViewCx cx, const kiv_base::rich_editor::model::Node&) const override {
        auto framed = builder::View().pl(kiv_core::geometry::Points(60)).test_id("framed-heading");
        if (cx.content) framed = std::move(framed).child(std::move(*cx.content));
        return std::move(framed).into_element();
    }
};

// The text inside a view's slot answers presses: the slot's place in the content is known.
TEST(RichViewNodeView, TheTextInAViewsSlotTakesPresses) {
    rvs::NodeViews views = rvs::NodeViews::make();
    views.insert("heading", std::make_shared<RichFramedHeading>());
    const RichDoc d = doc({p({"ab"}), h(1, {"title"})});
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value(), views);
    rich_editor_stage::RichEditorStagePage page;
    WidgetStage stage(page.build([session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    }),
                      kiv_base::testing::WidgetStageOptions{.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(rich_editor_stage::doc_text(stage), "ab|title");
    std::optional<kiv_host::geometry::Rect> text;
    for (const auto& v : stage.views())
        if (v.test_id && v.test_id->starts_with("rich-text-") && v.text == "title") text = v.frame;
    ASSERT_TRUE(text) << stage.listing();
    // Past the end of the heading's text: the caret at its end (the heading's content ends at 10).
    kiv_host::window::Event e;
    e.type = EventType::LeftMouseDown;
    e.location = {text->x + 200, text->y + text->height / 2};
    e.pressed_buttons = 1;
    e.click_count = 1;
    ASSERT_TRUE(stage.app().send(e));
    e.type = EventType::LeftMouseUp;
    e.pressed_buttons = 0;
    ASSERT_TRUE(stage.app().send(e));
    EXPECT_EQ(rich_editor_stage::selection_of(stage), "T10");
    // At its first letter's left half: the caret before it.
    e.type = EventType::LeftMouseDown;
    e.location = {text->x + 1, text->y + text->height / 2};
    e.pressed_buttons = 1;
    ASSERT_TRUE(stage.app().send(e));
    e.type = EventType::LeftMouseUp;
    e.pressed_buttons = 0;
    ASSERT_TRUE(stage.app().send(e));
    EXPECT_EQ(rich_editor_stage::selection_of(stage), "T5");
}

// Draws strong text in angle brackets.
struct RichDrawnStrong final : rvn::MarkView {
    builder::ElNode render(const kiv_base::rich_editor::model::Mark& mark, const std::string& text) const override {
        return builder::Text(SharedString("<" + text + ">"))
            .test_id("drawn-" + mark.type().name())
            .into_element();
    }
};

// A plugin offering node views and mark views by type name.
struct RichViewOffering final : rst::PluginSpec {
    std::string name;
    std::vector<rst::ViewOffer> nodes;
    std::vector<rst::ViewOffer> marks;
    rst::PluginKey key() const override { return rst::PluginKey(name); }
    std::vector<rst::ViewOffer> node_views() const override { return nodes; }
    std::vector<rst::ViewOffer> mark_views() const override { return marks; }
};

// Plugins supply node views and mark views: the first offer of the right kind under a name wins
// (one of another kind is passed over), the session's table wins over every plugin, and a mark
// without a view is drawn as plain text.
TEST(RichViewNodeView, PluginsOfferNodeViewsAndMarkViews) {
    auto rule = std::make_shared<RichDrawnRule>();
    auto plugin_image = std::make_shared<RichDrawnImage>();
    auto table_image = std::make_shared<RichDrawnImage>();
    auto strong_view = std::make_shared<RichDrawnStrong>();
    auto first = std::make_shared<RichViewOffering>();
    first->name = "first";
    first->nodes = {{"horizontal_rule", strong_view}};
    first->marks = {{"em", rule}};
    auto second = std::make_shared<RichViewOffering>();
    second->name = "second";
    second->nodes = {{"horizontal_rule", rule}, {"image", plugin_image}};
    second->marks = {{"em", nullptr}, {"strong", strong_view}};
    rvs::NodeViews views = rvs::NodeViews::make();
    views.insert("image", table_image);
    const RichDoc d = doc({p({"ab", strong({"cd"}), em({"ef"})}), hr(), p({img("x.png")})});
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.plugins({first, second});
    rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value(), views);
    rich_editor_stage::RichEditorStagePage page;
    WidgetStage stage(page.build([session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    }),
                      kiv_base::testing::WidgetStageOptions{.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.view("drawn-rule")) << stage.listing();
    EXPECT_EQ(*rule->renders, 1);
    // The spans join in their text element: "cd" drawn by the strong view, "ef" as plain text.
    const auto first_text = [&] {
        for (const auto& v : stage.views())
            if (v.test_id && v.test_id->starts_with("rich-text-")) return v.text;
        return std::string("(none)");
    };
    EXPECT_EQ(first_text(), "ab<cd>ef") << stage.listing();
    EXPECT_EQ(*plugin_image->destroys, 0);
    const auto image = stage.view("drawn-image");
    ASSERT_TRUE(image) << stage.listing();
    bool checked = false;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
        EXPECT_EQ(rv.node_view("image"), table_image);
        EXPECT_EQ(rv.node_view("horizontal_rule"), rule);
        EXPECT_EQ(rv.node_view("paragraph"), nullptr);
        EXPECT_EQ(rv.mark_view("strong"), strong_view);
        EXPECT_EQ(rv.mark_view("em"), nullptr);
        EXPECT_EQ(rv.mark_view("link"), nullptr);
        checked = true;
    }));
    EXPECT_TRUE(checked);
    // Typed into the strong text, the span is drawn by its view again with the new text.
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
        auto tr = rv.state().tr();
        tr.insert_text("x", 4);
        rv.dispatch(std::move(tr));
    }));
    EXPECT_EQ(first_text(), "ab<cxd>ef") << stage.listing();
    // The editor goes: the plugin's rule view is destroyed with it.
    ASSERT_TRUE(stage.change([&] { (*page.shown)->set(false); }));
    EXPECT_EQ(*rule->destroys, 1);
    EXPECT_EQ(*table_image->destroys, 1);
    EXPECT_EQ(*plugin_image->destroys, 0);
}

}  // namespace

}  // namespace rich_model_test
