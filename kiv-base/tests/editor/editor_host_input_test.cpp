// The editor component met only through host events: the macOS key rows (the environment reporting
// the Apple system, as the running application's settings tell it), the keys of the controller's
// commands (find, expansion, the selection history, definitions, code actions), pointer presses and
// drags by their unit, a hover at rest, text and link presses, a secondary press's context menu, the
// caret blink, the hidden input's reports as the headless host's native editor makes them (growing,
// shrinking, replaced, many lines at once, a report made while the emptied input was still on its
// way, a lone surrogate), a large report, a paste the native editor reports, and a composition cut
// short when the native editor loses the keyboard.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/platform/os.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::platform::OsKind;
namespace builder = kiv_core::element::builder;
namespace window = kiv_host::window;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using HostNotes = std::vector<std::string>;
// Desktop key codes the platform code leaves unnamed.
constexpr uint16_t HOST_KEY_K = 0x28;
constexpr uint16_t HOST_KEY_PERIOD = 0x2F;

WidgetStage::Build host_editor(std::string text, std::optional<std::string> search = std::nullopt) {
    return [text = std::move(text), search](const Notes& notes) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        if (search) props.search = Prop<EditorSearchProp>(data::EditorSearch{SharedString(*search)});
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[360px] h-[200px]"))
            .on_event(builder::Listener<EditorEvent>::of_event([notes](const EditorEvent& e) {
                std::string out(e.name());
                if (e.kind == EditorEvent::Kind::SelectionChange)
                    for (const auto& s : e.selections)
                        out += fmt::format(" {}:{}-{}:{}", s.anchor.line, s.anchor.column, s.head.line, s.head.column);
                if (e.kind == EditorEvent::Kind::FindWithSelection) out += " " + e.query;
                if (e.kind == EditorEvent::Kind::ContextMenu)
                    out += fmt::format(" {}:{}", e.menu.position.line, e.menu.position.column);
                if (e.kind == EditorEvent::Kind::DefinitionRequest || e.kind == EditorEvent::Kind::CodeActionRequest)
                    out += " " + e.payload.dump();
                notes.add(std::move(out));
            }))
            .into_element();
    };
}

// The text and the selections as "text|anchor-head,..." (byte offsets), read on the engine thread.
std::string host_shown(WidgetStage& stage) {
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

// The selections part of `host_shown`.
std::string host_selections(WidgetStage& stage) {
    const std::string shown = host_shown(stage);
    return shown.substr(shown.rfind('|') + 1);
}

// Puts a text and one selection in the editor between the rows of a table (the rows' setting, not
// what they test).
void host_set(WidgetStage& stage, const std::string& text, std::pair<uint64_t, uint64_t> selection) {
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        ed.set_text(text);
        ed.with_state_mut([&](State& st) {
            st.selections.list = {Selection::span(selection.first, selection.second)};
            st.selections.primary = 0;
            st.selections.normalize();
        });
        ed.after(Outcome{Outcome::Moved, {}});
    }));
    ASSERT_TRUE(stage.app().settle());
}

size_t host_undo_steps(WidgetStage& stage) {
    size_t n = 0;
    EXPECT_TRUE(testing::ed_with_component(
        stage, [&](const controller::Ed& ed) { n = ed.with_state([](const State& st) { return st.buffer.undo_steps().size(); }); }));
    return n;
}

HostNotes host_notes(const WidgetStage& stage, std::string_view name) {
    HostNotes out;
    for (const std::string& n : stage.notes())
        if (n == name || (n.starts_with(name) && n.size() > name.size() && n[name.size()] == ' ')) out.push_back(n);
    return out;
}

// The editor's text area, and the width of one character of its font.
struct HostText {
    float x = 0;
    float y = 0;
    float advance = 0;
};

HostText host_text(WidgetStage& stage) {
    HostText t;
    const auto box = stage.view("editor-text");
    EXPECT_TRUE(box);
    if (!box) return t;
    t.x = float(box->frame.x);
    t.y = float(box->frame.y);
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        t.advance = ed.with_state([](const State& st) { return (*st.display.metrics().measure())("a"); });
    }));
    return t;
}

bool host_pointer(WidgetStage& stage, window::EventType type, float x, float y, uint32_t mods, int clicks) {
    window::Event e;
    e.type = type;
    e.location = {x, y};
    e.modifier_flags = mods;
    e.click_count = clicks;
    e.pressed_buttons = type == window::EventType::LeftMouseUp ? 0 : 1;
    return stage.app().send(e);
}

// A press of `clicks` clicks at a point, as the desktop sends one: each click down and up, the
// last one's down left held when `hold`.
bool host_clicks(WidgetStage& stage, float x, float y, uint32_t mods, int clicks, bool hold = false) {
    for (int c = 1; c <= clicks; ++c) {
        if (!host_pointer(stage, window::EventType::LeftMouseDown, x, y, mods, c)) return false;
        if (hold && c == clicks) return true;
        if (!host_pointer(stage, window::EventType::LeftMouseUp, x, y, mods, c)) return false;
    }
    return true;
}

// Focuses the editor with a click on its first row.
bool host_focus(WidgetStage& stage) {
    const auto box = stage.view("editor-text");
    if (!box) return false;
    return host_clicks(stage, float(box->frame.x) + 2, float(box->frame.y) + 5, 0, 1);
}

struct HostChord {
    uint16_t code;
    uint32_t modifiers;
};

TEST(EditorHostKeys, TheAppleRowsRunOnMacos) {
    struct HostKeyRow {
        const char* what;
        const char* text;
        std::pair<uint64_t, uint64_t> selection;
        // Typed through the hidden input before the chords.
        const char* typed;
        std::vector<HostChord> chords;
        const char* shown;
    };
    const HostKeyRow rows[] = {
        {"option+left moves by word", "ab cd", {5, 5}, "", {{key::LEFT, mod::OPTION}}, "ab cd|3-3"},
        {"option+shift+left selects by word", "ab cd", {5, 5}, "", {{key::LEFT, mod::OPTION | mod::SHIFT}}, "ab cd|5-3"},
        {"option+right moves by word", "ab cd", {0, 0}, "", {{key::RIGHT, mod::OPTION}}, "ab cd|2-2"},
        {"cmd+left goes to the first non-blank", "  ab", {4, 4}, "", {{key::LEFT, mod::COMMAND}}, "  ab|2-2"},
        {"cmd+right goes to the line's end", "ab\ncd", {0, 0}, "", {{key::RIGHT, mod::COMMAND}}, "ab\ncd|2-2"},
        {"cmd+shift+right selects to the line's end", "ab\ncd", {0, 0}, "", {{key::RIGHT, mod::COMMAND | mod::SHIFT}},
         "ab\ncd|0-2"},
        {"cmd+up goes to the start", "a\nbc", {4, 4}, "", {{key::UP, mod::COMMAND}}, "a\nbc|0-0"},
        {"cmd+down goes to the end", "a\nbc", {0, 0}, "", {{key::DOWN, mod::COMMAND}}, "a\nbc|4-4"},
        {"option+backspace deletes the word", "ab cd", {5, 5}, "", {{key::DELETE, mod::OPTION}}, "ab |3-3"},
        {"cmd+backspace deletes to the line's start", "ab\ncd ef", {8, 8}, "", {{key::DELETE, mod::COMMAND}}, "ab\n|3-3"},
        {"cmd+forward delete deletes to the line's end", "ab cd\nx", {2, 2}, "", {{key::FORWARD_DELETE, mod::COMMAND}},
         "ab\nx|2-2"},
        {"cmd+a selects everything", "ab\ncd", {1, 1}, "", {{key::A, mod::COMMAND}}, "ab\ncd|0-5"},
        {"ctrl+a goes to the line's start", "ab\ncd", {5, 5}, "", {{key::A, mod::CONTROL}}, "ab\ncd|3-3"},
        {"ctrl+e goes to the line's end", "ab\ncd", {3, 3}, "", {{key::E, mod::CONTROL}}, "ab\ncd|5-5"},
        {"ctrl+k deletes to the line's end", "ab cd", {2, 2}, "", {{HOST_KEY_K, mod::CONTROL}}, "ab|2-2"},
        {"ctrl+t transposes", "ab", {1, 1}, "", {{key::T, mod::CONTROL}}, "ba|2-2"},
        {"cmd+d selects the word", "foo foo", {1, 1}, "", {{key::D, mod::COMMAND}}, "foo foo|0-3"},
        {"cmd+option+down adds a caret below", "ab\ncd", {1, 1}, "", {{key::DOWN, mod::COMMAND | mod::OPTION}},
         "ab\ncd|1-1,4-4"},
        {"ctrl+option+left moves by subword", "fooBar", {6, 6}, "", {{key::LEFT, mod::CONTROL | mod::OPTION}}, "fooBar|3-3"},
        {"cmd+z undoes the typing", "", {0, 0}, "xy", {{key::Z, mod::COMMAND}}, "|0-0"},
        {"shift+cmd+z redoes it", "", {0, 0}, "xy", {{key::Z, mod::COMMAND}, {key::Z, mod::COMMAND | mod::SHIFT}}, "xy|2-2"},
        // The other systems' chords are none here.
        {"ctrl+left is no word move", "ab cd", {5, 5}, "", {{key::LEFT, mod::CONTROL}}, "ab cd|5-5"},
        // Unbound here, ctrl+z reaches the host's native field, which on this (Linux) host undoes
        // its own typing, as the desktop's field does.
        {"ctrl+z is the host field's own undo", "", {0, 0}, "xy", {{key::Z, mod::CONTROL}}, "|0-0"},
        {"ctrl+backspace is no word deletion", "ab cd", {5, 5}, "", {{key::DELETE, mod::CONTROL}}, "ab cd|5-5"},
    };
    WidgetStage stage(host_editor(""), {.width = 400, .height = 240, .os = OsKind::Macos});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(host_focus(stage));
    for (const HostKeyRow& row : rows) {
        SCOPED_TRACE(row.what);
        host_set(stage, row.text, row.selection);
        if (*row.typed) {
            ASSERT_TRUE(stage.type(row.typed));
        }
        for (const HostChord& c : row.chords) ASSERT_TRUE(stage.key(c.code, c.modifiers));
        EXPECT_EQ(host_shown(stage), row.shown);
    }
}

TEST(EditorHostKeys, CommandKeysRunTheControllersOperations) {
    struct HostCommandRow {
        const char* what;
        std::optional<OsKind> os;
        std::pair<uint64_t, uint64_t> selection;
        std::vector<HostChord> chords;
        const char* selections;
        HostNotes finds;
    };
    const HostCommandRow rows[] = {
        {"F3 finds the next match, and wraps", std::nullopt, {0, 0}, {{key::F3, 0}, {key::F3, 0}, {key::F3, 0}},
         "0-3", {}},
        {"shift+F3 finds the previous one", std::nullopt, {0, 0}, {{key::F3, mod::SHIFT}}, "14-17", {}},
        {"cmd+g and cmd+shift+g on macOS", OsKind::Macos, {0, 0}, {{key::G, mod::COMMAND}, {key::G, mod::COMMAND}, {key::G, mod::COMMAND | mod::SHIFT}},
         "0-3", {}},
        {"shift+alt+right expands to the word", std::nullopt, {5, 5}, {{key::RIGHT, mod::SHIFT | mod::OPTION}}, "4-7", {}},
        {"shift+alt+left shrinks back", std::nullopt, {5, 5},
         {{key::RIGHT, mod::SHIFT | mod::OPTION}, {key::LEFT, mod::SHIFT | mod::OPTION}}, "5-5", {}},
        {"ctrl+u steps the selection history back", std::nullopt, {5, 5}, {{key::RIGHT, mod::SHIFT}, {0x20, mod::CONTROL}},
         "5-5", {}},
        {"cmd+u on macOS", OsKind::Macos, {5, 5}, {{key::RIGHT, mod::SHIFT}, {0x20, mod::COMMAND}}, "5-5", {}},
        {"cmd+e finds the selected word on macOS", OsKind::Macos, {1, 1}, {{key::E, mod::COMMAND}}, "1-1",
         {"findWithSelection foo"}},
    };
    for (const HostCommandRow& row : rows) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(host_editor("foo bar\n  baz foo", "foo"), {.width = 400, .height = 240, .os = row.os});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(host_focus(stage));
        host_set(stage, "foo bar\n  baz foo", row.selection);
        stage.clear_notes();
        for (const HostChord& c : row.chords) ASSERT_TRUE(stage.key(c.code, c.modifiers));
        EXPECT_EQ(host_selections(stage), row.selections);
        EXPECT_EQ(host_notes(stage, "findWithSelection"), row.finds);
    }
}

TEST(EditorHostPointer, ASecondaryPressAsksForTheContextMenuAtItsPosition) {
    WidgetStage stage(host_editor("alpha beta\ngamma"), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    const HostText t = host_text(stage);
    stage.clear_notes();
    const float x = t.x + 2 * t.advance + t.advance / 4;
    const float y = t.y + 25;
    ASSERT_TRUE(host_pointer(stage, window::EventType::RightMouseDown, x, y, 0, 1));
    ASSERT_TRUE(host_pointer(stage, window::EventType::RightMouseUp, x, y, 0, 1));
    EXPECT_EQ(host_notes(stage, "contextMenu"), (HostNotes{"contextMenu 1:2"}));
}

TEST(EditorHostKeys, TheCaretAtTheEndOfALongRowStaysItsMarginInsideTheTextArea) {
    // The long row, with a longer one below it so that the view has room to scroll past it.
    WidgetStage stage(host_editor("short\n" + std::string(400, 'x') + "\n" + std::string(800, 'y')),
                      {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(host_focus(stage));
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_TRUE(stage.key(key::END));
    float visible = 0;
    float wrap = 0;
    float row = 0;
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        const float x = ed.with_state([](const State& st) { return st.display.locate(st.buffer, st.selections.main().head).second; });
        visible = x + ed.left_inset.get_untracked() - ed.scroll_left.get_untracked();
        wrap = ed.wrap_width.get_untracked();
        row = ed.row_height();
    }));
    ASSERT_GT(wrap, 0);
    // The view follows the caret across and keeps two rows' height of room right of it, inside
    // the text area the gutter leaves.
    EXPECT_LE(visible, wrap - 2 * row + 4 + 0.5f) << "wrap " << wrap;
    EXPECT_GE(visible, wrap - 2 * row - 0.5f) << "wrap " << wrap;
}

TEST(EditorHostPointer, PressesAndDragsSelectByTheirUnit) {
    WidgetStage stage(host_editor("alpha beta\ngamma"), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    const HostText t = host_text(stage);
    ASSERT_GT(t.advance, 0);
    const auto at = [&](float column, float row) {
        return std::pair<float, float>{t.x + column * t.advance + t.advance / 4, t.y + row * 20 + 5};
    };
    struct HostPressRow {
        const char* what;
        uint32_t mods;
        int clicks;
        float column;
        float row;
        const char* shown;
    };
    const HostPressRow rows[] = {
        {"a click places the caret", 0, 1, 1, 0, "1-1"},
        {"shift extends it", mod::SHIFT, 1, 8, 0, "1-8"},
        {"a double click takes the word", 0, 2, 7, 0, "6-10"},
        {"a triple click takes the line", 0, 3, 1, 0, "0-11"},
        {"option adds a caret", mod::OPTION, 1, 2, 1, "0-11,13-13"},
        {"past the last row is the last row", 0, 1, 1, 4, "12-12"},
    };
    for (const HostPressRow& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [x, y] = at(row.column, row.row);
        ASSERT_TRUE(host_clicks(stage, x, y, row.mods, row.clicks));
        EXPECT_EQ(host_selections(stage), row.shown);
    }
    // A drag after a double click extends by words, backwards too, and the release keeps it.
    const auto [wx, wy] = at(7, 0);
    ASSERT_TRUE(host_clicks(stage, wx, wy, 0, 2, true));
    const auto [bx, by] = at(1, 0);
    ASSERT_TRUE(host_pointer(stage, window::EventType::LeftMouseDragged, bx, by, 0, 2));
    EXPECT_EQ(host_selections(stage), "10-0");
    const auto [fx, fy] = at(3, 1);
    ASSERT_TRUE(host_pointer(stage, window::EventType::LeftMouseDragged, fx, fy, 0, 2));
    EXPECT_EQ(host_selections(stage), "6-16");
    ASSERT_TRUE(host_pointer(stage, window::EventType::LeftMouseUp, fx, fy, 0, 2));
    EXPECT_EQ(host_selections(stage), "6-16");
}

TEST(EditorHostPointer, AHoverComesAfterTheRestAndEndsWithAnEditAndPressesNameTheirText) {
    WidgetStage stage(host_editor("alpha beta"), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    const HostText t = host_text(stage);
    ASSERT_TRUE(host_focus(stage));
    const auto move = [&](float column) {
        return host_pointer(stage, window::EventType::MouseMoved, t.x + column * t.advance, t.y + 5, 0, 0);
    };
    const auto count = [&](std::string_view name) { return host_notes(stage, name).size(); };
    stage.clear_notes();
    ASSERT_TRUE(move(7.5f));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    EXPECT_EQ(count("hover"), 0u);
    // A move keeps the rest from ending; then the pointer rests.
    ASSERT_TRUE(move(8.5f));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    EXPECT_EQ(count("hover"), 0u);
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    EXPECT_EQ(count("hover"), 1u);
    // Inside the hovered word nothing new; typing ends the hover.
    ASSERT_TRUE(move(9.5f));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(300)));
    EXPECT_EQ(count("hover"), 1u);
    ASSERT_TRUE(stage.type("z"));
    EXPECT_EQ(count("hoverEnd"), 1u);
    // A press on the text tells what it pressed; a double press right of the text nothing.
    stage.clear_notes();
    ASSERT_TRUE(host_clicks(stage, t.x + 1.5f * t.advance, t.y + 5, 0, 1));
    EXPECT_EQ(count("textPress"), 1u);
    ASSERT_TRUE(host_clicks(stage, t.x + 40 * t.advance, t.y + 5, 0, 2));
    EXPECT_EQ(count("textPress"), 1u);
}

TEST(EditorHostPointer, DefinitionsAndCodeActionsAreAskedForByThePointerAndTheKeys) {
    // On macOS a press holding Command (the link modifier there) asks where the word under it is
    // defined; on Linux a press holding Control does (a Control-click is a click there, not the
    // secondary click of a one-button mouse).
    {
        WidgetStage mac(host_editor("alpha + beta"), {.width = 400, .height = 240, .os = OsKind::Macos});
        ASSERT_TRUE(mac.started());
        const HostText t = host_text(mac);
        ASSERT_TRUE(host_focus(mac));
        mac.clear_notes();
        ASSERT_TRUE(host_clicks(mac, t.x + 1.5f * t.advance, t.y + 5, mod::COMMAND, 1));
        const auto requests = host_notes(mac, "definitionRequest");
        ASSERT_EQ(requests.size(), 1u) << fmt::format("{}", fmt::join(mac.notes(), "; "));
        EXPECT_NE(requests[0].find("\"trigger\":\"press\""), std::string::npos) << requests[0];
        EXPECT_NE(requests[0].find("\"end\":{\"line\":0,\"column\":5}"), std::string::npos) << requests[0];
        // A double click: its first click asks, its second nothing more.
        mac.clear_notes();
        ASSERT_TRUE(host_clicks(mac, t.x + 1.5f * t.advance, t.y + 5, mod::COMMAND, 2));
        EXPECT_EQ(host_notes(mac, "definitionRequest").size(), 1u);
    }
    WidgetStage stage(host_editor("alpha + beta"), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(host_focus(stage));
    {
        const HostText t = host_text(stage);
        stage.clear_notes();
        ASSERT_TRUE(host_clicks(stage, t.x + 1.5f * t.advance, t.y + 5, mod::CONTROL, 1));
        const auto pressed = host_notes(stage, "definitionRequest");
        ASSERT_EQ(pressed.size(), 1u) << fmt::format("{}", fmt::join(stage.notes(), "; "));
        EXPECT_NE(pressed[0].find("\"trigger\":\"press\""), std::string::npos) << pressed[0];
    }
    // F12 asks for the word at the caret.
    host_set(stage, "alpha + beta", {9, 9});
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::F12));
    const auto requests = host_notes(stage, "definitionRequest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"trigger\":\"key\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\"end\":{\"line\":0,\"column\":12}"), std::string::npos) << requests[0];
    // Ctrl+. asks for code actions: a backward selection's start first, its head as the position.
    host_set(stage, "alpha + beta", {5, 1});
    stage.clear_notes();
    ASSERT_TRUE(stage.key(HOST_KEY_PERIOD, mod::CONTROL));
    const auto actions = host_notes(stage, "codeActionRequest");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_NE(actions[0].find("\"position\":{\"line\":0,\"column\":1}"), std::string::npos) << actions[0];
    EXPECT_NE(actions[0].find("\"start\":{\"line\":0,\"column\":1}"), std::string::npos) << actions[0];
}

TEST(EditorHostInput, TheCaretBlinksWhileFocusedAndStaysDrawnOnceTheNativeEditorLosesTheKeyboard) {
    WidgetStage stage(host_editor("x"), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    const auto caret = [&] {
        bool on = false;
        EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) { on = ed.caret_on.get_untracked(); }));
        return on;
    };
    ASSERT_TRUE(host_focus(stage));
    EXPECT_TRUE(caret());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(540)));
    EXPECT_FALSE(caret());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(530)));
    EXPECT_TRUE(caret());
    // On Linux the blink stops after ten seconds with the caret drawn.
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(10000)));
    EXPECT_TRUE(caret());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(530)));
    EXPECT_TRUE(caret());
    // A key restarts it; losing the keyboard stops it drawn.
    ASSERT_TRUE(stage.key(key::LEFT));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(540)));
    EXPECT_FALSE(caret());
    auto* editor = testing::ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    editor->unfocus();
    ASSERT_TRUE(stage.app().settle());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(600)));
    EXPECT_TRUE(caret());
}

TEST(EditorHostInput, TheNativeEditorsReportsAreDiffedAgainstWhatItHeld) {
    struct HostReportRow {
        const char* what;
        std::function<void(kiv_host::headless::HeadlessEditor&)> user;
        const char* shown;
    };
    const HostReportRow rows[] = {
        {"growing", [](auto& e) { e.type(u"a"); e.type(u"b"); }, "ab|2-2"},
        {"shrinking", [](auto& e) { e.type(u"a"); e.type(u"b"); e.command("deleteBackward:"); }, "a|1-1"},
        {"replaced", [](auto& e) { e.type(u"ab"); e.set_selection({0, 2}); e.type(u"x"); }, "x|1-1"},
        {"lines at once", [](auto& e) { e.type(u"a\nb"); }, "a\nb|3-3"},
        {"one line feed", [](auto& e) { e.type(u"\n"); }, "\n|1-1"},
    };
    for (const HostReportRow& row : rows) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(host_editor(""), {.width = 400, .height = 240});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(host_focus(stage));
        auto* editor = testing::ed_editor(stage);
        ASSERT_NE(editor, nullptr);
        row.user(*editor);
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(host_shown(stage), row.shown);
    }
    // A caret move empties the input. A report the native editor makes before the emptied input
    // reaches it still holds the old text, and only what was added to that is new; one made after
    // it landed is new from its start.
    struct HostStaleRow {
        const char* what;
        bool landed;
        const char* shown;
    };
    const HostStaleRow stale[] = {
        {"typed while the emptied input is on its way", false, "abcd|4-4"},
        {"typed after it landed", true, "abcd|4-4"},
    };
    for (const HostStaleRow& row : stale) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(host_editor(""), {.width = 400, .height = 240});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(host_focus(stage));
        auto* editor = testing::ed_editor(stage);
        ASSERT_NE(editor, nullptr);
        editor->type(u"abc");
        ASSERT_TRUE(stage.app().settle());
        ASSERT_EQ(editor->text(), u"abc");
        // Left and right, straight to the host: the engine hears them after the typing below when
        // the host does not turn in between.
        for (const uint16_t code : {key::LEFT, key::RIGHT}) {
            auto down = window::Event{};
            down.type = window::EventType::KeyDown;
            down.key_code = code;
            down.timestamp = stage.app().host().media_clock().now();
            stage.app().host().inject(stage.app().window(), down);
        }
        if (row.landed) {
            ASSERT_TRUE(stage.app().settle());
            EXPECT_EQ(editor->text(), u"");
        }
        editor->type(u"d");
        // What the native editor reported: the old text grown, or the emptied one.
        EXPECT_EQ(editor->text(), row.landed ? u"d" : u"abcd");
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(host_shown(stage), row.shown);
    }
}

TEST(EditorHostInput, ALoneSurrogateTheNativeEditorReportsEntersAsAReplacementCharacter) {
    struct HostMalformedRow {
        const char* what;
        std::u16string typed;
        const char* shown;
    };
    const HostMalformedRow rows[] = {
        {"a high half alone", std::u16string(u"a") + char16_t(0xD800), "a\xEF\xBF\xBD|4-4"},
        {"a low half alone", std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx|4-4"},
        {"a whole pair", u"\U0001F600", "\xF0\x9F\x98\x80|4-4"},
    };
    for (const HostMalformedRow& row : rows) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(host_editor(""), {.width = 400, .height = 240});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(host_focus(stage));
        auto* editor = testing::ed_editor(stage);
        ASSERT_NE(editor, nullptr);
        editor->type(row.typed);
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(host_shown(stage), row.shown);
    }
}

TEST(EditorHostInput, AMegabyteReportOfAHundredThousandLinesIsOneStepAndOneSetOfReports) {
    WidgetStage stage(host_editor(""), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(host_focus(stage));
    auto* editor = testing::ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    std::u16string big;
    for (int i = 0; i < 100000; ++i) big += u"line\n";
    const size_t steps = host_undo_steps(stage);
    stage.clear_notes();
    editor->type(big);
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(host_undo_steps(stage), steps + 1);
    EXPECT_EQ(host_notes(stage, "change").size(), 1u);
    EXPECT_EQ(host_notes(stage, "selectionChange"), (HostNotes{"selectionChange 100000:0-100000:0"}));
    // The native editor was emptied, and typing on continues from there.
    EXPECT_EQ(editor->text(), u"");
    editor->type(u"q");
    ASSERT_TRUE(stage.app().settle());
    const std::string shown = host_shown(stage);
    EXPECT_EQ(shown.substr(big.size()), fmt::format("q|{}-{}", big.size() + 1, big.size() + 1));
    // One undo takes the whole report back.
    ASSERT_TRUE(stage.key(key::Z, mod::CONTROL));
    ASSERT_TRUE(stage.key(key::Z, mod::CONTROL));
    EXPECT_EQ(host_shown(stage), "|0-0");
}

TEST(EditorHostInput, APasteTheNativeEditorReportsTakesTheClipboardWhole) {
    WidgetStage stage(host_editor("a\nb"), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(host_focus(stage));
    auto* editor = testing::ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    const auto clip = [&](std::string_view text) {
        stage.app().services().clipboard.write(
            {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())}});
    };
    // The paste replaces the selection made with the keys.
    ASSERT_TRUE(stage.key(key::RIGHT, mod::SHIFT));
    clip("Z");
    editor->paste(u"");
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(host_shown(stage), "Z\nb|1-1");
    // Ten megabytes on the clipboard are taken whole, as one step.
    const std::string hostile(10u << 20, 'x');
    clip(hostile);
    const size_t steps = host_undo_steps(stage);
    editor->paste(u"");
    ASSERT_TRUE(stage.app().settle());
    uint64_t len = 0;
    EXPECT_TRUE(testing::ed_with_component(
        stage, [&](const controller::Ed& ed) { len = ed.with_state([](const State& st) { return st.buffer.len(); }); }));
    EXPECT_EQ(len, hostile.size() + 3);
    EXPECT_EQ(host_undo_steps(stage), steps + 1);
}

TEST(EditorHostInput, LosingTheKeyboardEndsACompositionAndLaterTypingIsNotHeld) {
    WidgetStage stage(host_editor(""), {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(host_focus(stage));
    auto* editor = testing::ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    editor->compose(u"k");
    ASSERT_TRUE(stage.app().settle());
    // The native editor loses the keyboard with the composition open.
    editor->unfocus();
    ASSERT_TRUE(stage.app().settle());
    bool composing = true;
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        composing = ed.sink.read([](const controller::Sink& s) { return s.composing; });
    }));
    EXPECT_FALSE(composing);
    // The composed text was applied once; back in the editor (a click past the row's end), typing
    // goes straight into the text.
    EXPECT_EQ(host_shown(stage), "k|1-1");
    const auto box = stage.view("editor-text");
    ASSERT_TRUE(box);
    ASSERT_TRUE(host_clicks(stage, float(box->frame.x) + 200, float(box->frame.y) + 5, 0, 1));
    editor = testing::ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    editor->type(u"z");
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(host_shown(stage), "kz|2-2");
}

}  // namespace
}  // namespace kiv_base::editor
