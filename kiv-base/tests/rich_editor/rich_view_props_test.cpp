// The rich editor's prop surface and the ways it is driven from outside. Without a stage: a new
// record's defaults, the spec rows' names and kinds, set by name (decoding errors, the slot that is
// not a prop, none putting the default back), the instance ignoring slots of other names. On the
// widget stage (real driver, headless host): `content` given after the view changes nothing while
// `accessibilityLabel` follows onto the mounted input; Tab and Shift+Tab sink and lift a list item
// and Ctrl+B marks what is typed next; a session given through `editor` tells change before
// selectionChange for a transaction dispatched from outside, and a repeated focus report tells
// nothing; the paste hooks of the session's plugins rewrite pasted HTML or take the paste whole.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rich_view_props_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rst = kiv_base::rich_editor::state;
namespace rmo = kiv_base::rich_editor::model;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_core::element::call::AnyValue;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;
using Lines = std::vector<std::string>;

TEST(RichEditorProps, ANewRecordHoldsTheDefaults) {
    reactive::Runtime runtime;
    auto entered = runtime.enter();
    const rve::RichEditorProps props = rve::RichEditorProps::initial();
    EXPECT_FALSE(props.editor.get_untracked() || props.schema.get_untracked() || props.content.get_untracked() ||
                 props.plugins.get_untracked() || props.placeholder.get_untracked() ||
                 props.placeholders.get_untracked() || props.focus_mode.get_untracked() ||
                 props.accessibility_label.get_untracked() || props.bubble_menu.get_untracked());
    EXPECT_TRUE(props.editable.get_untracked());
    EXPECT_TRUE(props.show_only_when_editable.get_untracked());
    EXPECT_TRUE(props.show_only_current.get_untracked());
    EXPECT_FALSE(props.include_children.get_untracked());
    EXPECT_FALSE(props.auto_focus.get_untracked());
    EXPECT_TRUE(props.classes.get_untracked() == rve::RichEditorClasses{});
    EXPECT_TRUE(props.styles.get_untracked() == rve::RichEditorStyles{});
    EXPECT_EQ(props.bubble_menu_placement.get_untracked(), kiv_core::ops::Placement::Top);
    EXPECT_EQ(props.bubble_menu_offset.get_untracked().value, 8.0f);
}

TEST(RichEditorProps, TheSpecListsEighteenPropsWithTheMenuAsASlot) {
    kiv_core::element::component::TsTypes types;
    const auto rows = rve::RichEditorProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (Lines{"editor", "schema", "content", "plugins", "editable", "placeholder", "placeholders",
                     "showOnlyWhenEditable", "showOnlyCurrent", "includeChildren", "focusMode", "autoFocus", "classes",
                     "styles", "accessibilityLabel", "bubbleMenu", "bubbleMenuPlacement", "bubbleMenuOffset"}));
    for (const auto& row : rows)
        EXPECT_EQ(row.kind == kiv_core::element::component::PropKind::Slot, row.name == "bubbleMenu") << row.name;
}

TEST(RichEditorProps, DecodersAndSetByName) {
    kiv_core::element::component::TsTypes types;
    const auto rows = rve::RichEditorProps::spec(types);
    kiv_base::testing::ScriptValues js;
    const auto& placement = kiv_base::testing::prop_row(rows, "bubbleMenuPlacement");
    const struct {
        const char* prop;
        const char* json;
        const char* message;
    } refused[] = {
        {"bubbleMenuPlacement", R"("middle")", R"(expected one of "top" | "bottom" | "left" | "right", got "middle")"},
        {"bubbleMenuPlacement", R"("Top")", R"(expected one of "top" | "bottom" | "left" | "right", got "Top")"},
        {"editable", R"("yes")", R"(expected a boolean, got "yes")"},
        {"bubbleMenuOffset", R"("8")", R"(expected a number, got "8")"},
        {"placeholder", "3", "expected a string, got 3"},
    };
    for (const auto& c : refused) EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, c.prop), c.json), c.message) << c.prop << " " << c.json;
    for (const char* side : {R"("top")", R"("bottom")", R"("left")", R"("right")"})
        EXPECT_EQ(js.refusal(placement, side), "(decoded)") << side;
    EXPECT_EQ(*js.decoded<kiv_core::ops::Placement>(placement, R"("left")"), kiv_core::ops::Placement::Left);
    for (const char* prop : {"editor", "schema", "content", "plugins", "placeholder", "placeholders", "focusMode", "accessibilityLabel"})
        EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, prop), "null"), "(decoded)") << prop;

    reactive::Runtime runtime;
    auto entered = runtime.enter();
    rve::RichEditorProps props = rve::RichEditorProps::initial();
    EXPECT_EQ(props.set("bubbleMenu", std::nullopt).error().message(), "unknown prop `bubbleMenu`");
    EXPECT_EQ(props.set("bubblemenuPlacement", std::nullopt).error().message(), "unknown prop `bubblemenuPlacement`");
    EXPECT_EQ(props.set("editable", AnyValue::of<double>(1)).error().message(), "`editable`: a value of another type");
    EXPECT_TRUE(props.editable.get_untracked()) << "a refused value leaves the prop as it was";
    EXPECT_EQ(*props.set("bubbleMenuPlacement", AnyValue::of(kiv_core::ops::Placement::Left)), true);
    EXPECT_EQ(props.bubble_menu_placement.get_untracked(), kiv_core::ops::Placement::Left);
    EXPECT_EQ(*props.set("bubbleMenuPlacement", AnyValue::of(kiv_core::ops::Placement::Left)), false) << "no change";
    EXPECT_EQ(*props.set("bubbleMenuPlacement", std::nullopt), true) << "none puts \"top\" back";
    EXPECT_EQ(props.bubble_menu_placement.get_untracked(), kiv_core::ops::Placement::Top);
    ASSERT_TRUE(props.set("editable", AnyValue::of(false)));
    EXPECT_FALSE(props.editable.get_untracked());
    EXPECT_EQ(*props.set("editable", std::nullopt), true);
    EXPECT_TRUE(props.editable.get_untracked());
    ASSERT_TRUE(props.set("bubbleMenuOffset", AnyValue::of(kiv_core::geometry::Points(3))));
    EXPECT_EQ(props.bubble_menu_offset.get_untracked().value, 3.0f);
    EXPECT_EQ(*props.set("bubbleMenuOffset", std::nullopt), true);
    EXPECT_EQ(props.bubble_menu_offset.get_untracked().value, 8.0f);
}

TEST(RichEditorProps, TheOnlySlotIsTheBubbleMenu) {
    reactive::Runtime runtime;
    auto entered = runtime.enter();
    rve::RichEditorProps props = rve::RichEditorProps::initial();
    for (const char* other : {"menu", "bubblemenu", "children", ""})
        EXPECT_FALSE(props.set_slot(other, kiv_core::element::builder::Slot{})) << other;
    EXPECT_FALSE(props.bubble_menu.get_untracked());
    EXPECT_TRUE(props.set_slot("bubbleMenu", kiv_core::element::builder::Slot{}));
    EXPECT_TRUE(props.bubble_menu.get_untracked());
    // The instance the registry makes goes the same way.
    auto instance = kiv_core::element::component::make_instance<rve::RichEditor>();
    instance->set_slot("menu", true);
    instance->set_children(true);
    EXPECT_EQ(instance->set_prop("bubbleMenu", std::nullopt).error().message(), "unknown prop `bubbleMenu`");
    EXPECT_EQ(*instance->set_prop("bubbleMenuPlacement", AnyValue::of(kiv_core::ops::Placement::Right)), true);
    instance->cleanup();
}

Json rich_props_doc(const std::string& text) {
    return Json{{"type", "doc"}, {"content", {Json{{"type", "paragraph"}, {"content", {Json{{"type", "text"}, {"text", text}}}}}}}};
}

std::optional<std::string> rich_props_sink_label(const WidgetStage& stage) {
    for (const auto& v : stage.views())
        if (v.test_id == "rich-sink") return v.access.label ? v.access.label->str() : std::string();
    return std::nullopt;
}

// `content` is read once, when the view is made; the label of the native input follows its prop.
TEST(RichEditorPropsStage, ContentAfterTheViewChangesNothingAndTheLabelFollows) {
    struct Cells {
        std::optional<reactive::Signal<rve::RichEditorJson>> content;
        std::optional<reactive::Signal<rve::RichEditorText>> label;
    };
    auto cells = std::make_shared<Cells>();
    RichEditorStagePage page;
    WidgetStage stage(page.build([cells] {
        cells->content = reactive::Signal<rve::RichEditorJson>::new_(rve::RichEditorJson(rich_props_doc("one")));
        cells->label = reactive::Signal<rve::RichEditorText>::new_(SharedString("Notes"));
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        const auto content = *cells->content;
        const auto label = *cells->label;
        props.content = Prop<rve::RichEditorJson>(
            reactive::Reactive<rve::RichEditorJson>(std::make_shared<std::function<rve::RichEditorJson()>>([content] { return content.get(); })));
        props.accessibility_label = Prop<rve::RichEditorText>(
            reactive::Reactive<rve::RichEditorText>(std::make_shared<std::function<rve::RichEditorText()>>([label] { return label.get(); })));
        return props;
    }));
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(rich_editor_stage::doc_text(stage), "one");
    EXPECT_EQ(rich_props_sink_label(stage), "Notes");
    rich_editor_stage::in_runtime(stage, [&] {
        cells->content->set(rve::RichEditorJson(rich_props_doc("two")));
        cells->label->set(SharedString("Body"));
    });
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(rich_editor_stage::doc_text(stage), "one");
    EXPECT_EQ(rich_props_sink_label(stage), "Body");
    rich_editor_stage::in_runtime(stage, [&] {
        cells->label->set(std::nullopt);
    });
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(rich_props_sink_label(stage), "");
}

// The nesting of a node's blocks: "bulletList(listItem(paragraph)),paragraph".
std::string rich_props_shape(const Json& node) {
    std::string inner;
    if (node.contains("content"))
        for (const Json& child : node["content"]) {
            if (child["type"] == "text") continue;
            const std::string type = child["type"].get<std::string>();
            const std::string below = rich_props_shape(child);
            inner += (inner.empty() ? "" : ",") + type + (below.empty() ? "" : "(" + below + ")");
        }
    return inner;
}

struct RichPropsStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit RichPropsStage(std::function<void(rve::RichEditorProps&)> make) {
        stage = std::make_unique<WidgetStage>(page.build([make] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.auto_focus = Prop<bool>(true);
            make(props);
            return props;
        }), kiv_base::testing::WidgetStageOptions{.width = 320, .height = 320});
    }
    Json doc() {
        Json out;
        rich_editor_stage::with_rv(*stage, [&](const rvc::Rv& rv) { out = rv.state().doc().to_json(); }, false);
        return out;
    }
    Lines notes() {
        auto out = stage->notes();
        stage->clear_notes();
        return out;
    }
    kiv_host::headless::HeadlessEditor* editor() { return rich_editor_stage::field_editor(*stage); }
};

rvs::EditorSession rich_props_session(rst::Plugins plugins, const Json& content, size_t caret) {
    const rmo::Schema schema = kiv_base::rich_editor::extensions::starter::schema();
    const rmo::Node doc = rmo::Node::from_json(schema, content).value();
    rst::EditorStateConfig config{schema, doc, std::nullopt, std::nullopt, {}};
    config.plugins(std::move(plugins));
    config.selection(rst::TextSelection::create(doc, caret));
    return rvs::EditorSession::make(rst::EditorState::create(config).value());
}
rvs::EditorSession rich_props_session(rst::Plugins plugins, const std::string& text) {
    return rich_props_session(std::move(plugins), rich_props_doc(text), 1);
}

// Host key events reach the key maps of the editor's plugins: here Tab and Shift+Tab bound to
// nesting and lifting a list item, ahead of the starter's plugins, and the starter's Ctrl+B to the
// bold mark.
TEST(RichEditorPropsStage, TabNestsAListItemAndBoldMarksWhatIsTyped) {
    namespace rkm = kiv_base::rich_editor::extensions::keymap;
    const rmo::Schema& schema = kiv_base::rich_editor::extensions::starter::schema();
    const rmo::NodeType item = *schema.node_type("listItem");
    rst::Plugins plugins{rkm::keymap({{"Tab", kiv_base::rich_editor::commands::list::sink_list_item(item)},
                                      {"Shift-Tab", kiv_base::rich_editor::commands::list::lift_list_item(item)}})};
    for (auto& p : kiv_base::rich_editor::extensions::starter::plugins(schema)) plugins.push_back(p);
    const auto list_item = [](const char* text) {
        return Json{{"type", "listItem"}, {"content", {Json{{"type", "paragraph"}, {"content", {Json{{"type", "text"}, {"text", text}}}}}}}};
    };
    const Json content = Json{{"type", "doc"}, {"content", {Json{{"type", "bulletList"}, {"content", {list_item("a"), list_item("b")}}}}}};
    // The caret after "b": list 0 › item 1 › paragraph 2 › "a" 3, item 6 › paragraph 7 › "b" 8.
    const rvs::EditorSession session = rich_props_session(std::move(plugins), content, 9);
    RichPropsStage s([session](rve::RichEditorProps& p) {
        p.editor = Prop<rve::RichEditorSessionProp>(rve::RichEditorSessionProp(session));
    });
    ASSERT_TRUE(s.stage->started());
    // The starter's trailing node keeps an empty paragraph after the list.
    const std::string flat = "bulletList(listItem(paragraph),listItem(paragraph)),paragraph";
    const std::string nested = "bulletList(listItem(paragraph,bulletList(listItem(paragraph)))),paragraph";
    struct Row {
        const char* name;
        uint16_t key_code;
        uint32_t modifiers;
        std::string shape;
    };
    const Row rows[] = {
        {"Tab nests the item into the one above", key::TAB, 0, nested},
        {"Tab again: no item above it to nest into", key::TAB, 0, nested},
        {"Shift+Tab lifts it back", key::TAB, mod::SHIFT, flat},
        {"Shift+Tab on a top-level item of the list lifts it out of the list", key::TAB, mod::SHIFT, "bulletList(listItem(paragraph)),paragraph,paragraph"},
        {"Tab at the end of a paragraph after the list: nothing takes it", key::TAB, 0, "bulletList(listItem(paragraph)),paragraph,paragraph"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(s.stage->key(row.key_code, row.modifiers)) << row.name;
        EXPECT_EQ(rich_props_shape(s.doc()), row.shape) << row.name;
        EXPECT_TRUE(rich_editor_stage::doc_text(*s.stage).starts_with("a|b")) << row.name;
    }
    // Bold on: the next characters typed carry the mark, those before do not; off again.
    ASSERT_TRUE(s.stage->key(key::B, mod::CONTROL));
    ASSERT_TRUE(s.stage->type("cd"));
    ASSERT_TRUE(s.stage->key(key::B, mod::CONTROL));
    ASSERT_TRUE(s.stage->type("e"));
    std::vector<std::string> runs;
    rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const auto head = rv.state().selection().resolved_head();
        for (size_t i = 0; i < head.parent().child_count(); ++i) {
            const rmo::Node& run = head.parent().child(i);
            std::string form = run.text();
            for (const auto& m : run.marks()) form += "+" + m.type().name();
            runs.push_back(form);
        }
    }, false);
    EXPECT_EQ(runs, (Lines{"b", "cd+bold", "e"}));
    EXPECT_TRUE(rich_editor_stage::doc_text(*s.stage).starts_with("a|bcde"));
}

TEST(RichEditorPropsStage, AGivenSessionToldInOrderAndFocusOnlyWhenItChanges) {
    const rvs::EditorSession session = rich_props_session({}, "ab");
    RichPropsStage s([session](rve::RichEditorProps& p) {
        p.editor = Prop<rve::RichEditorSessionProp>(rve::RichEditorSessionProp(session));
        p.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(rich_props_doc("ignored")));
    });
    ASSERT_TRUE(s.stage->started());
    EXPECT_EQ(rich_editor_stage::doc_text(*s.stage), "ab") << "the session's document, not `content`";
    (void)s.notes();
    // Transactions dispatched on the session from outside the view, on the engine thread as a
    // script's session object would.
    const struct {
        const char* name;
        std::function<rst::Transaction(const rst::EditorState&)> make;
        Lines told;
    } rows[] = {
        {"text typed at the caret", [](const rst::EditorState& st) { auto tr = st.tr(); tr.insert_text("x"); return tr; },
         {"change", "selection text 2-2"}},
        {"the selection moved", [](const rst::EditorState& st) {
             auto tr = st.tr();
             tr.set_selection(rst::TextSelection::create(tr.doc(), 1, 3));
             return tr;
         }, {"selection text 1-3"}},
        {"the text replaced over the same span", [](const rst::EditorState& st) {
             auto tr = st.tr();
             tr.insert_text("yz");
             return tr;
         }, {"change", "selection text 3-3"}},
        {"nothing changed", [](const rst::EditorState& st) { return st.tr(); }, {}},
    };
    for (const auto& row : rows) {
        rich_editor_stage::in_runtime(*s.stage, [&] {
            (void)session.dispatch(row.make(session.state()));
        });
        ASSERT_TRUE(s.stage->app().settle());
        EXPECT_EQ(s.notes(), row.told) << row.name;
    }
    EXPECT_EQ(rich_editor_stage::doc_text(*s.stage), "yzb");
    // The focus reports: only a change of the focused flag is told.
    const struct {
        bool focused;
        Lines told;
    } focus_rows[] = {{true, {}}, {false, {"blur"}}, {false, {}}, {true, {"focus"}}, {true, {}}};
    for (const auto& row : focus_rows) {
        ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { rv.focus_changed(row.focused); }));
        EXPECT_EQ(s.notes(), row.told) << row.focused;
    }
}

// A plugin whose `transform_pasted_html` writes "dog" for "cat", and one whose `handle_paste`
// takes the paste while `take` is set (recording the text of the slice it was offered).
struct RichPropsPasteHooks {
    std::shared_ptr<bool> take = std::make_shared<bool>(false);
    std::shared_ptr<std::string> seen = std::make_shared<std::string>();
    struct Rewriter final : rst::PluginSpec {
        rst::PluginKey key() const override { return rst::PluginKey("rewriter$"); }
        std::string transform_pasted_html(std::string html) const override {
            for (size_t at = html.find("cat"); at != std::string::npos; at = html.find("cat", at + 3)) html.replace(at, 3, "dog");
            return html;
        }
    };
    struct Taker final : rst::PluginSpec {
        std::shared_ptr<bool> take;
        std::shared_ptr<std::string> seen;
        rst::PluginKey key() const override { return rst::PluginKey("taker$"); }
        bool handle_paste(const rst::PasteInput& input) const override {
            *seen = input.slice.content().text_between(0, input.slice.content().size(), std::nullopt, std::nullopt);
            return *take;
        }
    };
    rst::Plugins plugins() const {
        auto taker = std::make_shared<Taker>();
        taker->take = take;
        taker->seen = seen;
        return {std::make_shared<Rewriter>(), taker};
    }
};

TEST(RichEditorPropsStage, PasteHooksRewriteHtmlOrTakeThePaste) {
    RichPropsPasteHooks hooks;
    const rvs::EditorSession session = rich_props_session(hooks.plugins(), "ab");
    RichPropsStage s([session](rve::RichEditorProps& p) {
        p.editor = Prop<rve::RichEditorSessionProp>(rve::RichEditorSessionProp(session));
    });
    ASSERT_TRUE(s.stage->started());
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    const auto paste = [&](const std::string& html, const std::string& text) {
        rich_editor_stage::put_on_clipboard(*s.stage, text, html);
        editor->paste(u"");
        s.stage->app().settle();
    };
    (void)s.notes();
    paste("<p>a cat</p>", "a cat");
    EXPECT_EQ(rich_editor_stage::doc_text(*s.stage), "a dogab");
    EXPECT_EQ(*hooks.seen, "a dog") << "the hooks see the rewritten paste";
    EXPECT_EQ(s.notes(), (Lines{"change", "selection text 6-6"}));
    *hooks.take = true;
    paste("<p>cat</p>", "cat");
    EXPECT_EQ(*hooks.seen, "dog");
    EXPECT_EQ(rich_editor_stage::doc_text(*s.stage), "a dogab") << "a taken paste inserts nothing";
    EXPECT_EQ(s.notes(), Lines{});
}

}  // namespace

}  // namespace rich_view_props_test
