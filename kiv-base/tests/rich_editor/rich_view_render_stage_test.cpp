// The rich editor's rendering on the widget stage (real driver on its engine thread, headless
// host, pinned fonts): the placeholder's rules as host keys edit the document, and what the view
// keeps between documents; list markers; focused and selected blocks and their classes; the
// mounted views in order; images by their sizes and under the application's grants; the caret's
// and the gap cursor's blink, the selection's colour and the link hint; pictures of nested lists,
// tasks, an image and the gap cursor. Without a stage: where the input sink stands.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/theme/theme.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/element/tokens.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/cache_home.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-host/system/clipboard.h"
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

// The mounted views of the editor as an outline, one line per view (its test id, or "view"),
// indented by depth under the editor's root; what the block column holds is left out.
std::vector<std::string> render_outline(const std::vector<kiv_base::testing::WidgetView>& views) {
    std::vector<std::string> out;
    int root = -1, skip_below = -1;
    for (const auto& v : views) {
        if (root < 0) {
            if (v.test_id == "rich-editor") root = v.depth;
            else continue;
        } else if (v.depth <= root) {
            break;
        }
        if (skip_below >= 0 && v.depth > skip_below) continue;
        skip_below = v.test_id == "rich-blocks" ? v.depth : -1;
        out.push_back(std::string(size_t(v.depth - root), ' ') + v.test_id.value_or("view"));
    }
    return out;
}

// The editor's views in their order: the root, the frame around the scroll container and the
// input sink beside it, the content in the scroll container with the block column first and the
// layers above it after (the caret or the gap cursor, then the bubble menu's anchor).
TEST(RichEditorRenderStage, TheMountedViewsInTheirOrder) {
    SessionStage s(render_doc({render_para("ab"), Json{{"type", "horizontal_rule"}}}), {}, {}, rich_model_test::rich_schema());
    ASSERT_TRUE(s.stage->started());
    const auto outline = [](std::string_view layer) {
        return std::vector<std::string>{"rich-editor", " view", "  rich-scroll", "   rich-content", "    rich-blocks",
                                        "    " + std::string(layer), "    rich-bubble-anchor", "  rich-sink"};
    };
    EXPECT_EQ(render_outline(s.stage->views()), outline("rich-caret")) << s.stage->listing();
    // The rule selected, then a step right: a gap cursor after it, and no caret.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.set_selection(rst::NodeSelection::create(rv.state().doc(), 4), false);
        rv.move_caret({1, rvc::MoveUnit::Char, false});
    }));
    ASSERT_EQ(rich_editor_stage::selection_of(*s.stage), "G5");
    EXPECT_EQ(render_outline(s.stage->views()), outline("rich-gap-cursor")) << s.stage->listing();
}

// A 400 by 300 picture.
std::string render_test_png() {
    kiv_host::canvas::Image image(400, 300);
    kiv_host::canvas::Canvas2D c(image);
    c.set_fill_color({0.15, 0.35, 0.85, 1});
    c.fill_rect({0, 0, 400, 300});
    image.flush();
    auto png = *image.encode_png();
    return {png.begin(), png.end()};
}

// Images in the document take their given sizes (a number, or a string that is a decimal number),
// and the picture's natural size for what is not given, keeping its ratio; without a source an
// image is 0 by 0 and asks nothing; sized on both sides it never asks for its natural size.
TEST(RichEditorRenderStage, ImagesTakeTheirGivenAndNaturalSizes) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-rich-render-images");
    kiv_host::testing::LoopbackServer server;
    const std::string png = render_test_png();
    server.route("/natural.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    server.route("/given.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    const std::string natural = server.url("/natural.png");
    const auto image = [](std::string alt, Json src, Json width = nullptr, Json height = nullptr) {
        Json attrs{{"alt", std::move(alt)}, {"src", std::move(src)}};
        if (!width.is_null()) attrs["width"] = std::move(width);
        if (!height.is_null()) attrs["height"] = std::move(height);
        return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "image"}, {"attrs", std::move(attrs)}}})}};
    };
    struct Row {
        const char* alt;
        Json block;
        double width, height;
    };
    const std::vector<Row> rows = {
        {"natural", image("natural", natural), 400, 300},
        {"width only", image("width only", natural, 200), 200, 150},
        {"height only", image("height only", natural, nullptr, 150), 200, 150},
        {"a width as a decimal string", image("a width as a decimal string", natural, "120"), 120, 90},
        {"a width with a unit is none", image("a width with a unit is none", natural, "12px"), 400, 300},
        {"both given", image("both given", server.url("/given.png"), 60, "25.5"), 60, 25.5},
        {"no source", image("no source", nullptr, 30), 30, 0},
        {"an empty source", image("an empty source", ""), 0, 0},
    };
    std::vector<Json> blocks;
    for (const Row& row : rows) blocks.push_back(row.block);
    RenderStage s(render_doc(blocks), {}, 460, 1500);
    ASSERT_TRUE(s.stage->started());
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(s.stage->app().settle());
    for (const Row& row : rows) {
        std::optional<kiv_base::testing::WidgetView> shown;
        for (const auto& v : s.stage->views())
            if (v.access.label && v.access.label->view() == row.alt) shown = v;
        ASSERT_TRUE(shown) << row.alt << s.stage->listing();
        EXPECT_NEAR(shown->frame.width, row.width, 0.51) << row.alt;
        EXPECT_NEAR(shown->frame.height, row.height, 0.51) << row.alt;
    }
    size_t given = 0;
    for (const auto& r : server.requests()) given += r.target == "/given.png";
    EXPECT_LE(given, 1u) << "an image sized on both sides is read for its picture only";
}

const kiv_platform_macos::view::KivView* render_kiv_view(const kiv_platform_macos::view::NativeView& native, uint32_t id) {
    using kiv_platform_macos::view::KivView;
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native)))
        if (kiv->id() == id) return kiv;
    for (const auto& sub : native.subviews())
        if (sub)
            if (const auto* found = render_kiv_view(*sub, id)) return found;
    return nullptr;
}

// The mounted view of a test id: its id and its layer's opacity; none when it is not mounted.
std::optional<std::pair<uint32_t, float>> render_layer(WidgetStage& stage, std::string_view test_id) {
    const auto v = stage.view(test_id);
    const auto& root = stage.app().surface().root();
    if (!v || !root) return std::nullopt;
    const auto* kiv = render_kiv_view(*root, v->id);
    if (!kiv) return std::nullopt;
    return std::pair{v->id, kiv->layer_opacity()};
}

// The caret and the gap cursor blink by their mounted opacity, 530 ms a phase, the same views
// throughout; blurred they stay mounted and hidden. The gap cursor is a bar 20 points wide and 1.5
// high.
TEST(RichEditorRenderStage, TheCaretAndTheGapCursorBlinkByOpacity) {
    SessionStage s(render_doc({render_para("ab"), Json{{"type", "horizontal_rule"}}}), [](rve::RichEditorProps& p) {
        p.auto_focus = Prop<bool>(true);
    }, {}, rich_model_test::rich_schema());
    ASSERT_TRUE(s.stage->started());
    const auto blink = [&](std::string_view id) {
        std::vector<float> seen;
        std::optional<uint32_t> view;
        for (int phase = 0; phase < 4; ++phase) {
            const auto layer = render_layer(*s.stage, id);
            if (!layer) {
                ADD_FAILURE() << id << " is not mounted " << s.stage->listing();
                return seen;
            }
            if (view) {
                EXPECT_EQ(layer->first, *view) << id << " was built again";
            }
            view = layer->first;
            seen.push_back(layer->second);
            EXPECT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(530)));
        }
        return seen;
    };
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.select_range(2, 2); }));
    EXPECT_EQ(blink("rich-caret"), (std::vector<float>{1, 0, 1, 0}));
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.set_selection(rst::NodeSelection::create(rv.state().doc(), 4), false);
        rv.move_caret({1, rvc::MoveUnit::Char, false});
    }));
    ASSERT_EQ(rich_editor_stage::selection_of(*s.stage), "G5");
    EXPECT_EQ(s.stage->view("rich-caret"), std::nullopt);
    EXPECT_EQ(blink("rich-gap-cursor"), (std::vector<float>{1, 0, 1, 0}));
    const auto gap = s.stage->view("rich-gap-cursor");
    ASSERT_TRUE(gap);
    // Mounted frames stand on whole device pixels (a ratio of 1 here).
    EXPECT_NEAR(gap->frame.width, 20, 0.51);
    EXPECT_NEAR(gap->frame.height, 1.5, 0.51);
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { (void)rv.sink_ref().blur(); }));
    EXPECT_EQ(blink("rich-gap-cursor"), (std::vector<float>{0, 0, 0, 0}));
}

// Where the input sink stands for a caret: its bottom on the caret's bottom (its top at the caret's
// in the character-cell idiom), moved by the scroll, kept inside the viewport.
TEST(RichEditorRender, SinkPoints) {
    using rve::geometry::Point;
    using rve::geometry::Rect;
    struct Row {
        const char* name;
        std::optional<Rect> caret;
        float scroll_y;
        Point viewport;
        bool cells;
        Point at;
    };
    const std::vector<Row> rows = {
        {"a tall caret: the bottoms line up", Rect{10, 100, 2, 24}, 0, {300, 200}, false, {10, 108}},
        {"cells: the caret's top", Rect{10, 100, 2, 24}, 0, {300, 200}, true, {10, 100}},
        {"a short caret", Rect{10, 100, 2, 14}, 0, {300, 200}, false, {10, 100}},
        {"scrolled", Rect{10, 100, 2, 24}, 50, {300, 200}, false, {10, 58}},
        {"scrolled past the caret", Rect{10, 100, 2, 24}, 150, {300, 200}, false, {10, 0}},
        {"past the viewport's edges", Rect{400, 300, 2, 16}, 0, {300, 200}, false, {299, 199}},
        {"no caret", std::nullopt, 20, {300, 200}, false, {0, 0}},
        {"no viewport yet", Rect{10, 100, 2, 24}, 0, {0, 0}, false, {0, 0}},
    };
    for (const Row& row : rows) EXPECT_EQ(rve::render::sink_point(row.caret, row.scroll_y, row.viewport, row.cells), row.at) << row.name;
}

// The picture against its reference once the stage has settled far enough (each settle waits for
// the engine's next frames, never for a clock).
kiv_host::testing::ImageMatch render_match(WidgetStage& stage, std::string_view name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto m = stage.matches(name);
    while (!m && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        m = stage.matches(name);
    }
    return m;
}

Json render_item(std::string type, std::string text, std::vector<Json> nested = {}, std::optional<bool> checked = std::nullopt) {
    Json item{{"type", std::move(type)}, {"content", Json::array({render_para(std::move(text))})}};
    if (checked) item["attrs"] = Json{{"checked", *checked}};
    for (auto& n : nested) item["content"].push_back(std::move(n));
    return item;
}
Json render_list_of(std::string type, std::vector<Json> items) { return Json{{"type", std::move(type)}, {"content", std::move(items)}}; }

// Pictures of nested bullet and ordered lists (their markers by level) and of a task list with a
// checked and an unchecked box (drawn by the box's part class, its checked variant filled).
TEST(RichEditorRenderStage, PicturesOfNestedListsAndTasks) {
    const Json content = render_doc({
        render_list_of("bulletList", {render_item("listItem", "one", {render_list_of("bulletList", {render_item("listItem", "two", {
                                          render_list_of("bulletList", {render_item("listItem", "three")})})})}),
                                      render_item("listItem", "four")}),
        render_list_of("orderedList", {render_item("listItem", "first", {render_list_of("orderedList", {render_item("listItem", "inner"),
                                                                                                       render_item("listItem", "next", {
                                          render_list_of("orderedList", {render_item("listItem", "deep")})})})}),
                                       render_item("listItem", "second")}),
        render_list_of("taskList", {render_item("taskItem", "done", {}, true), render_item("taskItem", "open", {}, false)}),
    });
    RenderStage s(content, [](rve::RichEditorProps& p) {
        rve::RichEditorClasses classes;
        classes.nodes = rve::parts::ClassTable{{"bulletList", "pl-[28px]"}, {"orderedList", "pl-[28px]"}, {"taskList", "pl-[4px]"}};
        classes.entries[size_t(rve::parts::Part::TaskCheckbox)] = SharedString("w-[14px] h-[14px] mr-[6px] mt-[2px] rounded-[3px] border border-foreground checked:bg-primary");
        classes.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[6px]");
        p.classes = Prop<rve::RichEditorClasses>(classes);
        p.auto_focus = Prop<bool>(false);
    }, 240, 220);
    ASSERT_TRUE(s.stage->started());
    EXPECT_EQ(s.text(), "one|two|three|four|first|inner|next|deep|second|done|open");
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_lists_tasks"));
}

// With no classes at all, a marked list keeps its hanging markers inside the editor (its start
// padding holds the marker's box), nested lists indent further, and a task item's box has its
// size; a press on the box checks the item through the document, and the picture shows it.
TEST(RichEditorRenderStage, DefaultListsShowEveryMarkerAndATaskBoxTakesAPress) {
    const Json content = render_doc({
        render_list_of("bulletList", {render_item("listItem", "one", {render_list_of("bulletList", {render_item("listItem", "two", {
                                          render_list_of("bulletList", {render_item("listItem", "three")})})})}),
                                      render_item("listItem", "four")}),
        render_list_of("orderedList", {render_item("listItem", "first", {render_list_of("orderedList", {render_item("listItem", "inner")})}),
                                       render_item("listItem", "second")}),
        render_list_of("taskList", {render_item("taskItem", "open", {}, false), render_item("taskItem", "done", {}, true)}),
    });
    RenderStage s(content, [](rve::RichEditorProps& p) { p.auto_focus = Prop<bool>(false); }, 240, 260);
    ASSERT_TRUE(s.stage->started());
    EXPECT_EQ(s.text(), "one|two|three|four|first|inner|second|open|done");
    // Every marker lies inside the editor (which starts at the page's left edge), each nesting level
    // further right than the one holding it.
    std::vector<double> lefts;
    for (const auto& v : s.stage->views())
        if (v.test_id == "rich-marker") lefts.push_back(v.frame.x);
    ASSERT_EQ(lefts.size(), 7u);
    for (double x : lefts) EXPECT_GE(x, 0.0);
    EXPECT_LT(lefts[0], lefts[1]);
    EXPECT_LT(lefts[1], lefts[2]);
    EXPECT_EQ(lefts[0], lefts[3]);
    EXPECT_LT(lefts[4], lefts[5]);
    std::optional<kiv_host::geometry::Rect> box;
    for (const auto& v : s.stage->views())
        if (!box && v.test_id == "rich-task-box") box = v.frame;
    ASSERT_TRUE(box);
    EXPECT_GE(box->width, 12.0);
    EXPECT_GE(box->height, 12.0);
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_default_lists"));

    ASSERT_TRUE(s.stage->click("rich-task-box"));
    bool checked = false;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const auto& doc = rv.state().doc();
        const auto& task = doc.child(doc.child_count() - 1).type().name() == "taskList" ? doc.child(doc.child_count() - 1)
                                                                                         : doc.child(doc.child_count() - 2);
        const auto* value = task.child(0).attrs().get("checked");
        checked = value && value->is_boolean() && value->get<bool>();
    }));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_default_lists_checked"));
}

// A picture of a served image in a paragraph, and of the gap cursor after a rule that ends the
// document (the rule drawn by its node class).
TEST(RichEditorRenderStage, PicturesOfAnImageAndTheGapCursor) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-rich-render-picture");
    kiv_host::testing::LoopbackServer server;
    kiv_host::canvas::Image picture(80, 40);
    {
        kiv_host::canvas::Canvas2D c(picture);
        c.set_fill_color({0.15, 0.35, 0.85, 1});
        c.fill_rect({0, 0, 80, 40});
        c.set_fill_color({0.95, 0.55, 0.1, 1});
        c.fill_rect({10, 10, 20, 20});
        picture.flush();
    }
    const auto png = *picture.encode_png();
    server.route("/picture.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, std::string(png.begin(), png.end())));
    const Json image{{"type", "image"}, {"attrs", {{"src", server.url("/picture.png")}, {"alt", "picture"}}}};
    const Json content = render_doc({Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", "An image "}}, image})}},
                                     Json{{"type", "horizontalRule"}}});
    SessionStage s(content, [](rve::RichEditorProps& p) {
        rve::RichEditorClasses classes;
        classes.nodes = rve::parts::ClassTable{{"horizontalRule", "h-[2px] my-[8px] bg-muted-foreground"}};
        classes.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[6px]");
        p.classes = Prop<rve::RichEditorClasses>(classes);
        p.auto_focus = Prop<bool>(true);
    });
    ASSERT_TRUE(s.stage->started());
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(s.stage->app().settle());
    // The rule (after "An image " and the image: at 11) selected, then a step right.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.set_selection(rst::NodeSelection::create(rv.state().doc(), 12), false);
        rv.move_caret({1, rvc::MoveUnit::Char, false});
    }));
    ASSERT_EQ(rich_editor_stage::selection_of(*s.stage), "G13");
    const auto gap = render_layer(*s.stage, "rich-gap-cursor");
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->second, 1.0f);  // the picture shows the visible phase
    EXPECT_TRUE(render_match(*s.stage, "rich_editor_image_gap_cursor"));
}

// A pasted picture loads under the application's grants: of two images pasted as HTML, the one
// whose address kiv.json grants is read, the other is asked for nothing (neither its picture nor
// its size); both stand in the document.
TEST(RichEditorRenderStage, PastedImagesFetchNothingPastTheGrants) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-rich-render-grants");
    kiv_host::testing::LoopbackServer server;
    const std::string png = render_test_png();
    server.route("/granted.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    server.route("/denied.png", kiv_host::testing::LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    static std::atomic<int> serial{0};
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kiv-rich-render-grants-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "kiv.json")
        << R"({"capabilities": {"network": {"http": [{"host": "127.0.0.1", "paths": ["/granted.png"]}]}}})";
    struct Removed {
        std::filesystem::path dir;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } removed{dir};
    RenderStage s(render_doc({render_para("ab")}), {}, 460, 400, kiv_base::testing::WidgetStageOptions{.app_dir = dir});
    ASSERT_TRUE(s.stage->started());
    const std::string html = "<p><img src=\"" + server.url("/granted.png") + "\" alt=\"granted\"><img src=\"" +
                             server.url("/denied.png") + "\" alt=\"denied\"></p>";
    const std::string text = "pictures";
    s.stage->app().services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())},
         {std::string(kiv_host::system::HTML_TYPE), std::vector<uint8_t>(html.begin(), html.end())}});
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(s.stage->app().window());
    kiv_host::headless::HeadlessEditor* editor = nullptr;
    for (const auto& e : window.editors())
        if (!static_cast<kiv_host::headless::HeadlessEditor*>(e.get())->removed()) editor = static_cast<kiv_host::headless::HeadlessEditor*>(e.get());
    ASSERT_NE(editor, nullptr);
    editor->paste(u"");
    ASSERT_TRUE(s.stage->app().settle());
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(s.stage->app().settle());
    size_t images = 0;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const rmodel::Node& d = rv.state().doc();
        d.nodes_between(0, d.content_size(), [&](const rmodel::Node& n, size_t, const rmodel::Node*, size_t) {
            images += n.type().name() == "image";
            return true;
        });
    }));
    EXPECT_EQ(images, 2u);
    size_t granted = 0, denied = 0;
    for (const auto& r : server.requests()) {
        granted += r.target == "/granted.png";
        denied += r.target == "/denied.png";
    }
    EXPECT_GE(granted, 1u);
    EXPECT_EQ(denied, 0u);
}

// The straight red, green and blue of a shown pixel.
std::array<int, 3> render_rgb(uint32_t argb) {
    const uint32_t rgba = kiv_host::canvas::unpremultiply_argb(argb);
    return {int(rgba >> 24), int((rgba >> 16) & 0xFF), int((rgba >> 8) & 0xFF)};
}

// The selection is drawn in the theme's "selection" colour when its tokens name one, else in its
// primary colour at 0.22 over what lies beneath; a blurred editor keeps the same colour.
TEST(RichEditorRenderStage, TheSelectionColourComesFromTheTheme) {
    RenderStage s(render_doc({render_para("a          b")}), {}, 300, 100);
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.select_range(3, 10); }));
    // A pixel in the middle of the highlighted spaces, and one of the page beside the text.
    const auto sample = [&] {
        const auto sel = s.stage->view("rich-selection");
        const auto shot = s.stage->screenshot();
        EXPECT_TRUE(sel && shot);
        if (!sel || !shot) return std::pair<std::array<int, 3>, std::array<int, 3>>{};
        const double k = shot->scale();
        const auto at = [&](double x, double y) { return render_rgb(shot->pixel(int(x * k), int(y * k))); };
        return std::pair{at(sel->frame.x + sel->frame.width / 2, sel->frame.y + sel->frame.height / 2),
                         at(sel->frame.x + sel->frame.width / 2, sel->frame.y + sel->frame.height + 30)};
    };
    const auto [primary_shown, page] = sample();
    const auto primary = kiv_base::theme::Theme::standard()->primary.packed(false).value;
    for (int c = 0; c < 3; ++c) {
        const int channel = int((primary >> (24 - 8 * c)) & 0xFF);
        EXPECT_NEAR(primary_shown[size_t(c)], page[size_t(c)] * 0.78 + channel * 0.22, 3) << c;
    }
    ASSERT_TRUE(s.stage->app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto tokens = std::make_shared<kiv_core::element::tokens::Tokens>(*kiv_base::theme::default_tokens());
        tokens->set_color("selection", kiv_core::element::style::AdaptiveColor::rgb(0x22CC44, 0x22CC44));
        core.comps().runtime.set_tokens(tokens);
    }));
    ASSERT_TRUE(s.stage->app().settle());
    EXPECT_EQ(sample().first, (std::array<int, 3>{0x22, 0xCC, 0x44}));
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { (void)rv.sink_ref().blur(); }));
    EXPECT_EQ(sample().first, (std::array<int, 3>{0x22, 0xCC, 0x44}));
}

// A link's hint opens under the pointer resting on the linked text, 500 ms after it came to rest,
// with the link's title and its address below the text; a link whose address is blank has none.
TEST(RichEditorRenderStage, TheLinkHintOpensUnderTheRestingPointer) {
    const auto link = [](std::string text, std::string href) {
        return Json{{"type", "text"}, {"text", std::move(text)},
                    {"marks", Json::array({Json{{"type", "link"}, {"attrs", {{"href", std::move(href)}, {"title", "Example"}}}}})}};
    };
    const Json content = render_doc({Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", "go "}},
                                                                                        link("there", "https://example.com")})}},
                                     Json{{"type", "paragraph"}, {"content", Json::array({link("blank", "   ")})}}});
    RenderStage s(content, [](rve::RichEditorProps& p) { p.auto_focus = Prop<bool>(false); }, 300, 200);
    ASSERT_TRUE(s.stage->started());
    const auto shows = [&](std::string_view text) {
        for (const auto& v : s.stage->views())
            if (v.text == text && !v.hidden) return std::optional<kiv_host::geometry::Rect>(v.frame);
        return std::optional<kiv_host::geometry::Rect>();
    };
    // The middle of the text at a position, in the window.
    const auto at = [&](size_t pos) {
        std::optional<rve::geometry::Rect> r;
        rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { r = rv.geometry().caret_rect(pos, true); }, false);
        const auto content_view = s.stage->view("rich-content");
        EXPECT_TRUE(r && content_view) << pos;
        if (!r || !content_view) return std::pair<float, float>{0, 0};
        return std::pair{float(content_view->frame.x + r->x + 2), float(content_view->frame.y + r->y + r->height / 2)};
    };
    const auto there = at(6);
    ASSERT_TRUE(s.stage->hover(there.first, there.second));
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(400)));
    EXPECT_FALSE(shows("https://example.com")) << "not before its delay";
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(100)));
    const auto address = shows("https://example.com");
    ASSERT_TRUE(address) << s.stage->listing();
    EXPECT_TRUE(shows("Example"));
    EXPECT_GT(address->y, there.second) << "below the link";
    ASSERT_TRUE(s.stage->leave());
    EXPECT_FALSE(shows("https://example.com")) << "the pointer left";
    // The blank address: the pointer rests, and nothing opens.
    const auto blank = at(12);
    ASSERT_TRUE(s.stage->hover(blank.first, blank.second));
    ASSERT_TRUE(s.stage->app().advance(kiv_core::time::Duration::from_millis(600)));
    EXPECT_FALSE(shows("Example")) << s.stage->listing();
}

}  // namespace

}  // namespace rich_render_stage_test
