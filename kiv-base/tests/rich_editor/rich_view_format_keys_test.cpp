// The formatting keys of the starter kit as a user meets them: a default-props editor on the widget
// stage (its plugins the starter's), host keys with Ctrl as the primary modifier. Each row selects,
// presses one chord and reads the document back, then undoes it and finds the document it started
// from. Typing a list by hand ("- one", Enter, "two", Enter twice) makes two items and leaves the
// list; an application's own key map is asked before the kit's.

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rvc = kiv_base::rich_editor::view::controller;
namespace rve = kiv_base::rich_editor::view;
namespace rmo = kiv_base::rich_editor::model;
namespace rst = kiv_base::rich_editor::state;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;
using Json = rmo::Json;

// A node as "type(children)", text as "text" with its marks as [bold,italic], attributes the
// rows care about after the type (a heading's level, a task's check).
std::string fk_shape(const rmo::Node& node) {
    if (node.is_text()) {
        std::string out = "\"" + node.text() + "\"";
        if (!node.marks().empty()) {
            out += "[";
            for (size_t i = 0; i < node.marks().size(); ++i) out += (i ? "," : "") + node.marks()[i].type().name();
            out += "]";
        }
        return out;
    }
    std::string out = node.type().name();
    if (const Json* level = node.attrs().get("level")) out += level->dump();
    if (const Json* checked = node.attrs().get("checked"); checked && checked->is_boolean() && checked->get<bool>()) out += "x";
    if (node.child_count() == 0) return out;
    out += "(";
    for (size_t i = 0; i < node.child_count(); ++i) out += (i ? "," : "") + fk_shape(node.child(i));
    return out + ")";
}

// The document's blocks (the doc node left out).
std::string fk_blocks(const rmo::Node& doc) {
    std::string out;
    for (size_t i = 0; i < doc.child_count(); ++i) out += (i ? "," : "") + fk_shape(doc.child(i));
    return out;
}

uint16_t fk_code(char c) { return kiv_host::window::key_code_for_keysym(uint32_t(c)).value_or(0xFFFF); }

struct FkStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit FkStage(Json content, std::function<void(rve::RichEditorProps&)> more = {}) {
        stage = std::make_unique<WidgetStage>(
            page.build([content, more] {
                rve::RichEditorProps props = rve::RichEditorProps::initial();
                props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
                props.auto_focus = Prop<bool>(true);
                if (more) more(props);
                return props;
            }),
            kiv_base::testing::WidgetStageOptions{.width = 320, .height = 320});
    }
    std::string blocks() {
        std::string out = "(none)";
        rich_editor_stage::with_rv(*stage, [&](const rvc::Rv& rv) { out = fk_blocks(rv.state().doc()); }, false);
        return out;
    }
    // The stored marks' names, "-" when none are stored.
    std::string stored() {
        std::string out = "(none)";
        rich_editor_stage::with_rv(*stage, [&](const rvc::Rv& rv) {
            const auto marks = rv.state().stored_marks();
            out = "-";
            if (marks && !marks->empty()) {
                out.clear();
                for (const auto& m : *marks) out += (out.empty() ? "" : ",") + m.type().name();
            }
        }, false);
        return out;
    }
    bool select(uint64_t anchor, uint64_t head) {
        return rich_editor_stage::with_rv(*stage, [&](const rvc::Rv& rv) { rv.select_range(anchor, head); });
    }
};

Json fk_text(const std::string& text) { return Json{{"type", "text"}, {"text", text}}; }
Json fk_para(const std::string& text) {
    Json p{{"type", "paragraph"}};
    if (!text.empty()) p["content"] = Json::array({fk_text(text)});
    return p;
}
Json fk_node(const std::string& type, std::vector<Json> content) { return Json{{"type", type}, {"content", content}}; }
Json fk_doc(std::vector<Json> blocks) { return fk_node("doc", std::move(blocks)); }

struct FkRow {
    const char* name;
    uint64_t anchor, head;
    uint16_t code;
    uint32_t modifiers;
    std::string after;
};

// Runs each row from the stage's document: select, press, compare, undo, compare with the start.
void fk_run(FkStage& s, const std::vector<FkRow>& rows) {
    const std::string start = s.blocks();
    for (const FkRow& row : rows) {
        ASSERT_TRUE(s.select(row.anchor, row.head)) << row.name;
        ASSERT_TRUE(s.stage->key(row.code, row.modifiers)) << row.name;
        EXPECT_EQ(s.blocks(), row.after) << row.name;
        ASSERT_TRUE(s.stage->key(key::Z, mod::CONTROL)) << row.name;
        EXPECT_EQ(s.blocks(), start) << row.name << " (undone)";
    }
}

constexpr uint32_t CTRL = mod::CONTROL;
constexpr uint32_t CTRL_SHIFT = mod::CONTROL | mod::SHIFT;
constexpr uint32_t CTRL_ALT = mod::CONTROL | mod::OPTION;

TEST(RichEditorFormatKeysStage, EachChordFormatsTheSelectionAndUndoes) {
    // "one two": the word "two" is 5-8. A block other than a paragraph last gets the starter's
    // trailing paragraph.
    FkStage s(fk_doc({fk_para("one two")}));
    ASSERT_TRUE(s.stage->started());
    const std::vector<FkRow> rows = {
        {"Mod-b bold", 5, 8, key::B, CTRL, R"(paragraph("one ","two"[bold]))"},
        {"Mod-i italic", 5, 8, fk_code('i'), CTRL, R"(paragraph("one ","two"[italic]))"},
        {"Mod-u underline", 5, 8, fk_code('u'), CTRL, R"(paragraph("one ","two"[underline]))"},
        {"Mod-Shift-s strike", 5, 8, fk_code('s'), CTRL_SHIFT, R"(paragraph("one ","two"[strike]))"},
        {"Mod-e inline code", 5, 8, fk_code('e'), CTRL, R"(paragraph("one ","two"[code]))"},
        {"Mod-Alt-1 heading 1", 2, 2, fk_code('1'), CTRL_ALT, R"(heading1("one two"),paragraph)"},
        {"Mod-Alt-2 heading 2", 2, 2, fk_code('2'), CTRL_ALT, R"(heading2("one two"),paragraph)"},
        {"Mod-Alt-3 heading 3", 2, 2, fk_code('3'), CTRL_ALT, R"(heading3("one two"),paragraph)"},
        {"Mod-Alt-4 heading 4", 2, 2, fk_code('4'), CTRL_ALT, R"(heading4("one two"),paragraph)"},
        {"Mod-Alt-5 heading 5", 2, 2, fk_code('5'), CTRL_ALT, R"(heading5("one two"),paragraph)"},
        {"Mod-Alt-6 heading 6", 2, 2, fk_code('6'), CTRL_ALT, R"(heading6("one two"),paragraph)"},
        {"Mod-Shift-7 ordered list", 2, 2, fk_code('7'), CTRL_SHIFT, R"(orderedList(listItem(paragraph("one two"))),paragraph)"},
        {"Mod-Shift-8 bullet list", 2, 2, fk_code('8'), CTRL_SHIFT, R"(bulletList(listItem(paragraph("one two"))),paragraph)"},
        {"Mod-Shift-9 task list", 2, 2, fk_code('9'), CTRL_SHIFT, R"(taskList(taskItem(paragraph("one two"))),paragraph)"},
        {"Mod-Shift-b blockquote", 2, 2, key::B, CTRL_SHIFT, R"(blockquote(paragraph("one two")),paragraph)"},
        {"Mod-Alt-c code block", 2, 2, key::C, CTRL_ALT, R"(codeBlock("one two"),paragraph)"},
    };
    fk_run(s, rows);
}

TEST(RichEditorFormatKeysStage, ChordsInsideAListAndOverFormattedBlocks) {
    // bulletList 0 › item 1 › paragraph 2 › "one" 3-6, item 8 › paragraph 9 › "two" 10-13; then a
    // heading at 16 ("head" 17-21) and a paragraph at 22 holding a bold word (23-27).
    const Json bold_word = Json{{"type", "text"}, {"text", "bold"}, {"marks", Json::array({Json{{"type", "bold"}}})}};
    const Json heading = Json{{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", Json::array({fk_text("head")})}};
    FkStage s(fk_doc({fk_node("bulletList", {fk_node("listItem", {fk_para("one")}), fk_node("listItem", {fk_para("two")})}),
                      heading, fk_node("paragraph", {bold_word})}));
    ASSERT_TRUE(s.stage->started());
    const std::string tail = R"(heading2("head"),paragraph("bold"[bold]))";
    const std::vector<FkRow> rows = {
        {"Enter at an item's end: a new item", 13, 13, key::RETURN, 0,
         R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two")),listItem(paragraph)),)" + tail},
        {"Enter mid-item splits the item", 11, 11, key::RETURN, 0,
         R"(bulletList(listItem(paragraph("one")),listItem(paragraph("t")),listItem(paragraph("wo"))),)" + tail},
        {"Tab sinks the second item into the first", 11, 11, key::TAB, 0,
         R"(bulletList(listItem(paragraph("one"),bulletList(listItem(paragraph("two"))))),)" + tail},
        {"Tab on the first item: nothing to sink into", 4, 4, key::TAB, 0,
         R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"))),)" + tail},
        {"Shift-Tab lifts the item out of the list", 11, 11, key::TAB, mod::SHIFT,
         R"(bulletList(listItem(paragraph("one"))),paragraph("two"),)" + tail},
        {"Mod-Shift-7 turns the list ordered", 4, 4, fk_code('7'), CTRL_SHIFT,
         R"(orderedList(listItem(paragraph("one")),listItem(paragraph("two"))),)" + tail},
        {"Mod-Shift-9 turns it into a task list", 4, 4, fk_code('9'), CTRL_SHIFT,
         R"(taskList(taskItem(paragraph("one")),taskItem(paragraph("two"))),)" + tail},
        {"Mod-Shift-8 in a bullet list takes the blocks out", 4, 4, fk_code('8'), CTRL_SHIFT,
         R"(paragraph("one"),bulletList(listItem(paragraph("two"))),)" + tail},
        {"Mod-b in a list item", 10, 13, key::B, CTRL,
         R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"[bold]))),)" + tail},
        {"Mod-Alt-2 on a level-2 heading: a paragraph again", 19, 19, fk_code('2'), CTRL_ALT,
         R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"))),paragraph("head"),paragraph("bold"[bold]))"},
        {"Mod-Alt-0 makes the heading a paragraph", 19, 19, fk_code('0'), CTRL_ALT,
         R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"))),paragraph("head"),paragraph("bold"[bold]))"},
        {"Mod-b over bold text takes the mark off", 23, 27, key::B, CTRL,
         R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"))),heading2("head"),paragraph("bold"))"},
    };
    fk_run(s, rows);
}

TEST(RichEditorFormatKeysStage, TaskItemsSplitSinkAndLift) {
    // taskList 0 › item 1 › paragraph 2 › "a" 3-4, item 6 › paragraph 7 › "b" 8-9 (checked); the
    // trailing paragraph after it.
    Json checked = fk_node("taskItem", {fk_para("b")});
    checked["attrs"] = Json{{"checked", true}};
    FkStage s(fk_doc({fk_node("taskList", {fk_node("taskItem", {fk_para("a")}), checked}), fk_para("")}));
    ASSERT_TRUE(s.stage->started());
    const std::vector<FkRow> rows = {
        {"Enter: a new, unchecked task", 9, 9, key::RETURN, 0,
         R"(taskList(taskItem(paragraph("a")),taskItemx(paragraph("b")),taskItem(paragraph)),paragraph)"},
        {"Shift-Tab lifts the task out of the list", 8, 8, key::TAB, mod::SHIFT,
         R"(taskList(taskItem(paragraph("a"))),paragraph("b"),paragraph)"},
    };
    fk_run(s, rows);
}

TEST(RichEditorFormatKeysStage, AListTypedByHandAndAStoredMark) {
    FkStage s(fk_doc({fk_para("")}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->type("- one"));
    ASSERT_TRUE(s.stage->key(key::RETURN));
    ASSERT_TRUE(s.stage->type("two"));
    EXPECT_EQ(s.blocks(), R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"))),paragraph)");
    // Enter on the empty item after the last lifts it out of the list (before the trailing paragraph).
    ASSERT_TRUE(s.stage->key(key::RETURN));
    ASSERT_TRUE(s.stage->key(key::RETURN));
    EXPECT_EQ(s.blocks(), R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"))),paragraph,paragraph)");
    // Ctrl+B at a caret stores the mark: what is typed next is bold, then plain again.
    ASSERT_TRUE(s.stage->key(key::B, CTRL));
    EXPECT_EQ(s.stored(), "bold");
    ASSERT_TRUE(s.stage->type("b"));
    ASSERT_TRUE(s.stage->key(key::B, CTRL));
    ASSERT_TRUE(s.stage->type("p"));
    EXPECT_EQ(s.blocks(), R"(bulletList(listItem(paragraph("one")),listItem(paragraph("two"))),paragraph("b"[bold],"p"),paragraph)");
}

// The application's key map, ahead of the starter's plugins, takes Ctrl+B for italic; the starter
// still gives Ctrl+I.
TEST(RichEditorFormatKeysStage, AnApplicationsKeyMapWinsOverTheKits) {
    namespace rkm = kiv_base::rich_editor::extensions::keymap;
    const rmo::Schema& schema = kiv_base::rich_editor::extensions::starter::schema();
    rst::Plugins plugins{rkm::keymap({{"Mod-b", kiv_base::rich_editor::commands::chainable::toggle_mark(*schema.mark_type("italic"), {})}})};
    for (auto& p : kiv_base::rich_editor::extensions::starter::plugins(schema)) plugins.push_back(p);
    const rmo::Node doc = rmo::Node::from_json(schema, fk_doc({fk_para("one two")})).value();
    rst::EditorStateConfig config{schema, doc, std::nullopt, std::nullopt, {}};
    config.plugins(std::move(plugins));
    const auto session = kiv_base::rich_editor::view::session::EditorSession::make(rst::EditorState::create(config).value());
    FkStage s(fk_doc({fk_para("")}), [session](rve::RichEditorProps& p) {
        p.editor = Prop<rve::RichEditorSessionProp>(rve::RichEditorSessionProp(session));
    });
    ASSERT_TRUE(s.stage->started());
    fk_run(s, {{"the application's Mod-b", 5, 8, key::B, CTRL, R"(paragraph("one ","two"[italic]))"},
               {"the kit's Mod-u", 5, 8, fk_code('u'), CTRL, R"(paragraph("one ","two"[underline]))"}});
}

}  // namespace
