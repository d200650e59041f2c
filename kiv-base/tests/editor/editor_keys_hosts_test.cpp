// The code editor's Linux key table played by the user on both hosts: the same rows, as keys on the
// headless widget stage and as keys of a keyboard through the X server into the editor's Qt window
// (where they land in the hidden input's native editor first). Each row sets a text and a
// selection, types and presses its chords, and reads the text and selections back.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/testing/editor_page.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_base::testing::Host;
using kiv_base::testing::Notes;
using kiv_base::testing::UserStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
namespace builder = kiv_core::element::builder;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
// Desktop key codes the platform code leaves unnamed.
constexpr uint16_t EK_KEY_J = 0x26, EK_KEY_K = 0x28, EK_KEY_L = 0x25, EK_KEY_I = 0x22, EK_KEY_U = 0x20;
constexpr uint16_t EK_KEY_OPEN = 0x21, EK_KEY_CLOSE = 0x1E, EK_KEY_SLASH = 0x2C, EK_KEY_BACKSLASH = 0x2A;

kiv_base::testing::WidgetStage::Build ek_editor(std::string text) {
    return [text = std::move(text)](const Notes&) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        props.language = Prop<std::optional<SharedString>>(SharedString("rust"));
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[360px] h-[200px]"))
            .into_element();
    };
}

std::string ek_shown(UserStage& stage) {
    std::string out = "(no editor)";
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        ed.with_state([&](const State& st) {
            out = st.buffer.text() + "|";
            for (size_t i = 0; i < st.selections.list.size(); ++i)
                out += fmt::format("{}{}-{}", i ? "," : "", st.selections.list[i].anchor, st.selections.list[i].head);
        });
    }));
    return out;
}

// The row's setting, put in through the controller (not what the rows test).
bool ek_set(UserStage& stage, const std::string& text, std::pair<uint64_t, uint64_t> selection) {
    const bool found = testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        ed.set_text(text);
        ed.with_state_mut([&](State& st) {
            st.selections.list = {Selection::span(selection.first, selection.second)};
            st.selections.primary = 0;
            st.selections.normalize();
        });
        ed.after(Outcome{Outcome::Moved, {}});
    });
    return found && stage.settle();
}

struct EkChord {
    uint16_t code;
    uint32_t modifiers;
};

struct EkRow {
    const char* what;
    const char* text;
    std::pair<uint64_t, uint64_t> selection;
    // Typed before the chords.
    const char* typed;
    std::vector<EkChord> chords;
    const char* shown;
};

// Where the editing rows start in `ek_rows`.
constexpr size_t EK_EDITING_ROWS = 31;

const std::vector<EkRow>& ek_rows() {
    static const std::vector<EkRow> rows = {
        // Moving and selecting.
        {"left", "abc", {3, 3}, "", {{key::LEFT, 0}}, "abc|2-2"},
        {"shift+left", "abc", {3, 3}, "", {{key::LEFT, mod::SHIFT}}, "abc|3-2"},
        {"right", "abc", {0, 0}, "", {{key::RIGHT, 0}}, "abc|1-1"},
        {"shift+right", "abc", {0, 0}, "", {{key::RIGHT, mod::SHIFT}}, "abc|0-1"},
        {"up keeps the column", "abc\nabc", {6, 6}, "", {{key::UP, 0}}, "abc\nabc|2-2"},
        {"shift+up", "abc\nabc", {6, 6}, "", {{key::UP, mod::SHIFT}}, "abc\nabc|6-2"},
        {"down keeps the column", "abc\nabc", {2, 2}, "", {{key::DOWN, 0}}, "abc\nabc|6-6"},
        {"shift+down", "abc\nabc", {2, 2}, "", {{key::DOWN, mod::SHIFT}}, "abc\nabc|2-6"},
        {"ctrl+left moves by word", "ab cd", {5, 5}, "", {{key::LEFT, mod::CONTROL}}, "ab cd|3-3"},
        {"ctrl+shift+left selects by word", "ab cd", {5, 5}, "", {{key::LEFT, mod::CONTROL | mod::SHIFT}}, "ab cd|5-3"},
        {"ctrl+right moves by word", "ab cd", {0, 0}, "", {{key::RIGHT, mod::CONTROL}}, "ab cd|2-2"},
        {"ctrl+shift+right selects by word", "ab cd", {0, 0}, "", {{key::RIGHT, mod::CONTROL | mod::SHIFT}}, "ab cd|0-2"},
        {"home goes to the first non-blank", "  ab", {4, 4}, "", {{key::HOME, 0}}, "  ab|2-2"},
        {"shift+home selects to it", "  ab", {4, 4}, "", {{key::HOME, mod::SHIFT}}, "  ab|4-2"},
        {"end goes to the line's end", "ab\ncd", {0, 0}, "", {{key::END, 0}}, "ab\ncd|2-2"},
        {"shift+end selects to it", "ab\ncd", {0, 0}, "", {{key::END, mod::SHIFT}}, "ab\ncd|0-2"},
        {"ctrl+home goes to the start", "a\nbc", {4, 4}, "", {{key::HOME, mod::CONTROL}}, "a\nbc|0-0"},
        {"ctrl+shift+home selects to it", "a\nbc", {4, 4}, "", {{key::HOME, mod::CONTROL | mod::SHIFT}}, "a\nbc|4-0"},
        {"ctrl+end goes to the end", "a\nbc", {0, 0}, "", {{key::END, mod::CONTROL}}, "a\nbc|4-4"},
        {"ctrl+shift+end selects to it", "a\nbc", {0, 0}, "", {{key::END, mod::CONTROL | mod::SHIFT}}, "a\nbc|0-4"},
        {"pagedown pages by the viewport", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16", {0, 0}, "",
         {{key::PAGE_DOWN, 0}, {key::PAGE_UP, 0}}, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16|0-0"},
        {"ctrl+a selects everything", "ab\ncd", {1, 1}, "", {{key::A, mod::CONTROL}}, "ab\ncd|0-5"},
        {"ctrl+l selects the line", "ab\ncd", {0, 0}, "", {{EK_KEY_L, mod::CONTROL}}, "ab\ncd|0-3"},
        {"ctrl+d selects the word", "foo foo", {1, 1}, "", {{key::D, mod::CONTROL}}, "foo foo|0-3"},
        {"ctrl+shift+l selects every occurrence", "ab ab", {0, 0}, "", {{EK_KEY_L, mod::CONTROL | mod::SHIFT}},
         "ab ab|0-2,3-5"},
        {"ctrl+alt+down adds a caret below", "ab\ncd", {1, 1}, "", {{key::DOWN, mod::CONTROL | mod::OPTION}},
         "ab\ncd|1-1,4-4"},
        {"ctrl+alt+up adds a caret above", "ab\ncd", {4, 4}, "", {{key::UP, mod::CONTROL | mod::OPTION}},
         "ab\ncd|1-1,4-4"},
        {"escape keeps one caret", "ab\ncd", {1, 1}, "", {{key::DOWN, mod::CONTROL | mod::OPTION}, {key::ESCAPE, 0}},
         "ab\ncd|4-4"},
        {"ctrl+u undoes the selection step", "foo foo", {1, 1}, "", {{key::D, mod::CONTROL}, {EK_KEY_U, mod::CONTROL}},
         "foo foo|1-1"},
        {"shift+alt+right expands the selection", "ab cd", {1, 1}, "", {{key::RIGHT, mod::SHIFT | mod::OPTION}},
         "ab cd|0-2"},
        {"ctrl+shift+backslash goes to the matching bracket", "(ab)", {0, 0}, "",
         {{EK_KEY_BACKSLASH, mod::CONTROL | mod::SHIFT}}, "(ab)|3-3"},
        // Deleting (the editing rows start here: `EK_EDITING_ROWS`).
        {"backspace", "abc", {3, 3}, "", {{key::DELETE, 0}}, "ab|2-2"},
        {"delete", "abc", {0, 0}, "", {{key::FORWARD_DELETE, 0}}, "bc|0-0"},
        {"ctrl+backspace deletes the word", "ab cd", {5, 5}, "", {{key::DELETE, mod::CONTROL}}, "ab |3-3"},
        {"ctrl+delete deletes the next word", "ab cd", {0, 0}, "", {{key::FORWARD_DELETE, mod::CONTROL}}, " cd|0-0"},
        {"ctrl+shift+backspace deletes to the line's start", "ab\ncd ef", {8, 8}, "",
         {{key::DELETE, mod::CONTROL | mod::SHIFT}}, "ab\n|3-3"},
        {"ctrl+shift+delete deletes to the line's end", "ab cd\nx", {2, 2}, "",
         {{key::FORWARD_DELETE, mod::CONTROL | mod::SHIFT}}, "ab\nx|2-2"},
        {"ctrl+shift+k deletes the line", "a\nb\nc", {2, 2}, "", {{EK_KEY_K, mod::CONTROL | mod::SHIFT}}, "a\nc|2-2"},
        // Lines.
        {"enter breaks the line", "ab", {1, 1}, "", {{key::RETURN, 0}}, "a\nb|2-2"},
        {"ctrl+enter opens a line below", "ab\ncd", {0, 0}, "", {{key::RETURN, mod::CONTROL}}, "ab\n\ncd|3-3"},
        {"ctrl+shift+enter opens a line above", "ab", {1, 1}, "", {{key::RETURN, mod::CONTROL | mod::SHIFT}},
         "\nab|0-0"},
        {"tab indents", "ab", {0, 0}, "", {{key::TAB, 0}}, "    ab|4-4"},
        {"shift+tab outdents", "    ab", {6, 6}, "", {{key::TAB, mod::SHIFT}}, "ab|2-2"},
        {"ctrl+] indents", "ab", {0, 0}, "", {{EK_KEY_CLOSE, mod::CONTROL}}, "    ab|4-4"},
        {"ctrl+[ outdents", "    ab", {6, 6}, "", {{EK_KEY_OPEN, mod::CONTROL}}, "ab|2-2"},
        {"alt+up moves the line up", "a\nb", {2, 2}, "", {{key::UP, mod::OPTION}}, "b\na|0-0"},
        {"alt+down moves the line down", "a\nb", {0, 0}, "", {{key::DOWN, mod::OPTION}}, "b\na|2-2"},
        {"alt+shift+down duplicates the line down", "a\nb", {0, 0}, "", {{key::DOWN, mod::OPTION | mod::SHIFT}},
         "a\na\nb|2-2"},
        {"ctrl+j joins the lines", "a\nb", {0, 0}, "", {{EK_KEY_J, mod::CONTROL}}, "a b|1-1"},
        {"ctrl+/ comments the line", "ab", {0, 0}, "", {{EK_KEY_SLASH, mod::CONTROL}}, "// ab|3-3"},
        {"shift+alt+i splits the selection into lines", "ab\ncd", {0, 5}, "", {{EK_KEY_I, mod::SHIFT | mod::OPTION}},
         "ab\ncd|0-2,3-5"},
        // History and typing.
        {"typing inserts at the caret", "ac", {1, 1}, "b", {}, "abc|2-2"},
        {"a capital comes with shift", "", {0, 0}, "Ab", {}, "Ab|2-2"},
        {"ctrl+z undoes the typing", "", {0, 0}, "xy", {{key::Z, mod::CONTROL}}, "|0-0"},
        {"ctrl+shift+z redoes it", "", {0, 0}, "xy", {{key::Z, mod::CONTROL}, {key::Z, mod::CONTROL | mod::SHIFT}},
         "xy|2-2"},
        {"ctrl+y redoes it", "", {0, 0}, "xy", {{key::Z, mod::CONTROL}, {key::Y, mod::CONTROL}}, "xy|2-2"},
        // The clipboard.
        {"ctrl+c and ctrl+v copy and paste", "ab", {0, 2}, "", {{key::C, mod::CONTROL}, {key::RIGHT, 0},
                                                               {key::V, mod::CONTROL}}, "abab|4-4"},
        {"ctrl+x cuts", "ab cd", {0, 3}, "", {{key::X, mod::CONTROL}, {key::END, 0}, {key::V, mod::CONTROL}},
         "cdab |5-5"},
        // Keys that are no text: the Super key's chords, and Ctrl with a letter neither the table
        // nor the application's menus bind (Ctrl-Q would quit).
        {"super+x types nothing", "ab", {2, 2}, "", {{key::X, mod::COMMAND}}, "ab|2-2"},
        {"ctrl+e types nothing", "ab", {2, 2}, "", {{key::E, mod::CONTROL}}, "ab|2-2"},
    };
    return rows;
}

class EditorKeysOnHosts : public ::testing::TestWithParam<Host> {};

// Runs the rows from `from` to `to` on the stage's host.
void ek_run(Host host, size_t from, size_t to) {
    auto stage = kiv_base::testing::make_stage(host, ek_editor(""), {.width = 400, .height = 240});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    const auto text = stage->view("editor-text");
    ASSERT_TRUE(text);
    const auto& rows = ek_rows();
    bool clicks = false;
    for (size_t i = from; i < std::min(to, rows.size()); ++i) {
        const EkRow& row = rows[i];
        SCOPED_TRACE(fmt::format("{} on the {} host", row.what, stage->host()));
        // The user clicks into the editor while it lacks the keyboard (at first, or after a row
        // that took it away); each click a little beside the last, so that two are never a
        // double click.
        if (!stage->focused_text()) {
            clicks = !clicks;
            ASSERT_TRUE(stage->click(float(text->frame.x) + (clicks ? 2 : 40), float(text->frame.y) + 5));
        }
        ASSERT_TRUE(ek_set(*stage, row.text, row.selection));
        if (*row.typed) {
            ASSERT_TRUE(stage->type(row.typed));
        }
        for (const EkChord& c : row.chords) ASSERT_TRUE(stage->key(c.code, c.modifiers));
        EXPECT_EQ(ek_shown(*stage), row.shown);
    }
}

// The moving and selecting rows, then the editing ones (two halves, so that they run side by side).
TEST_P(EditorKeysOnHosts, TheLinuxMovingRowsRun) { ek_run(GetParam(), 0, EK_EDITING_ROWS); }
TEST_P(EditorKeysOnHosts, TheLinuxEditingRowsRun) { ek_run(GetParam(), EK_EDITING_ROWS, SIZE_MAX); }

INSTANTIATE_TEST_SUITE_P(Hosts, EditorKeysOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

}  // namespace
}  // namespace kiv_base::editor
