// The rich editor on the widget stage past its bounds and through its hosts: a document at the
// model's depth limit, a paste past the limit, table chrome and selected cells, the dark
// appearance and the character-cell idiom, methods through the instance, decorations found by
// position and layout reports announced once per pass.

#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_stage_support.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
using kiv_base::testing::WidgetStage;
using rich_editor_stage::RichEditorStagePage;
using kiv_core::element::prop::Prop;
using kiv_base::rich_editor::view::RichEditorProps;

// A document at the model's depth limit renders on the engine thread: 500 quotes, one inside the
// other, around one paragraph.
TEST(RichEditorBounds, ADeeplyNestedDocumentRenders) {
    Node inner = rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text("deep", {})), {}).value();
    for (int i = 0; i < 500; ++i) inner = rich_schema().node("blockquote", std::nullopt, Fragment::from(inner), {}).value();
    const Node d = rich_schema().node("doc", std::nullopt, Fragment::from(inner), {}).value();
    rst::EditorStateConfig config{rich_schema(), d, std::nullopt, std::nullopt, {}};
    const rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value());
    rich_editor_stage::RichEditorStagePage page;
    WidgetStage stage(page.build([session] {
        kiv_base::rich_editor::view::RichEditorProps props = kiv_base::rich_editor::view::RichEditorProps::initial();
        props.editor = kiv_core::element::prop::Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    }));
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(rich_editor_stage::doc_text(stage), "deep");
}

// A paste past the size limit is refused with a warning and changes nothing.
TEST(RichEditorBounds, APastePastTheLimitIsRefused) {
    const RichDoc d = doc({p({"<a>ab"})});
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.selection(rst::TextSelection::create(d.node, d.tags.at("a")));
    const rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value());
    rich_editor_stage::RichEditorStagePage page;
    WidgetStage stage(page.build([session] {
        kiv_base::rich_editor::view::RichEditorProps props = kiv_base::rich_editor::view::RichEditorProps::initial();
        props.editor = kiv_core::element::prop::Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    }));
    ASSERT_TRUE(stage.started());
    kiv_core::log::Capture capture;
    kiv_core::ops::PasteEvent big;
    big.text.assign(kiv_base::rich_editor::view::controller::kPasteByteLimit + 1, 'x');
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const kiv_base::rich_editor::view::controller::Rv& rv) { rv.paste(big); }));
    EXPECT_EQ(rich_editor_stage::doc_text(stage), "ab");
    const auto warnings = capture.messages("kiv_base::rich_editor::view::controller");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "RichEditor: a paste of 67108865 bytes is larger than the limit of 67108864 bytes and was not inserted");
    // Up to the limit a paste goes in as one transaction.
    kiv_core::ops::PasteEvent one;
    one.text.assign(1'000'000, 'y');
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const kiv_base::rich_editor::view::controller::Rv& rv) { rv.paste(one); }));
    EXPECT_EQ(session.state().doc().content_size(), 1'000'004u);
}

}  // namespace

}  // namespace rich_model_test

namespace rich_editor_stage_test {

namespace {

Json rich_stage_cell(const char* type, const char* text) {
    return Json{{"type", type}, {"content", {rich_stage_para({rich_stage_text(text)})}}};
}

// A table with a header row: its grid, a resize band after each column and row, grips while the
// selection is in it, the selected cells' highlight, and nothing of the chrome when read-only.
TEST(RichEditorStage, TableChromeAndSelectedCells) {
    const Json table{{"type", "table"},
                     {"content", {Json{{"type", "tableRow"}, {"content", {rich_stage_cell("tableHeader", "A"), rich_stage_cell("tableHeader", "B")}}},
                                  Json{{"type", "tableRow"}, {"content", {rich_stage_cell("tableCell", "c"), rich_stage_cell("tableCell", "d")}}}}}};
    for (const bool editable : {true, false}) {
        RichStage s(rich_stage_doc({table}), [editable](rve::RichEditorProps& p) {
            p.editable = Prop<bool>(editable);
            rve::RichEditorClasses classes;
            classes.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[16px]");
            p.classes = Prop<rve::RichEditorClasses>(classes);
        });
        ASSERT_TRUE(s.stage->started());
        EXPECT_EQ(s.text(), "A|B|c|d");
        // The caret in a cell: grips for two columns and two rows.
        ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.select_range(4, 4); }));
        EXPECT_EQ(s.count("rich-table-grip"), editable ? 4u : 0u) << editable;
        EXPECT_EQ(s.count("rich-table-band"), editable ? 4u : 0u) << editable;
        // All four cells selected.
        ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
            auto cells = kiv_base::rich_editor::tables::CellSelection::create(rv.state().doc(), 2, 19);
            ASSERT_TRUE(cells);
            rv.set_selection(*cells, false);
        }));
        EXPECT_EQ(s.count("rich-selected-cell"), 4u) << editable;
        if (editable) {
            EXPECT_TRUE(rich_stage_match(*s.stage, "rich_editor_table"));
        }
    }
}

}  // namespace

}  // namespace rich_editor_stage_test

namespace rich_editor_stage_test {

namespace {

// The same editor in the dark appearance, and in the character-cell idiom (markers inline, a rule
// drawn with the cell kit's line, no drawn caret).
TEST(RichEditorStage, DarkAppearanceAndTheCharacterCellIdiom) {
    const Json content = rich_stage_doc({
        rich_stage_para({rich_stage_text("plain "), rich_stage_text("bold", {"bold"})}),
        Json{{"type", "bulletList"},
             {"content", {Json{{"type", "listItem"}, {"content", {rich_stage_para({rich_stage_text("item")})}}}}}},
        Json{{"type", "horizontalRule"}},
        rich_stage_para({rich_stage_text("after")}),
    });
    const auto environment = [](RichStage& s, const std::function<void(kiv_core::platform::Environment&)>& change) {
        ASSERT_TRUE(s.stage->app().on_engine([&](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            auto env = kiv_core::element::ambient::state().env->environment.get_untracked();
            change(env);
            core.comps().runtime.set_environment(env);
        }));
        // The editor is built again under the new environment.
        ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(false); }));
        ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(true); }));
    };
    const auto classes = [](rve::RichEditorProps& p) {
        rve::RichEditorClasses c;
        c.marks = rve::parts::ClassTable{{"bold", "font-bold"}};
        c.nodes = rve::parts::ClassTable{{"bulletList", "pl-[28px]"}};
        c.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[6px]");
        c.entries[size_t(rve::parts::Part::Root)] = SharedString("bg-background");
        p.classes = Prop<rve::RichEditorClasses>(c);
        p.auto_focus = Prop<bool>(false);
    };
    {
        RichStage s(content, classes, 240, 120);
        ASSERT_TRUE(s.stage->started());
        ASSERT_TRUE(s.stage->app().set_dark(true));
        EXPECT_EQ(s.text(), "plain bold|item|after");
        EXPECT_TRUE(rich_stage_match(*s.stage, "rich_editor_dark"));
    }
    {
        RichStage s(content, classes, 240, 120);
        ASSERT_TRUE(s.stage->started());
        environment(s, [](kiv_core::platform::Environment& e) { e.idiom = kiv_core::platform::Idiom::Terminal; });
        EXPECT_EQ(s.text(), "plain bold|item|after");
        EXPECT_EQ(s.count("rich-marker"), 1u);
        EXPECT_EQ(s.count("rich-caret"), 0u);
        EXPECT_TRUE(rich_stage_match(*s.stage, "rich_editor_cells"));
    }
}

}  // namespace

}  // namespace rich_editor_stage_test

namespace rich_editor_stage_test {

namespace {

// The methods as a script calls them through the element's reference: each decodes its arguments
// (a wrong one is a TypeError naming the method and the argument), runs on the instance's
// controller and answers a script value.
TEST(RichEditorStage, MethodsThroughTheInstance) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("abc")})}));
    ASSERT_TRUE(s.stage->started());
    // Calls the method `name` with `args` on the stage's editor; the answer as JSON, or the thrown message.
    const auto call = [&](std::string_view name, std::vector<Json> args) {
        std::string out = "(no editor)";
        s.stage->app().on_engine([&](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            kiv_core::element::json_host::JsonHost host(std::move(args));
            const kiv_core::element::component::Method* method = nullptr;
            for (const auto& m : rve::RichEditorApi::METHODS)
                if (m.name == name) method = &m;
            if (!method) return;
            auto op = method->call(host);
            if (!op) {
                out = "thrown " + op.error().message();
                return;
            }
            for (auto& [id, entry] : core.comps().instances) {
                (void)id;
                auto* native = std::get_if<kiv_core::core::components::inner::Native>(&entry->inner);
                if (!native || !native->instance || native->instance->name() != rve::RichEditor::TYPE_NAME) continue;
                auto result = native->instance->call(std::move(*op));
                if (!result) return;
                if (!*result) {
                    out = "thrown " + result->error().message();
                    return;
                }
                auto value = std::move(*result->value()).to_js_value(host);
                if (!value) return;
                auto json = value->in().to_json();
                out = json ? json->dump() : "(no json)";
                return;
            }
        });
        s.stage->app().settle();
        return out;
    };
    EXPECT_EQ(call("selection", {}), R"({"kind":"text","anchor":1,"head":1,"from":1,"to":1,"empty":true})");
    EXPECT_EQ(call("setSelection", {Json(4), Json(2)}), "null");
    EXPECT_EQ(call("selection", {}), R"({"kind":"text","anchor":4,"head":2,"from":2,"to":4,"empty":false})");
    EXPECT_EQ(call("insertText", {Json("Z")}), "null");
    EXPECT_EQ(s.text(), "aZ");  // over the selected "bc"
    EXPECT_EQ(call("insertText", {Json(5)}).rfind("thrown insertText: `text`: ", 0), 0u);
    EXPECT_EQ(call("setSelection", {Json(1)}).rfind("thrown setSelection: `head`: ", 0), 0u);
    EXPECT_EQ(call("docJson", {}), R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"aZ"}]}]})");
    EXPECT_EQ(call("setDocJson", {Json::parse(R"({"type":"doc","content":[{"type":"nope"}]})")}).rfind("thrown setDocJson: ", 0), 0u);
    EXPECT_EQ(s.text(), "aZ");
    EXPECT_EQ(call("setDocJson", {Json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"new"}]}]})")}),
              "null");
    EXPECT_EQ(s.text(), "new");
}

}  // namespace

}  // namespace rich_editor_stage_test

namespace rich_model_test {

namespace {

// Decorations a plugin gives, many and of every length.
struct RichEditorManyDecorations final : rst::PluginSpec {
    std::vector<rst::Decoration> list;
    rst::PluginKey key() const override { return rst::PluginKey("many"); }
    std::optional<rst::DecorationSet> decorations(const rst::EditorState& state) const override {
        return rst::DecorationSet::create(state.doc(), list);
    }
};

// A block finds the decorations over it through the position index: the same, in the same order,
// as a scan over all of them would give.
TEST(RichEditorBounds, BlocksFindTheirDecorationsByPosition) {
    std::string text(2000, 'a');
    const RichDoc d = doc({p({text.c_str()}), p({text.c_str()})});
    auto many = std::make_shared<RichEditorManyDecorations>();
    uint32_t seed = 11;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int i = 0; i < 3000; ++i) {
        const size_t a = 1 + next() % 4000, len = next() % 7 == 0 ? next() % 3000 : next() % 20;
        many->list.push_back(i % 5 == 0 ? rst::Decoration::widget(a, "w") : rst::Decoration::inline_(a, std::min<size_t>(a + len + 1, 4003), {}));
    }
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.plugins({many});
    const rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value());
    rich_editor_stage::RichEditorStagePage page;
    WidgetStage stage(page.build([session] {
        kiv_base::rich_editor::view::RichEditorProps props = kiv_base::rich_editor::view::RichEditorProps::initial();
        props.editor = kiv_core::element::prop::Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    }));
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const kiv_base::rich_editor::view::controller::Rv& rv) {
        const auto& all = rv.decorations();
        ASSERT_FALSE(all.empty());
        for (const auto& [from, to] : std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 2001}, {2003, 4003}, {500, 510}, {3999, 4100}, {4003, 4003}}) {
            std::vector<rst::Decoration> scan;
            for (const auto& dec : all)
                if (dec.from() <= to && dec.to() >= from) scan.push_back(dec);
            EXPECT_EQ(rv.decorations_in(from, to), scan) << from << ".." << to;
        }
    }));
}

}  // namespace

}  // namespace rich_model_test

namespace rich_editor_open_test {

namespace {

using kiv_core::element::Json;
namespace rve = kiv_base::rich_editor::view;

// Sections of a heading, two marked paragraphs and a three-item list, `sections` times.
Json rich_open_doc(size_t sections) {
    Json content = Json::array();
    const auto text = [](std::string t, const char* mark = nullptr) {
        Json j{{"type", "text"}, {"text", std::move(t)}};
        if (mark) j["marks"] = Json::array({Json{{"type", mark}}});
        return j;
    };
    const auto para = [](std::vector<Json> inner) { return Json{{"type", "paragraph"}, {"content", std::move(inner)}}; };
    for (size_t i = 0; i < sections; ++i) {
        const std::string prose = "Running text of a note with words and more words " + std::to_string(i);
        content.push_back(Json{{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", {text("Section " + std::to_string(i))}}});
        content.push_back(para({text(prose + " "), text("bold part", "bold"), text(" and the rest.")}));
        content.push_back(para({text(prose), text(" italic", "italic")}));
        Json items = Json::array();
        for (int k = 0; k < 3; ++k) items.push_back(Json{{"type", "listItem"}, {"content", {para({text("item " + std::to_string(k))})}}});
        content.push_back(Json{{"type", "bulletList"}, {"content", items}});
    }
    return Json{{"type", "doc"}, {"content", content}};
}

// Every block reports its layout (its frame, its text's bounds and lines): the reports of one
// layout pass are announced together, so what follows the layout (the caret, the cursors, the
// selection, the table chrome) is worked out once per pass, not once per report. Opening 2,000
// blocks takes a handful of announcements; the caret then stands in the first block and follows a
// keystroke through its style, the layer kept.
TEST(RichEditorBounds, LayoutReportsOfAPassAreAnnouncedOnce) {
    const Json d = rich_open_doc(500);
    rich_editor_stage::RichEditorStagePage page;
    kiv_base::testing::WidgetStage stage(page.build([d] {
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        props.content = kiv_core::element::prop::Prop<rve::RichEditorJson>(rve::RichEditorJson(d));
        props.auto_focus = kiv_core::element::prop::Prop<bool>(true);
        return props;
    }));
    ASSERT_TRUE(stage.started());
    uint64_t announced = 0;
    size_t blocks = 0;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rve::controller::Rv& rv) {
        announced = rv.layout_version().get_untracked();
        blocks = rv.state().doc().child_count();
    }));
    EXPECT_EQ(blocks, 2000u);
    EXPECT_GT(announced, 0u);
    EXPECT_LT(announced, 40u) << "layout reports are announced one by one";
    EXPECT_TRUE(rich_editor_stage::doc_text(stage).starts_with("Section 0|Running text of a note"));

    const auto caret = stage.view("rich-caret");
    ASSERT_TRUE(caret.has_value());
    const uint32_t caret_id = caret->id;
    ASSERT_TRUE(stage.type("ab"));
    EXPECT_TRUE(rich_editor_stage::doc_text(stage).starts_with("abSection 0|"));
    const auto moved = stage.view("rich-caret");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->id, caret_id) << "the caret's layer was built again";
    EXPECT_GT(moved->frame.x, caret->frame.x);
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rve::controller::Rv& rv) {
        EXPECT_LT(rv.layout_version().get_untracked() - announced, 10u);
    }));
}

}  // namespace

}  // namespace rich_editor_open_test
