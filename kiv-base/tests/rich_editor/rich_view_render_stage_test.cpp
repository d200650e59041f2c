// The rich editor's rendering on the widget stage (real driver on its engine thread, headless
// host, pinned fonts): the placeholder's rules as host keys edit the document, and what the view
// keeps between documents.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rich_render_stage_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rst = kiv_base::rich_editor::state;
namespace rmodel = kiv_base::rich_editor::model;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;

Json render_para(std::string text = {}) {
    Json p{{"type", "paragraph"}};
    if (!text.empty()) p["content"] = Json::array({Json{{"type", "text"}, {"text", std::move(text)}}});
    return p;
}
Json render_doc(std::vector<Json> blocks) { return Json{{"type", "doc"}, {"content", std::move(blocks)}}; }

struct RenderStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit RenderStage(Json content, std::function<void(rve::RichEditorProps&)> more = {}, float width = 300, float height = 200,
                         kiv_base::testing::WidgetStageOptions options = {}) {
        page.width = width;
        page.height = height;
        options.width = width + 20;
        options.height = height + 20;
        stage = std::make_unique<WidgetStage>(page.build([content, more] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
            props.auto_focus = Prop<bool>(true);
            if (more) more(props);
            return props;
        }),
                                              options);
    }
    std::string text() const { return rich_editor_stage::doc_text(*stage); }
    std::string selection() { return rich_editor_stage::selection_of(*stage); }
    size_t count(std::string_view id) const {
        size_t n = 0;
        for (const auto& v : stage->views())
            if (v.test_id == id) ++n;
        return n;
    }
};

// The general placeholder shows while the document holds no inline node. A document is answered
// once per version: emptying the editor, typing and splitting the block again and again makes
// documents that may stand where a freed earlier one stood, and none of them inherits its answer.
TEST(RichEditorRenderStage, TheGeneralPlaceholderFollowsEachNewDocument) {
    RenderStage s(render_doc({render_para()}),
                  [](rve::RichEditorProps& p) { p.placeholder = Prop<rve::RichEditorText>(SharedString("Write")); });
    ASSERT_TRUE(s.stage->started());
    for (int round = 0; round < 24; ++round) {
        ASSERT_TRUE(s.stage->key(key::A, mod::CONTROL)) << round;
        ASSERT_TRUE(s.stage->key(key::DELETE)) << round;
        ASSERT_EQ(s.text(), "Write") << round;
        ASSERT_TRUE(s.stage->type("a")) << round;
        ASSERT_EQ(s.text(), "a") << round;
        ASSERT_TRUE(s.stage->key(key::RETURN)) << round;
        // Two blocks, the second empty: "a" is an inline node, so no placeholder.
        ASSERT_EQ(s.text(), "a|") << round;
    }
}

// An editor over a session the page gives (the starter's schema, no plugins), whose document a
// test replaces by committing a new state.
struct SessionStage {
    rvs::EditorSession session;
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    SessionStage(const Json& content, std::function<void(rve::RichEditorProps&)> more, kiv_base::testing::WidgetStageOptions options = {})
        : session(rvs::EditorSession::make(state_of(content))) {
        page.width = 300;
        page.height = 260;
        options.width = 320;
        options.height = 280;
        const rvs::EditorSession given = session;
        stage = std::make_unique<WidgetStage>(page.build([given, more] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.editor = Prop<rve::RichEditorSessionProp>(rve::RichEditorSessionProp(given));
            if (more) more(props);
            return props;
        }),
                                              options);
    }
    static rst::EditorState state_of(const rmodel::Node& doc) {
        return rst::EditorState::create(rst::EditorStateConfig{kiv_base::rich_editor::extensions::starter::schema(), doc, std::nullopt, std::nullopt, {}})
            .value();
    }
    static rst::EditorState state_of(const Json& content) {
        return state_of(rmodel::Node::from_json(kiv_base::rich_editor::extensions::starter::schema(), content).value());
    }
    // Makes the document current on the engine thread and lets the stage settle.
    bool show(const rmodel::Node& doc) {
        bool done = false;
        stage->app().on_engine([&](kiv_core::core::Core&) { done = session.commit(state_of(doc), {}).ok(); });
        return done && stage->app().settle();
    }
    bool show(const Json& content) { return show(rmodel::Node::from_json(kiv_base::rich_editor::extensions::starter::schema(), content).value()); }
    // The address of the node at `path` (child indexes from the document) in the current document.
    uintptr_t address(std::vector<size_t> path) {
        uintptr_t out = 0;
        stage->app().on_engine([&](kiv_core::core::Core&) {
            const rmodel::Node* n = nullptr;
            const rst::EditorState st = session.state();
            n = &st.doc();
            for (size_t i : path) n = &n->child(i);
            out = reinterpret_cast<uintptr_t>(&n->inner());
        });
        return out;
    }
    // Shows documents of one paragraph "a" (the view lets a document go some changes after it
    // stopped showing) and tries each time to make a node of `type` over `children` (made first,
    // before anything is freed) where the node that stood at `where` was, until one lands there.
    // Shows that one (in a document when it is no document itself), or a node made anywhere when
    // the place stays taken. Whether the place was handed out again.
    bool show_where(uintptr_t where, const std::string& type, const Json& children) {
        const rmodel::Schema& schema = kiv_base::rich_editor::extensions::starter::schema();
        std::vector<rmodel::Node> made_first;
        stage->app().on_engine([&](kiv_core::core::Core&) {
            for (const Json& c : children) made_first.push_back(rmodel::Node::from_json(schema, c).value());
        });
        for (int round = 0; round < 8; ++round) {
            if (!show(render_doc({render_para("a")}))) return false;
            std::optional<rmodel::Node> found;
            stage->app().on_engine([&](kiv_core::core::Core&) {
                std::vector<rmodel::Node> kept;
                for (int i = 0; i < 4096 && !found; ++i) {
                    rmodel::Node made = schema.node(type, std::nullopt, rmodel::Fragment::from(made_first), {}).value();
                    if (reinterpret_cast<uintptr_t>(&made.inner()) == where) found = made;
                    else kept.push_back(std::move(made));
                }
                if (found && type != "doc") found = schema.node("doc", std::nullopt, rmodel::Fragment::from(*found), {}).value();
            });
            if (found) return show(*found);
        }
        rmodel::Node made = schema.node(type, std::nullopt, rmodel::Fragment::from(made_first), {}).value();
        if (type != "doc") made = schema.node("doc", std::nullopt, rmodel::Fragment::from(made), {}).value();
        EXPECT_TRUE(show(made));
        return false;
    }
    std::string markers() const {
        std::string out;
        for (const auto& v : stage->views())
            if (v.test_id == "rich-marker") out += "[" + v.text + "]";
        return out;
    }
};

Json render_ordered(int items) {
    Json list{{"type", "orderedList"}, {"content", Json::array()}};
    for (int i = 0; i < items; ++i)
        list["content"].push_back(Json{{"type", "listItem"}, {"content", Json::array({render_para("i" + std::to_string(i))})}});
    return list;
}

// A document made where an earlier one stood is a new document: the general placeholder asks it
// again whether it holds inline content. (The model's records come from per-thread lists of free
// blocks, so a freed document's place is handed out again soon after; the test makes the new
// document there whenever the place is free.)
TEST(RichEditorRenderStage, ADocumentWhereAFreedOneStoodIsAskedAgain) {
    const Json empty = render_doc({render_para()});
    SessionStage s(empty, [](rve::RichEditorProps& p) {
        p.placeholder = Prop<rve::RichEditorText>(SharedString("Write"));
        p.show_only_current = Prop<bool>(false);
    });
    ASSERT_TRUE(s.stage->started());
    ASSERT_EQ(rich_editor_stage::doc_text(*s.stage), "Write");
    const uintptr_t was = s.address({});
    (void)s.show_where(was, "doc", Json::array({render_para("a"), render_para()}));
    EXPECT_EQ(rich_editor_stage::doc_text(*s.stage), "a|");
}

// In the character-cell idiom an ordered list pads its labels to its widest one; a list made where
// a shorter one stood measures its own labels.
TEST(RichEditorRenderStage, AListWhereAFreedOneStoodMeasuresItsOwnLabels) {
    SessionStage s(render_doc({render_ordered(9)}), {},
                   kiv_base::testing::WidgetStageOptions{.idiom = kiv_core::platform::Idiom::Terminal});
    ASSERT_TRUE(s.stage->started());
    ASSERT_EQ(s.markers(), "[1. ][2. ][3. ][4. ][5. ][6. ][7. ][8. ][9. ]");
    const uintptr_t was = s.address({0});
    (void)s.show_where(was, "orderedList", render_ordered(10)["content"]);
    EXPECT_EQ(s.markers(), "[ 1. ][ 2. ][ 3. ][ 4. ][ 5. ][ 6. ][ 7. ][ 8. ][ 9. ][10. ]");
}

}  // namespace

}  // namespace rich_render_stage_test
