// The code editor on a real desktop (a private X server): the `Editor` component behind a Qt window,
// its hidden input the desktop's own editor widget, the input method's steps sent to that widget as
// Qt hands them. A composition shows underlined at the caret without touching the text, reaches the
// text once when committed, leaves nothing when given up, and ends with its text applied once when
// the user switches to another window in the middle of it. autoFocus gives the hidden input the
// keyboard once the editor shows.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/desktop_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/window/host_window.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_base::testing::DesktopStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using QtEdLines = std::vector<std::string>;
namespace builder = kiv_core::element::builder;

// An editor of `text` (focused once shown with `auto_focus`), 320 × 60 points, its changes, focus and blur noted.
kiv_base::testing::WidgetStage::Build qt_ed_page(std::string text, bool auto_focus = false) {
    return [text, auto_focus](const kiv_base::testing::Notes& notes) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        props.language = Prop<std::optional<SharedString>>(SharedString("rust"));
        props.auto_focus = Prop<bool>(auto_focus);
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[320px] h-[60px]"))
            .on_event(builder::Listener<EditorEvent>::of_event([notes](const EditorEvent& e) {
                if (e.kind == EditorEvent::Kind::Change) return notes.add("change " + e.value());
                if (e.kind == EditorEvent::Kind::Focus || e.kind == EditorEvent::Kind::Blur) notes.add(std::string(e.name()));
            }))
            .into_element();
    };
}

// Runs `body` on the engine thread with the controller of the stage's one editor.
bool qt_ed_with(DesktopStage& stage, const std::function<void(const controller::Ed&)>& body) {
    bool found = false;
    stage.on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances)
            kiv_core::element::reactive::call_api(id, [&](const kiv_core::element::reactive::Value& api) {
                if (found || !api || !api.holds<EditorApi>()) return false;
                body(*api.shared<EditorApi>().ed);
                found = true;
                return true;
            });
    });
    return found;
}

// What the editor holds: its text and the main caret ("text|head"), "composing" while the input
// method composes, and the marked text when the editor shows one.
std::string qt_ed_state(DesktopStage& stage) {
    std::string out = "(no editor)";
    qt_ed_with(stage, [&](const controller::Ed& ed) {
        ed.with_state([&](const State& st) {
            out = fmt::format("{}|{}", st.buffer.text(), st.selections.main().head);
            if (st.marked) out += " marked " + *st.marked;
        });
        if (ed.sink.read([](const controller::Sink& s) { return s.composing; })) out += " composing";
    });
    return out;
}

// The stage's editor, started, clicked (the caret at the end of its text), with the keyboard focus
// in its hidden input.
bool qt_ed_ready(DesktopStage& stage) {
    if (!stage.started() || !stage.click("editor-text")) return false;
    if (!kiv_host::qt::testing::pump_until([&] { return stage.editor_has_focus(); })) return false;
    return stage.settle();
}

std::vector<std::string> qt_ed_texts(const DesktopStage& stage) {
    std::vector<std::string> out;
    for (const auto& v : stage.views())
        if (!v.text.empty()) out.push_back(v.text);
    return out;
}

TEST(EditorOnQt, MarkedTextShowsUnderlinedAndReachesTheTextOnceAtTheCommit) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    DesktopStage stage(qt_ed_page("let a = 1;"), {.width = 360, .height = 100});
    ASSERT_TRUE(qt_ed_ready(stage));
    stage.clear_notes();
    ASSERT_TRUE(stage.compose("n"));
    ASSERT_TRUE(stage.compose("ni"));
    // Shown at the caret, over the rest of its row, while the text stays as it was.
    EXPECT_EQ(qt_ed_state(stage), "let a = 1;|10 marked ni composing");
    const auto texts = qt_ed_texts(stage);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ni"), texts.end()) << fmt::format("{}", fmt::join(texts, " / "));
    EXPECT_TRUE(stage.take_notes().empty());
    const auto m = stage.matches("editor_qt_composition");
    EXPECT_TRUE(m) << m.message;
    // The commit: one change, the marked text gone.
    ASSERT_TRUE(stage.compose("", "\u4f60"));
    EXPECT_EQ(qt_ed_state(stage), "let a = 1;\u4f60|13");
    EXPECT_EQ(stage.take_notes(), (QtEdLines{"change let a = 1;\u4f60"}));
    // Typing goes on as usual.
    ASSERT_TRUE(stage.type("x"));
    EXPECT_EQ(qt_ed_state(stage), "let a = 1;\u4f60x|14");
    EXPECT_EQ(stage.take_notes(), (QtEdLines{"change let a = 1;\u4f60x"}));
}

TEST(EditorOnQt, ACompositionGivenUpChangesNothing) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    DesktopStage stage(qt_ed_page("ab"), {.width = 360, .height = 100});
    ASSERT_TRUE(qt_ed_ready(stage));
    stage.clear_notes();
    ASSERT_TRUE(stage.compose("x"));
    ASSERT_TRUE(stage.compose("xy"));
    ASSERT_TRUE(stage.compose(""));
    EXPECT_EQ(qt_ed_state(stage), "ab|2");
    EXPECT_TRUE(stage.take_notes().empty());
    const auto texts = qt_ed_texts(stage);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "xy"), texts.end());
    // The next keystroke is one plain insertion.
    ASSERT_TRUE(stage.type("z"));
    EXPECT_EQ(qt_ed_state(stage), "abz|3");
    EXPECT_EQ(stage.take_notes(), (QtEdLines{"change abz"}));
}

// The user switches to another window while composing: the composition ends there with its text
// in the editor once, and typing after coming back is plain typing, not held.
TEST(EditorOnQt, SwitchingWindowsMidCompositionAppliesItsTextOnce) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    DesktopStage stage(qt_ed_page("ab"), {.width = 360, .height = 100});
    ASSERT_TRUE(qt_ed_ready(stage));
    stage.clear_notes();
    ASSERT_TRUE(stage.compose("k"));
    EXPECT_EQ(qt_ed_state(stage), "ab|2 marked k composing");
    ASSERT_TRUE(stage.focus_elsewhere());
    EXPECT_FALSE(stage.editor_has_focus());
    EXPECT_EQ(qt_ed_state(stage), "abk|3");
    // One change and one blur, compared in any order: which the editor hears first depends on
    // when the desktop's editor reports the text it committed as editing ended.
    auto notes = stage.take_notes();
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (QtEdLines{"blur", "change abk"}));
    ASSERT_TRUE(stage.return_focus());
    ASSERT_TRUE(kiv_host::qt::testing::pump_until([&] { return stage.editor_has_focus(); }));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.type("z"));
    EXPECT_EQ(qt_ed_state(stage), "abkz|4");
    EXPECT_EQ(stage.take_notes(), (QtEdLines{"focus", "change abkz"}));
}

// With autoFocus the keyboard is in the hidden input once the editor shows, without a click: the
// first key typed edits the text at its start. Without it nothing takes the keyboard.
TEST(EditorOnQt, AutoFocusPutsTheKeyboardInTheHiddenInputOnceShown) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    for (const bool auto_focus : {true, false}) {
        DesktopStage stage(qt_ed_page("ab", auto_focus), {.width = 360, .height = 100});
        ASSERT_TRUE(stage.started()) << auto_focus;
        if (!auto_focus) {
            EXPECT_FALSE(stage.editor_has_focus());
            continue;
        }
        ASSERT_TRUE(kiv_host::qt::testing::pump_until([&] { return stage.editor_has_focus(); }));
        ASSERT_TRUE(stage.settle());
        EXPECT_EQ(stage.take_notes(), (QtEdLines{"focus"}));
        ASSERT_TRUE(stage.type("z"));
        EXPECT_EQ(qt_ed_state(stage), "zab|1");
        EXPECT_EQ(stage.take_notes(), (QtEdLines{"change zab"}));
    }
}

// The editing and moving keys pressed in the hidden input reach the editor's key map before the
// desktop's editor widget, which holds only a piece of the text: each moves or edits the editor's
// own text once.
TEST(EditorOnQt, EditingAndMovingKeysInTheHiddenInputReachTheEditorsKeys) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    DesktopStage stage(qt_ed_page("alpha\nbeta"), {.width = 360, .height = 100});
    ASSERT_TRUE(qt_ed_ready(stage));
    ASSERT_EQ(qt_ed_state(stage), "alpha\nbeta|10");
    namespace t = kiv_host::qt::testing;
    struct Step {
        const char* name;
        uint32_t key, held;
        std::string state;
    };
    const std::vector<Step> steps = {
        {"Up", t::UP, 0, "alpha\nbeta|4"},
        {"End", t::END, 0, "alpha\nbeta|5"},
        {"Right", t::RIGHT, 0, "alpha\nbeta|6"},
        {"Down", t::DOWN, 0, "alpha\nbeta|10"},
        {"Home", t::HOME, 0, "alpha\nbeta|6"},
        {"Backspace", t::BACKSPACE, 0, "alphabeta|5"},
        {"Delete", t::FORWARD_DELETE, 0, "alphaeta|5"},
        {"Shift+Left", t::LEFT, t::HELD_SHIFT, "alphaeta|4"},
        {"Backspace over the selection", t::BACKSPACE, 0, "alpheta|4"},
        {"Tab indents", t::TAB, 0, "alph    eta|8"},
        {"Ctrl+A", 'a', t::HELD_CONTROL, "alph    eta|11"},
        {"Backspace over all", t::BACKSPACE, 0, "|0"},
        {"Ctrl+Z", 'z', t::HELD_CONTROL, "alph    eta|11"},
    };
    for (const Step& step : steps) {
        t::press_chord(stage.focus_widget(), step.key, step.held);
        ASSERT_TRUE(stage.settle()) << step.name;
        EXPECT_EQ(qt_ed_state(stage), step.state) << step.name;
        EXPECT_TRUE(stage.editor_has_focus()) << step.name;
    }
}

}  // namespace
}  // namespace kiv_base::editor
