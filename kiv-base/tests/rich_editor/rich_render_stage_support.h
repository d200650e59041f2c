#pragma once
// What the rich editor's rendering tests on the widget stage share: documents made of paragraphs,
// an editor over a document (`RenderStage`) and an editor over a session the test commits new
// states to (`SessionStage`).

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/props.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-core/element/json.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rich_render_stage_test {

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

inline Json render_para(std::string text = {}) {
    Json p{{"type", "paragraph"}};
    if (!text.empty()) p["content"] = Json::array({Json{{"type", "text"}, {"text", std::move(text)}}});
    return p;
}
inline Json render_doc(std::vector<Json> blocks) { return Json{{"type", "doc"}, {"content", std::move(blocks)}}; }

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

// An editor over a session the page gives (the starter's schema, no plugins), whose document a
// test replaces by committing a new state.
struct SessionStage {
    rmodel::Schema schema;
    rvs::EditorSession session;
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    SessionStage(const Json& content, std::function<void(rve::RichEditorProps&)> more, kiv_base::testing::WidgetStageOptions options = {},
                 rmodel::Schema given_schema = kiv_base::rich_editor::extensions::starter::schema())
        : schema(std::move(given_schema)), session(rvs::EditorSession::make(state_of(content))) {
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
    rst::EditorState state_of(const rmodel::Node& doc) const {
        return rst::EditorState::create(rst::EditorStateConfig{schema, doc, std::nullopt, std::nullopt, {}}).value();
    }
    rst::EditorState state_of(const Json& content) const { return state_of(rmodel::Node::from_json(schema, content).value()); }
    // Makes the document current on the engine thread and lets the stage settle.
    bool show(const rmodel::Node& doc) {
        bool done = false;
        stage->app().on_engine([&](kiv_core::core::Core&) { done = session.commit(state_of(doc), {}).ok(); });
        return done && stage->app().settle();
    }
    bool show(const Json& content) { return show(rmodel::Node::from_json(schema, content).value()); }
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

}  // namespace rich_render_stage_test
