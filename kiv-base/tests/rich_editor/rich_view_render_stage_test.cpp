// The rich editor's rendering on the widget stage (real driver on its engine thread, headless
// host, pinned fonts): the placeholder's rules as host keys edit the document, and what the view
// keeps between documents; list markers; focused and selected blocks and their classes. The
// mounted views, images, the caret, the selection and the pictures are in
// rich_view_render_pictures_test.cpp.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_render_stage_support.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rich_render_stage_test {

namespace {

// The general placeholder shows while the document holds no inline node: typing takes it away and
// emptying the editor brings it back, round after round (each round's documents may stand where a
// freed earlier one stood, and none inherits its answer); marked text in the empty block hides it.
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
    ASSERT_TRUE(s.stage->key(key::A, mod::CONTROL));
    ASSERT_TRUE(s.stage->key(key::DELETE));
    ASSERT_EQ(s.text(), "Write");
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(s.stage->app().window());
    kiv_host::headless::HeadlessEditor* editor = nullptr;
    for (const auto& e : window.editors())
        if (!static_cast<kiv_host::headless::HeadlessEditor*>(e.get())->removed()) editor = static_cast<kiv_host::headless::HeadlessEditor*>(e.get());
    ASSERT_NE(editor, nullptr);
    editor->compose(u"n");
    ASSERT_TRUE(s.stage->app().settle());
    EXPECT_EQ(s.text(), "n");
    editor->compose(u"");
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.composition_changed("", false); }));
    EXPECT_EQ(s.text(), "Write");
}

// Which empty textblocks show a placeholder, by the props: a per-type text shows in every empty
// block of its type, the general one only while no inline node exists; nested blocks only with
// includeChildren; with showOnlyCurrent only the block holding the selection's anchor (the caret
// stands in the first block); a read-only editor shows none unless showOnlyWhenEditable is off.
TEST(RichEditorRenderStage, PlaceholderRules) {
    const Json heading{{"type", "heading"}, {"attrs", {{"level", 1}}}};
    const Json nested{{"type", "bulletList"}, {"content", Json::array({Json{{"type", "listItem"}, {"content", Json::array({render_para()})}}})}};
    struct Row {
        const char* name;
        Json doc;
        std::optional<std::string> general;
        std::map<std::string, std::string> per_type;
        bool only_current, include_children, editable, only_when_editable;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"general, every empty block", render_doc({render_para(), render_para()}), "Write", {}, false, false, true, true, "Write|Write"},
        {"general, only the current block", render_doc({render_para(), render_para()}), "Write", {}, true, false, true, true, "Write|"},
        {"general, not beside text", render_doc({render_para("a"), render_para()}), "Write", {}, false, false, true, true, "a|"},
        {"per type beside text", render_doc({render_para("a"), render_para()}), "Write", {{"paragraph", "Type"}}, false, false, true, true,
         "a|Type"},
        {"per type over the general text", render_doc({heading, render_para()}), "Write", {{"heading", "Title"}}, false, false, true, true,
         "Title|Write"},
        {"no text at all", render_doc({render_para()}), std::nullopt, {{"heading", "Title"}}, false, false, true, true, ""},
        {"a nested block shows none", render_doc({nested, render_para()}), "Write", {}, false, false, true, true, "|Write"},
        {"a nested block with includeChildren", render_doc({nested, render_para()}), "Write", {}, false, true, true, true, "Write|Write"},
        {"read-only", render_doc({render_para()}), "Write", {}, false, false, false, true, ""},
        {"read-only, shown anyway", render_doc({render_para()}), "Write", {}, false, false, false, false, "Write"},
    };
    for (const Row& row : rows) {
        RenderStage s(row.doc, [&row](rve::RichEditorProps& p) {
            if (row.general) p.placeholder = Prop<rve::RichEditorText>(SharedString(*row.general));
            if (!row.per_type.empty()) p.placeholders = Prop<rve::RichEditorTexts>(rve::RichEditorTexts(row.per_type));
            p.show_only_current = Prop<bool>(row.only_current);
            p.include_children = Prop<bool>(row.include_children);
            p.editable = Prop<bool>(row.editable);
            p.show_only_when_editable = Prop<bool>(row.only_when_editable);
        });
        ASSERT_TRUE(s.stage->started()) << row.name;
        EXPECT_EQ(s.text(), row.text) << row.name;
    }
}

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

// A schema whose list types say their marker kind: bullets, ordered lists numbered from "start",
// ordered lists numbered from "from", and a "dash" kind no marker knows.
rmodel::Schema render_marker_schema() {
    rmodel::SchemaSpec spec = rich_model_test::rich_test_spec();
    for (auto& [name, node] : spec.nodes)
        if (name == "bullet_list") node.extra["listMarker"] = Json("bullet");
    const auto list = [&](std::string name, std::string kind, std::optional<std::string> start) {
        rmodel::NodeSpec node;
        node.content = "list_item+";
        node.group = "block";
        node.extra["listMarker"] = Json(std::move(kind));
        node.attrs.emplace_back(start.value_or("start"), rich_model_test::rich_attr(Json(1)));
        if (start) {
            node.extra["listMarkerStart"] = Json(*start);
            node.attrs.emplace_back("start", rich_model_test::rich_attr(Json(1)));
        }
        spec.nodes.emplace_back(std::move(name), std::move(node));
    };
    list("ordered_list", "ordered", std::nullopt);
    list("from_list", "ordered", "from");
    list("dash_list", "dash", std::nullopt);
    return rmodel::Schema::create(std::move(spec)).value();
}

// A list of `type` with `attrs`, an item per entry: its paragraph, then its nested blocks.
Json render_list(std::string type, Json attrs, std::vector<std::vector<Json>> items) {
    Json out{{"type", std::move(type)}, {"content", Json::array()}};
    if (!attrs.is_null()) out["attrs"] = std::move(attrs);
    for (auto& nested : items) {
        Json item{{"type", "list_item"}, {"content", Json::array({render_para("x")})}};
        for (auto& n : nested) item["content"].push_back(std::move(n));
        out["content"].push_back(std::move(item));
    }
    return out;
}

// The markers of lists, in document order: bullets by the bullet lists around (ordered lists do
// not count), ordered labels by the ordered lists around, numbered from the list's start attribute
// (an integer as it is, anything else 1); in the character-cell idiom padded to the list's widest
// label and followed by a space.
TEST(RichEditorRenderStage, MarkerTexts) {
    const auto one = [](std::string type, Json attrs = nullptr, std::vector<Json> nested = {}) {
        return render_list(std::move(type), std::move(attrs), {std::move(nested)});
    };
    const auto many = [](std::string type, Json attrs, size_t n) {
        return render_list(std::move(type), std::move(attrs), std::vector<std::vector<Json>>(n));
    };
    struct Row {
        const char* name;
        Json list;
        bool cells;
        std::string markers;
    };
    const std::vector<Row> rows = {
        {"bullets by nesting", one("bullet_list", nullptr, {one("bullet_list", nullptr, {one("bullet_list", nullptr, {one("bullet_list")})})}),
         false, "[\u2022][\u25E6][\u25AA][\u2022]"},
        {"ordered levels by nesting", one("ordered_list", nullptr, {one("ordered_list", nullptr, {one("ordered_list", nullptr, {one("ordered_list")})})}),
         false, "[1.][a.][i.][1.]"},
        {"an ordered list between bullet lists", one("bullet_list", nullptr, {one("ordered_list", nullptr, {one("bullet_list")})}), false,
         "[\u2022][1.][\u25E6]"},
        {"a bullet list in an ordered one", one("ordered_list", nullptr, {one("bullet_list")}), false, "[1.][\u2022]"},
        {"start 0", many("ordered_list", Json{{"start", 0}}, 3), false, "[0.][1.][2.]"},
        {"start 0 at level 1", one("ordered_list", nullptr, {many("ordered_list", Json{{"start", 0}}, 2)}), false, "[1.][0.][a.]"},
        {"start -2", many("ordered_list", Json{{"start", -2}}, 4), false, "[-2.][-1.][0.][1.]"},
        {"start as a string", many("ordered_list", Json{{"start", "3"}}, 2), false, "[1.][2.]"},
        {"start with a fraction", many("ordered_list", Json{{"start", 2.5}}, 2), false, "[1.][2.]"},
        {"start past the signed range", many("ordered_list", Json{{"start", 18446744073709551615ull}}, 1), false, "[1.]"},
        {"numbered from another attribute", many("from_list", Json{{"from", 7}, {"start", 3}}, 2), false, "[7.][8.]"},
        {"an unknown kind", many("dash_list", nullptr, 2), false, ""},
        {"cells: ten items", many("ordered_list", nullptr, 10), true,
         "[ 1. ][ 2. ][ 3. ][ 4. ][ 5. ][ 6. ][ 7. ][ 8. ][ 9. ][10. ]"},
        {"cells: letters", one("ordered_list", nullptr, {many("ordered_list", Json{{"start", 26}}, 2)}), true, "[1. ][ z. ][aa. ]"},
        {"cells: a bullet", one("bullet_list"), true, "[\u2022 ]"},
    };
    const rmodel::Schema schema = render_marker_schema();
    for (const Row& row : rows) {
        kiv_base::testing::WidgetStageOptions options;
        if (row.cells) options.idiom = kiv_core::platform::Idiom::Terminal;
        SessionStage s(render_doc({row.list}), {}, options, schema);
        ASSERT_TRUE(s.stage->started()) << row.name;
        EXPECT_EQ(s.markers(), row.markers) << row.name;
    }
}

Json render_bullets(std::vector<Json> item_content) {
    return Json{{"type", "bulletList"}, {"content", Json::array({Json{{"type", "listItem"}, {"content", std::move(item_content)}}})}};
}

// The positions of the blocks `pick` answers true for, in document order, joined by ",".
std::string render_blocks_where(const rvc::Rv& rv, const std::function<bool(const rmodel::Node&, size_t)>& pick) {
    std::string out;
    std::function<void(const rmodel::Node&, size_t)> walk = [&](const rmodel::Node& parent, size_t start) {
        size_t at = start;
        for (size_t i = 0; i < parent.child_count(); ++i) {
            const rmodel::Node& c = parent.child(i);
            if (!c.is_block()) return;
            if (pick(c, at)) out += (out.empty() ? "" : ",") + std::to_string(at);
            walk(c, at + 1);
            at += c.node_size();
        }
    };
    walk(rv.state().doc(), 0);
    return out;
}

// Which blocks count as focused and selected as the selection, the focus mode, focus and
// editability change: with no mode (or an unknown one) every block around the selection, with
// "deepest" only the innermost at the selection's start, with "shallowest" only top-level ones;
// a caret at a block's very start is not inside it. A node selection selects its node's row only.
TEST(RichEditorRenderStage, FocusedAndSelectedBlocks) {
    // Blocks at: "ab" 0, the outer list 4, its item 5, "cd" 6, the inner list 10, its item 11,
    // "ef" 12, the rule 20, "gh" 21.
    const Json content = render_doc({render_para("ab"), render_bullets({render_para("cd"), render_bullets({render_para("ef")})}),
                                     Json{{"type", "horizontalRule"}}, render_para("gh")});
    struct Row {
        const char* name;
        std::optional<std::string> mode;
        size_t anchor, head;
        bool node = false;
        bool blur = false;
        bool editable = true;
        std::string focused;
        std::string selected = "";
    };
    const std::vector<Row> rows = {
        {"a caret deep in a list", std::nullopt, 14, 14, false, false, true, "4,5,10,11,12"},
        {"deepest", "deepest", 14, 14, false, false, true, "12"},
        {"shallowest", "shallowest", 14, 14, false, false, true, "4"},
        {"an unknown mode counts as none", "middle", 14, 14, false, false, true, "4,5,10,11,12"},
        {"a caret at the first text position", std::nullopt, 1, 1, false, false, true, "0"},
        {"a caret at a nested block's text start", std::nullopt, 7, 7, false, false, true, "4,5,6"},
        {"a range over two top-level blocks", std::nullopt, 3, 8, false, false, true, "0,4,5,6"},
        {"a range, deepest: top level at its start", "deepest", 3, 8, false, false, true, "0,4"},
        {"a backward range", std::nullopt, 8, 3, false, false, true, "0,4,5,6"},
        {"a node selection", std::nullopt, 20, 20, true, false, true, "20", "20"},
        {"a node selection, shallowest", "shallowest", 20, 20, true, false, true, "20", "20"},
        {"blurred", std::nullopt, 14, 14, false, true, true, ""},
        {"blurred, still selected", std::nullopt, 20, 20, true, true, true, "", "20"},
        {"read-only", std::nullopt, 14, 14, false, false, false, ""},
    };
    for (const Row& row : rows) {
        RenderStage s(content, [&row](rve::RichEditorProps& p) {
            if (row.mode) p.focus_mode = Prop<rve::RichEditorText>(SharedString(*row.mode));
            p.editable = Prop<bool>(row.editable);
        });
        ASSERT_TRUE(s.stage->started()) << row.name;
        ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
            if (row.node) rv.set_selection(rst::NodeSelection::create(rv.state().doc(), row.anchor), false);
            else rv.select_range(row.anchor, row.head);
            if (row.blur) (void)rv.sink_ref().blur();
        })) << row.name;
        std::string focused = "?", selected = "?";
        ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
            focused = render_blocks_where(rv, [&](const rmodel::Node& n, size_t pos) { return rve::render::node_focused(rv, n, pos); });
            selected = render_blocks_where(rv, [&](const rmodel::Node& n, size_t pos) {
                return rve::render::node_selected(rv, rve::tree::BlockItem{.node = n, .pos = pos});
            });
        })) << row.name;
        EXPECT_EQ(focused, row.focused) << row.name;
        EXPECT_EQ(selected, row.selected) << row.name;
    }
}

// The "focusedNode" and "selectedNode" part classes land on the blocks' views: a focused block
// padded 10 points on top and a selected one 8 below push the blocks after them down.
TEST(RichEditorRenderStage, FocusedAndSelectedClassesStyleTheBlocks) {
    const Json content = render_doc({render_bullets({render_para("cd")}), Json{{"type", "horizontalRule"}}, render_para("gh")});
    RenderStage s(content, [](rve::RichEditorProps& p) {
        rve::RichEditorClasses classes;
        classes.entries[size_t(rve::parts::Part::FocusedNode)] = SharedString("pt-[10px]");
        classes.entries[size_t(rve::parts::Part::SelectedNode)] = SharedString("pb-[8px]");
        p.classes = Prop<rve::RichEditorClasses>(classes);
        p.focus_mode = Prop<rve::RichEditorText>(SharedString("deepest"));
    });
    ASSERT_TRUE(s.stage->started());
    const auto top_of = [&](std::string_view text) {
        for (const auto& v : s.stage->views())
            if (v.test_id && v.test_id->starts_with("rich-text-") && v.text.find(text) != std::string::npos) return v.frame.y;
        ADD_FAILURE() << "no block shows " << text;
        return -1.0;
    };
    // Blurred: nothing focused or selected.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { (void)rv.sink_ref().blur(); }));
    const double cd = top_of("cd"), gh = top_of("gh");
    // The caret in "cd" (deepest: its paragraph only).
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        (void)rv.sink_ref().focus();
        rv.select_range(4, 4);
    }));
    EXPECT_DOUBLE_EQ(top_of("cd"), cd + 10);
    EXPECT_DOUBLE_EQ(top_of("gh"), gh + 10);
    // The rule selected as a node: focused (top level, at the selection's start) and selected.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.set_selection(rst::NodeSelection::create(rv.state().doc(), 8), false);
    }));
    EXPECT_DOUBLE_EQ(top_of("cd"), cd);
    EXPECT_DOUBLE_EQ(top_of("gh"), gh + 18);
}

// A node decoration's class lands on exactly the block it covers: a plugin decorating the second of
// three paragraphs with a top padding moves it and the one after, not the first.
struct RenderNodeDecorations final : rst::PluginSpec {
    rst::PluginKey key() const override { return rst::PluginKey("boxed"); }
    std::optional<rst::DecorationSet> decorations(const rst::EditorState& state) const override {
        const size_t from = state.doc().child(0).node_size();
        rmodel::Attrs attrs;
        attrs.set("class", Json("pt-[14px]"));
        return rst::DecorationSet::create(state.doc(), {rst::Decoration::node(from, from + state.doc().child(1).node_size(), attrs)});
    }
};

TEST(RichEditorRenderStage, ANodeDecorationsClassStylesItsBlock) {
    const Json content = render_doc({render_para("ab"), render_para("cd"), render_para("ef")});
    const auto tops = [](WidgetStage& stage) {
        std::map<std::string, double> out;
        for (const auto& v : stage.views())
            if (v.test_id && v.test_id->starts_with("rich-text-")) out[v.text] = v.frame.y;
        return out;
    };
    RenderStage plain(content);
    ASSERT_TRUE(plain.stage->started());
    const auto before = tops(*plain.stage);
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    auto doc = rmodel::Node::from_json(schema, content);
    ASSERT_TRUE(doc);
    rst::Plugins plugins = kiv_base::rich_editor::extensions::starter::plugins(schema);
    plugins.push_back(std::make_shared<RenderNodeDecorations>());
    rst::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    config.plugins(plugins);
    const auto session = rvs::EditorSession::make(rst::EditorState::create(config).value());
    RenderStage decorated(content, [session](rve::RichEditorProps& p) {
        p.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
    });
    ASSERT_TRUE(decorated.stage->started());
    const auto after = tops(*decorated.stage);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_DOUBLE_EQ(after.at("ab"), before.at("ab"));
    EXPECT_DOUBLE_EQ(after.at("cd"), before.at("cd") + 14);
    EXPECT_DOUBLE_EQ(after.at("ef"), before.at("ef") + 14);
}
}  // namespace

}  // namespace rich_render_stage_test
