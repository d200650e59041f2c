// The rich-text view controller on the widget stage (real driver, headless host): session news
// from other threads reaching the view on the engine thread, view requests focusing and blurring
// the text-input sink, the caret's 530 ms blink on the engine's clock, a session made from the
// schema, content and plugin props with its fallbacks, the document and selection setters, and the
// owner's cleanup letting the session go on without the view.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-core/classes/state.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
using kiv_base::rich_editor::view::RichEditorProps;
using kiv_base::rich_editor::view::controller::Rv;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;
using kiv_base::testing::WidgetStage;
using kiv_core::time::Duration;

kiv_base::rich_editor::view::RichEditorNames rich_view_names(const std::optional<std::vector<std::string>>& names) {
    if (!names) return std::nullopt;
    std::vector<kiv_core::element::SharedString> out;
    for (const std::string& n : *names) out.emplace_back(n);
    return out;
}

rvs::EditorSession rich_view_controller_session() {
    const RichDoc d = doc({p({"<a>ab"}), p({"cd"})});
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.selection(rst::TextSelection::create(d.node, d.tags.at("a")));
    return rvs::EditorSession::make(rst::EditorState::create(config).value());
}

std::function<RichEditorProps()> rich_view_controller_with(rvs::EditorSession session) {
    return [session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    };
}

// What shows: "rich-doc" the rendered blocks' texts, "rich-caret" the caret's focus and blink phase.
std::string rich_view_controller_text(WidgetStage& stage, std::string_view id) {
    if (id == "rich-doc") return rich_editor_stage::doc_text(stage);
    return rich_editor_stage::caret_of(stage);
}

// Types `count` characters into the session from the calling thread, starting again whenever
// another thread's change came first.
void rich_view_controller_type(const rvs::EditorSession& session, char c, int count) {
    for (int i = 0; i < count; ++i)
        for (;;) {
            rst::Transaction tr = session.state().tr();
            tr.insert_text(std::string(1, c), 1, 1);
            if (session.dispatch(std::move(tr))) break;
        }
}

TEST(RichViewController, SessionNewsFromTwoThreadsReachesTheView) {
    rvs::EditorSession session = rich_view_controller_session();
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_controller_with(session)));
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(rich_view_controller_text(stage, "rich-doc"), "ab|cd");
    std::thread a(rich_view_controller_type, session, 'x', 60);
    std::thread b(rich_view_controller_type, session, 'y', 60);
    a.join();
    b.join();
    ASSERT_TRUE(stage.change([] {}));
    std::string shown = rich_view_controller_text(stage, "rich-doc");
    EXPECT_EQ(shown.size(), 125u);  // 120 typed, "ab", "|" and "cd"
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 60);
    uint64_t versions = 0, wakes = 0;
    bool same = false;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
        versions = rv.doc_version().get_untracked();
        wakes = rv.wakes().get_untracked();
        same = rv.state().same(session.state());
    }));
    EXPECT_TRUE(same);
    // News that arrived while the engine was busy counts once: never more takes than changes.
    EXPECT_GE(versions, 1u);
    EXPECT_LE(versions, 120u);
    EXPECT_LE(wakes, 120u);
}

TEST(RichViewController, RequestsFocusTheSinkAndTheCaretBlinks) {
    rvs::EditorSession session = rich_view_controller_session();
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_controller_with(session)));
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "blurred on");
    std::thread([session] { session.request(rvs::ViewRequest::focus()); }).join();
    ASSERT_TRUE(stage.change([] {}));
    ASSERT_TRUE(stage.view("rich-sink"));
    EXPECT_TRUE(stage.view("rich-sink")->states & kiv_core::classes::state::FOCUSED);
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused on");
    EXPECT_TRUE(session.focused());
    // On for 530 ms, off for 530 ms.
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(520)));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused on");
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(20)));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused off");
    // A new state turns the caret on at once and starts the phase again.
    rich_view_controller_type(session, 'z', 1);
    ASSERT_TRUE(stage.change([] {}));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused on");
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(520)));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused on");
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(20)));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused off");
    // Blurred, the caret stays on with no timer.
    session.request(rvs::ViewRequest::blur());
    ASSERT_TRUE(stage.change([] {}));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "blurred on");
    EXPECT_FALSE(session.focused());
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(2000)));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "blurred on");
    // A transaction carrying focus meta focuses the view again once applied.
    rst::Transaction tr = session.state().tr();
    tr.set_meta("focus", Json(true));
    ASSERT_TRUE(session.dispatch(std::move(tr)));
    ASSERT_TRUE(stage.change([] {}));
    EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused on");
}

TEST(RichViewController, OwnSessionFromPropsWithFallbacks) {
    const Json schema = Json::parse(
        R"({"nodes":{"doc":{"content":"paragraph+"},"paragraph":{"content":"text*"},"text":{}}})");
    struct Row {
        const char* name;
        Json content;
        std::vector<std::string> plugins;
        std::string shown;
        std::vector<std::string> warnings;
        size_t plugin_count;
    };
    const Json doc_json = Json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"hi"}]}]})");
    std::vector<Row> rows = {
        {"history and shortcuts", doc_json, {"history", "markdown"}, "hi", {}, 0},
        {"an unknown name is skipped", doc_json, {"history", "spellcheck"}, "hi",
         {"RichEditor: no built-in plugins named \"spellcheck\""}, 1},
        {"content of another schema", Json::parse(R"({"type":"doc","content":[{"type":"heading"}]})"), {"history"}, "",
         {"RichEditor: the content cannot be read: "}, 1},
        {"one plugin twice: an empty state", doc_json, {"history", "history"}, "",
         {"RichEditor: the state cannot be made ("}, 0},
    };
    for (const Row& row : rows) {
        kiv_core::log::Capture capture;
        RichEditorStagePage page;
        WidgetStage stage(page.build([&] {
            RichEditorProps props = RichEditorProps::initial();
            props.schema = Prop<std::optional<Json>>(std::optional<Json>(schema));
            props.content = Prop<std::optional<Json>>(std::optional<Json>(row.content));
            props.plugins = Prop<kiv_base::rich_editor::view::RichEditorNames>(rich_view_names(row.plugins));
            return props;
        }));
        ASSERT_TRUE(stage.started()) << row.name;
        EXPECT_EQ(rich_view_controller_text(stage, "rich-doc"), row.shown) << row.name;
        std::vector<std::string> warnings = capture.messages("kiv_base::rich_editor::view::controller");
        ASSERT_EQ(warnings.size(), row.warnings.size()) << row.name;
        for (size_t i = 0; i < warnings.size(); ++i)
            EXPECT_EQ(warnings[i].substr(0, row.warnings[i].size()), row.warnings[i]) << row.name;
        size_t plugins = 0;
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) { plugins = rv.state().plugins().size(); }));
        if (row.plugin_count) {
            EXPECT_EQ(plugins, row.plugin_count) << row.name;
        } else if (row.warnings.empty()) {
            EXPECT_GE(plugins, 2u) << row.name;  // history and the shortcut plugins
        } else {
            EXPECT_EQ(plugins, 0u) << row.name;
        }
    }
}

// Without a usable schema the starter's is used; "starter" is the default plugin name, and history
// named beside it adds nothing.
TEST(RichViewController, StarterKitIsTheFallback) {
    namespace starter = kiv_base::rich_editor::extensions::starter;
    const size_t starter_plugins = starter::plugins(starter::schema()).size();
    struct Row {
        const char* name;
        std::optional<Json> schema;
        std::optional<std::vector<std::string>> plugins;
        std::vector<std::string> warnings;
    };
    std::vector<Row> rows = {
        {"no props", std::nullopt, std::nullopt, {}},
        {"starter and history", std::nullopt, std::vector<std::string>{"starter", "history"}, {}},
        {"an unreadable schema", Json::parse(R"({"nodes":5})"), std::nullopt, {"RichEditor: the schema cannot be read ("}},
        {"a schema without a top node", Json::parse(R"({"nodes":{"paragraph":{"content":"text*"}}})"), std::nullopt,
         {"RichEditor: the schema cannot be read ("}},
    };
    for (const Row& row : rows) {
        kiv_core::log::Capture capture;
        RichEditorStagePage page;
        WidgetStage stage(page.build([&] {
            RichEditorProps props = RichEditorProps::initial();
            props.schema = Prop<std::optional<Json>>(row.schema);
            props.plugins = Prop<kiv_base::rich_editor::view::RichEditorNames>(rich_view_names(row.plugins));
            return props;
        }));
        ASSERT_TRUE(stage.started()) << row.name;
        std::vector<std::string> warnings = capture.messages("kiv_base::rich_editor::view::controller");
        ASSERT_EQ(warnings.size(), row.warnings.size()) << row.name;
        for (size_t i = 0; i < warnings.size(); ++i)
            EXPECT_EQ(warnings[i].substr(0, row.warnings[i].size()), row.warnings[i]) << row.name << ": " << warnings[i];
        size_t plugins = 0;
        bool starter_schema = false;
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
            plugins = rv.state().plugins().size();
            starter_schema = rv.state().schema() == starter::schema();
        }));
        EXPECT_EQ(plugins, starter_plugins) << row.name;
        EXPECT_TRUE(starter_schema) << row.name;
    }
}

TEST(RichViewController, DocumentAndSelectionSetters) {
    rvs::EditorSession session = rich_view_controller_session();
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_controller_with(session)));
    ASSERT_TRUE(stage.started());
    kiv_core::log::Capture capture;
    std::optional<std::string> wrong, replaced;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
        wrong = rv.set_doc_json(Json::parse(R"({"type":"doc","content":[{"type":"table"}]})"));
        replaced = rv.set_doc_json(doc({p({"new"}), hr(), p({"end"})}).node.to_json());
        rv.select_range(12, 12);  // the content size is 11
    }));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->rfind("setDocJson: not a document of the editor's schema: ", 0), 0u) << *wrong;
    EXPECT_FALSE(replaced) << *replaced;
    EXPECT_EQ(rich_view_controller_text(stage, "rich-doc"), "new|end");
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::view::controller"),
              std::vector<std::string>{"RichEditor.setSelection: 12..12 out of range (the document's positions are 0 to 11)"});
    // A collapsed selection before the rule selects it as a node; a range selects text.
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) { rv.select_range(5, 5); }));
    EXPECT_EQ(session.state().selection().kind(), rst::Selection::Kind::Node);
    EXPECT_TRUE(session.state().scroll_requests() > 0);
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) { rv.select_range(1, 3); }));
    EXPECT_EQ(session.state().selection().kind(), rst::Selection::Kind::Text);
    EXPECT_EQ(session.state().selection().to(), 3u);
    bool pending = false;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) { pending = rv.scroll_pending(); }));
    EXPECT_FALSE(pending);  // the laid-out view served the scroll once the layout reported
}

// The rows a controller took, as positions: each row's type and place with its text start or atom
// place from the geometry, nested rows indented, then whether a table is among them.
std::string rich_view_taken(const Rv& rv, uint64_t parent = 0, int depth = 0) {
    std::string out;
    for (const auto& row : rv.tree().children(parent)) {
        out += std::string(size_t(depth) * 2, ' ') + std::string(row.node.type().name()) + "@" + std::to_string(row.pos);
        if (auto text = rv.geometry().texts.find(row.key); text != rv.geometry().texts.end())
            out += " text@" + std::to_string(text->second.pos);
        if (auto atom = rv.geometry().atoms.find(row.key); atom != rv.geometry().atoms.end())
            out += " atom@" + std::to_string(atom->second);
        out += "\n" + rich_view_taken(rv, row.key, depth + 1);
    }
    if (depth == 0)
        out += "texts " + std::to_string(rv.geometry().texts.size()) + " atoms " + std::to_string(rv.geometry().atoms.size()) +
               (rv.has_tables() ? " tables" : "") + "\n";
    return out;
}

enum class RichViewEdit { Type, Erase, Split };

// After each edit the rendered view's rows and geometry, carried over from the edit before, are
// those a second controller takes from scratch over the same session.
TEST(RichViewController, KeystrokeStateAgreesWithOneTakenFromScratch) {
    Json blocks = Json::array();
    const auto para = [](std::string text) {
        return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})}};
    };
    for (int i = 0; i < 40; ++i) {
        if (i == 10) blocks.push_back(Json{{"type", "blockquote"}, {"content", Json::array({para("quoted"), para("twice")})}});
        if (i == 20) blocks.push_back(Json{{"type", "horizontal_rule"}});
        if (i == 30)
            blocks.push_back(Json{{"type", "bullet_list"},
                                  {"content", Json::array({Json{{"type", "list_item"}, {"content", Json::array({para("item")})}}})}});
        blocks.push_back(para("block " + std::to_string(i)));
    }
    auto made = Node::from_json(rich_schema(), Json{{"type", "doc"}, {"content", blocks}});
    ASSERT_TRUE(made) << made.error().text();
    rvs::EditorSession session =
        rvs::EditorSession::make(rst::EditorState::create(rst::EditorStateConfig{rich_schema(), made.value(), std::nullopt, std::nullopt, {}}).value());
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_controller_with(session)));
    ASSERT_TRUE(stage.started());
    // Each edit in terms of the top-level block it touches.
    const struct {
        const char* name;
        size_t block;
        RichViewEdit what;
    } edits[] = {
        {"a character typed in a middle block", 25, RichViewEdit::Type},
        {"a character typed in the quote", 10, RichViewEdit::Type},
        {"a character typed in the first block", 0, RichViewEdit::Type},
        {"a middle block deleted", 15, RichViewEdit::Erase},
        {"a block split", 35, RichViewEdit::Split},
        {"a character typed in the last block", 42, RichViewEdit::Type},
    };
    for (const auto& e : edits) {
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
            const rst::EditorState current = session.state();
            const auto& top = current.doc().content();
            ASSERT_LT(e.block, top.child_count()) << e.name;
            const size_t at = top.offset_of(e.block);
            rst::Transaction tr = current.tr();
            if (e.what == RichViewEdit::Type) tr.insert_text("x", at + 2, at + 2);
            if (e.what == RichViewEdit::Erase) {
                ASSERT_TRUE(tr.delete_(at, at + top.child(e.block).node_size())) << e.name;
            }
            if (e.what == RichViewEdit::Split) {
                ASSERT_TRUE(tr.split(at + 3)) << e.name;
            }
            rv.dispatch(std::move(tr));
            EXPECT_FALSE(session.state().doc().same(current.doc())) << e.name;
        })) << e.name;
        std::string rendered, scratch;
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
            rendered = rich_view_taken(rv);
            auto [owner, other] = kiv_core::element::reactive::create_root([&] {
                RichEditorProps props = RichEditorProps::initial();
                props.editor = Prop<std::optional<rvs::EditorSession>>(rv.session());
                return Rv::make(props, 0);
            });
            scratch = rich_view_taken(other);
            owner.dispose();
        })) << e.name;
        EXPECT_EQ(rendered, scratch) << e.name;
    }
}

// A plugin whose editable hook answers what its flag says.
struct RichViewControllerLock final : rst::PluginSpec {
    std::shared_ptr<std::atomic<bool>> locked = std::make_shared<std::atomic<bool>>(false);
    rst::PluginKey key() const override { return rst::PluginKey("lock"); }
    std::optional<bool> editable(const rst::ViewInput&) const override {
        return locked->load() ? std::optional<bool>(false) : std::nullopt;
    }
};

struct RichViewControllerImage final : rvs::NodeView {};

TEST(RichViewController, EditableNodeViewsAndAutoFocus) {
    auto lock = std::make_shared<RichViewControllerLock>();
    const RichDoc d = doc({p({"ab"})});
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.plugins({lock});
    rvs::NodeViews views = rvs::NodeViews::make();
    auto image = std::make_shared<RichViewControllerImage>();
    views.insert("image", image);
    rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value(), views);
    for (bool prop : {true, false}) {
        RichEditorStagePage page;
        WidgetStage stage(page.build([&] {
            RichEditorProps props = RichEditorProps::initial();
            props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
            props.editable = Prop<bool>(prop);
            props.auto_focus = Prop<bool>(true);
            return props;
        }));
        ASSERT_TRUE(stage.started());
        // Focused once mounted.
        EXPECT_EQ(rich_view_controller_text(stage, "rich-caret"), "focused on");
        std::vector<bool> answers;
        bool found_image = false, found_other = true;
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const Rv& rv) {
            answers.push_back(rv.editable());
            session.set_editable(false);
            answers.push_back(rv.editable());
            session.set_editable(true);
            lock->locked->store(true);
            answers.push_back(rv.editable());
            lock->locked->store(false);
            answers.push_back(rv.editable());
            found_image = rv.node_view("image") == image;
            found_other = rv.node_view("paragraph") != nullptr;
        }));
        EXPECT_EQ(answers, (std::vector<bool>{prop, false, false, prop})) << prop;
        EXPECT_TRUE(found_image);
        EXPECT_FALSE(found_other);
    }
}

TEST(RichViewController, DisposedViewLeavesTheSessionUsable) {
    rvs::EditorSession session = rich_view_controller_session();
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_controller_with(session)));
    ASSERT_TRUE(stage.started());
    session.request(rvs::ViewRequest::focus());
    ASSERT_TRUE(stage.change([] {}));
    EXPECT_TRUE(session.focused());
    // The view goes: its owner's cleanup unsubscribes and clears the focus flag.
    ASSERT_TRUE(stage.change([&] { (*page.shown)->set(false); }));
    EXPECT_FALSE(stage.view("rich-editor"));
    EXPECT_FALSE(session.focused());
    int notified = 0;
    session.subscribe([&](const rst::EditorState&) { ++notified; });
    rich_view_controller_type(session, 'q', 2);
    EXPECT_EQ(notified, 2);
    session.request(rvs::ViewRequest::focus());  // no handler is left
    EXPECT_EQ(session.state().doc().text_content(), "qqabcd");
}

}  // namespace

}  // namespace rich_model_test
