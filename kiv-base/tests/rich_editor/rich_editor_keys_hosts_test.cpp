// The rich editor's Linux keys played by the user on both hosts: the same rows as keys on the
// headless widget stage and as keys of a keyboard through the X server into the editor's Qt window
// (where they land in the sink's native editor first). Each row puts a document and a selection
// in, types and presses its chords, and reads the document ("|" between blocks) and the selection
// back.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view {
namespace {

using kiv_base::testing::Host;
using kiv_base::testing::UserStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using RkJson = kiv_core::element::Json;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;

RkJson rk_doc(const std::vector<std::string>& paragraphs) {
    RkJson blocks = RkJson::array();
    for (const std::string& text : paragraphs) {
        RkJson para{{"type", "paragraph"}};
        if (!text.empty()) para["content"] = RkJson::array({RkJson{{"type", "text"}, {"text", text}}});
        blocks.push_back(para);
    }
    return RkJson{{"type", "doc"}, {"content", blocks}};
}

kiv_base::testing::WidgetStage::Build rk_page() {
    return [](const kiv_base::testing::Notes&) {
        RichEditorProps props = RichEditorProps::initial();
        props.content = Prop<RichEditorJson>(RichEditorJson(rk_doc({""})));
        props.auto_focus = Prop<bool>(true);
        return kiv_core::element::component::ComponentElement<RichEditor>(std::move(props))
            .app_class(SharedString("w-[300px] h-[120px]"))
            .into_element();
    };
}

// The document's text with "|" between blocks, then the selection ("T3", "T1-4", "A").
std::string rk_shown(UserStage& stage) {
    std::string out = "(no editor)";
    rich_editor_stage::with_rv(stage, [&](const controller::Rv& rv) {
        const auto& doc = rv.state().doc();
        out = doc.text_between(0, doc.content_size(), "|") + " " + rich_editor_stage::selection_form(rv.state().selection());
    }, false);
    return out;
}

struct RkChord {
    uint16_t code;
    uint32_t modifiers;
};

struct RkRow {
    const char* what;
    std::vector<std::string> paragraphs;
    std::pair<uint64_t, uint64_t> selection;
    const char* typed;
    std::vector<RkChord> chords;
    const char* shown;
};

const std::vector<RkRow>& rk_rows() {
    static const std::vector<RkRow> rows = {
        {"typing inserts at the caret", {"ac"}, {2, 2}, "b", {}, "abc T3"},
        {"a capital comes with shift", {""}, {1, 1}, "Ab", {}, "Ab T3"},
        {"left", {"abc"}, {4, 4}, "", {{key::LEFT, 0}}, "abc T3"},
        {"shift+left", {"abc"}, {4, 4}, "", {{key::LEFT, mod::SHIFT}}, "abc T4-3"},
        {"right", {"abc"}, {1, 1}, "", {{key::RIGHT, 0}}, "abc T2"},
        {"shift+right", {"abc"}, {1, 1}, "", {{key::RIGHT, mod::SHIFT}}, "abc T1-2"},
        {"ctrl+left moves by word", {"ab cd"}, {6, 6}, "", {{key::LEFT, mod::CONTROL}}, "ab cd T4"},
        {"ctrl+right moves by word", {"ab cd"}, {1, 1}, "", {{key::RIGHT, mod::CONTROL}}, "ab cd T3"},
        {"home goes to the line's start", {"abc"}, {4, 4}, "", {{key::HOME, 0}}, "abc T1"},
        {"end goes to the line's end", {"abc"}, {1, 1}, "", {{key::END, 0}}, "abc T4"},
        {"down goes to the next block", {"ab", "cd"}, {2, 2}, "", {{key::DOWN, 0}}, "ab|cd T6"},
        {"up goes to the block before", {"ab", "cd"}, {6, 6}, "", {{key::UP, 0}}, "ab|cd T2"},
        {"ctrl+a selects everything", {"ab", "cd"}, {2, 2}, "", {{key::A, mod::CONTROL}}, "ab|cd A"},
        {"backspace", {"abc"}, {4, 4}, "", {{key::DELETE, 0}}, "ab T3"},
        {"delete", {"abc"}, {1, 1}, "", {{key::FORWARD_DELETE, 0}}, "bc T1"},
        {"ctrl+backspace takes the word", {"foo bar"}, {8, 8}, "", {{key::DELETE, mod::CONTROL}}, "foo  T5"},
        {"ctrl+delete takes the word", {"foo bar"}, {1, 1}, "", {{key::FORWARD_DELETE, mod::CONTROL}}, " bar T1"},
        {"backspace at a block's start joins", {"ab", "cd"}, {5, 5}, "", {{key::DELETE, 0}}, "abcd T3"},
        {"enter splits the block", {"ab"}, {2, 2}, "", {{key::RETURN, 0}}, "a|b T4"},
        {"typing over a selection replaces it", {"abc"}, {1, 3}, "x", {}, "xc T2"},
        {"ctrl+z undoes the typing", {""}, {1, 1}, "xy", {{key::Z, mod::CONTROL}}, " T1"},
        {"ctrl+shift+z redoes it", {""}, {1, 1}, "xy", {{key::Z, mod::CONTROL}, {key::Z, mod::CONTROL | mod::SHIFT}},
         "xy T3"},
        {"ctrl+y redoes it", {""}, {1, 1}, "xy", {{key::Z, mod::CONTROL}, {key::Y, mod::CONTROL}}, "xy T3"},
        {"ctrl+c and ctrl+v copy and paste", {"ab"}, {1, 3}, "",
         {{key::C, mod::CONTROL}, {key::END, 0}, {key::V, mod::CONTROL}}, "abab T5"},
        {"super+x types nothing", {"ab"}, {3, 3}, "", {{key::X, mod::COMMAND}}, "ab T3"},
        {"alt+x types nothing", {"ab"}, {3, 3}, "", {{key::X, mod::OPTION}}, "ab T3"},
    };
    return rows;
}

class RichEditorKeysOnHosts : public ::testing::TestWithParam<Host> {};

TEST_P(RichEditorKeysOnHosts, TheLinuxRowsRun) {
    auto stage = kiv_base::testing::make_stage(GetParam(), rk_page(), {.width = 340, .height = 160});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    bool clicks = false;
    for (const RkRow& row : rk_rows()) {
        SCOPED_TRACE(fmt::format("{} on the {} host", row.what, stage->host()));
        // The user clicks into the editor while it lacks the keyboard (after a row that took it
        // away); each click a little beside the last, so that two are never a double click.
        if (!stage->focused_text()) {
            clicks = !clicks;
            ASSERT_TRUE(stage->click(clicks ? 16 + 150 : 16 + 200, 16 + 100));
        }
        ASSERT_TRUE(rich_editor_stage::with_rv(*stage, [&](const controller::Rv& rv) {
            EXPECT_FALSE(rv.set_doc_json(rk_doc(row.paragraphs)).has_value());
            rv.select_range(row.selection.first, row.selection.second);
        }));
        if (*row.typed) {
            ASSERT_TRUE(stage->type(row.typed));
        }
        for (const RkChord& c : row.chords) ASSERT_TRUE(stage->key(c.code, c.modifiers));
        EXPECT_EQ(rk_shown(*stage), row.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, RichEditorKeysOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

}  // namespace
}  // namespace kiv_base::rich_editor::view
