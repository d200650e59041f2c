// What a typed character changes of a document's mounted views on the widget stage: the edited
// paragraph's text, and nothing else (no view made, none gone, none moved). An Enter or a join
// leaves every other block's row under its key and its text on the very view it had.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"

#include "kiv-host/headless/headless_window.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rich_view_rebuild_stage_test {

namespace {

using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using rich_editor_stage::RichEditorStagePage;
namespace rve = kiv_base::rich_editor::view;

Json rebuild_text(const std::string& text) { return Json{{"type", "text"}, {"text", text}}; }

// Forty paragraphs "line 0" … "line 39".
Json rebuild_paragraphs() {
    Json content = Json::array();
    for (int i = 0; i < 40; ++i)
        content.push_back(Json{{"type", "paragraph"}, {"content", Json::array({rebuild_text("line " + std::to_string(i))})}});
    return Json{{"type", "doc"}, {"content", std::move(content)}};
}

// Eight sections of a heading "head N", two paragraphs "para N a" and "para N b" and a list of two
// items "item N a" and "item N b".
Json rebuild_sections() {
    Json content = Json::array();
    const auto paragraph = [](const std::string& text) {
        return Json{{"type", "paragraph"}, {"content", Json::array({rebuild_text(text)})}};
    };
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        content.push_back(Json{{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", Json::array({rebuild_text("head " + n)})}});
        content.push_back(paragraph("para " + n + " a"));
        content.push_back(paragraph("para " + n + " b"));
        content.push_back(Json{{"type", "bulletList"},
                               {"content", Json::array({Json{{"type", "listItem"}, {"content", Json::array({paragraph("item " + n + " a")})}},
                                                        Json{{"type", "listItem"}, {"content", Json::array({paragraph("item " + n + " b")})}}})}});
    }
    return Json{{"type", "doc"}, {"content", std::move(content)}};
}

// Where the text of the block holding `text` starts, in a document made of the JSON above (each
// node two positions around its content, a text its length).
std::optional<uint32_t> rebuild_text_start(const Json& node, const std::string& text, uint32_t& pos) {
    if (node.value("type", "") == "text") {
        pos += uint32_t(node.value("text", "").size());
        return std::nullopt;
    }
    const Json& content = node.contains("content") ? node["content"] : Json::array();
    if (content.size() == 1 && content[0].value("type", "") == "text" && content[0].value("text", "") == text) return pos;
    for (const Json& child : content) {
        if (child.value("type", "") != "text") ++pos;
        if (auto found = rebuild_text_start(child, text, pos)) return found;
        if (child.value("type", "") != "text") ++pos;
    }
    return std::nullopt;
}
uint32_t rebuild_text_start(const Json& doc, const std::string& text) {
    uint32_t pos = 0;
    return rebuild_text_start(doc, text, pos).value_or(0);
}

WidgetStage::Build rebuild_page(Json doc = rebuild_paragraphs()) {
    RichEditorStagePage page;
    page.width = 400;
    page.height = 2000;
    return page.build([doc] {
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        props.content = kiv_core::element::prop::Prop<rve::RichEditorJson>(rve::RichEditorJson(doc));
        props.auto_focus = kiv_core::element::prop::Prop<bool>(true);
        return props;
    });
}

// The caret after the first two letters of line 5: each paragraph "line N" takes its text's length
// plus two positions.
uint32_t rebuild_caret() {
    uint32_t pos = 0;
    for (int i = 0; i < 5; ++i) pos += uint32_t(std::string("line " + std::to_string(i)).size()) + 2;
    return pos + 1 + 2;
}

// The rendered text blocks with a text, by their text (each text once here): the view showing it
// and its key.
struct TextBlock {
    uint32_t id;
    std::string test_id;
};
std::map<std::string, TextBlock> rebuild_text_blocks(const std::vector<kiv_base::testing::WidgetView>& views) {
    std::map<std::string, TextBlock> out;
    for (size_t i = 0; i < views.size(); ++i) {
        if (!views[i].test_id || !views[i].test_id->starts_with("rich-text-")) continue;
        std::string text = views[i].text;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
        if (text.empty() || text == "\u200b") continue;  // an empty block
        out.emplace(text, TextBlock{views[i].id, *views[i].test_id});
    }
    return out;
}
size_t rebuild_block_count(const std::vector<kiv_base::testing::WidgetView>& views) {
    return size_t(std::count_if(views.begin(), views.end(),
                                [](const auto& v) { return v.test_id && v.test_id->starts_with("rich-text-"); }));
}

struct Mounted {
    std::map<uint32_t, kiv_base::testing::WidgetView> by_id;
    explicit Mounted(const std::vector<kiv_base::testing::WidgetView>& views) {
        for (const auto& v : views) by_id.emplace(v.id, v);
    }
};

TEST(RichViewRebuildStage, ATypedCharacterChangesOnlyItsParagraphsText) {
    WidgetStage stage(rebuild_page(), {.width = 420, .height = 2020});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [](const rve::controller::Rv& rv) {
        rv.select_range(rebuild_caret(), rebuild_caret());
    }));
    const Mounted before(stage.views());
    ASSERT_TRUE(stage.type("x"));
    const Mounted after(stage.views());
    // The same views, each where it was; one text changed, the edited paragraph's.
    std::vector<std::string> changed;
    for (const auto& [id, v] : before.by_id) {
        const auto kept = after.by_id.find(id);
        ASSERT_NE(kept, after.by_id.end()) << "a view went: " << v.text;
        if (kept->second.text != v.text) changed.push_back(v.text + " -> " + kept->second.text);
        if (!v.text.empty()) {
            EXPECT_EQ(kept->second.frame.y, v.frame.y) << v.text;
        }
    }
    for (const auto& [id, v] : after.by_id) EXPECT_TRUE(before.by_id.count(id)) << "a view came: " << v.text;
    EXPECT_EQ(changed, (std::vector<std::string>{"line 5 -> lixne 5"}));
}

// An Enter in the middle, at the start and at the end of a block, a Backspace joining a block into
// the one before, and lines of text pasted into a block, among blocks of one type and among
// headings, paragraphs and lists: every
// block but the edited ones keeps its row's key and shows on the very view it had (it was not made
// again), and the document reads as the edit makes it.
TEST(RichViewRebuildStage, AnEnterAJoinOrAPasteLeavesTheOtherBlocksViews) {
    namespace key = kiv_host::window::key;
    const struct {
        const char* name;
        Json doc;
        const char* block;  // the block the caret is in
        uint32_t offset;    // the caret's offset in the block's text (or its length: the end)
        uint16_t key;
        uint32_t modifiers;
        const char* clipboard;  // what the clipboard holds, for a paste (instead of the key)
        int added;              // how many blocks the edit adds (fewer than none: takes away)
        std::vector<std::string> edited;  // the texts of the blocks the edit makes or takes away
        std::vector<std::string> around;  // the blocks around the edit as they read after it
    } edits[] = {
        {"Enter in a paragraph", rebuild_paragraphs(), "line 20", 2, key::RETURN, 0, nullptr, 1, {"line 20", "li", "ne 20"},
         {"line 19", "li", "ne 20", "line 21"}},
        {"Enter at a paragraph's start", rebuild_paragraphs(), "line 20", 0, key::RETURN, 0, nullptr, 1, {"line 20", ""},
         {"line 19", "", "line 20", "line 21"}},
        {"Enter at a paragraph's end", rebuild_paragraphs(), "line 20", 7, key::RETURN, 0, nullptr, 1, {"line 20", ""},
         {"line 19", "line 20", "", "line 21"}},
        {"Backspace at a paragraph's start", rebuild_paragraphs(), "line 20", 0, key::DELETE, 0, nullptr, -1,
         {"line 19", "line 20", "line 19line 20"}, {"line 18", "line 19line 20", "line 21"}},
        {"Enter in a paragraph among sections", rebuild_sections(), "para 3 a", 4, key::RETURN, 0, nullptr, 1,
         {"para 3 a", "para", " 3 a"}, {"head 3", "para", " 3 a", "para 3 b"}},
        {"Enter at a list item's end", rebuild_sections(), "item 3 a", 8, key::RETURN, 0, nullptr, 1, {"item 3 a", ""},
         {"item 3 a", "", "item 3 b"}},
        {"Enter at a heading's end", rebuild_sections(), "head 3", 6, key::RETURN, 0, nullptr, 1, {"head 3", ""},
         {"head 3", "", "para 3 a"}},
        {"Backspace joining two paragraphs among sections", rebuild_sections(), "para 3 b", 0, key::DELETE, 0, nullptr, -1,
         {"para 3 a", "para 3 b", "para 3 apara 3 b"}, {"head 3", "para 3 apara 3 b", "item 3 a"}},
        {"lines pasted into a paragraph", rebuild_paragraphs(), "line 20", 2, 0, 0, "one\ntwo\nthree", 2,
         {"line 20", "lione", "two", "threene 20"}, {"line 19", "lione", "two", "threene 20", "line 21"}},
        {"lines pasted at a paragraph's start among sections", rebuild_sections(), "para 3 a", 0, 0, 0,
         "one\ntwo", 1, {"para 3 a", "one", "twopara 3 a"}, {"head 3", "one", "twopara 3 a", "para 3 b"}},
    };
    for (const auto& e : edits) {
        WidgetStage stage(rebuild_page(e.doc), {.width = 420, .height = 2020});
        ASSERT_TRUE(stage.started()) << e.name;
        const uint32_t caret = rebuild_text_start(e.doc, e.block) + e.offset;
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rve::controller::Rv& rv) { rv.select_range(caret, caret); }));
        const std::map<std::string, TextBlock> before = rebuild_text_blocks(stage.views());
        const size_t blocks_before = rebuild_block_count(stage.views());
        if (e.clipboard) {
            // The desktop's paste, into the editor of the focused field.
            stage.app().services().clipboard.set_text(e.clipboard);
            auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
            kiv_host::headless::HeadlessEditor* editor = nullptr;
            for (auto it = window.editors().rbegin(); it != window.editors().rend() && !editor; ++it)
                if (auto* made = static_cast<kiv_host::headless::HeadlessEditor*>(it->get()); !made->removed()) editor = made;
            ASSERT_NE(editor, nullptr) << e.name;
            editor->paste(u"");
            ASSERT_TRUE(stage.app().settle()) << e.name;
        } else {
            ASSERT_TRUE(stage.key(e.key, e.modifiers)) << e.name;
        }
        const std::string text = rich_editor_stage::doc_text(stage);
        std::string around;
        for (const std::string& t : e.around) around += (around.empty() ? "" : "|") + t;
        EXPECT_NE(("|" + text + "|").find("|" + around + "|"), std::string::npos) << e.name << ": " << text;
        const std::map<std::string, TextBlock> after = rebuild_text_blocks(stage.views());
        EXPECT_EQ(int(rebuild_block_count(stage.views())), int(blocks_before) + e.added) << e.name;
        for (const auto& [t, was] : before) {
            if (std::find(e.edited.begin(), e.edited.end(), t) != e.edited.end()) continue;
            const auto now = after.find(t);
            ASSERT_NE(now, after.end()) << e.name << ": " << t;
            EXPECT_EQ(now->second.test_id, was.test_id) << e.name << ": " << t;
            EXPECT_EQ(now->second.id, was.id) << e.name << ": " << t;
        }
    }
}

}  // namespace

}  // namespace rich_view_rebuild_stage_test
