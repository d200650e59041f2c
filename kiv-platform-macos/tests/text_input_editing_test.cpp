// Native text inputs mounted in a headless window: the user's typing, pasting, commands and
// input-method compositions are played through the host's editor, and the engine events the input
// posts are compared with short listings.

#include "kiv-platform-macos/text_input/state.h"

#include "kiv-core/mount/records.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/responder.h"
#include "surface_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_host::headless::HeadlessEditor;
namespace item = kiv_core::mount::item;

constexpr std::initializer_list<EventKind> EDITING = {
    EventKind::ChangeText,   EventKind::SubmitEditing,     EventKind::Focus,     EventKind::Blur,
    EventKind::KeyPress,     EventKind::SelectionChange,   EventKind::CompositionChange,
    EventKind::Paste};

std::string payload_text(const EventPayload& p) {
    if (auto* t = p.get_if<kiv_core::ops::payload::TextInput>()) return fmt::format(" \"{}\" #{}", t->text, t->revision);
    if (auto* paste = p.get_if<kiv_core::ops::payload::Paste>()) return fmt::format(" \"{}\"", paste->event->text);
    if (p.get_if<kiv_core::ops::payload::Empty>()) return "";
    std::string text = kiv_core::ops::debug_text(p);
    return " " + text.substr(text.find('{'));
}

class TextInputTest : public ::testing::Test {
protected:
    // Mounts an input node with that id, frame and configuration, listening to the editing events.
    std::shared_ptr<view::KivView> mount(uint32_t id, kiv_core::mount::InputConfig config = {},
                                         kiv_core::mount::FrameRect frame = {10, 20, 200, 40}) {
        kiv_core::mount::EventSet events;
        for (auto k : EDITING) events.set(k, true);
        surface->apply({{item::Create{id, uint8_t(view::ViewKind::Input), kiv_core::ops::Tag::Input},
                         item::Insert{std::nullopt, 1, id}, item::Frame{frame.x, frame.y, frame.width, frame.height, id},
                         item::Listeners{events, id},
                         item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(config), id}}});
        return surface->view(id);
    }
    void configure(uint32_t id, kiv_core::mount::InputConfig config) {
        surface->apply({{item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(config), id}}});
    }
    void value(uint32_t id, std::string text, uint32_t edits) {
        surface->apply({{item::InputValue{std::move(text), id, edits}}});
    }
    void command(uint32_t id, kiv_core::ops::Command c) { surface->apply({{item::Command{std::move(c), id}}}); }
    std::shared_ptr<text_input::InputState> state(uint32_t id) { return text_input::state_of(*surface->view(id)); }
    HeadlessEditor& editor(uint32_t id = 2) {
        auto host = state(id)->editor.view->host();
        EXPECT_TRUE(host);
        return static_cast<HeadlessEditor&>(*host);
    }
    // The events posted since the last call, one "node kind payload" line each.
    std::vector<std::string> posted() {
        std::vector<std::string> out;
        for (size_t i = 0; i < surface->events.size(); ++i) {
            auto [node, kind] = surface->events[i];
            out.push_back(fmt::format("{} {}{}", node, kiv_core::ops::prop_name(kind), payload_text(surface->payloads[i])));
        }
        surface->events.clear();
        surface->payloads.clear();
        return out;
    }
    std::string text(uint32_t id = 2) { return kiv_host::text::utf8_from_utf16(editor(id).text()); }

    std::shared_ptr<TestSurface> surface = TestSurface::make(400, 300);
};

using Lines = std::vector<std::string>;

TEST_F(TextInputTest, TypingReportsTheKeyThenTheTextThenTheSelection) {
    mount(2);
    command(2, kiv_core::ops::command::Focus{});
    // The caret at 0 is where the engine already believes it is.
    EXPECT_EQ(posted(), (Lines{"2 onFocus"}));
    EXPECT_EQ(surface->states, (std::vector<std::pair<uint32_t, uint16_t>>{{2, 4}}));
    editor().type(u"h");
    editor().type(u"i");
    EXPECT_EQ(posted(), (Lines{"2 onKeyPress {key: \"h\"}", "2 onChangeText \"h\" #1",
                               "2 onSelectionChange {start: 1, end: 1}", "2 onKeyPress {key: \"i\"}",
                               "2 onChangeText \"hi\" #2", "2 onSelectionChange {start: 2, end: 2}"}));
    editor().command("deleteBackward:");
    EXPECT_EQ(posted(), (Lines{"2 onKeyPress {key: \"Backspace\"}", "2 onChangeText \"h\" #3",
                               "2 onSelectionChange {start: 1, end: 1}"}));
}

TEST_F(TextInputTest, ProposedChangesAreFilteredBeforeTheyGoIn) {
    struct Case {
        const char* name;
        bool multiline;
        std::optional<uint32_t> max_length;
        std::u16string before;
        kiv_host::window::TextRange selection;
        std::u16string typed;
        std::string after;
        Lines keys;
    } cases[] = {
        {"line breaks become spaces, CR LF once", false, {}, u"", {0, 0}, u"a\r\nb\nc", "a b c", {"a b c"}},
        {"a multi-line input keeps them", true, {}, u"", {0, 0}, u"a\nb", "a\nb", {"a\nb"}},
        {"a lone newline is Enter", true, {}, u"ab", {2, 0}, u"\n", "ab\n", {"Enter"}},
        {"what passes the length is cut", false, 5, u"abcd", {4, 0}, u"xyz", "abcdx", {"x"}},
        {"a full input takes nothing and reports nothing", false, 5, u"abcde", {5, 0}, u"z", "abcde", {}},
        {"a replaced selection makes room", false, 5, u"abcd", {1, 2}, u"xyz", "axyzd", {"xyz"}},
        {"a character past the basic plane counts two", false, 4, u"ab", {2, 0}, u"\U0001F600x", "ab\U0001F600", {"\U0001F600"}},
        {"and is never split", false, 3, u"ab", {2, 0}, u"\U0001F600", "ab", {}},
    };
    uint32_t id = 2;
    for (const auto& c : cases) {
        kiv_core::mount::InputConfig config;
        config.multiline = c.multiline;
        config.max_length = c.max_length;
        mount(id, config);
        command(id, kiv_core::ops::command::Focus{});
        value(id, kiv_host::text::utf8_from_utf16(c.before), 0);
        editor(id).set_selection(c.selection);
        posted();
        editor(id).type(c.typed);
        EXPECT_EQ(text(id), c.after) << c.name;
        Lines keys;
        for (auto& line : posted())
            if (line.find("onKeyPress") != std::string::npos) keys.push_back(line);
        Lines want;
        for (auto k : c.keys) {
            for (size_t at = k.find('\n'); at != std::string::npos; at = k.find('\n', at)) k.replace(at, 1, "\\n");
            want.push_back(fmt::format("{} onKeyPress {{key: \"{}\"}}", id, k));
        }
        EXPECT_EQ(keys, want) << c.name;
        ++id;
    }
}

TEST_F(TextInputTest, FilteredTextIsReportedOnceAsTheUsersChange) {
    kiv_core::mount::InputConfig config;
    config.max_length = 3;
    mount(2, config);
    command(2, kiv_core::ops::command::Focus{});
    posted();
    editor().paste(u"abcdef");
    EXPECT_EQ(posted(), (Lines{"2 onPaste \"\"", "2 onKeyPress {key: \"abc\"}", "2 onChangeText \"abc\" #1",
                               "2 onSelectionChange {start: 3, end: 3}"}));
}

TEST_F(TextInputTest, EngineValuesFollowTheRevisionAndKeepTheCaret) {
    struct Case {
        const char* name;
        std::string value;
        uint32_t edits;
        uint32_t caret;
        std::string text;
        uint32_t caret_after;
    } cases[] = {
        // The user has typed "abc" (revision 3) with the caret at `caret`.
        {"an older value is ignored", "zz", 2, 1, "abc", 1},
        {"a caret inside the old and new text stays", "abXYZc", 3, 1, "abXYZc", 1},
        {"a caret at the old end goes to the new end", "abcdef", 3, 3, "abcdef", 6},
        {"a caret past the new text goes to its end", "a", 4, 2, "a", 1},
    };
    uint32_t id = 2;
    for (const auto& c : cases) {
        mount(id);
        command(id, kiv_core::ops::command::Focus{});
        for (char16_t ch : std::u16string(u"abc")) editor(id).type(std::u16string(1, ch));
        editor(id).set_selection({c.caret, 0});
        posted();
        value(id, c.value, c.edits);
        EXPECT_EQ(text(id), c.text) << c.name;
        EXPECT_EQ(editor(id).selection().start, c.caret_after) << c.name;
        // The engine's own write is no change of the user's.
        for (auto& line : posted()) EXPECT_EQ(line.find("onChangeText"), std::string::npos) << c.name << ": " << line;
        ++id;
    }
}

TEST_F(TextInputTest, ACompositionIsReportedUntilCommitted) {
    mount(2);
    command(2, kiv_core::ops::command::Focus{});
    posted();
    editor().compose(u"k");
    editor().compose(u"ka");
    editor().type(u"\u304B");
    EXPECT_EQ(posted(), (Lines{"2 onCompositionChange {composing: true, text: \"k\"}", "2 onChangeText \"k\" #1",
                               "2 onSelectionChange {start: 1, end: 1}",
                               "2 onCompositionChange {composing: true, text: \"ka\"}", "2 onChangeText \"ka\" #2",
                               "2 onSelectionChange {start: 2, end: 2}",
                               "2 onKeyPress {key: \"\u304B\"}", "2 onChangeText \"\u304B\" #3",
                               "2 onCompositionChange {composing: false, text: \"\"}",
                               "2 onSelectionChange {start: 1, end: 1}"}));
}

TEST_F(TextInputTest, ACancelledCompositionLeavesNothing) {
    mount(2);
    command(2, kiv_core::ops::command::Focus{});
    editor().type(u"a");
    posted();
    editor().compose(u"k");
    editor().compose(u"");
    EXPECT_EQ(text(), "a");
    EXPECT_EQ(posted(), (Lines{"2 onCompositionChange {composing: true, text: \"k\"}", "2 onChangeText \"ak\" #2",
                               "2 onSelectionChange {start: 2, end: 2}", "2 onChangeText \"a\" #3",
                               "2 onCompositionChange {composing: false, text: \"\"}",
                               "2 onSelectionChange {start: 1, end: 1}"}));
}

TEST_F(TextInputTest, AValueSentDuringACompositionWaitsForItsEnd) {
    struct Case {
        const char* name;
        std::u16string composed_after;  // what the user composes after the engine sent its value
        std::string text;
    } cases[] = {
        {"applied when the composition ends", u"", "engine"},
        {"dropped when the user changed the text after the value was made", u"ka", "ka"},
    };
    uint32_t id = 2;
    for (const auto& c : cases) {
        mount(id);
        command(id, kiv_core::ops::command::Focus{});
        editor(id).compose(u"k");  // revision 1
        value(id, "engine", 1);
        EXPECT_EQ(text(id), "k") << c.name << ": the composition is left alone";
        if (!c.composed_after.empty()) editor(id).compose(c.composed_after);
        editor(id).command("insertNewline:");  // ends the composition
        EXPECT_EQ(text(id), c.text) << c.name;
        EXPECT_FALSE(state(id)->deferred_value) << c.name;
        ++id;
    }
}

TEST_F(TextInputTest, EditingCommandsSubmitBlurOrInsert) {
    using kiv_core::ops::SubmitBehavior;
    struct Case {
        const char* name;
        bool multiline;
        std::optional<uint8_t> submit;
        std::string command;
        Lines events;
        std::string text;
    } cases[] = {
        {"Enter submits a field and blurs it", false, {}, "insertNewline:",
         {"onKeyPress {key: \"Enter\"}", "onSubmitEditing \"ab\" #2", "onBlur"}, "ab"},
        {"\"submit\" keeps the focus", false, uint8_t(SubmitBehavior::Submit), "insertNewline:",
         {"onKeyPress {key: \"Enter\"}", "onSubmitEditing \"ab\" #2"}, "ab"},
        {"\"newline\" in a field blurs and submits", false, uint8_t(SubmitBehavior::Newline), "insertNewline:",
         {"onKeyPress {key: \"Enter\"}", "onSubmitEditing \"ab\" #2", "onBlur"}, "ab"},
        {"Enter in a multi-line input is a newline", true, {}, "insertNewline:",
         {"onKeyPress {key: \"Enter\"}", "onChangeText \"ab\n\" #3", "onSelectionChange {start: 3, end: 3}"}, "ab\n"},
        {"\"submit\" in a multi-line input submits", true, uint8_t(SubmitBehavior::Submit), "insertNewline:",
         {"onKeyPress {key: \"Enter\"}", "onSubmitEditing \"ab\" #2"}, "ab"},
        {"a line break in a field is ignored", false, {}, "insertLineBreak:", {}, "ab"},
        {"a line break in a multi-line input is a newline", true, uint8_t(SubmitBehavior::Submit), "insertLineBreak:",
         {"onKeyPress {key: \"Enter\"}", "onChangeText \"ab\n\" #3", "onSelectionChange {start: 3, end: 3}"}, "ab\n"},
        {"Escape blurs", false, {}, "cancelOperation:", {"onKeyPress {key: \"Escape\"}", "onBlur"}, "ab"},
    };
    uint32_t id = 2;
    for (const auto& c : cases) {
        kiv_core::mount::InputConfig config;
        config.multiline = c.multiline;
        config.submit_behavior = c.submit;
        mount(id, config);
        command(id, kiv_core::ops::command::Focus{});
        editor(id).type(u"a");
        editor(id).type(u"b");
        posted();
        editor(id).command(c.command);
        Lines want;
        for (auto& e : c.events) want.push_back(fmt::format("{} {}", id, e));
        EXPECT_EQ(posted(), want) << c.name;
        EXPECT_EQ(text(id), c.text) << c.name;
        ++id;
    }
}

TEST_F(TextInputTest, EnterDuringACompositionOnlyCommitsIt) {
    mount(2);
    command(2, kiv_core::ops::command::Focus{});
    editor().compose(u"ka");
    posted();
    EXPECT_TRUE(editor().command("insertNewline:"));
    EXPECT_EQ(text(), "ka");
    EXPECT_FALSE(editor().marked_range());
    EXPECT_EQ(posted(), (Lines{"2 onKeyPress {key: \"ka\"}", "2 onCompositionChange {composing: false, text: \"\"}"}));
}

TEST_F(TextInputTest, BackspaceInAnEmptyInputIsReportedOnlyWhenEditable) {
    struct Case {
        bool editable;
        Lines events;
    } cases[] = {{true, {"2 onKeyPress {key: \"Backspace\"}"}}, {false, {}}};
    for (const auto& c : cases) {
        surface = TestSurface::make(400, 300);
        kiv_core::mount::InputConfig config;
        config.editable = c.editable;
        mount(2, config);
        command(2, kiv_core::ops::command::Focus{});
        posted();
        editor().command("deleteBackward:");
        EXPECT_EQ(posted(), c.events) << c.editable;
    }
}

TEST_F(TextInputTest, PastesAreReportedAndInsertedAsThePasteBehaviourSays) {
    using kiv_core::ops::PasteBehavior;
    struct Case {
        PasteBehavior behavior;
        std::string text;
    } cases[] = {{PasteBehavior::Report, ""}, {PasteBehavior::Insert, "pasted"}};
    uint32_t id = 2;
    for (const auto& c : cases) {
        surface->pasteboard.set_text("pasted");
        kiv_core::mount::InputConfig config;
        config.paste_behavior = uint8_t(c.behavior);
        mount(id, config);
        command(id, kiv_core::ops::command::Focus{});
        posted();
        editor(id).paste(u"pasted");
        auto lines = posted();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), fmt::format("{} onPaste \"pasted\"", id));
        EXPECT_EQ(text(id), c.text);
        ++id;
    }
}

TEST_F(TextInputTest, FocusAppliesAPendingSelectionAndReportsOnlyChanges) {
    mount(2);
    value(2, "hello", 0);
    command(2, kiv_core::ops::command::SetSelection{1, 3});
    posted();
    command(2, kiv_core::ops::command::Focus{});
    EXPECT_EQ(editor().selection(), (kiv_host::window::TextRange{1, 2}));
    EXPECT_EQ(posted(), (Lines{"2 onFocus", "2 onSelectionChange {start: 1, end: 3}"}));
    text_input::Ctx{surface->view(2), state(2)}.focus_changed(true);
    EXPECT_EQ(posted(), Lines{});
    command(2, kiv_core::ops::command::Blur{});
    EXPECT_EQ(posted(), Lines{"2 onBlur"});
    EXPECT_EQ(surface->root->first_responder(), surface->root);
}

// Assistive technology focusing an input starts editing it, as the engine's focus does.
TEST_F(TextInputTest, AccessibilityFocusOnAnInputStartsEditing) {
    mount(2);
    posted();
    surface->apply({{item::Command{kiv_core::ops::command::AccessibilityFocus{}, 2}}});
    EXPECT_TRUE(text_input::editing(*surface));
    EXPECT_TRUE(editor().focused());
    EXPECT_EQ(posted(), Lines{"2 onFocus"});
}

TEST_F(TextInputTest, SwitchingMultilineOrMaskedKeepsTextAndFocus) {
    struct Case {
        bool multiline, masked;
        bool rebuilt;
    } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    uint32_t id = 2;
    for (const auto& c : cases) {
        mount(id);
        command(id, kiv_core::ops::command::Focus{});
        editor(id).type(u"keep");
        auto before = state(id)->editor.view;
        kiv_core::mount::InputConfig config;
        config.multiline = c.multiline;
        config.masked = c.masked;
        configure(id, config);
        EXPECT_EQ(state(id)->editor.view != before, c.rebuilt) << id;
        EXPECT_EQ(editor(id).multi_line(), c.multiline) << id;
        EXPECT_EQ(editor(id).secure(), c.masked) << id;
        EXPECT_EQ(text(id), "keep") << id;
        EXPECT_TRUE(state(id)->editor.focused()) << id;
        EXPECT_TRUE(editor(id).focused()) << id;
        if (c.rebuilt) {
            EXPECT_FALSE(before->host()) << id << ": the old editor left the window";
        }
        ++id;
    }
}

TEST_F(TextInputTest, AnInputTakenOutWhileFocusedKeepsItsTextAndTakesFocusAgain) {
    mount(2);
    command(2, kiv_core::ops::command::Focus{});
    editor().type(u"kept");
    surface->apply({{item::Remove{2}}});
    EXPECT_FALSE(state(2)->editor.view->host());
    surface->apply({{item::Insert{std::nullopt, 1, 2}}});
    posted();
    command(2, kiv_core::ops::command::Focus{});
    EXPECT_EQ(text(), "kept");
    EXPECT_EQ(posted(), Lines{"2 onFocus"});
}

TEST_F(TextInputTest, ABlurWithoutATargetEndsEditingInTheWindow) {
    mount(2);
    command(2, kiv_core::ops::command::Focus{});
    EXPECT_TRUE(text_input::editing(*surface));
    posted();
    surface->apply({{item::Command{kiv_core::ops::command::Blur{}, 0}}});
    EXPECT_FALSE(text_input::editing(*surface));
    EXPECT_FALSE(editor().focused());
    EXPECT_EQ(posted(), Lines{"2 onBlur"});
    EXPECT_EQ(surface->root->first_responder(), surface->root);
}

TEST_F(TextInputTest, TabMovesBetweenInputsAndStopsWhereItStarted) {
    mount(2, {}, {10, 10, 200, 30});
    mount(3, {}, {10, 60, 200, 30});
    command(2, kiv_core::ops::command::Focus{});
    posted();
    EXPECT_TRUE(editor(2).command("insertTab:"));
    EXPECT_TRUE(state(3)->editor.focused());
    EXPECT_FALSE(state(2)->focused);
    EXPECT_EQ(posted(), (Lines{"2 onBlur", "3 onFocus"}));
    EXPECT_TRUE(editor(3).command("insertTab:"));  // wraps round to the first
    EXPECT_TRUE(state(2)->editor.focused());

    // A lone input has nowhere to go.
    surface = TestSurface::make(400, 300);
    mount(2);
    command(2, kiv_core::ops::command::Focus{});
    EXPECT_FALSE(text_input::tab(*surface, *state(2)->editor.view, false));
    EXPECT_TRUE(state(2)->editor.focused());
}

TEST_F(TextInputTest, TabReachesPressableViewsAndBacktabComesBack) {
    kiv_core::mount::EventSet press;
    press.set(EventKind::Press, true);
    press.set(EventKind::Focus, true);
    press.set(EventKind::Blur, true);
    mount(2, {}, {10, 10, 200, 30});
    surface->apply({{item::Create{3, uint8_t(view::ViewKind::View), kiv_core::ops::Tag::View},
                     item::Insert{std::nullopt, 1, 3}, item::Frame{10, 60, 80, 30, 3}, item::Listeners{press, 3}}});
    command(2, kiv_core::ops::command::Focus{});
    posted();
    EXPECT_TRUE(editor(2).command("insertTab:"));
    EXPECT_EQ(surface->root->first_responder(), surface->view(3));
    EXPECT_EQ(posted(), (Lines{"2 onBlur", "3 onFocus"}));
    // Back from the button: the input is the view before it.
    EXPECT_TRUE(text_input::tab(*surface, *surface->view(3), true));
    EXPECT_TRUE(state(2)->editor.focused());
    EXPECT_EQ(posted(), (Lines{"3 onBlur", "2 onFocus"}));
    EXPECT_EQ(surface->view(3)->state().state_bits & view::FOCUSED, 0);
}

TEST_F(TextInputTest, MultiLineScrollPositionIsReported) {
    kiv_core::mount::InputConfig config;
    config.multiline = true;
    mount(2, config, {0, 0, 200, 35});
    state(2)->config.scroll_reports = true;
    value(2, "1\n2\n3\n4\n5\n6", 0);  // six lines of 17.5 points
    surface->input_scrolls.clear();
    text_input::scroll_to(*surface->view(2), false, 1000);
    ASSERT_FALSE(surface->input_scrolls.empty());
    EXPECT_EQ(surface->input_scrolls.back().second, (std::array<float, 6>{0, 70, 200, 105, 200, 35}));
    text_input::scroll_to(*surface->view(2), false, -5);
    EXPECT_EQ(surface->input_scrolls.back().second[1], 0);
}

TEST_F(TextInputTest, TheEditorFollowsItsScrolledContent) {
    surface->apply({{item::Create{5, uint8_t(view::ViewKind::Scroll)}, item::Insert{std::nullopt, 1, 5},
                     item::Frame{0, 0, 300, 200, 5}, item::ScrollContent{300, 1000, 5}}});
    mount(2);
    surface->apply({{item::Insert{std::nullopt, 5, 2}}});
    const double before = editor(2).frame().y;
    scroll::scroll_by(surface.get(), *surface->view(5), 0, 30);
    EXPECT_DOUBLE_EQ(editor(2).frame().y, before - 30);
    scroll::scroll_to(surface.get(), *surface->view(5), std::array<double, 2>{0, 0}, false);
    EXPECT_DOUBLE_EQ(editor(2).frame().y, before);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
