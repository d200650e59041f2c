// The editor controller on the widget stage behind the engine's input element: typing, keys of the
// Linux table, Escape, compositions (committed, abandoned, cut short by a blur), the controlled
// value, pastes by host event and line copies, large input reports, script edits, pointer presses
// and drags, scrolling to a line and the caret blink on the engine clock.

#include "kiv-base/testing/editor_probe.h"

#include "kiv-base/editor/buffer.h"

#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::editor::testing {
namespace {

namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using EdNotes = std::vector<std::string>;
using kiv_core::element::prop::Prop;
using controller::Sink;
// Desktop key codes the platform code leaves unnamed.
constexpr uint16_t ED_KEY_K = 0x28;
constexpr uint16_t ED_KEY_L = 0x25;

EdPage ed_page(std::string text, bool focus = true) {
    EdPage page;
    page.props = [text = std::move(text), focus](EditorProps& p) {
        p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString(text)));
        p.auto_focus = Prop<bool>(focus);
    };
    return page;
}

void ed_select(WidgetStage& stage, const EdPage& page, std::vector<std::pair<uint64_t, uint64_t>> list) {
    ed_with(stage, page, [&](const Ed& ed) {
        ed.with_state_mut([&](State& st) {
            st.selections.list.clear();
            for (const auto& [a, h] : list) st.selections.list.push_back(Selection{std::nullopt, a, h});
            st.selections.primary = st.selections.list.size() - 1;
            st.selections.normalize();
        });
        ed.after(Outcome{Outcome::Moved, {}});
    });
}

size_t ed_undo_steps(WidgetStage& stage, const EdPage& page) {
    size_t n = 0;
    ed_with(stage, page, [&](const Ed& ed) { n = ed.with_state([](const State& st) { return st.buffer.undo_steps().size(); }); });
    return n;
}

TEST(EdStage, TypedTextReachesTheBufferWithOneReportEach) {
    EdPage page = ed_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("ab"));
    EXPECT_EQ(ed_shown(stage, page), "ab|2-2");
    EXPECT_EQ(ed_notes(stage, "change"), (EdNotes{"change a", "change ab"}));
    EXPECT_EQ(ed_notes(stage, "selectionChange"), (EdNotes{"selectionChange 0:1-0:1", "selectionChange 0:2-0:2"}));
    // One Backspace, one deletion; one Enter, one new line.
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::DELETE));
    EXPECT_EQ(ed_shown(stage, page), "a|1-1");
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(ed_shown(stage, page), "a\n|2-2");
    EXPECT_EQ(ed_notes(stage, "change"), (EdNotes{"change a", "change a\n"}));
}

TEST(EdStage, LinuxKeysRunTheirRows) {
    struct EdKeyRow {
        const char* what;
        uint16_t code;
        uint32_t modifiers;
        const char* text;
        std::vector<std::pair<uint64_t, uint64_t>> selections;
        const char* shown;
    };
    const EdKeyRow rows[] = {
        {"left", key::LEFT, 0, "abc", {{3, 3}}, "abc|2-2"},
        {"shift+left", key::LEFT, mod::SHIFT, "abc", {{3, 3}}, "abc|3-2"},
        {"ctrl+left moves by word", key::LEFT, mod::CONTROL, "ab cd", {{5, 5}}, "ab cd|3-3"},
        {"home goes to the first non-blank", key::HOME, 0, "  ab", {{4, 4}}, "  ab|2-2"},
        {"down keeps the column", key::DOWN, 0, "abc\nabc", {{2, 2}}, "abc\nabc|6-6"},
        {"tab indents once", key::TAB, 0, "ab", {{0, 0}}, "    ab|4-4"},
        {"ctrl+shift+k deletes the line", ED_KEY_K, mod::CONTROL | mod::SHIFT, "a\nb\nc", {{2, 2}}, "a\nc|2-2"},
        {"ctrl+d selects the word", key::D, mod::CONTROL, "foo foo", {{1, 1}}, "foo foo|0-3"},
        {"alt+down moves the line", key::DOWN, mod::OPTION, "a\nb", {{0, 0}}, "b\na|2-2"},
        {"ctrl+end goes to the end", key::END, mod::CONTROL, "a\nbc", {{0, 0}}, "a\nbc|4-4"},
        {"ctrl+shift+l selects every occurrence", ED_KEY_L, mod::CONTROL | mod::SHIFT, "ab ab", {{0, 0}}, "ab ab|0-2,3-5"},
        {"pagedown pages by the viewport less one row", key::PAGE_DOWN, 0, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14",
         {{0, 0}}, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14|18-18"},
    };
    EdPage page = ed_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    for (const EdKeyRow& row : rows) {
        ed_with(stage, page, [&](const Ed& ed) { ed.set_text(row.text); });
        ed_select(stage, page, row.selections);
        ASSERT_TRUE(stage.key(row.code, row.modifiers)) << row.what;
        EXPECT_EQ(ed_shown(stage, page), row.shown) << row.what;
    }
}

TEST(EdStage, EscapeCollapsesOnlyWhatThereIsToCollapse) {
    EdPage page = ed_page("one two");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    ed_select(stage, page, {{0, 0}, {4, 4}});
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(ed_shown(stage, page), "one two|4-4");
    ed_select(stage, page, {{0, 3}});
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(ed_shown(stage, page), "one two|3-3");
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(ed_shown(stage, page), "one two|3-3");
    EXPECT_TRUE(ed_notes(stage, "selectionChange").empty());
}

TEST(EdStage, CompositionsReachTheBufferOnceWhenCommitted) {
    EdPage page = ed_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    stage.clear_notes();
    editor->compose(u"n");
    editor->compose(u"ni");
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page), "|0-0");
    EXPECT_TRUE(ed_notes(stage, "change").empty());
    editor->type(u"\u4f60");
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page), "\u4f60|3-3");
    EXPECT_EQ(ed_notes(stage, "change"), (EdNotes{"change \u4f60"}));
    // A composition given up leaves the text as it was.
    editor->compose(u"x");
    editor->compose(u"");
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page), "\u4f60|3-3");
    ASSERT_TRUE(stage.type("a"));
    EXPECT_EQ(ed_shown(stage, page), "\u4f60a|4-4");
}

TEST(EdStage, ABlurEndsACompositionAndLaterTypingIsNotHeld) {
    EdPage page = ed_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    editor->compose(u"k");
    stage.app().settle();
    ed_with(stage, page, [](const Ed& ed) { ed.focus_changed(false); });
    bool composing = true;
    ed_with(stage, page, [&](const Ed& ed) { composing = ed.sink.read([](const Sink& s) { return s.composing; }); });
    EXPECT_FALSE(composing);
    ed_with(stage, page, [](const Ed& ed) { ed.focus_changed(true); });
    ed_with(stage, page, [](const Ed& ed) { ed.sink_changed("kz"); });
    const std::string shown = ed_shown(stage, page);
    EXPECT_TRUE(shown.starts_with("k") && shown.find('z') != std::string::npos) << shown;
}

TEST(EdStage, TheControlledValueReplacesTheTextWithoutAChange) {
    auto value = std::make_shared<std::optional<kiv_core::element::reactive::Signal<EditorText>>>();
    EdPage page;
    page.props = [value](EditorProps& p) {
        const auto s = kiv_core::element::reactive::Signal<EditorText>::new_(EditorText(kiv_core::element::SharedString("x")));
        *value = s;
        p.value = Prop<EditorText>(kiv_core::element::reactive::reactive_of<EditorText>([s] { return s.get(); }));
        p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString("ignored")));
        p.auto_focus = Prop<bool>(true);
    };
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    EXPECT_EQ(ed_shown(stage, page), "x|0-0");
    stage.clear_notes();
    ASSERT_TRUE(stage.type("a"));
    EXPECT_EQ(ed_notes(stage, "change"), (EdNotes{"change ax"}));
    const size_t steps = ed_undo_steps(stage, page);
    // The host echoes what the editor reported: nothing happens.
    ASSERT_TRUE(stage.change([&] { (*value)->set(EditorText(kiv_core::element::SharedString("ax"))); }));
    EXPECT_EQ(ed_undo_steps(stage, page), steps);
    // Another text replaces the buffer as one step and raises no change.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([&] { (*value)->set(EditorText(kiv_core::element::SharedString("a\r\nzz"))); }));
    EXPECT_EQ(ed_shown(stage, page).substr(0, 4), "a\nzz");
    EXPECT_TRUE(ed_notes(stage, "change").empty());
    EXPECT_EQ(ed_undo_steps(stage, page), steps + 1);
    // setValue raises it once, and not again for the same text.
    ed_with(stage, page, [](const Ed& ed) { ed.set_text("q"); });
    ed_with(stage, page, [](const Ed& ed) { ed.set_text("q"); });
    EXPECT_EQ(ed_notes(stage, "change"), (EdNotes{"change q"}));
}

TEST(EdStage, PastesByHostEventAndLineCopies) {
    EdPage page = ed_page("a\nb");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    const auto clip = [&](std::string_view text) {
        stage.app().services().clipboard.write(
            {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())}});
    };
    ed_select(stage, page, {{3, 3}});
    clip("x\r\ny");
    editor->paste(u"");
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page), "a\nbx\ny|6-6");
    // A copy with only a caret copies its line; pasting that text back puts it above the caret's line.
    ed_select(stage, page, {{0, 0}});
    ASSERT_TRUE(stage.key(key::C, mod::CONTROL));
    const auto copied = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    ASSERT_TRUE(copied);
    EXPECT_EQ(std::string(copied->begin(), copied->end()), "a\n");
    editor->paste(u"");
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page), "a\na\nbx\ny|2-2");
    // The paste command reads the clipboard on a task and pastes when it answers.
    ed_select(stage, page, {{0, 1}});
    clip("Z");
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::Paste); });
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page), "Z\na\nbx\ny|1-1");
}

TEST(EdStage, ALargeInputReportIsOneStepAndOneSetOfReports) {
    EdPage page = ed_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "line\n";
    stage.clear_notes();
    ed_with(stage, page, [&](const Ed& ed) { ed.sink_changed(big); });
    EXPECT_EQ(ed_undo_steps(stage, page), 1u);
    EXPECT_EQ(ed_notes(stage, "change").size(), 1u);
    EXPECT_EQ(ed_notes(stage, "selectionChange").size(), 1u);
    size_t lines = 0;
    std::string input;
    ed_with(stage, page, [&](const Ed& ed) {
        lines = ed.with_state([](const State& st) { return st.buffer.line_count(); });
        input = ed.input_text.get_untracked();
    });
    EXPECT_EQ(lines, 100001u);
    // The input was emptied; typing on continues from the empty input.
    EXPECT_EQ(input, "");
    ed_with(stage, page, [&](const Ed& ed) { ed.sink_changed("q"); });
    EXPECT_EQ(ed_shown(stage, page).substr(big.size(), 3), "q|5");
}

TEST(EdStage, AHostilePasteIsTakenWhole) {
    EdPage page = ed_page("ab");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    const std::string hostile(10u << 20, 'x');
    ed_select(stage, page, {{1, 1}});
    ed_with(stage, page, [&](const Ed& ed) { ed.paste(hostile); });
    uint64_t len = 0;
    ed_with(stage, page, [&](const Ed& ed) { len = ed.with_state([](const State& st) { return st.buffer.len(); }); });
    EXPECT_EQ(len, hostile.size() + 2);
    EXPECT_EQ(ed_undo_steps(stage, page), 1u);
}

TEST(EdStage, InputReportsAreDiffedAgainstWhatTheInputHeld) {
    struct EdSinkRow {
        const char* what;
        std::vector<const char*> reports;
        const char* shown;
    };
    const EdSinkRow rows[] = {
        {"growing", {"a", "ab"}, "ab|2-2"},
        {"shrinking", {"a", "ab", "a"}, "a|1-1"},
        {"replaced", {"ab", "x"}, "x|1-1"},
        {"lines at once", {"a\nb"}, "a\nb|3-3"},
        {"one line feed", {"\n"}, "\n|1-1"},
    };
    for (const EdSinkRow& row : rows) {
        EdPage page = ed_page("");
        WidgetStage stage(page.build(), {.width = 420, .height = 220});
        ASSERT_TRUE(ed_ready(stage, page));
        for (const char* r : row.reports) ed_with(stage, page, [&](const Ed& ed) { ed.sink_changed(r); });
        EXPECT_EQ(ed_shown(stage, page), row.shown) << row.what;
    }
    // After the controller emptied the input, a report is diffed against what it held then.
    struct EdStaleRow {
        const char* report;
        const char* shown;
    };
    const EdStaleRow stale[] = {{"abcd", "abcd|4-4"}, {"abc", "abcabc|6-6"}, {"", "abc|3-3"}, {"q", "abcq|4-4"}};
    for (const EdStaleRow& row : stale) {
        EdPage page = ed_page("");
        WidgetStage stage(page.build(), {.width = 420, .height = 220});
        ASSERT_TRUE(ed_ready(stage, page));
        ed_with(stage, page, [&](const Ed& ed) {
            ed.sink_changed("abc");
            // A caret move empties the input; the caret comes back to the end.
            ed.run(EditAction{0, 0});
            ed.run(EditAction{1, 0});
            ed.sink_changed(row.report);
        });
        EXPECT_EQ(ed_shown(stage, page), row.shown) << row.report;
    }
}

TEST(EdStage, ScriptEditsDropOverlapsAndSecondInsertions) {
    EdPage page = ed_page("hello");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    const auto edit = [](uint32_t a, uint32_t b, const char* text) {
        return data::EditorEdit{{{0, a}, {0, b}}, kiv_core::element::SharedString(text)};
    };
    ed_with(stage, page, [&](const Ed& ed) { ed.edit({edit(0, 0, "a"), edit(0, 0, "b"), edit(1, 3, "X"), edit(2, 4, "Y")}); });
    EXPECT_EQ(ed_shown(stage, page).substr(0, 6), "ahXlo|");
    stage.clear_notes();
    ed_with(stage, page, [&](const Ed& ed) { ed.edit({}); });
    EXPECT_TRUE(stage.notes().empty());
}

TEST(EdStage, PressesAndDragsSelectByTheirUnit) {
    EdPage page = ed_page("alpha beta\ngamma");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    float advance = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        advance = ed.with_state([](const State& st) { return (*st.display.metrics().measure())("a"); });
    });
    ASSERT_GT(advance, 0);
    struct EdPressRow {
        const char* what;
        Ed::Mods mods;
        uint32_t clicks;
        float column;
        float row;
        const char* shown;
    };
    const EdPressRow rows[] = {
        {"a click places the caret", {}, 1, 1, 0, "1-1"},
        {"shift extends it", {.shift = true}, 1, 8, 0, "1-8"},
        {"a double click takes the word", {}, 2, 7, 0, "6-10"},
        {"a triple click takes the line", {}, 3, 1, 0, "0-11"},
        {"alt adds a caret", {.alt = true}, 1, 2, 1, "0-11,13-13"},
        {"past the last row is the last row", {}, 1, 1, 9, "12-12"},
    };
    for (const EdPressRow& row : rows) {
        ed_with(stage, page, [&](const Ed& ed) {
            ed.press(row.mods, row.clicks, row.column * advance + advance / 4, row.row * 20 + 5, 0, 0);
            ed.release();
        });
        const std::string shown = ed_shown(stage, page);
        EXPECT_EQ(shown.substr(shown.find('|') + 1), row.shown) << row.what;
    }
    // A drag after a double click extends by words, backwards too.
    ed_with(stage, page, [&](const Ed& ed) {
        ed.press({}, 2, 7 * advance, 5, 7 * advance, 5);
        ed.drag_to(1 * advance, 5);
    });
    std::string shown = ed_shown(stage, page);
    EXPECT_EQ(shown.substr(shown.find('|') + 1), "10-0");
    ed_with(stage, page, [&](const Ed& ed) { ed.drag_to(3 * advance, 25); });
    shown = ed_shown(stage, page);
    EXPECT_EQ(shown.substr(shown.find('|') + 1), "6-16");
    ed_with(stage, page, [](const Ed& ed) { ed.release(); });
}

TEST(EdStage, GoingToALineCentresIt) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "row\n";
    EdPage page = ed_page(text);
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    float top = 0;
    float height = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.go_to_line(50);
        top = ed.scroll_top.get_untracked();
        height = ed.viewport.get_untracked().height.value;
    });
    ASSERT_GT(height, 0);
    EXPECT_FLOAT_EQ(top, 50 * 20 + 10 - height / 2);
    EXPECT_EQ(ed_shown(stage, page).substr(text.size()), "|200-200");
    // Beyond the last line: the start of the last line.
    ed_with(stage, page, [&](const Ed& ed) { ed.go_to_line(5000); });
    EXPECT_EQ(ed_shown(stage, page).substr(text.size()), "|400-400");
    std::pair<uint64_t, uint64_t> rows;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.set_scroll_offset(0, 20 * 40);
        rows = ed.visible_rows();
    });
    EXPECT_LE(rows.first, 40u);
    EXPECT_GE(rows.second, 40u + uint64_t(height / 20));
}

TEST(EdStage, TheCaretBlinksWhileFocusedAndStopsOnLinux) {
    EdPage page = ed_page("x");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    const auto caret = [&] {
        bool on = false;
        ed_with(stage, page, [&](const Ed& ed) { on = ed.caret_on.get_untracked(); });
        return on;
    };
    ed_with(stage, page, [](const Ed& ed) { ed.restart_blink(); });
    EXPECT_TRUE(caret());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(540)));
    EXPECT_FALSE(caret());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(530)));
    EXPECT_TRUE(caret());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(10000)));
    const bool after_stop = caret();
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(530)));
    EXPECT_TRUE(after_stop);
    EXPECT_TRUE(caret());
    // Unfocused: no blinking, the caret drawn.
    ed_with(stage, page, [](const Ed& ed) { ed.focus_changed(false); });
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(600)));
    EXPECT_TRUE(caret());
}

TEST(EdStage, FindDrivesTheSearchMatchesAndWraps) {
    EdPage page;
    page.props = [](EditorProps& p) {
        p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString("ab ab ab")));
        p.search = Prop<EditorSearchProp>(EditorSearchProp(data::EditorSearch{kiv_core::element::SharedString("ab")}));
    };
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    EXPECT_EQ(ed_notes(stage, "searchChange"), (EdNotes{"searchChange 3 -"}));
    const char* expected[] = {"0-2", "3-5", "6-8", "0-2"};
    for (const char* e : expected) {
        ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::FindNext); });
        const std::string shown = ed_shown(stage, page);
        EXPECT_EQ(shown.substr(shown.find('|') + 1), e);
    }
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::FindPrevious); });
    const std::string shown = ed_shown(stage, page);
    EXPECT_EQ(shown.substr(shown.find('|') + 1), "6-8");
    // Replacing: the current match is replaced and the next one selected.
    ed_with(stage, page, [](const Ed& ed) { ed.replace_current("X"); });
    EXPECT_EQ(ed_shown(stage, page), "ab ab X|0-2");
    uint32_t replaced = 0;
    ed_with(stage, page, [&](const Ed& ed) { replaced = ed.replace_all("Y"); });
    EXPECT_EQ(replaced, 2u);
    EXPECT_EQ(ed_shown(stage, page).substr(0, 6), "Y Y X|");
}

}  // namespace
}  // namespace kiv_base::editor::testing

namespace kiv_base::editor::testing {
namespace {

display::Measure ed_hooks_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>([](std::string_view t) {
        float n = 0;
        for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
        return 10 * n;
    });
}

State ed_hooks_state(std::string_view text) {
    auto made = State::make(text, language::language("JavaScript"), EditOptions{},
                            Font{std::make_shared<const std::string>("monospace"), 14, 20}, ed_hooks_measure());
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

// Ten points a character, twenty a row.
TEST(EdHooks, HitsNameTheCharacterUnderThePoint) {
    const State st = ed_hooks_state("ab\n\nx");
    struct EdHitRow {
        const char* what;
        float x;
        float y;
        uint64_t offset;
        bool inside;
    };
    const EdHitRow rows[] = {
        {"the left half of a character", 12, 5, 1, true},
        {"the right half steps back to it", 18, 5, 1, true},
        {"x = 0 on a row", 0, 5, 0, true},
        {"right of the last character", 35, 5, 2, false},
        {"an empty line", 0, 25, 3, false},
        {"left of the text", -3, 5, 0, false},
        {"above the text", 2, -1, 0, false},
        {"at the bottom edge of the last row", 2, 60, 4, false},
        {"far below", 2, 1e9f, 4, false},
    };
    for (const EdHitRow& row : rows) {
        const auto [offset, inside] = hooks::hit(st, row.x, row.y);
        EXPECT_EQ(offset, row.offset) << row.what;
        EXPECT_EQ(inside, row.inside) << row.what;
    }
}

TEST(EdHooks, OffsetsAreUtf16AndDiagnosticsAttachToTheirCharacters) {
    const State emoji = ed_hooks_state("\xF0\x9F\x98\x80x");
    EXPECT_EQ(hooks::utf16_offset(emoji.buffer, 4), 2u);
    EXPECT_EQ(hooks::utf16_offset(emoji.buffer, 99), 3u);
    EXPECT_EQ(hooks::utf16_offset(emoji.buffer, 2), 0u);

    State st = ed_hooks_state("0123456789\nab");
    const auto diag = [](uint32_t line, uint32_t a, uint32_t b, const char* message) {
        data::EditorDiagnostic d;
        d.range = {{line, a}, {line, b}};
        d.message = kiv_core::element::SharedString(message);
        return d;
    };
    st.set_diagnostics(diagnostics::resolve(st.buffer, {diag(0, 5, 9, "span"), diag(0, 2, 2, "inside"),
                                                        diag(0, 10, 10, "line end")}));
    struct EdDiagRow {
        uint64_t offset;
        std::vector<std::string> messages;
    };
    const EdDiagRow rows[] = {
        {2, {"inside"}}, {1, {}}, {5, {"span"}}, {8, {"span"}}, {9, {"line end"}}, {10, {}}, {11, {}},
    };
    for (const EdDiagRow& row : rows) {
        std::vector<std::string> got;
        for (const auto& d : hooks::diagnostics_at(st, row.offset)) got.emplace_back(d.message.str());
        EXPECT_EQ(got, row.messages) << row.offset;
    }
}

TEST(EdStage, AHoverComesAfterTheRestAndEndsWithTheLayout) {
    EdPage page = ed_page("alpha beta");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    float advance = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        advance = ed.with_state([](const State& st) { return (*st.display.metrics().measure())("a"); });
    });
    stage.clear_notes();
    ed_with(stage, page, [&](const Ed& ed) { ed.hover_move({}, 7.5f * advance, 5, 100, 100); });
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    EXPECT_TRUE(ed_notes(stage, "hover").empty());
    // A move keeps the rest from ending; then the pointer rests.
    ed_with(stage, page, [&](const Ed& ed) { ed.hover_move({}, 8.5f * advance, 5, 101, 100); });
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    EXPECT_TRUE(ed_notes(stage, "hover").empty());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    EXPECT_EQ(ed_notes(stage, "hover").size(), 1u);
    // Inside the hovered word nothing new; a text change ends the hover.
    ed_with(stage, page, [&](const Ed& ed) { ed.hover_move({}, 9.5f * advance, 5, 102, 100); });
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(300)));
    EXPECT_EQ(ed_notes(stage, "hover").size(), 1u);
    ed_with(stage, page, [](const Ed& ed) { ed.insert_plain("z"); });
    EXPECT_EQ(ed_notes(stage, "hoverEnd").size(), 1u);
    // A press on the text tells what it pressed; right of the text nothing.
    stage.clear_notes();
    ed_with(stage, page, [&](const Ed& ed) {
        ed.text_press({}, 0, 1.5f * advance, 5, 10, 10);
        ed.text_press({}, 2, 40 * advance, 5, 10, 10);
    });
    EXPECT_EQ(ed_notes(stage, "textPress").size(), 1u);
}

TEST(EdStage, FollowersTakeTheirPropsOnce) {
    auto tab = std::make_shared<std::optional<kiv_core::element::reactive::Signal<EditorCount>>>();
    auto language = std::make_shared<std::optional<kiv_core::element::reactive::Signal<EditorText>>>();
    auto search = std::make_shared<std::optional<kiv_core::element::reactive::Signal<EditorSearchProp>>>();
    auto folding = std::make_shared<std::optional<kiv_core::element::reactive::Signal<bool>>>();
    EdPage page;
    page.props = [=](EditorProps& p) {
        namespace reactive = kiv_core::element::reactive;
        const auto t = reactive::Signal<EditorCount>::new_(EditorCount(0));
        const auto l = reactive::Signal<EditorText>::new_(EditorText(kiv_core::element::SharedString("js")));
        const auto s = reactive::Signal<EditorSearchProp>::new_(std::nullopt);
        const auto f = reactive::Signal<bool>::new_(true);
        *tab = t;
        *language = l;
        *search = s;
        *folding = f;
        p.tab_size = Prop<EditorCount>(reactive::reactive_of<EditorCount>([t] { return t.get(); }));
        p.language = Prop<EditorText>(reactive::reactive_of<EditorText>([l] { return l.get(); }));
        p.search = Prop<EditorSearchProp>(reactive::reactive_of<EditorSearchProp>([s] { return s.get(); }));
        p.folding = Prop<bool>(reactive::reactive_of<bool>([f] { return f.get(); }));
        std::string text;
        for (int i = 0; i < 9; ++i) text += "if (x) {\n  y\n}\n";
        p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString(text)));
    };
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(stage.started());
    const auto tab_now = [&] {
        uint32_t n = 0;
        ed_with(stage, page, [&](const Ed& ed) { n = ed.with_state([](const State& st) { return st.options.tab_size; }); });
        return n;
    };
    const auto layout_now = [&] {
        uint64_t n = 0;
        ed_with(stage, page, [&](const Ed& ed) { n = ed.layout_rev.get_untracked(); });
        return n;
    };
    EXPECT_EQ(tab_now(), 1u);
    ASSERT_TRUE(stage.change([&] { (*tab)->set(EditorCount(40)); }));
    EXPECT_EQ(tab_now(), 16u);
    ASSERT_TRUE(stage.change([&] { (*tab)->set(std::nullopt); }));
    EXPECT_EQ(tab_now(), 2u);  // JavaScript's own
    // The same language under another name changes nothing visible.
    const uint64_t before = layout_now();
    ASSERT_TRUE(stage.change([&] { (*language)->set(EditorText(kiv_core::element::SharedString("javascript"))); }));
    EXPECT_EQ(layout_now(), before);
    // Each search change raises one searchChange.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([&] { (*search)->set(data::EditorSearch{kiv_core::element::SharedString("y")}); }));
    ASSERT_TRUE(stage.change([&] { (*search)->set(data::EditorSearch{kiv_core::element::SharedString("if")}); }));
    EXPECT_EQ(ed_notes(stage, "searchChange"), (EdNotes{"searchChange 9 -", "searchChange 9 -"}));
    // Folding off while folds exist clears them and reports the empty set.
    ed_with(stage, page, [](const Ed& ed) { ed.fold(0, true); });
    EXPECT_EQ(ed_notes(stage, "foldChange"), (EdNotes{"foldChange 0-1"}));
    ASSERT_TRUE(stage.change([&] { (*folding)->set(false); }));
    EXPECT_EQ(ed_notes(stage, "foldChange"), (EdNotes{"foldChange 0-1", "foldChange"}));
}

}  // namespace
}  // namespace kiv_base::editor::testing
