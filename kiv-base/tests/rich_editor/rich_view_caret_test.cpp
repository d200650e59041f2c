// The rich-text view controller moving the caret on the widget stage (real driver, headless host):
// character, word and document moves with and without extending, a collapsing range, leaving a
// textblock, a gap cursor after a node-selected rule and back, and leaving an exitable mark.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_view_stage_support.h"

#include <gtest/gtest.h>

#include <string>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rvm = kiv_base::rich_editor::view::controller;
using kiv_base::testing::WidgetStage;
using rich_view_stage::RichViewStagePage;
using rich_view_stage::rvc::Prop;
using rich_view_stage::rvc::RichEditorProps;

rvs::EditorSession rich_view_caret_session(const Schema& schema, const Node& d, rst::Selection selection) {
    rst::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
    config.selection(std::move(selection));
    return rvs::EditorSession::make(rst::EditorState::create(config).value());
}

std::function<RichEditorProps()> rich_view_caret_props(rvs::EditorSession session) {
    return [session] {
        RichEditorProps props;
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    };
}

std::string rich_view_caret_form(const rst::Selection& s) {
    switch (s.kind()) {
        case rst::Selection::Kind::Text:
            return "T" + std::to_string(s.anchor()) + (s.anchor() == s.head() ? "" : "-" + std::to_string(s.head()));
        case rst::Selection::Kind::Node: return "N" + std::to_string(s.from());
        case rst::Selection::Kind::All: return "A";
        case rst::Selection::Kind::Custom: break;
    }
    return (s.is_gap_cursor() ? "G" : "C") + std::to_string(s.head());
}

}  // namespace

TEST(RichViewCaret, MovesByCharacterWordAndDocument) {
    const RichDoc d = doc({p({"<a>ab, cd"}), p({"ef"})});
    rvs::EditorSession session = rich_view_caret_session(rich_schema(), d.node, rst::TextSelection::create(d.node, d.tag("a")));
    RichViewStagePage page;
    WidgetStage stage(page.build(rich_view_caret_props(session)));
    ASSERT_TRUE(stage.started());
    using U = rvm::MoveUnit;
    struct Row {
        rvm::Movement m;
        const char* want;
    } rows[] = {
        {{1, U::Char, false}, "T2"},
        {{1, U::Word, false}, "T3"},      // the end of "ab"
        {{1, U::Word, true}, "T3-7"},     // over the comma and space to the end of "cd"
        {{-1, U::Char, false}, "T3"},     // a range collapses to its start
        {{1, U::Word, true}, "T3-7"},
        {{1, U::Char, false}, "T7"},      // and to its end
        {{1, U::Char, false}, "T9"},      // out of the paragraph into the next
        {{1, U::Document, false}, "T11"},
        {{-1, U::Document, true}, "T11-1"},
    };
    for (const Row& row : rows) {
        bool taken = false;
        ASSERT_TRUE(stage.change([&] { taken = (*page.rv)->move_caret(row.m); }));
        EXPECT_TRUE(taken);
        EXPECT_EQ(rich_view_caret_form(session.state().selection()), row.want);
    }
    // At the document's start a backward step changes nothing; a line move needs laid-out lines.
    ASSERT_TRUE(stage.change([&] { (*page.rv)->select_range(1, 1); }));
    bool taken = true, line = true;
    ASSERT_TRUE(stage.change([&] {
        taken = (*page.rv)->move_caret({-1, U::Char, false});
        line = (*page.rv)->move_caret({1, U::Line, false});
    }));
    EXPECT_FALSE(taken);
    EXPECT_FALSE(line);
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "T1");
}

TEST(RichViewCaret, GapCursorAfterANodeSelectedRule) {
    const RichDoc d = doc({p({"ab"}), hr()});
    rvs::EditorSession session = rich_view_caret_session(rich_schema(), d.node, rst::NodeSelection::create(d.node, 4));
    RichViewStagePage page;
    WidgetStage stage(page.build(rich_view_caret_props(session)));
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.change([&] { (*page.rv)->move_caret({1, rvm::MoveUnit::Char, false}); }));
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "G5");
    ASSERT_TRUE(stage.change([&] { (*page.rv)->move_caret({-1, rvm::MoveUnit::Char, false}); }));
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "N4");
}

TEST(RichViewCaret, ExitMarkLeavesTheCaretAndDropsTheMark) {
    SchemaSpec spec = rich_test_spec();
    for (auto& [name, mark] : spec.marks)
        if (name == "code") mark.exitable = true;
    const Schema schema = Schema::create(std::move(spec)).value();
    const Mark code_mark = schema.mark("code", std::nullopt).value();
    const Node para = schema.node("paragraph", std::nullopt, Fragment::from(schema.text("f()", {code_mark})), {}).value();
    const Node d = schema.node("doc", std::nullopt, Fragment::from(para), {}).value();
    rvs::EditorSession session = rich_view_caret_session(schema, d, rst::TextSelection::create(d, 4));
    RichViewStagePage page;
    WidgetStage stage(page.build(rich_view_caret_props(session)));
    ASSERT_TRUE(stage.started());
    bool left = false, again = true;
    ASSERT_TRUE(stage.change([&] { left = (*page.rv)->exit_mark(session.state()); }));
    EXPECT_TRUE(left);
    ASSERT_TRUE(session.state().stored_marks());
    EXPECT_TRUE(session.state().stored_marks()->empty());
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "T4");
    ASSERT_TRUE(stage.change([&] { again = (*page.rv)->exit_mark(session.state()); }));
    EXPECT_FALSE(again);  // the stored marks hold no exitable mark any more
}

}  // namespace rich_model_test
