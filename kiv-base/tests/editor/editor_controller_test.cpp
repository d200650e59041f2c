// The code editor component on the widget stage, the keyboard reaching it through its own hidden
// input and its controller reached through its methods: typing, keys of the Linux table, held keys,
// Escape, compositions (committed, abandoned, cut short by a blur), the controlled value, pastes by
// host event and line copies (two in one turn), the order of an edit's reports, large input
// reports, script edits, pointer presses and drags, scrolling to a line and the caret blink on the
// engine clock.

#include "kiv-base/testing/editor_page.h"

#include "kiv-base/editor/text/buffer.h"

#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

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
    // The hidden input loses the keyboard with the composition open.
    editor->unfocus();
    stage.app().settle();
    bool composing = true;
    ed_with(stage, page, [&](const Ed& ed) { composing = ed.sink.read([](const Sink& s) { return s.composing; }); });
    EXPECT_FALSE(composing);
    // Focused again by the component's focus method, the input's next report goes into the text.
    ASSERT_TRUE(ed_ready(stage, page));
    editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    editor->type(u"z");
    stage.app().settle();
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

TEST(EdStage, HeldKeysRepeatOnlyTheRowsThatAllowIt) {
    // Each key goes down once, then comes twice more as the system's repeats while held.
    struct EdHeldRow {
        const char* what;
        uint16_t code;
        uint32_t modifiers;
        const char* text;
        std::pair<uint64_t, uint64_t> selection;
        const char* shown;
    };
    const EdHeldRow rows[] = {
        {"left repeats", key::LEFT, 0, "abcd", {4, 4}, "abcd|1-1"},
        {"backspace repeats", key::DELETE, 0, "abcd", {4, 4}, "a|1-1"},
        {"enter repeats", key::RETURN, 0, "", {0, 0}, "\n\n\n|3-3"},
        {"alt+down repeats", key::DOWN, mod::OPTION, "a\nb\nc\nd", {0, 0}, "b\nc\nd\na|6-6"},
        {"tab indents once", key::TAB, 0, "ab", {0, 0}, "    ab|4-4"},
        {"shift+tab outdents once", key::TAB, mod::SHIFT, "            ab", {14, 14}, "        ab|10-10"},
        {"ctrl+shift+l selects every occurrence once", ED_KEY_L, mod::CONTROL | mod::SHIFT, "ab ab", {0, 0},
         "ab ab|0-2,3-5"},
    };
    EdPage page = ed_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    for (const EdHeldRow& row : rows) {
        ed_with(stage, page, [&](const Ed& ed) { ed.set_text(row.text); });
        ed_select(stage, page, {row.selection});
        kiv_host::window::Event down;
        down.type = kiv_host::window::EventType::KeyDown;
        down.key_code = row.code;
        down.modifier_flags = row.modifiers;
        ASSERT_TRUE(stage.app().send(down)) << row.what;
        down.is_repeat = true;
        ASSERT_TRUE(stage.app().send(down)) << row.what;
        ASSERT_TRUE(stage.app().send(down)) << row.what;
        kiv_host::window::Event up = down;
        up.type = kiv_host::window::EventType::KeyUp;
        up.is_repeat = false;
        ASSERT_TRUE(stage.app().send(up)) << row.what;
        EXPECT_EQ(ed_shown(stage, page), row.shown) << row.what;
    }
}

TEST(EdStage, AnEditReportsItsEventsInOrder) {
    // Every event the editor raises, in the order raised, by kind.
    const auto kinds = [](WidgetStage& stage) {
        EdNotes out;
        for (const std::string& n : stage.notes()) out.push_back(n.substr(0, n.find(' ')));
        return out;
    };
    EdPage page;
    page.props = [](EditorProps& p) {
        p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString("ab\n")));
        p.auto_focus = Prop<bool>(true);
        p.completion = Prop<bool>(true);
        p.search = Prop<EditorSearchProp>(EditorSearchProp(data::EditorSearch{kiv_core::element::SharedString("a")}));
    };
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    ed_select(stage, page, {{3, 3}});
    struct EdOrderRow {
        const char* what;
        std::function<void()> edit;
        const char* shown;
        EdNotes kinds;
    };
    const EdOrderRow rows[] = {
        {"a typed character", [&] { ASSERT_TRUE(stage.type("a")); }, "ab\na|4-4",
         {"change", "selectionChange", "searchChange", "completionRequest"}},
        {"a paste",
         [&] {
             stage.app().services().clipboard.write({{std::string(kiv_host::system::TEXT_TYPE), {'-', 'a'}}});
             editor->paste(u"");
             stage.app().settle();
         },
         "ab\na-a|6-6", {"change", "selectionChange", "searchChange"}},
        {"an undo", [&] { ASSERT_TRUE(stage.key(key::Z, mod::CONTROL)); }, "ab\na|4-4",
         {"change", "selectionChange", "searchChange"}},
    };
    for (const EdOrderRow& row : rows) {
        stage.clear_notes();
        row.edit();
        EXPECT_EQ(ed_shown(stage, page), row.shown) << row.what;
        EXPECT_EQ(kinds(stage), row.kinds) << row.what << ": " << fmt::format("{}", fmt::join(stage.notes(), "; "));
    }
}

TEST(EdStage, EachOfTwoPastesInOneTurnPastes) {
    EdPage page = ed_page("ab");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    ed_select(stage, page, {{2, 2}});
    stage.app().services().clipboard.write({{std::string(kiv_host::system::TEXT_TYPE), {'x', 'y'}}});
    stage.clear_notes();
    // No settle between the two: both are on their way to the engine at once.
    editor->paste(u"");
    editor->paste(u"");
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page), "abxyxy|6-6");
    EXPECT_EQ(ed_notes(stage, "change"), (EdNotes{"change abxy", "change abxyxy"}));
}

TEST(EdStage, ALargeInputReportIsOneStepAndOneSetOfReports) {
    EdPage page = ed_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "line\n";
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    stage.clear_notes();
    // The hidden input reports the whole text at once.
    editor->type(std::u16string(big.begin(), big.end()));
    stage.app().settle();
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
    editor->type(u"q");
    stage.app().settle();
    EXPECT_EQ(ed_shown(stage, page).substr(big.size(), 3), "q|5");
}

TEST(EdStage, AHostilePasteIsTakenWhole) {
    EdPage page = ed_page("ab");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    const std::string hostile(10u << 20, 'x');
    ed_select(stage, page, {{1, 1}});
    stage.app().services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(hostile.begin(), hostile.end())}});
    editor->paste(u"");
    stage.app().settle();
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
    auto* editor = ed_editor(stage);
    ASSERT_NE(editor, nullptr);
    editor->unfocus();
    stage.app().settle();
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

namespace kiv_base::editor::testing {
namespace {

completion::EditorCompletionItem ed_item(const char* label) {
    completion::EditorCompletionItem i;
    i.label = kiv_core::element::SharedString(label);
    return i;
}

EdPage ed_completion_page(std::string text) {
    EdPage page;
    page.props = [text = std::move(text)](EditorProps& p) {
        p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString(text)));
        p.completion = Prop<bool>(true);
        p.completion_trigger_characters = Prop<EditorTriggers>(EditorTriggers{kiv_core::element::SharedString(".")});
    };
    return page;
}

uint32_t ed_request_id(const std::string& note) {
    const size_t at = note.find("\"id\":");
    return at == std::string::npos ? 0 : uint32_t(std::stoul(note.substr(at + 5)));
}

TEST(EdStage, TypingRequestsCompletionsAndAnAnswerIsRefinedAndAccepted) {
    EdPage page = ed_completion_page("");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("p"));
    auto requests = ed_notes(stage, "completionRequest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"query\":\"p\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\"trigger\":\"typing\""), std::string::npos) << requests[0];
    EXPECT_EQ(requests[0].find("\"character\""), std::string::npos);
    const uint32_t id = ed_request_id(requests[0]);
    EXPECT_NE(id, 0u);
    // A late answer to another id is dropped; the answer to this one opens the list.
    bool open = true;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.present_completions(id + 7, {ed_item("nope")}, false);
        open = ed.completion_open.get_untracked();
    });
    EXPECT_FALSE(open);
    ed_with(stage, page, [&](const Ed& ed) {
        ed.present_completions(id, {ed_item("pop"), ed_item("print"), ed_item("zip"), ed_item("prism")}, false);
        open = ed.completion_open.get_untracked();
    });
    EXPECT_TRUE(open);
    // Typing on refines the answered list without a new request.
    ASSERT_TRUE(stage.type("r"));
    EXPECT_EQ(ed_notes(stage, "completionRequest").size(), 1u);
    size_t hits = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        hits = ed.completion.read([](const controller::CompletionState& c) { return c.menu ? c.menu->hits.size() : 0; });
    });
    EXPECT_EQ(hits, 2u);
    // Down selects the second hit, Enter accepts it.
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(ed_shown(stage, page), "prism|5-5");
    const auto accepted = ed_notes(stage, "completionAccept");
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_NE(accepted[0].find("\"label\":\"prism\""), std::string::npos) << accepted[0];
    ed_with(stage, page, [&](const Ed& ed) { open = ed.completion_open.get_untracked(); });
    EXPECT_FALSE(open);
}

TEST(EdStage, TriggerCharactersAndExplicitRequests) {
    EdPage page = ed_completion_page("a");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    ed_select(stage, page, {{1, 1}});
    stage.clear_notes();
    ASSERT_TRUE(stage.type("."));
    auto requests = ed_notes(stage, "completionRequest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"trigger\":\"character\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\"character\":\".\""), std::string::npos) << requests[0];
    // A space closes what is active; the command asks explicitly; Escape hides an open list.
    ASSERT_TRUE(stage.type(" "));
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::ShowCompletions); });
    requests = ed_notes(stage, "completionRequest");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("\"trigger\":\"invoked\""), std::string::npos) << requests[1];
    const uint32_t id = ed_request_id(requests[1]);
    bool open = false;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.present_completions(id, {ed_item("x")}, false);
        open = ed.completion_open.get_untracked();
    });
    EXPECT_TRUE(open);
    ASSERT_TRUE(stage.key(key::ESCAPE));
    ed_with(stage, page, [&](const Ed& ed) { open = ed.completion_open.get_untracked(); });
    EXPECT_FALSE(open);
    EXPECT_EQ(ed_shown(stage, page), "a. |3-3");
}

TEST(EdStage, AMillionItemsAreCappedAndAcceptedAtEveryCaret) {
    EdPage page = ed_completion_page("pri\npri\nxri");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    ed_select(stage, page, {{7, 7}, {11, 11}, {3, 3}});
    stage.clear_notes();
    ed_with(stage, page, [](const Ed& ed) { ed.show_completions(); });
    const auto requests = ed_notes(stage, "completionRequest");
    ASSERT_EQ(requests.size(), 1u);
    std::vector<completion::EditorCompletionItem> items(1000000, ed_item("zzz"));
    items[5] = ed_item("print");
    size_t kept = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.present_completions(ed_request_id(requests[0]), std::move(items), false);
        kept = ed.completion.read([](const controller::CompletionState& c) { return c.menu ? c.menu->items.size() : 0; });
        ed.accept_completion(std::nullopt);
    });
    EXPECT_EQ(kept, completion::MAX_ITEMS);
    EXPECT_EQ(ed_shown(stage, page).substr(0, 16), "print\nprint\nxri|");
}

}  // namespace
}  // namespace kiv_base::editor::testing

namespace kiv_base::editor::testing {
namespace {

EdPage ed_inline_page(double delay) {
    EdPage page;
    page.props = [delay](EditorProps& p) {
        p.completion = Prop<bool>(true);
        p.inline_completion_delay = Prop<double>(delay);
    };
    return page;
}

TEST(EdStage, AGhostTextIsRequestedAfterTheDelayAndTakenWithTab) {
    EdPage page = ed_inline_page(300);
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("a"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(200)));
    EXPECT_TRUE(ed_notes(stage, "inlineCompletionRequest").empty());
    // Typing moves the deadline.
    ASSERT_TRUE(stage.type("b"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(200)));
    EXPECT_TRUE(ed_notes(stage, "inlineCompletionRequest").empty());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(150)));
    const auto requests = ed_notes(stage, "inlineCompletionRequest");
    ASSERT_EQ(requests.size(), 1u);
    const uint32_t id = ed_request_id(requests[0]);
    EXPECT_NE(id, 0u);
    // Hide the popup the typing opened; a ghost for another id is not shown.
    bool shown = true;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.hide_completions();
        ed.present_inline_completion(id + 1, "zz");
        shown = ed.inline_shown.get_untracked();
    });
    EXPECT_FALSE(shown);
    ed_with(stage, page, [&](const Ed& ed) {
        ed.present_inline_completion(id, "cd");
        shown = ed.inline_shown.get_untracked();
    });
    EXPECT_TRUE(shown);
    ASSERT_TRUE(stage.key(key::TAB));
    EXPECT_EQ(ed_shown(stage, page), "abcd|4-4");
    ed_with(stage, page, [&](const Ed& ed) { shown = ed.inline_shown.get_untracked(); });
    EXPECT_FALSE(shown);
}

TEST(EdStage, HugeInlineDelaysAreClampedToADay) {
    for (const double delay : {std::numeric_limits<double>::infinity(), 1e300, std::nan("")}) {
        EdPage page = ed_inline_page(delay);
        WidgetStage stage(page.build(), {.width = 420, .height = 220});
        ASSERT_TRUE(ed_ready(stage, page));
        stage.clear_notes();
        ASSERT_TRUE(stage.type("a"));
        ed_with(stage, page, [](const Ed& ed) { ed.hide_completions(); });
        ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(60000)));
        const size_t early = ed_notes(stage, "inlineCompletionRequest").size();
        // NaN counts as no delay; the others wait their day.
        EXPECT_EQ(early, std::isnan(delay) ? 1u : 0u) << delay;
        if (std::isnan(delay)) continue;
        ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(86400000)));
        EXPECT_EQ(ed_notes(stage, "inlineCompletionRequest").size(), 1u) << delay;
    }
}

}  // namespace
}  // namespace kiv_base::editor::testing

namespace kiv_base::editor::testing {
namespace {

TEST(EdStage, CommandsThatRunControllerOperations) {
    EdPage page = ed_page("foo bar\n  baz qux");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    const auto selection = [&] {
        const std::string shown = ed_shown(stage, page);
        return shown.substr(shown.find('|') + 1);
    };
    ed_select(stage, page, {{5, 5}});
    // Expanding grows to the word, shrinking comes back.
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::ExpandSelection); });
    EXPECT_EQ(selection(), "4-7");
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::ShrinkSelection); });
    EXPECT_EQ(selection(), "5-5");
    // The selection history steps back and forth.
    ed_select(stage, page, {{0, 3}});
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::UndoSelection); });
    EXPECT_EQ(selection(), "5-5");
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::RedoSelection); });
    EXPECT_EQ(selection(), "0-3");
    // Find with the selection: the selected text, the word at a caret, nothing in white space.
    stage.clear_notes();
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::FindWithSelection); });
    ed_select(stage, page, {{15, 15}});
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::FindWithSelection); });
    ed_select(stage, page, {{9, 9}});
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::FindWithSelection); });
    EXPECT_EQ(ed_notes(stage, "findWithSelection"), (EdNotes{"findWithSelection foo", "findWithSelection qux"}));
    // A line number press past the last row names the last line; a context menu names its position.
    stage.clear_notes();
    ed_with(stage, page, [](const Ed& ed) {
        ed.line_number_press(0);
        ed.line_number_press(99);
        ed.context_menu(0, 25, 50, 60);
    });
    EXPECT_EQ(ed_notes(stage, "lineNumberPress"), (EdNotes{"lineNumberPress 0", "lineNumberPress 1"}));
    EXPECT_EQ(ed_notes(stage, "contextMenu"), (EdNotes{"contextMenu 1:0"}));
    // Cut with a caret takes its line; the text goes to the clipboard.
    ed_select(stage, page, {{1, 1}});
    ASSERT_TRUE(stage.key(key::X, mod::CONTROL));
    EXPECT_EQ(ed_shown(stage, page).substr(0, 10), "  baz qux|");
    const auto cut = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::string(cut->begin(), cut->end()), "foo bar\n");
}

}  // namespace
}  // namespace kiv_base::editor::testing

namespace kiv_base::editor::testing {
namespace {

TEST(EdStage, DefinitionsAndCodeActionsAreRequestedAndLinksShown) {
    EdPage page = ed_page("alpha + beta");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    float advance = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        advance = ed.with_state([](const State& st) { return (*st.display.metrics().measure())("a"); });
    });
    const Ed::Mods link{.control = true};
    stage.clear_notes();
    // Over punctuation nothing; over a word one request, the same word again nothing more.
    ed_with(stage, page, [&](const Ed& ed) {
        ed.definition_hover(link, 6.5f * advance, 5);
        ed.definition_hover(link, 1.5f * advance, 5);
        ed.definition_hover(link, 2.5f * advance, 5);
    });
    auto requests = ed_notes(stage, "definitionRequest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"trigger\":\"hover\""), std::string::npos) << requests[0];
    const uint32_t id = ed_request_id(requests[0]);
    EXPECT_NE(id, 0u);
    std::optional<std::pair<uint64_t, uint64_t>> shown;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.present_definition_link(id + 1, {{0, 0}, {0, 5}});
        shown = ed.link.get_untracked();
    });
    EXPECT_FALSE(shown);
    ed_with(stage, page, [&](const Ed& ed) {
        ed.present_definition_link(id, {{0, 5}, {0, 0}});
        shown = ed.link.get_untracked();
    });
    EXPECT_EQ(shown, (std::pair<uint64_t, uint64_t>{0, 5}));
    bool on_link = false;
    ed_with(stage, page, [&](const Ed& ed) { on_link = ed.on_definition_link(link, 1, 1.5f * advance, 5); });
    EXPECT_TRUE(on_link);
    // Releasing the modifier removes the link.
    ed_with(stage, page, [&](const Ed& ed) {
        ed.definition_hover({}, 1.5f * advance, 5);
        shown = ed.link.get_untracked();
    });
    EXPECT_FALSE(shown);
    // F12 asks for the word at the caret; a double press with the modifier asks nothing.
    ed_select(stage, page, {{9, 9}});
    stage.clear_notes();
    ASSERT_TRUE(stage.key(kiv_host::window::key::F12));
    ed_with(stage, page, [&](const Ed& ed) { ed.definition_press(link, 2, 1.5f * advance, 5); });
    requests = ed_notes(stage, "definitionRequest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"trigger\":\"key\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\"end\":{\"line\":0,\"column\":12}"), std::string::npos) << requests[0];
    // Code actions report a backward selection start first, the head as the position.
    ed_select(stage, page, {{5, 1}});
    ed_with(stage, page, [](const Ed& ed) { ed.run_public(EditorCommand::ShowCodeActions); });
    const auto actions = ed_notes(stage, "codeActionRequest");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_NE(actions[0].find("\"position\":{\"line\":0,\"column\":1}"), std::string::npos) << actions[0];
    EXPECT_NE(actions[0].find("\"start\":{\"line\":0,\"column\":1}"), std::string::npos) << actions[0];
}

}  // namespace
}  // namespace kiv_base::editor::testing

namespace kiv_base::editor::testing {
namespace {

// The horizontal 1-point views of the mounted tree: the definition-link underlines.
std::vector<kiv_host::geometry::Rect> ed_link_lines(const WidgetStage& stage) {
    std::vector<kiv_host::geometry::Rect> out;
    for (const auto& v : stage.views())
        if (v.frame.height == 1 && v.frame.width > 1) out.push_back(v.frame);
    return out;
}

TEST(EdStage, AnAnsweredHoverUnderlinesItsRangeUntilTheModifierGoes) {
    EdPage page = ed_page("alpha + beta\nsecond");
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    const auto box = stage.view("editor-text");
    ASSERT_TRUE(box);
    float advance = 0, size = 0, line = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.with_state([&](const State& st) {
            advance = (*st.display.metrics().measure())("a");
            size = st.font.size;
            line = st.font.line_height;
        });
    });
    ASSERT_GT(advance, 0);
    const auto move = [&](float column, uint32_t mods) {
        kiv_host::window::Event e;
        e.type = kiv_host::window::EventType::MouseMoved;
        e.location = {float(box->frame.x) + column * advance, float(box->frame.y) + line / 2};
        e.modifier_flags = mods;
        return stage.app().send(e);
    };
    // The pointer comes onto the text, then the modifier is held.
    ASSERT_TRUE(move(1.5f, 0));
    stage.clear_notes();
    ASSERT_TRUE(move(1.5f, mod::CONTROL));
    const auto requests = ed_notes(stage, "definitionRequest");
    ASSERT_EQ(requests.size(), 1u) << fmt::format("{}", fmt::join(stage.notes(), "; "));
    const uint32_t id = ed_request_id(requests[0]);
    EXPECT_TRUE(ed_link_lines(stage).empty());
    // The answer for "alpha": one line under it, a little below the middle of its row.
    ed_with(stage, page, [&](const Ed& ed) { ed.present_definition_link(id, {{0, 0}, {0, 5}}); });
    const auto lines = ed_link_lines(stage);
    ASSERT_EQ(lines.size(), 1u) << stage.listing();
    EXPECT_NEAR(lines[0].x, box->frame.x, 0.5);
    EXPECT_NEAR(lines[0].width, 5 * advance, 0.5);
    EXPECT_NEAR(lines[0].y, box->frame.y + std::min(0.45f * size + 0.5f * line, line - 1), 0.5);
    // Moving on the link keeps it; letting the modifier go removes it.
    ASSERT_TRUE(move(3.5f, mod::CONTROL));
    EXPECT_EQ(ed_link_lines(stage).size(), 1u);
    EXPECT_EQ(ed_notes(stage, "definitionRequest").size(), 1u);
    ASSERT_TRUE(move(3.5f, 0));
    EXPECT_TRUE(ed_link_lines(stage).empty());
}

}  // namespace
}  // namespace kiv_base::editor::testing

namespace kiv_base::editor::testing {
namespace {

std::vector<kiv_base::testing::WidgetView> ed_views_named(const WidgetStage& stage, std::string_view id) {
    std::vector<kiv_base::testing::WidgetView> out;
    for (const auto& v : stage.views())
        if (v.test_id && *v.test_id == id) out.push_back(v);
    return out;
}

// The texts under a view of the listing, in order.
std::string ed_text_under(const WidgetStage& stage, uint32_t view) {
    const auto views = stage.views();
    std::string out;
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].id != view) continue;
        out = views[i].text;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) out += views[k].text;
    }
    return out;
}

// Types "p" and answers with 25 hits: the first a function with documentation, the second with a
// detail. Returns the line height.
float ed_open_popup(WidgetStage& stage, const EdPage& page) {
    stage.clear_notes();
    EXPECT_TRUE(stage.type("p"));
    const auto requests = ed_notes(stage, "completionRequest");
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return 0;
    const uint32_t id = ed_request_id(requests[0]);
    float line = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        std::vector<completion::EditorCompletionItem> items;
        for (int i = 0; i < 25; ++i) items.push_back(ed_item(fmt::format("p{:02}", i).c_str()));
        items[0].kind = completion::EditorCompletionKind::Function;
        items[0].documentation = kiv_core::element::SharedString("The first one.");
        items[1].detail = kiv_core::element::SharedString("a detail");
        ed.present_completions(id, std::move(items), false);
        line = ed.row_height();
    });
    return line;
}

EdPage ed_popup_page() {
    EdPage page = ed_completion_page("");
    page.height = 400;
    return page;
}

TEST(EdStage, ThePopupListsAWindowOfTheHitsBelowTheQueryAndAPressAcceptsOne) {
    const EdPage page = ed_popup_page();
    WidgetStage stage(page.build(), {.width = 520, .height = 420});
    ASSERT_TRUE(ed_ready(stage, page));
    const float line = ed_open_popup(stage, page);
    const auto lists = ed_views_named(stage, "editor-completion-list");
    ASSERT_EQ(lists.size(), 1u) << stage.listing();
    const auto anchors = ed_views_named(stage, "editor-completion-anchor");
    ASSERT_EQ(anchors.size(), 1u);
    // Ten rows show, under the anchor (one line high at the query's start), two points away.
    EXPECT_NEAR(anchors[0].frame.height, line, 0.5);
    EXPECT_NEAR(lists[0].frame.y, anchors[0].frame.y + line + 2, 1.0);
    EXPECT_NEAR(lists[0].frame.height, 10 * line + 2, 1.0);
    EXPECT_GE(lists[0].frame.width, 160);
    // Of the 25 hits only the window exists: the ten visible and the two after them.
    const auto rows = ed_views_named(stage, "editor-completion-row");
    const auto selected = ed_views_named(stage, "editor-completion-selected");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(rows.size() + selected.size(), 14u);
    // The kind mark, the label, and the documentation beside the list.
    EXPECT_EQ(ed_text_under(stage, selected[0].id), "fnp00");
    const auto docs = ed_views_named(stage, "editor-completion-documentation");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(ed_text_under(stage, docs[0].id), "The first one.");
    EXPECT_GT(docs[0].frame.x, lists[0].frame.x + lists[0].frame.width);
    // The pointer selects the row it rests on; a press accepts it on the way down, and the
    // editor keeps the keyboard.
    std::optional<kiv_base::testing::WidgetView> target;
    for (const auto& r : rows)
        if (ed_text_under(stage, r.id) == "p03") target = r;
    ASSERT_TRUE(target);
    const float x = float(target->frame.x + 20), y = float(target->frame.y + target->frame.height / 2);
    ASSERT_TRUE(stage.hover(x, y));
    const auto hovered = ed_views_named(stage, "editor-completion-selected");
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(ed_text_under(stage, hovered[0].id), "p03");
    EXPECT_TRUE(ed_views_named(stage, "editor-completion-documentation").empty());
    ASSERT_TRUE(stage.press(x, y));
    EXPECT_EQ(ed_shown(stage, page), "p03|3-3");
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_TRUE(ed_views_named(stage, "editor-completion-list").empty());
    bool focused = false;
    ed_with(stage, page, [&](const Ed& ed) { focused = ed.focused.get_untracked(); });
    EXPECT_TRUE(focused);
}

TEST(EdStage, KeyMovesInThePopupScrollItsListAndTheWindowFollows) {
    const EdPage page = ed_popup_page();
    WidgetStage stage(page.build(), {.width = 520, .height = 420});
    ASSERT_TRUE(ed_ready(stage, page));
    const float line = ed_open_popup(stage, page);
    const auto scrolled = [&] {
        float at = 0;
        ed_with(stage, page, [&](const Ed& ed) { at = ed.completion_scroll.get_untracked(); });
        return at;
    };
    const auto selected_text = [&] {
        const auto s = ed_views_named(stage, "editor-completion-selected");
        return s.size() == 1 ? ed_text_under(stage, s[0].id) : std::string("none");
    };
    // Down twelve times: row 12 is the last of the ten shown, so the list scrolled by three rows;
    // the window runs from row 1 (two before the first shown) for fourteen rows.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(selected_text(), "p12");
    EXPECT_FLOAT_EQ(scrolled(), 3 * line);
    EXPECT_EQ(ed_views_named(stage, "editor-completion-row").size() + 1, 14u);
    // Up from the first wraps to the last and the list scrolls to its end.
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(selected_text(), "p24");
    EXPECT_FLOAT_EQ(scrolled(), 15 * line);
    // Down from the last wraps to the first and the list scrolls to the top.
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(selected_text(), "fnp00");
    EXPECT_FLOAT_EQ(scrolled(), 0);
    // Escape closes it.
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_TRUE(ed_views_named(stage, "editor-completion-list").empty());
}

TEST(EdStage, APressOutsideThePopupClosesIt) {
    EdPage page = ed_completion_page("");
    page.height = 400;
    WidgetStage stage(page.build(), {.width = 520, .height = 420});
    ASSERT_TRUE(ed_ready(stage, page));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("p"));
    const uint32_t id = ed_request_id(ed_notes(stage, "completionRequest").at(0));
    ed_with(stage, page, [&](const Ed& ed) { ed.present_completions(id, {ed_item("pop"), ed_item("print")}, false); });
    const auto lists = ed_views_named(stage, "editor-completion-list");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(ed_views_named(stage, "editor-completion-row").size() + 1, 2u);
    ASSERT_TRUE(stage.press(500, 400));
    ASSERT_TRUE(stage.release(500, 400));
    EXPECT_TRUE(ed_views_named(stage, "editor-completion-list").empty());
    EXPECT_EQ(ed_shown(stage, page).substr(0, 2), "p|");
}

TEST(EdStage, AMultiLineGhostCoversTheRestOfTheLineAndContinuesBelow) {
    EdPage page = ed_inline_page(100);
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    ASSERT_TRUE(stage.type("ab"));
    ASSERT_TRUE(stage.key(key::LEFT));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("x"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(150)));
    const auto requests = ed_notes(stage, "inlineCompletionRequest");
    ASSERT_EQ(requests.size(), 1u);
    const uint32_t id = ed_request_id(requests[0]);
    float advance = 0, line = 0;
    ed_with(stage, page, [&](const Ed& ed) {
        ed.hide_completions();
        ed.present_inline_completion(id, "yz\nnext");
        advance = ed.with_state([](const State& st) { return (*st.display.metrics().measure())("a"); });
        line = ed.row_height();
    });
    const auto box = stage.view("editor-text");
    ASSERT_TRUE(box);
    const auto first = ed_views_named(stage, "editor-ghost");
    const auto rest = ed_views_named(stage, "editor-ghost-rest");
    ASSERT_EQ(first.size(), 1u) << stage.listing();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(first[0].text, "yz");
    EXPECT_NEAR(first[0].frame.x, box->frame.x + 2 * advance, 0.5);
    EXPECT_NEAR(first[0].frame.y, box->frame.y, 0.5);
    EXPECT_EQ(rest[0].text, "next");
    EXPECT_NEAR(rest[0].frame.x, box->frame.x, 0.5);
    EXPECT_NEAR(rest[0].frame.y, box->frame.y + line, 0.5);
    // Escape hides it.
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_TRUE(ed_views_named(stage, "editor-ghost").empty());
}

}  // namespace
}  // namespace kiv_base::editor::testing

// Touch selection on a phone: taps, double taps and long presses on the text area, the two
// selection handles and the edit menu the "contextMenu" report places.
namespace kiv_base::editor::testing {
namespace {

using kiv_core::time::Duration;

struct EdTouch {
    WidgetStage& stage;
    const EdPage& page;
    float left = 0;
    float top = 0;
    float line = 0;

    // The page point just right of an offset's caret, in the middle of its row.
    std::pair<float, float> at(uint64_t offset, float dx = 1) const {
        std::pair<float, float> p;
        ed_with(stage, page, [&](const Ed& ed) {
            ed.with_state([&](const State& st) {
                const auto [row, x] = st.display.locate(st.buffer, offset);
                p = {left + x + dx, top + float(row) * line + line / 2};
            });
        });
        return p;
    }
    float x_of(uint64_t offset) const { return at(offset, 0).first - left; }
    bool finger(kiv_host::window::EventType type, float x, float y) const {
        kiv_host::window::Event event;
        event.type = type;
        event.location = {x, y};
        event.click_count = type == kiv_host::window::EventType::LeftMouseDragged ? 0 : 1;
        event.pressed_buttons = type == kiv_host::window::EventType::LeftMouseUp ? 0 : 1;
        event.pointer_type = kiv_host::window::PointerType::Touch;
        return stage.app().send(event);
    }
    bool tap(std::pair<float, float> p) const {
        return finger(kiv_host::window::EventType::LeftMouseDown, p.first, p.second) &&
               finger(kiv_host::window::EventType::LeftMouseUp, p.first, p.second);
    }
    bool wait(int64_t ms) const { return stage.app().advance(Duration::from_millis(ms)); }
};

EdTouch ed_touch(WidgetStage& stage, const EdPage& page) {
    EdTouch t{stage, page};
    const auto box = stage.view("editor-text");
    if (box) {
        t.left = float(box->frame.x);
        t.top = float(box->frame.y);
    }
    ed_with(stage, page, [&](const Ed& ed) { t.line = ed.row_height(); });
    return t;
}

kiv_base::testing::WidgetStageOptions ed_phone() {
    return {.width = 420, .height = 220, .os = kiv_core::platform::OsKind::Ios, .idiom = kiv_core::platform::Idiom::Phone};
}

EdPage ed_touch_page() {
    EdPage page = ed_page("alpha beta  gamma\nsecond line");
    return page;
}

TEST(EdTouchStage, TwoNearTapsSelectTheWordAndTheMenuStandsOverIt) {
    const EdPage page = ed_touch_page();
    WidgetStage stage(page.build(), ed_phone());
    ASSERT_TRUE(ed_ready(stage, page));
    const EdTouch t = ed_touch(stage, page);
    ASSERT_GT(t.line, 0);
    stage.clear_notes();
    ASSERT_TRUE(t.tap(t.at(7)));
    ASSERT_TRUE(t.wait(200));
    auto second = t.at(7);
    second.first += 10;
    ASSERT_TRUE(t.tap(second));
    EXPECT_EQ(ed_shown(stage, page), "alpha beta  gamma\nsecond line|6-10");
    const auto menus = ed_notes(stage, "contextMenu");
    ASSERT_EQ(menus.size(), 1u) << fmt::format("{}", fmt::join(stage.notes(), "; "));
    const float x6 = t.x_of(6), x10 = t.x_of(10);
    EXPECT_EQ(menus[0], fmt::format("contextMenu 0:10 at {:g},{:g} box {:g},{:g} {:g}x{:g}", t.left + x6 + (x10 - x6) / 2,
                                    t.top, t.left + x6, t.top, x10 - x6, t.line));
    // The handles bracket the word: the start one's knob above its row, the end one's below.
    const auto start = stage.view("editor-handle-start");
    const auto end = stage.view("editor-handle-end");
    ASSERT_TRUE(start && end) << stage.listing();
    EXPECT_NEAR(start->frame.x, t.left + x6 - 16, 0.5);
    EXPECT_NEAR(start->frame.y, t.top - 16, 0.5);
    EXPECT_NEAR(start->frame.width, 32, 0.01);
    EXPECT_NEAR(start->frame.height, t.line + 16, 0.5);
    EXPECT_NEAR(end->frame.x, t.left + x10 - 16, 0.5);
    EXPECT_NEAR(end->frame.y, t.top, 0.5);
    // Typing replaces the selection: the touch selection is gone with its handles.
    ASSERT_TRUE(stage.type("x"));
    EXPECT_FALSE(stage.view("editor-handle-start"));
    EXPECT_FALSE(stage.view("editor-handle-end"));
}

TEST(EdTouchStage, TapsTooLateOrTooFarApartPlaceTheCaretEachTime) {
    struct Row {
        const char* what;
        int64_t gap_ms;
        float apart;
    };
    const Row rows[] = {{"400 ms apart", 400, 0}, {"30 points apart", 100, 30}};
    for (const Row& row : rows) {
        const EdPage page = ed_touch_page();
        WidgetStage stage(page.build(), ed_phone());
        ASSERT_TRUE(ed_ready(stage, page));
        const EdTouch t = ed_touch(stage, page);
        stage.clear_notes();
        ASSERT_TRUE(t.tap(t.at(1)));
        ASSERT_TRUE(t.wait(row.gap_ms));
        auto second = t.at(1);
        second.first += row.apart;
        ASSERT_TRUE(t.tap(second));
        EXPECT_TRUE(ed_notes(stage, "contextMenu").empty()) << row.what;
        const std::string shown = ed_shown(stage, page);
        const auto bar = shown.rfind('|');
        ASSERT_NE(bar, std::string::npos);
        const std::string sel = shown.substr(bar + 1);
        EXPECT_EQ(sel.substr(0, sel.find('-')), sel.substr(sel.find('-') + 1)) << row.what << ": a caret, " << shown;
        EXPECT_FALSE(stage.view("editor-handle-start")) << row.what;
    }
}

TEST(EdTouchStage, DraggingTheEndHandleMovesThatEndAndTheReleaseReopensTheMenu) {
    const EdPage page = ed_touch_page();
    WidgetStage stage(page.build(), ed_phone());
    ASSERT_TRUE(ed_ready(stage, page));
    const EdTouch t = ed_touch(stage, page);
    ASSERT_TRUE(t.tap(t.at(7)));
    ASSERT_TRUE(t.tap(t.at(7)));
    ASSERT_EQ(ed_shown(stage, page), "alpha beta  gamma\nsecond line|6-10");
    const auto end = stage.view("editor-handle-end");
    ASSERT_TRUE(end) << stage.listing();
    stage.clear_notes();
    // The knob below the row, pulled down one row and right to "line": the selection follows the
    // end's own place, not where the finger touched it.
    const float gx = float(end->frame.x + 16), gy = float(end->frame.y + end->frame.height - 8);
    const auto target = t.at(25, 0);
    const float to_x = gx + (target.first - (t.left + t.x_of(10)));
    const float to_y = gy + t.line;
    using kiv_host::window::EventType;
    ASSERT_TRUE(t.finger(EventType::LeftMouseDown, gx, gy));
    ASSERT_TRUE(t.wait(16));
    ASSERT_TRUE(t.finger(EventType::LeftMouseDragged, gx + 4, gy + 4));
    ASSERT_TRUE(t.wait(16));
    ASSERT_TRUE(t.finger(EventType::LeftMouseDragged, to_x, to_y));
    EXPECT_EQ(ed_shown(stage, page), "alpha beta  gamma\nsecond line|6-25");
    EXPECT_TRUE(ed_notes(stage, "contextMenu").empty());
    ASSERT_TRUE(t.finger(EventType::LeftMouseUp, to_x, to_y));
    const auto menus = ed_notes(stage, "contextMenu");
    ASSERT_EQ(menus.size(), 1u) << fmt::format("{}", fmt::join(stage.notes(), "; "));
    EXPECT_TRUE(menus[0].starts_with("contextMenu 1:7 at ")) << menus[0];
    // Dragged back onto the fixed start: the selection stays as it was.
    const auto moved = stage.view("editor-handle-end");
    ASSERT_TRUE(moved);
    const float mx = float(moved->frame.x + 16), my = float(moved->frame.y + moved->frame.height - 8);
    ASSERT_TRUE(t.finger(EventType::LeftMouseDown, mx, my));
    ASSERT_TRUE(t.wait(16));
    ASSERT_TRUE(t.finger(EventType::LeftMouseDragged, mx + 4, my));
    ASSERT_TRUE(t.wait(16));
    ASSERT_TRUE(t.finger(EventType::LeftMouseDragged, mx - (t.x_of(25) - t.x_of(6)), my - t.line));
    ASSERT_TRUE(t.finger(EventType::LeftMouseUp, mx - (t.x_of(25) - t.x_of(6)), my - t.line));
    const std::string shown = ed_shown(stage, page);
    EXPECT_NE(shown.substr(shown.rfind('|') + 1), "6-6") << shown;
}

// A tap on a handle is the handle's: one menu, opened by its release, the selection kept.
TEST(EdTouchStage, ATapOnAHandleOpensTheMenuOnce) {
    const EdPage page = ed_touch_page();
    WidgetStage stage(page.build(), ed_phone());
    ASSERT_TRUE(ed_ready(stage, page));
    const EdTouch t = ed_touch(stage, page);
    ASSERT_TRUE(t.tap(t.at(7)));
    ASSERT_TRUE(t.tap(t.at(7)));
    ASSERT_EQ(ed_shown(stage, page), "alpha beta  gamma\nsecond line|6-10");
    const auto end = stage.view("editor-handle-end");
    ASSERT_TRUE(end) << stage.listing();
    ASSERT_TRUE(t.wait(400));
    stage.clear_notes();
    ASSERT_TRUE(t.tap({float(end->frame.x + 16), float(end->frame.y + end->frame.height - 8)}));
    EXPECT_EQ(ed_notes(stage, "contextMenu").size(), 1u) << fmt::format("{}", fmt::join(stage.notes(), "; "));
    EXPECT_EQ(ed_shown(stage, page), "alpha beta  gamma\nsecond line|6-10");
}

TEST(EdTouchStage, ALongPressSelectsTheWordUnderTheFingerAndOpensTheMenu) {
    const EdPage page = ed_touch_page();
    WidgetStage stage(page.build(), ed_phone());
    ASSERT_TRUE(ed_ready(stage, page));
    const EdTouch t = ed_touch(stage, page);
    stage.clear_notes();
    using kiv_host::window::EventType;
    const auto on = t.at(14);
    ASSERT_TRUE(t.finger(EventType::LeftMouseDown, on.first, on.second));
    ASSERT_TRUE(t.wait(600));
    ASSERT_TRUE(t.finger(EventType::LeftMouseUp, on.first, on.second));
    EXPECT_EQ(ed_shown(stage, page), "alpha beta  gamma\nsecond line|12-17");
    ASSERT_EQ(ed_notes(stage, "contextMenu").size(), 1u) << fmt::format("{}", fmt::join(stage.notes(), "; "));
}

TEST(EdTouchStage, ADoubleTapOnSpaceLeavesACaretWithAMenuOneLineHigh) {
    const EdPage page = ed_touch_page();
    WidgetStage stage(page.build(), ed_phone());
    ASSERT_TRUE(ed_ready(stage, page));
    const EdTouch t = ed_touch(stage, page);
    stage.clear_notes();
    // Between "beta" and "gamma" there are two spaces: a double tap there selects nothing.
    ASSERT_TRUE(t.tap(t.at(11, 0)));
    ASSERT_TRUE(t.tap(t.at(11, 0)));
    const std::string shown = ed_shown(stage, page);
    const std::string sel = shown.substr(shown.rfind('|') + 1);
    EXPECT_EQ(sel.substr(0, sel.find('-')), sel.substr(sel.find('-') + 1)) << shown;
    const auto menus = ed_notes(stage, "contextMenu");
    ASSERT_EQ(menus.size(), 1u) << fmt::format("{}", fmt::join(stage.notes(), "; "));
    EXPECT_TRUE(menus[0].ends_with(fmt::format(" 0x{:g}", t.line))) << menus[0];
    EXPECT_FALSE(stage.view("editor-handle-start")) << "a caret shows no handles";
}

}  // namespace
}  // namespace kiv_base::editor::testing
